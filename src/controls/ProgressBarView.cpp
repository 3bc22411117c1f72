/*
 * Paints a bar that fills from the left edge, m_rectWidth pixels wide, clipped to the widget's
 * rounded rectangle over a transparent background.
 */
#include "controls/ProgressBarView.h"

#include <QPainter>
#include <QPainterPath>

namespace rw {

ProgressBarView::ProgressBarView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ProgressBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_cornerRidius, m_cornerRidius);
    painter.setClipPath(clip);
    // An unset color is replaced by the default on the first paint, so rectColor() reports that
    // color afterwards.
    if (!m_rectColor)
        m_rectColor = kDefaultColor;
    // A width of zero or less draws nothing, leaving only the transparent background.
    if (m_rectWidth > 0)
        painter.fillRect(QRectF(0, 0, m_rectWidth, height()), *m_rectColor);
}

} // namespace rw
