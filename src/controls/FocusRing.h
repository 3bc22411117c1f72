#pragma once

#include <QRectF>

class QPainter;
class QPalette;

namespace rw {

// The ring an image-drawn control shows while it has the keyboard focus: the image hides the style's own focus
// frame, so the control draws this over its edge, in the palette's highlight with a light inner line that keeps
// it visible on a blue button.
void drawFocusRing(QPainter& painter, const QRectF& bounds, qreal radius, const QPalette& palette);

} // namespace rw
