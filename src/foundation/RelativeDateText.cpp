/*
 * Turns the signed gap between two moments into English words by walking a unit table and stopping
 * at the first unit that fits. Lengths are fixed elapsed time, not calendar steps: 23 hours back
 * across midnight is "23 hours ago", not "yesterday".
 */
#include "foundation/RelativeDateText.h"

#include <cmath>

namespace corvallet {

namespace {

struct RelativeDateUnit {
    double seconds;
    const char* singular;
    const char* plural;
    const char* last;  // the named form for one unit back
    const char* next;  // and ahead
};

// Must stay ordered from longest to shortest, since the first row with a whole count wins. 360
// days gives 0 years, then "12 months ago".
constexpr RelativeDateUnit kRelativeDateUnits[] = {
    {365.0 * 86400, "year", "years", "last year", "next year"},
    {30.0 * 86400, "month", "months", "last month", "next month"},
    {7.0 * 86400, "week", "weeks", "last week", "next week"},
    {86400, "day", "days", "yesterday", "tomorrow"},
    {3600, "hour", "hours", nullptr, nullptr},
    {60, "minute", "minutes", nullptr, nullptr},
    {1, "second", "seconds", nullptr, nullptr},
};

}  // namespace

QString relativeNamedDateText(const QDateTime& now, const QDateTime& date)
{
    if (!now.isValid() || !date.isValid())
        return QString();
    const double span = double(now.msecsTo(date)) / 1000.0;
    const double magnitude = std::fabs(span);
    for (const RelativeDateUnit& unit : kRelativeDateUnits) {
        const qint64 count = qint64(magnitude / unit.seconds);
        if (count < 1)
            continue;
        // Rows with null names fall through to the counted form, "1 hour ago".
        if (count == 1 && unit.last)
            return QString::fromLatin1(span < 0 ? unit.last : unit.next);
        const QString amount =
            QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(count == 1 ? unit.singular : unit.plural);
        return span < 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    }
    // Reached when the gap is under one second either way.
    return QStringLiteral("now");
}

}  // namespace corvallet
