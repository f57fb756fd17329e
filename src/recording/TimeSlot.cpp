/*
 * Reads a slot from JSON, writes it back under the same five keys and orders slots by their start,
 * so what toJson writes has the keys that read requires.
 */
#include "recording/TimeSlot.h"

#include <algorithm>

namespace corvallet {

TimeSlot TimeSlot::read(const JsonReader& reader)
{
    TimeSlot slot;
    // Required by name here because the reads below are handed the slot's defaults as fallback.
    for (const QStringView key : {u"id", u"startHour", u"startMinute", u"stopHour", u"stopMinute"})
        reader.require(key);
    slot.id = reader.uuid(u"id", slot.id);
    slot.startHour = reader.integer64(u"startHour", slot.startHour);
    slot.startMinute = reader.integer64(u"startMinute", slot.startMinute);
    slot.stopHour = reader.integer64(u"stopHour", slot.stopHour);
    slot.stopMinute = reader.integer64(u"stopMinute", slot.stopMinute);
    return slot;
}

QJsonObject TimeSlot::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                       {QStringLiteral("startHour"), startHour},
                       {QStringLiteral("startMinute"), startMinute},
                       {QStringLiteral("stopHour"), stopHour},
                       {QStringLiteral("stopMinute"), stopMinute}};
}

void TimeSlot::sortByStart(QList<TimeSlot>& timeSlots)
{
    std::stable_sort(timeSlots.begin(), timeSlots.end(), [](const TimeSlot& a, const TimeSlot& b) {
        // Compared as minutes of the day: 19:55 is 1195 and comes before 20:00 at 1200.
        return a.startMinuteOfDay() < b.startMinuteOfDay();
    });
}

}  // namespace corvallet
