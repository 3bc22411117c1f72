#include "controls/HyperlinkButton.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace rw {

namespace {

constexpr int kPadding = 2;

} // namespace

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
    if (text().isEmpty())
        return std::nullopt;
    if (!m_titleFont)
        m_titleFont = QApplication::font();
    if (!m_titleColor)
        m_titleColor = palette().color(QPalette::ButtonText);
    QTextCharFormat format;
    format.setFont(*m_titleFont);
    format.setForeground(*m_titleColor);
    format.setUnderlineColor(*m_titleColor);
    format.setUnderlineStyle(m_needsUnderline ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
    return format;
}

void HyperlinkButton::setAttributedTitle(const std::optional<QTextCharFormat>& format)
{
    m_attributedTitle = format;
    updateGeometry();
    update();
}

QFont HyperlinkButton::drawingFont() const
{
    if (!m_attributedTitle)
        return font();
    QFont drawn = m_attributedTitle->font();
    drawn.setUnderline(m_attributedTitle->underlineStyle() != QTextCharFormat::NoUnderline);
    return drawn;
}

QSize HyperlinkButton::sizeHint() const
{
    const QFontMetrics metrics(drawingFont());
    // One pixel of slack: the advance is rounded, and a width of exactly the advance can elide the last letter.
    return QSize(metrics.horizontalAdvance(text()) + 2 * kPadding + 1, metrics.height() + 2 * kPadding);
}

void HyperlinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(drawingFont());
    QColor color = palette().color(QPalette::ButtonText);
    if (m_attributedTitle && m_attributedTitle->foreground().style() != Qt::NoBrush)
        color = m_attributedTitle->foreground().color();
    if (!isEnabled())
        color = palette().color(QPalette::Disabled, QPalette::ButtonText);
    else if (isDown())
        color = color.darker(140);
    painter.setPen(color);
    const QRect text = rect().adjusted(kPadding, 0, -kPadding, 0);
    painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine,
        QFontMetrics(painter.font()).elidedText(this->text(), Qt::ElideRight, text.width()));
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace rw
