#include "recording/ScheduleCalendar.h"

#include <algorithm>
#include <vector>

namespace corvallet {

std::optional<QDateTime> ScheduleCalendar::moment(QDate day, qint64 hour, qint64 minute, const QTimeZone& zone)
{
    if (!day.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || !zone.isValid())
        return std::nullopt;
    // The wall-clock reading as if it were UTC; each offset the zone uses
    // around it gives a candidate moment, valid when the zone really shows
    // that offset then.
    const qint64 wall = QDateTime(day, QTime(int(hour), int(minute)), Qt::UTC).toSecsSinceEpoch();
    const auto offsetAt = [&zone](qint64 seconds) {
        return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC));
    };
    std::vector<int> offsets{offsetAt(wall - 86400), offsetAt(wall), offsetAt(wall + 86400)};
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    std::optional<qint64> first;
    for (const int offset : offsets) {
        const qint64 candidate = wall - offset;
        if (offsetAt(candidate) == offset && (!first || candidate < *first))
            first = candidate;
    }
    if (!first) {
        // In a gap: the first moment after it is the transition itself.
        const QDateTime before = QDateTime::fromSecsSinceEpoch(wall - offsets.back() - 1, Qt::UTC);
        const QTimeZone::OffsetData next = zone.nextTransition(before);
        if (!next.atUtc.isValid())
            return std::nullopt;
        first = next.atUtc.toSecsSinceEpoch();
    }
    return QDateTime::fromSecsSinceEpoch(*first, Qt::UTC);
}

QDate ScheduleCalendar::day(const QDateTime& t, const QTimeZone& zone)
{
    return t.toTimeZone(zone).date();
}

int ScheduleCalendar::minuteOfDay(const QDateTime& t, const QTimeZone& zone)
{
    const QTime time = t.toTimeZone(zone).time();
    return time.hour() * 60 + time.minute();
}

qint64 ScheduleCalendar::clockMinute(qint64 hour, qint64 minute)
{
    constexpr qint64 limit = qint64(1) << 62;
    qint64 hours = 0;
    qint64 total = 0;
    if (__builtin_mul_overflow(hour, qint64(60), &hours) || __builtin_add_overflow(hours, minute, &total))
        return (hour < 0) ? -limit : limit;
    return std::clamp(total, -limit, limit);
}

int ScheduleCalendar::weekday(QDate day)
{
    return day.dayOfWeek() % 7 + 1;  // Qt: 1 = Monday ... 7 = Sunday
}

}  // namespace corvallet
