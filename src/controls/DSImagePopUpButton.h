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

    // Where the title goes in a button of `bounds`: the style's text area moved by the offsets.
    QRect titleRectForBounds(const QRect& bounds) const;
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    QSize sizeHint() const override;
    void showPopup() override;
    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThreePartImage m_normal, m_pressed, m_disabled;
    qreal m_xTitleOffset = -2.0;
    qreal m_yTitleOffset = 0.0;
    bool m_highlighted = false;
};

} // namespace rw
