/*
 * Rounds a duration to whole seconds before splitting it into fields, so 59.6 carries over to
 * "01:00".
 */
#include "foundation/ClockDurationText.h"

#include <cmath>

namespace corvallet {

QString clockDurationText(double seconds)
{
    const double rounded = std::round(seconds);
    // The cap stays below the qint64 maximum, about 9.22e18, because casting a larger double is
    // undefined.
    const qint64 total = std::isfinite(rounded) && rounded > 0 && rounded < 9.2e18 ? qint64(rounded) : 0;
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    if (total < 3600)
        return two(m) + QLatin1Char(':') + two(s);
    return two(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
}

}  // namespace corvallet
