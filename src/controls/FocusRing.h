#pragma once

#include <QRectF>
#include <Qt>

class QPainter;
class QPalette;

namespace rw {

// The ring an image-drawn control shows while it has the keyboard focus: the image hides the style's own focus
// frame, so the control draws this over its edge, in the palette's highlight with a light inner line that keeps
// it visible on a blue button.
void drawFocusRing(QPainter& painter, const QRectF& bounds, qreal radius, const QPalette& palette);

// Whether the focus a control just took came from a click, which shows by itself where the focus went (no ring).
// Focus that merely comes back, with its window or after the control's own pop-up, keeps what it was.
bool focusCameFromMouse(Qt::FocusReason reason, bool before);

} // namespace rw
