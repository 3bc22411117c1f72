/*
 * Paints the two-line focus ring of image-drawn controls and decides whether a focus change counts
 * as a click.
 */
#include "controls/FocusRing.h"

#include <QPainter>
#include <QPalette>

namespace rw {

void drawFocusRing(QPainter& painter, const QRectF& bounds, qreal radius, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    QColor ring = palette.color(QPalette::Active, QPalette::Highlight);
    // The 2-pixel outer line is inset by 1. The inner line sits 2.5 in, with a radius 1.5 smaller
    // and floored at 0, so 5 becomes 3.5.
    ring.setAlpha(230);
    painter.setPen(QPen(ring, 2.0));
    painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), radius, radius);
    QColor inner(255, 255, 255, 170);
    painter.setPen(QPen(inner, 1.0));
    painter.drawRoundedRect(
        bounds.adjusted(2.5, 2.5, -2.5, -2.5), std::max(0.0, radius - 1.5), std::max(0.0, radius - 1.5));
    painter.restore();
}

bool focusCameFromMouse(Qt::FocusReason reason, bool before)
{
    // Window activation and pop-up closing return the previous answer; any other reason counts as
    // a click only when it is MouseFocusReason.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return before;
    return reason == Qt::MouseFocusReason;
}

} // namespace rw
