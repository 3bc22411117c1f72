#pragma once

// Reading back what a widget drew: its pixels over a background, counted by colour.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdlib>
#include <functional>

namespace rw::test {

// The widget drawn over `background`, at its own size.
inline QImage renderedOver(QWidget& widget, const QColor& background = Qt::white)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(background);
    widget.render(&image);
    return image;
}

// The pixels of `area` (the whole image when empty) that `match` accepts.
inline int countPixels(const QImage& image, const std::function<bool(const QColor&)>& match, const QRect& area = {})
{
    const QRect inside = area.isNull() ? image.rect() : area.intersected(image.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += match(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

// Each channel within `tolerance`.
inline bool colorsNear(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace rw::test
