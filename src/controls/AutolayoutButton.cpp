/*
 * Adds fixed padding to the push button's natural size and reports no size at all while hidden, so
 * a layout closes the gap it leaves.
 */
#include "controls/AutolayoutButton.h"

namespace rw {

AutolayoutButton::AutolayoutButton(QWidget* parent)
    : QPushButton(parent)
{
}

AutolayoutButton::AutolayoutButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
}

void AutolayoutButton::setHorizontalPadding(qreal padding)
{
    m_horizontalPadding = padding;
    updateGeometry();
}

void AutolayoutButton::setVerticalPadding(qreal padding)
{
    m_verticalPadding = padding;
    updateGeometry();
}

void AutolayoutButton::setShrinkWhenHidden(bool shrink)
{
    m_shrinkWhenHidden = shrink;
    updateGeometry();
}

QSize AutolayoutButton::sizeHint() const
{
    // isHidden, not isVisible: a button not yet shown with its window still keeps its room.
    if (isHidden() && m_shrinkWhenHidden)
        return QSize(0, 0);
    const QSize natural = QPushButton::sizeHint();
    return QSize(natural.width() + qRound(m_horizontalPadding), natural.height() + qRound(m_verticalPadding));
}

QSize AutolayoutButton::minimumSizeHint() const
{
    // The minimum equals the padded hint: a 80 px wide text with 12 px padding is never squeezed
    // below 92.
    return sizeHint();
}

void AutolayoutButton::setVisible(bool visible)
{
    QPushButton::setVisible(visible);
    // Layouts cache hints; without this the room of a newly shown or hidden button would stay
    // stale.
    updateGeometry();
}

} // namespace rw
