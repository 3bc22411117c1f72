#pragma once

#include "controls/ThreePartImage.h"

#include <QComboBox>

namespace rw {

// A pop-up button drawn from a three-part background (normal, pressed while its menu is open, disabled) with its
// title moved by an offset; without a complete normal background it draws as a plain combo box.
class DSImagePopUpButton : public QComboBox
{
    Q_OBJECT

public:
    explicit DSImagePopUpButton(QWidget* parent = nullptr);

    void setNormalImages(const ThreePartImage& images);
    void setPressedImages(const ThreePartImage& images);
    void setDisabledImages(const ThreePartImage& images);
    const ThreePartImage& normalImages() const { return m_normal; }

    // Positive y moves the title up, as the callers' offsets are given.
    qreal xTitleOffset() const { return m_xTitleOffset; }
    qreal yTitleOffset() const { return m_yTitleOffset; }
    void setTitleOffset(qreal x, qreal y);

    // The text on the button, which may be shorter than its menu item's ("mp4 Full HD 60" for "mp4 1080p (Full
    // HD) 60 fps"); empty: the current item's text. Choosing another item clears it.
    QString title() const { return m_title.isEmpty() ? currentText() : m_title; }
    void setTitle(const QString& title);

    // Where the title goes in a button of `bounds`: the style's text area moved by the offsets.
    QRect titleRectForBounds(const QRect& bounds) const;
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    // Focused by the keyboard (or by the program), not by a click: the image hides the style's focus frame, so
    // the button draws a ring of its own.
    bool showsFocusRing() const;

    QSize sizeHint() const override;
    void showPopup() override;
    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    ThreePartImage m_normal, m_pressed, m_disabled;
    qreal m_xTitleOffset = -2.0;
    qreal m_yTitleOffset = 0.0;
    bool m_highlighted = false;
    QString m_title;
    bool m_focusFromMouse = false;
};

} // namespace rw
