/*
 * Draws a combo box from three-part images when its normal background is complete: it picks the
 * disabled, pressed or normal background, places the title left of the arrow through
 * titleRectForBounds, then draws the style's down arrow and, for keyboard focus, a ring. Otherwise
 * the style paints it with the title swapped in. showPopup and hidePopup set the highlighted flag
 * that picks the pressed background.
 */
#include "controls/DSImagePopUpButton.h"

#include "controls/FocusRing.h"

#include <QFocusEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace rw {

namespace {

constexpr int kArrowWidth = 16;
constexpr int kTextInset = 10;
constexpr qreal kFocusRingRadius = 5.0;

} // namespace

DSImagePopUpButton::DSImagePopUpButton(QWidget* parent)
    : QComboBox(parent)
{
    // Any index change, by the user or by the program, drops a custom title so the new item's text
    // shows.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { m_title.clear(); });
}

void DSImagePopUpButton::setTitle(const QString& title)
{
    m_title = title;
    update();
}

void DSImagePopUpButton::setNormalImages(const ThreePartImage& images)
{
    m_normal = images;
    updateGeometry();
    update();
}

void DSImagePopUpButton::setPressedImages(const ThreePartImage& images)
{
    m_pressed = images;
    update();
}

void DSImagePopUpButton::setDisabledImages(const ThreePartImage& images)
{
    m_disabled = images;
    update();
}

void DSImagePopUpButton::setTitleOffset(qreal x, qreal y)
{
    m_xTitleOffset = x;
    m_yTitleOffset = y;
    update();
}

void DSImagePopUpButton::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    update();
}

QRect DSImagePopUpButton::titleRectForBounds(const QRect& bounds) const
{
    // The text area of a frameless pop-up: everything left of the arrow, inset like a pop-up's title.
    const QRect text = bounds.adjusted(kTextInset, 0, -kArrowWidth, 0);
    // The y offset is subtracted because a positive offset moves the title up. With the default x
    // offset of -2 and bounds 100 wide, the text area runs from x 8 to x 81.
    return text.translated(qRound(m_xTitleOffset), -qRound(m_yTitleOffset));
}

QSize DSImagePopUpButton::sizeHint() const
{
    QSize size = QComboBox::sizeHint();
    // With a complete normal background the height is the image's height. Only a positive x offset
    // widens the hint; a negative one leaves the combo box width as it is.
    if (m_normal.isComplete()) {
        size.setHeight(m_normal.height());
        size.rwidth() += std::max(0, qRound(m_xTitleOffset));
    }
    return size;
}

void DSImagePopUpButton::showPopup()
{
    // The flag is set before and cleared after the base calls, so the pressed background frames
    // the open menu.
    setHighlighted(true);
    QComboBox::showPopup();
}

void DSImagePopUpButton::hidePopup()
{
    QComboBox::hidePopup();
    setHighlighted(false);
}

void DSImagePopUpButton::focusInEvent(QFocusEvent* event)
{
    // Focus that comes back with the window or after the pop-up keeps the earlier mouse flag, so
    // closing the menu brings no ring that a click had suppressed.
    m_focusFromMouse = focusCameFromMouse(event->reason(), m_focusFromMouse);
    QComboBox::focusInEvent(event);
}

bool DSImagePopUpButton::showsFocusRing() const
{
    return hasFocus() && !m_focusFromMouse && m_normal.isComplete();
}

void DSImagePopUpButton::paintEvent(QPaintEvent*)
{
    // Without a complete normal background the style draws the whole combo box; only the shown
    // text is replaced by title().
    if (!m_normal.isComplete()) {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText = title();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled wins over highlighted, and each falls back to the normal background when its own
    // set is incomplete.
    const ThreePartImage& background = !isEnabled() && m_disabled.isComplete() ? m_disabled
        : m_highlighted && m_pressed.isComplete()                              ? m_pressed
                                                                               : m_normal;
    drawThreePartImage(painter, QRectF(rect()), background);

    // The title, arrow and ring sit in a band of the normal image's height at the bottom of the
    // widget: a widget 30 high with a 22-pixel image gets a band starting at y 8.
    const int top = height() - m_normal.height();
    const QRect bounds(0, top, width(), m_normal.height());
    const QRect titleArea = titleRectForBounds(bounds);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(titleArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        fontMetrics().elidedText(title(), Qt::ElideRight, titleArea.width()));

    QStyleOption arrow;
    arrow.initFrom(this);
    // The arrow box is 12 wide and ends 6 pixels before the right edge.
    arrow.rect = QRect(width() - kArrowWidth - 2, top, kArrowWidth - 4, m_normal.height());
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);

    if (showsFocusRing())
        drawFocusRing(painter, QRectF(bounds), kFocusRingRadius, palette());
}

} // namespace rw
