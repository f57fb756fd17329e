/*
 * Converts a schedule to and from JSON, and answers which days are active and when the next take
 * starts. Reading begins with the default schedule and overwrites it key by key; problems are
 * noted on the reader, whose result call at the end settles success or failure. The weekly search
 * for the next start relies on the same day test that callers can use, so both follow the wall
 * clock of the zone passed in.
 */
#include "recording/RecordingSchedule.h"

#include "recording/ScheduleCalendar.h"

#include <QJsonArray>

namespace corvallet {

QString rawValue(ScheduleMode mode)
{
    return mode == ScheduleMode::dates ? QStringLiteral("dates") : QStringLiteral("weekly");
}

// Must accept exactly the words rawValue writes, or a stored schedule could not be read back.
std::optional<ScheduleMode> scheduleModeFromRawValue(QStringView text)
{
    if (text == u"weekly")
        return ScheduleMode::weekly;
    if (text == u"dates")
        return ScheduleMode::dates;
    return std::nullopt;
}

namespace {

// The month is counted in the zone's own calendar, so the wall-clock time is kept; 31 January
// leads to the last day of February.
QDateTime recordingScheduleMonthAfter(const QDateTime& now, const QTimeZone& zone)
{
    const QDateTime later = now.toTimeZone(zone).addMonths(1);
    return later.isValid() ? later.toUTC() : now;
}

}  // namespace

RecordingSchedule RecordingSchedule::defaultSchedule(const QDateTime& now, const QTimeZone& zone)
{
    RecordingSchedule schedule;
    schedule.startDate = now;
    schedule.endDate = recordingScheduleMonthAfter(now, zone);
    return schedule;
}

Expected<RecordingSchedule> RecordingSchedule::fromJson(const QJsonObject& object, const QDateTime& now,
                                                        const QTimeZone& zone)
{
    const JsonReader reader(object);
    RecordingSchedule schedule = defaultSchedule(now, zone);
    schedule.enabled = reader.boolean(u"enabled", schedule.enabled);
    if (const auto text = reader.optionalString(u"mode")) {
        // An unknown word is reported rather than replaced by the default, so it cannot pass
        // silently as weekly.
        if (const auto mode = scheduleModeFromRawValue(*text))
            schedule.mode = *mode;
        else
            reader.fail(u"mode", QStringLiteral("unknown schedule mode"));
    }
    schedule.startDate = reader.date2001(u"startDate", schedule.startDate);
    schedule.endDate = reader.date2001(u"endDate", schedule.endDate);
    // The set drops repeated days. A number outside 1 to 7 is kept but matches no day, since
    // ScheduleCalendar::weekday gives only 1 to 7.
    if (const auto days = reader.optionalArray(u"weekdays", [](const JsonValueReader& v) { return v.toInt64(); }))
        schedule.weekdays = std::set<qint64>(days->begin(), days->end());
    if (const auto timeSlots =
            reader.optionalArray(u"slots", [](const JsonValueReader& v) { return TimeSlot::read(v.toObject()); }))
        schedule.timeSlots = *timeSlots;
    if (const auto text = reader.optionalString(u"sessionType")) {
        if (const auto type = sessionTypeFromRawValue(*text))
            schedule.sessionType = *type;
        else
            reader.fail(u"sessionType", QStringLiteral("unknown session type"));
    }
    schedule.projectPath = reader.string(u"projectPath");
    if (const auto sessions = reader.optionalArray(
            u"sessions", [](const JsonValueReader& v) { return ScheduledSession::read(v.toObject()); }))
        schedule.sessions = *sessions;
    return reader.result(std::move(schedule));
}

QJsonObject RecordingSchedule::toJson() const
{
    QJsonArray days;
    for (const qint64 day : weekdays)
        days.append(day);
    QJsonArray slotArray;
    for (const TimeSlot& slot : timeSlots)
        slotArray.append(slot.toJson());
    QJsonArray sessionArray;
    for (const ScheduledSession& session : sessions)
        sessionArray.append(session.toJson());
    // Keys and units have to match fromJson: the dates are written as seconds since 2001, which
    // date2001 reads.
    return QJsonObject{{QStringLiteral("enabled"), enabled},
                       {QStringLiteral("mode"), rawValue(mode)},
                       {QStringLiteral("startDate"), secondsSince2001(startDate)},
                       {QStringLiteral("endDate"), secondsSince2001(endDate)},
                       {QStringLiteral("weekdays"), days},
                       {QStringLiteral("slots"), slotArray},
                       {QStringLiteral("sessionType"), corvallet::rawValue(sessionType)},
                       {QStringLiteral("projectPath"), projectPath},
                       {QStringLiteral("sessions"), sessionArray}};
}

void RecordingSchedule::addSlot()
{
    // The limit counts every slot, the default one included, so three calls fill a default
    // schedule. A longer list is left as it is.
    if (timeSlots.size() >= maxAddedSlots)
        return;
    TimeSlot slot;
    slot.startHour = 14;
    slot.startMinute = 0;
    slot.stopHour = 17;
    slot.stopMinute = 0;
    timeSlots.append(slot);
}

bool RecordingSchedule::isActiveDay(QDate day, const QTimeZone& zone) const
{
    // Only the days are compared: a startDate at 18:00 still leaves that whole day active. With an
    // end day before the start day, no day is active.
    return day >= ScheduleCalendar::day(startDate, zone) && day <= ScheduleCalendar::day(endDate, zone) &&
           weekdays.count(ScheduleCalendar::weekday(day)) != 0;
}

bool RecordingSchedule::isActiveDay(const QDateTime& day, const QTimeZone& zone) const
{
    // The moment is turned into its day in the zone first; 23:30 UTC is already the next day in a
    // zone one hour ahead.
    return isActiveDay(ScheduleCalendar::day(day, zone), zone);
}

std::optional<QDateTime> RecordingSchedule::nextStart(const QDateTime& t, const QTimeZone& zone) const
{
    if (mode == ScheduleMode::dates) {
        // A sorted copy, because the first start after t is returned and the stored order may
        // differ. Sessions without a start moment are passed over.
        QList<ScheduledSession> ordered = sessions;
        ScheduledSession::sortByStart(ordered, zone);
        for (const ScheduledSession& session : ordered) {
            const auto start = session.startMoment(zone);
            if (start && *start > t)
                return start;
        }
        return std::nullopt;
    }
    const QDate today = ScheduleCalendar::day(t, zone);
    // Eight days, today included: on a Monday at 15:00 with only a Monday 14:00 slot, today's
    // start is past and k = 7 finds next Monday's.
    for (int k = 0; k <= 7; ++k) {
        const QDate day = today.addDays(k);
        if (!day.isValid() || !isActiveDay(day, zone))
            continue;
        std::optional<QDateTime> earliest;
        for (const TimeSlot& slot : timeSlots) {
            const auto start = ScheduleCalendar::moment(day, slot.startHour, slot.startMinute, zone);
            // Slots may be in any order, so the whole day is scanned for its earliest start. A
            // start equal to t is skipped, so passing the last result back in moves on to the next
            // one.
            if (start && *start > t && (!earliest || *start < *earliest))
                earliest = start;
        }
        if (earliest)
            return earliest;
    }
    return std::nullopt;
}

}  // namespace corvallet
