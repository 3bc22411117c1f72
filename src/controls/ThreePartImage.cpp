/*
 * Loads three-slice backgrounds from resources, picks dark variants by palette lightness, and
 * draws the slices across a rectangle.
 */
#include "controls/ThreePartImage.h"

#include <QPainter>

namespace rw {

ThreePartImage ThreePartImage::fromResources(const QString& prefix, const QString& suffix, bool dark)
{
    const auto slice = [&](const char* part) {
        const QString name = prefix + QLatin1String(part) + suffix;
        const QString darkName = name + QStringLiteral("-dark");
        // A dark palette uses a slice's "-dark" resource only where one exists, and otherwise the
        // plain one, slice by slice.
        return ScalableImage::fromResource(dark && ControlImages::exists(darkName) ? darkName : name);
    };
    return { slice("Left"), slice("Center"), slice("Right") };
}

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

void drawThreePartImage(QPainter& painter, const QRectF& rect, const ThreePartImage& image, qreal opacity)
{
    // Nothing is drawn unless all three slices are present.
    if (!image.isComplete())
        return;
    const qreal height = image.height();
    const qreal top = rect.bottom() - height;
    // Each end keeps its own width unless the rectangle is too narrow: the left end takes at most
    // half, the right end at most what remains, and the middle is drawn only when width is left
    // for it. All three use the middle slice's height at the bottom of the rectangle.
    const qreal leftWidth = std::min<qreal>(image.left.size().width(), rect.width() / 2);
    const qreal rightWidth = std::min<qreal>(image.right.size().width(), rect.width() - leftWidth);
    image.left.draw(painter, QRectF(rect.left(), top, leftWidth, height), opacity);
    const qreal middle = rect.width() - leftWidth - rightWidth;
    if (middle > 0)
        image.fill.draw(painter, QRectF(rect.left() + leftWidth, top, middle, height), opacity);
    image.right.draw(painter, QRectF(rect.right() - rightWidth, top, rightWidth, height), opacity);
}

} // namespace rw
