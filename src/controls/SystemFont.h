#pragma once

#include <QFont>

namespace rw {

// The desktop's font at a size given on the scale where 13 points is the standard size, so "11 points" stays a
// little smaller than the standard font whatever size the desktop chose; never below 7 points.
QFont systemFontOfSize(const QFont& standard, qreal points);

} // namespace rw
