#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace corvallet {

// Wall-clock arithmetic of the recording schedule in one time zone: the
// schedule's times of day are local times of the zone the caller passes
// (the system's, QTimeZone::systemTimeZone(), outside tests), so a
// computation uses one zone throughout.
class ScheduleCalendar {
public:
    // The moment of `day` at hour:minute:00 in `zone`. A time that does not
    // exist that day (the gap of a daylight-saving change) gives the next
    // existing time; one that occurs twice gives the first. Hours outside
    // 0-23 or minutes outside 0-59 give none.
    static std::optional<QDateTime> moment(QDate day, qint64 hour, qint64 minute, const QTimeZone& zone);

    // The calendar day of `t` in `zone`.
    static QDate day(const QDateTime& t, const QTimeZone& zone);
    // hour x 60 + minute of `t` in `zone`; seconds ignored.
    static int minuteOfDay(const QDateTime& t, const QTimeZone& zone);
    // hour x 60 + minute of a slot or session, kept within +-2^62 so that the
    // model's further arithmetic cannot overflow on out-of-range fields.
    static qint64 clockMinute(qint64 hour, qint64 minute);
    // 1 = Sunday ... 7 = Saturday.
    static int weekday(QDate day);
};

}  // namespace corvallet
