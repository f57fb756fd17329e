/*
 * Turns a recording date into the text key that notes are grouped by: its milliseconds are rounded
 * to a whole second, which is then printed.
 */
#include "showbible/OutstandingGroup.h"

#include <cmath>

namespace corvallet {

std::optional<qint64> OutstandingGroup::roundedEpochSeconds(const QDateTime& date)
{
    if (!date.isValid())
        return std::nullopt;
    // Milliseconds always fit; the rounding is done on them exactly.
    const qint64 ms = date.toMSecsSinceEpoch();
    const qint64 whole = ms / 1000;
    const qint64 rest = ms % 1000;
    // The remainder takes the sign of ms: 1500 gives 2, -1500 gives -2 and -1499 gives -1.
    if (rest >= 500)
        return whole + 1;
    if (rest <= -500)
        return whole - 1;
    return whole;
}

QString OutstandingGroup::keyFor(const std::optional<QDateTime>& date)
{
    if (!date)
        return QStringLiteral("none");
    const std::optional<qint64> seconds = roundedEpochSeconds(*date);
    return seconds ? QString::number(*seconds) : QStringLiteral("none");
}

}  // namespace corvallet
