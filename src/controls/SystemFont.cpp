/*
 * Scales a copy of the given font so that points is read against a 13-point standard, using 13
 * when the font has no point size.
 */
#include "controls/SystemFont.h"

#include <algorithm>

namespace rw {

namespace {

constexpr qreal kStandardSize = 13.0;
constexpr qreal kSmallestSize = 7.0;

} // namespace

QFont systemFontOfSize(const QFont& standard, qreal points)
{
    QFont font = standard;
    const qreal base = standard.pointSizeF() > 0 ? standard.pointSizeF() : kStandardSize;
    font.setPointSizeF(std::max(kSmallestSize, base * points / kStandardSize));
    return font;
}

} // namespace rw
