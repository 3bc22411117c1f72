#include "controls/ColoredHorizontalLine.h"

#include <QPainter>

namespace rw {

ColoredHorizontalLine::ColoredHorizontalLine(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

void ColoredHorizontalLine::paintEvent(QPaintEvent*)
{
    // Across the whole width of the view, whatever part of it is being repainted.
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

} // namespace rw
