#pragma once

#include "foundation/Json.h"
#include "recording/ScheduleCalendar.h"

#include <QJsonObject>
#include <QList>
#include <QUuid>

namespace corvallet {

// One daily slot of the weekly recording plan, in wall-clock hours and
// minutes. Start minute S = startHour x 60 + startMinute, stop minute E
// likewise; S < E lies within one day, S >= E runs past midnight into the
// next day (S = E covers 24 hours). Hours and minutes are not range-checked.
struct TimeSlot {
    QUuid id = QUuid::createUuid();
    qint64 startHour = 19;
    qint64 startMinute = 55;
    qint64 stopHour = 23;
    qint64 stopMinute = 0;

    qint64 startMinuteOfDay() const { return ScheduleCalendar::clockMinute(startHour, startMinute); }
    qint64 stopMinuteOfDay() const { return ScheduleCalendar::clockMinute(stopHour, stopMinute); }

    bool operator==(const TimeSlot&) const = default;

    // All five keys required; faults are recorded on the reader's document.
    static TimeSlot read(const JsonReader& reader);
    QJsonObject toJson() const;

    // Stable: slots with the same start minute keep their order; the stop
    // does not count.
    static void sortByStart(QList<TimeSlot>& timeSlots);
};

}  // namespace corvallet
