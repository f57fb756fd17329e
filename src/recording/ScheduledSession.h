#pragma once

#include "foundation/Json.h"
#include "recording/ScheduleCalendar.h"
#include "model/SessionType.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

// One dated recording session: only the calendar day of `date` counts; its
// times follow the minute-of-day rule of TimeSlot (S >= E runs past
// midnight). The calendar operations take the zone whose wall clock the
// times are in.
struct ScheduledSession {
    QUuid id = QUuid::createUuid();
    QDateTime date = QDateTime::currentDateTimeUtc();
    qint64 startHour = 19;
    qint64 startMinute = 30;
    qint64 stopHour = 22;
    qint64 stopMinute = 30;
    QString showName;  // empty: keep the current show name
    SessionType sessionType = SessionType::show;
    std::optional<QString> customType;
    std::optional<qint64> sessionNumber;  // none: the usual numbering
    QString layoutName;                   // empty: keep the current layout
    QString projectPath;                  // empty: keep the open project

    qint64 startMinuteOfDay() const { return ScheduleCalendar::clockMinute(startHour, startMinute); }
    qint64 stopMinuteOfDay() const { return ScheduleCalendar::clockMinute(stopHour, stopMinute); }

    bool operator==(const ScheduledSession&) const = default;

    // The custom label when it is not blank, else the type's display name.
    QString typeLabel() const;

    // The moment the session starts; none when it cannot be formed.
    std::optional<QDateTime> startMoment(const QTimeZone& zone) const;
    bool contains(const QDateTime& t, const QTimeZone& zone) const;
    // Minutes left at `t` by its minute of day alone (callers ask while
    // contains() holds); never negative.
    qint64 remainingMinutes(const QDateTime& t, const QTimeZone& zone) const;
    // By start moment; one that cannot be formed counts as the distant past.
    bool startsBefore(const ScheduledSession& other, const QTimeZone& zone) const;

    using Ordering = std::function<bool(const ScheduledSession&, const ScheduledSession&)>;
    // Stable: sessions that compare equal keep their order.
    static void sortByStart(QList<ScheduledSession>& sessions, const Ordering& ordering);
    static void sortByStart(QList<ScheduledSession>& sessions, const QTimeZone& zone);

    // All keys but "customType" and "sessionNumber" required; faults are
    // recorded on the reader's document.
    static ScheduledSession read(const JsonReader& reader);
    QJsonObject toJson() const;
};

}  // namespace corvallet
