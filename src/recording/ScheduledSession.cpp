/*
 * Places a recording session on a zone's wall clock, orders sessions by start and carries them to
 * and from JSON. Membership and time left are worked out in whole minutes of the day, with the
 * start included and the stop excluded. A stop at or before the start falls on the following day,
 * a rule contains() and remainingMinutes() share. Sorting goes through startMoment() and so
 * compares real moments.
 */
#include "recording/ScheduledSession.h"

#include "model/RecordText.h"
#include "recording/ScheduleCalendar.h"

#include <algorithm>
#include <limits>

namespace corvallet {

QString ScheduledSession::typeLabel() const
{
    // A label of blanks counts as none; one that is used comes back untrimmed.
    if (customType && !trimmedText(*customType).isEmpty())
        return *customType;
    return displayName(sessionType);
}

std::optional<QDateTime> ScheduledSession::startMoment(const QTimeZone& zone) const
{
    return ScheduleCalendar::moment(ScheduleCalendar::day(date, zone), startHour, startMinute, zone);
}

bool ScheduledSession::contains(const QDateTime& t, const QTimeZone& zone) const
{
    const qint64 start = startMinuteOfDay();
    const qint64 stop = stopMinuteOfDay();
    const qint64 minute = ScheduleCalendar::minuteOfDay(t, zone);
    const QDate sessionDay = ScheduleCalendar::day(date, zone);
    const QDate day = ScheduleCalendar::day(t, zone);
    // On its own day an overnight session is bounded by its start alone: 22:00 to 01:00 is 1320 to
    // 60, so 23:30 (1410) is inside. Equal start and stop also take this branch and run a full
    // day.
    if (day == sessionDay)
        return start < stop ? (start <= minute && minute < stop) : minute >= start;
    if (start < stop)
        return false;
    // addDays() gives an invalid date past the range of QDate, and two invalid dates compare
    // equal, hence the validity check.
    const QDate nextDay = sessionDay.addDays(1);
    return nextDay.isValid() && day == nextDay && minute < stop;
}

qint64 ScheduledSession::remainingMinutes(const QDateTime& t, const QTimeZone& zone) const
{
    const qint64 start = startMinuteOfDay();
    const qint64 minute = ScheduleCalendar::minuteOfDay(t, zone);
    qint64 stop = stopMinuteOfDay();
    // Before midnight the stop is tomorrow's: for 22:00 to 01:00 at 23:30, 60 becomes 1500 and 90
    // minutes are left. At 00:15 the minute is below the start, so the stop stays 60 and 45 are
    // left.
    if (start >= stop && minute >= start)
        stop += 1440;
    return std::max<qint64>(stop - minute, 0);
}

bool ScheduledSession::startsBefore(const ScheduledSession& other, const QTimeZone& zone) const
{
    constexpr qint64 distantPast = std::numeric_limits<qint64>::min();
    // Sessions without a start moment share the smallest key, so they sort first and tie with one
    // another.
    const auto key = [&zone](const ScheduledSession& session) {
        const auto start = session.startMoment(zone);
        return start ? start->toSecsSinceEpoch() : distantPast;
    };
    return key(*this) < key(other);
}

void ScheduledSession::sortByStart(QList<ScheduledSession>& sessions, const Ordering& ordering)
{
    std::stable_sort(sessions.begin(), sessions.end(), ordering);
}

void ScheduledSession::sortByStart(QList<ScheduledSession>& sessions, const QTimeZone& zone)
{
    sortByStart(sessions, [&zone](const ScheduledSession& a, const ScheduledSession& b) {
        return a.startsBefore(b, zone);
    });
}

ScheduledSession ScheduledSession::read(const JsonReader& reader)
{
    ScheduledSession session;
    // Reading goes on after a missing key, so a session is returned even then; the caller has to
    // look at the reader's document for faults.
    for (const QStringView key : {u"id", u"date", u"startHour", u"startMinute", u"stopHour", u"stopMinute",
                                  u"showName", u"sessionType", u"layoutName", u"projectPath"})
        reader.require(key);
    session.id = reader.uuid(u"id", session.id);
    session.date = reader.date2001(u"date", session.date);
    session.startHour = reader.integer64(u"startHour", session.startHour);
    session.startMinute = reader.integer64(u"startMinute", session.startMinute);
    session.stopHour = reader.integer64(u"stopHour", session.stopHour);
    session.stopMinute = reader.integer64(u"stopMinute", session.stopMinute);
    session.showName = reader.string(u"showName");
    if (const auto text = reader.optionalString(u"sessionType")) {
        if (const auto type = sessionTypeFromRawValue(*text))
            session.sessionType = *type;
        else
            reader.fail(u"sessionType", QStringLiteral("unknown session type"));
    }
    session.customType = reader.optionalString(u"customType");
    session.sessionNumber = reader.optionalInt64(u"sessionNumber");
    session.layoutName = reader.string(u"layoutName");
    session.projectPath = reader.string(u"projectPath");
    return session;
}

QJsonObject ScheduledSession::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), uuidText(id)},
                       {QStringLiteral("date"), secondsSince2001(date)},
                       {QStringLiteral("startHour"), startHour},
                       {QStringLiteral("startMinute"), startMinute},
                       {QStringLiteral("stopHour"), stopHour},
                       {QStringLiteral("stopMinute"), stopMinute},
                       {QStringLiteral("showName"), showName},
                       {QStringLiteral("sessionType"), rawValue(sessionType)},
                       {QStringLiteral("layoutName"), layoutName},
                       {QStringLiteral("projectPath"), projectPath}};
    // Unset optionals are left out of the object, which fits read(), where these two keys are not
    // required.
    if (customType)
        object.insert(QStringLiteral("customType"), *customType);
    if (sessionNumber)
        object.insert(QStringLiteral("sessionNumber"), *sessionNumber);
    return object;
}

}  // namespace corvallet
