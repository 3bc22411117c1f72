/*
 * Implements a flat, link-like button. linkColor adjusts the palette's link colour to the
 * background's lightness, and styleAsLink stores that colour and builds a text format through
 * setStyleOfHyperlink. setAttributedTitle keeps the format for sizing and painting. A palette
 * change rebuilds the colour and format when the button follows the link colour. sizeHint,
 * displayedTitle and paintEvent all measure with the font from drawingFont.
 */
#include "controls/HyperlinkButton.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace rw {

namespace {

constexpr int kPadding = 2;

} // namespace

QColor linkColor(const QPalette& palette, QPalette::ColorRole background)
{
    QColor link = palette.color(QPalette::Link);
    // A background below half lightness counts as dark. A link under 0.6 lightness on a dark
    // background becomes 0.7 lightness, with its saturation capped at 0.8; a link over 0.6 on a
    // light background becomes 0.4. A link at exactly 0.6 is left unchanged either way.
    const bool darkBackground = palette.color(background).lightnessF() < 0.5;
    if (darkBackground && link.lightnessF() < 0.6)
        link = QColor::fromHslF(link.hslHueF(), std::min<float>(link.hslSaturationF(), 0.8f), 0.7f);
    else if (!darkBackground && link.lightnessF() > 0.6)
        link = QColor::fromHslF(link.hslHueF(), link.hslSaturationF(), 0.4f);
    return link;
}

HyperlinkButton::HyperlinkButton(QWidget* parent)
    : CustomCursorButton(parent)
{
    setFlat(true);
    setButtonCursor(QCursor(Qt::PointingHandCursor));
}

HyperlinkButton::HyperlinkButton(const QString& text, QWidget* parent)
    : HyperlinkButton(parent)
{
    setText(text);
}

std::optional<QTextCharFormat> HyperlinkButton::setStyleOfHyperlink()
{
    // An empty text yields no format. The missing font and colour are filled in and kept, so later
    // calls reuse them unless styleAsLink or a palette change on a link-coloured button resets the
    // colour.
    if (text().isEmpty())
        return std::nullopt;
    if (!m_titleFont)
        m_titleFont = QApplication::font();
    if (!m_titleColor)
        m_titleColor = palette().color(QPalette::ButtonText);
    QTextCharFormat format;
    format.setFont(*m_titleFont);
    format.setForeground(*m_titleColor);
    // The underline takes the title colour too; m_needsUnderline only chooses between a single
    // underline and none.
    format.setUnderlineColor(*m_titleColor);
    format.setUnderlineStyle(m_needsUnderline ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
    return format;
}

void HyperlinkButton::setAttributedTitle(const std::optional<QTextCharFormat>& format)
{
    m_attributedTitle = format;
    // The format changes the font used for measuring, so the size hint is recalculated as well as
    // the picture.
    updateGeometry();
    update();
}

void HyperlinkButton::styleAsLink(bool underline)
{
    m_followsLinkColor = true;
    m_titleColor = linkColor(palette());
    m_needsUnderline = underline;
    setAttributedTitle(setStyleOfHyperlink());
}

void HyperlinkButton::changeEvent(QEvent* event)
{
    // Only a palette change on a button styled as a link recomputes the colour. The format is
    // rebuilt only if one is set, so a button without an attributed title keeps none.
    if (event->type() == QEvent::PaletteChange && m_followsLinkColor) {
        m_titleColor = linkColor(palette());
        if (m_attributedTitle)
            m_attributedTitle = setStyleOfHyperlink();
        update();
    }
    CustomCursorButton::changeEvent(event);
}

QFont HyperlinkButton::drawingFont() const
{
    if (!m_attributedTitle)
        return font();
    QFont drawn = m_attributedTitle->font();
    // The underline comes from the format's underline style rather than from the stored font, so
    // sizing and painting both see it.
    drawn.setUnderline(m_attributedTitle->underlineStyle() != QTextCharFormat::NoUnderline);
    return drawn;
}

// Measured as painted: with the widget's own device (its resolution decides the glyph widths) and the
// fractional advance rounded up, so the title at this width is never elided.
QSize HyperlinkButton::sizeHint() const
{
    const QFontMetricsF metrics(drawingFont(), this);
    // An advance of 40.3 becomes 41, and 2 pixels of padding on each side make a width of 45.
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * kPadding,
        int(std::ceil(metrics.height())) + 2 * kPadding);
}

QRect HyperlinkButton::titleRect() const
{
    // Padding is taken only at the left and right; the title uses the full height.
    return rect().adjusted(kPadding, 0, -kPadding, 0);
}

QString HyperlinkButton::displayedTitle() const
{
    // This uses the same metrics as sizeHint, so at the hinted width titleRect is exactly the
    // ceiled advance and the title is not cut.
    return QFontMetricsF(drawingFont(), this).elidedText(text(), Qt::ElideRight, titleRect().width());
}

void HyperlinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(drawingFont());
    QColor color = palette().color(QPalette::ButtonText);
    // A format whose foreground has no brush falls back to the button text colour. Disabled
    // overrides any colour, and a pressed button shows its colour with the value divided by 1.4.
    if (m_attributedTitle && m_attributedTitle->foreground().style() != Qt::NoBrush)
        color = m_attributedTitle->foreground().color();
    if (!isEnabled())
        color = palette().color(QPalette::Disabled, QPalette::ButtonText);
    else if (isDown())
        color = color.darker(140);
    painter.setPen(color);
    painter.drawText(titleRect(), Qt::AlignCenter | Qt::TextSingleLine, displayedTitle());
    // The focus frame is the style's own, drawn over the whole button.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace rw
