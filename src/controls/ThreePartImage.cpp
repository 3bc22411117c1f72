#include "controls/ThreePartImage.h"

#include <QPainter>

namespace rw {

ThreePartImage ThreePartImage::fromResources(const QString& prefix, const QString& suffix)
{
    return { ScalableImage::fromResource(prefix + QStringLiteral("Left") + suffix),
        ScalableImage::fromResource(prefix + QStringLiteral("Center") + suffix),
        ScalableImage::fromResource(prefix + QStringLiteral("Right") + suffix) };
}

void drawThreePartImage(QPainter& painter, const QRectF& rect, const ThreePartImage& image, qreal opacity)
{
    if (!image.isComplete())
        return;
    const qreal height = image.height();
    const qreal top = rect.bottom() - height;
    const qreal leftWidth = std::min<qreal>(image.left.size().width(), rect.width() / 2);
    const qreal rightWidth = std::min<qreal>(image.right.size().width(), rect.width() - leftWidth);
    image.left.draw(painter, QRectF(rect.left(), top, leftWidth, height), opacity);
    const qreal middle = rect.width() - leftWidth - rightWidth;
    if (middle > 0)
        image.fill.draw(painter, QRectF(rect.left() + leftWidth, top, middle, height), opacity);
    image.right.draw(painter, QRectF(rect.right() - rightWidth, top, rightWidth, height), opacity);
}

} // namespace rw
