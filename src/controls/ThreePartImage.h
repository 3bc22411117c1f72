#pragma once

#include "controls/ControlImages.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRectF>
#include <QString>

namespace rw {

// A background drawn from a left end and a right end at their own widths and a middle stretched between them.
struct ThreePartImage
{
    ScalableImage left;
    ScalableImage fill;
    ScalableImage right;

    bool isComplete() const { return !left.isNull() && !fill.isNull() && !right.isNull(); }
    int height() const { return fill.size().height(); }
    // Loads "<prefix>Left<suffix>", "<prefix>Center<suffix>" and "<prefix>Right<suffix>" from our images; for a
    // dark palette each slice's "-dark" variant where there is one.
    static ThreePartImage fromResources(const QString& prefix, const QString& suffix = {}, bool dark = false);
};

// A palette whose window is darker than its text: images made for a light window have dark variants for it.
bool isDarkPalette(const QPalette& palette);

// Draws across `rect` at the middle slice's natural height, at the bottom of `rect` as the callers' images expect.
void drawThreePartImage(QPainter& painter, const QRectF& rect, const ThreePartImage& image, qreal opacity = 1.0);

// A title with its own font and colour; an invalid colour means the palette's button text.
struct AttributedTitle
{
    QString text;
    QFont font;
    QColor color;
    bool operator==(const AttributedTitle&) const = default;
};

} // namespace rw
