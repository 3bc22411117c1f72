/*
 * Formats a signed byte count as a locale-aware size, dividing by 1000 per unit until the rounded
 * value fits below 1000.
 */
#include "app/SizeFormatter.h"

#include <array>
#include <cmath>

namespace rw {

QString SizeFormatter::stringFromByteCount(qint64 bytes) const
{
    // Magnitudes below 1000 stay whole bytes; only 1 and -1 take the singular.
    if (bytes > -1000 && bytes < 1000) {
        const qint64 magnitude = bytes < 0 ? -bytes : bytes;
        const QString number = m_locale.toString(bytes);
        return magnitude == 1 ? number + QStringLiteral(" byte") : number + QStringLiteral(" bytes");
    }

    struct Unit
    {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 6> units { { { "KB", 0 }, { "MB", 1 }, { "GB", 2 }, { "TB", 2 }, { "PB", 2 },
        { "EB", 2 } } };

    // Example: 1 500 000 bytes gives 1500 KB, which is too big, so it becomes 1.5 MB with one
    // decimal.
    double value = static_cast<double>(bytes) / 1000.0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const double scale = std::pow(10.0, units[i].decimals);
        const double rounded = std::round(value * scale) / scale;
        // 999 999 bytes rounds to "1000 KB": that belongs to the next unit, as "1 MB".
        if (std::fabs(rounded) < 1000.0 || i + 1 == units.size()) {
            QString number = m_locale.toString(rounded, 'f', units[i].decimals);
            if (units[i].decimals > 0) {
                const QString point = m_locale.decimalPoint();
                // Trims trailing zeros and then a bare point, so 2.50 GB reads 2.5 GB and 3.00 GB
                // reads 3 GB.
                while (number.endsWith(m_locale.zeroDigit()) && number.contains(point))
                    number.chop(m_locale.zeroDigit().size());
                if (number.endsWith(point))
                    number.chop(point.size());
            }
            return number + QLatin1Char(' ') + QLatin1String(units[i].name);
        }
        value /= 1000.0;
    }
    // Not reached, because the last unit always returns.
    return {};
}

} // namespace rw
