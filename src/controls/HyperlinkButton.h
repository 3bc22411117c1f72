#pragma once

#include "controls/CustomCursorButton.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QTextCharFormat>

#include <optional>

namespace rw {

// The palette's link colour, made readable on the background: a dark theme that keeps the stock dark blue gets a
// light blue of the same hue.
QColor linkColor(const QPalette& palette, QPalette::ColorRole background = QPalette::Window);

// A borderless button whose title looks like a link: its own font and colour, underlined when asked.
class HyperlinkButton : public CustomCursorButton
{
    Q_OBJECT

public:
    explicit HyperlinkButton(QWidget* parent = nullptr);
    explicit HyperlinkButton(const QString& text, QWidget* parent = nullptr);

    std::optional<QFont> titleFont() const { return m_titleFont; }
    void setTitleFont(const std::optional<QFont>& font) { m_titleFont = font; }
    std::optional<QColor> titleColor() const { return m_titleColor; }
    void setTitleColor(const std::optional<QColor>& color) { m_titleColor = color; }
    bool needsUnderline() const { return m_needsUnderline; }
    void setNeedsUnderline(bool underline) { m_needsUnderline = underline; }

    // The link style of the current title, or none for an empty title. A missing font or colour becomes the
    // system font and the button text colour, stored back. The caller sets the result with setAttributedTitle.
    std::optional<QTextCharFormat> setStyleOfHyperlink();
    std::optional<QTextCharFormat> attributedTitle() const { return m_attributedTitle; }
    void setAttributedTitle(const std::optional<QTextCharFormat>& format);

    // Looks like a link: underlined (or not) in the link colour, which follows the palette when it changes
    // between light and dark.
    void styleAsLink(bool underline = true);
    bool followsLinkColor() const { return m_followsLinkColor; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The title as painted at the current width: elided only when the button is narrower than its size hint.
    QString displayedTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont drawingFont() const;
    QRect titleRect() const;

    std::optional<QFont> m_titleFont;
    std::optional<QColor> m_titleColor;
    bool m_needsUnderline = false;
    bool m_followsLinkColor = false;
    std::optional<QTextCharFormat> m_attributedTitle;
};

} // namespace rw
