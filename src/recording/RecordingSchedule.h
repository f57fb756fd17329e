#pragma once

#include "foundation/Expected.h"
#include "model/SessionType.h"
#include "recording/ScheduledSession.h"
#include "recording/TimeSlot.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <optional>
#include <set>

namespace corvallet {

enum class ScheduleMode { weekly, dates };

QString rawValue(ScheduleMode mode);  // "weekly", "dates"
std::optional<ScheduleMode> scheduleModeFromRawValue(QStringView text);

// When takes are recorded without an operator: a weekly plan (the daily
// `timeSlots` on the chosen weekdays from the day of `startDate` to the day
// of `endDate`, both whole days) or the dated `sessions`. Plain data; the
// calendar operations take the zone whose wall clock the times are in. The
// slots are stored under "slots", a word Qt reserves in C++.
struct RecordingSchedule {
    static constexpr int maxAddedSlots = 4;

    bool enabled = false;
    ScheduleMode mode = ScheduleMode::weekly;
    QDateTime startDate;
    QDateTime endDate;
    std::set<qint64> weekdays{2, 3, 4, 5, 6};  // 1 = Sunday ... 7 = Saturday
    QList<TimeSlot> timeSlots{TimeSlot{}};
    SessionType sessionType = SessionType::show;
    QString projectPath;
    QList<ScheduledSession> sessions;

    bool operator==(const RecordingSchedule&) const = default;

    // Every default: starting `now`, ending one calendar month later in
    // `zone` (or `now` when that day cannot be formed).
    static RecordingSchedule defaultSchedule(const QDateTime& now = QDateTime::currentDateTimeUtc(),
                                             const QTimeZone& zone = QTimeZone::systemTimeZone());

    // Tolerant: a missing or null key takes its default (dates from `now`);
    // a present key of the wrong type, or a slot or session that is not
    // complete, fails the whole document.
    static Expected<RecordingSchedule> fromJson(const QJsonObject& object,
                                                const QDateTime& now = QDateTime::currentDateTimeUtc(),
                                                const QTimeZone& zone = QTimeZone::systemTimeZone());
    QJsonObject toJson() const;

    // Appends a 14:00-17:00 slot unless four or more are there already.
    void addSlot();

    bool isActiveDay(const QDateTime& day, const QTimeZone& zone) const;
    bool isActiveDay(QDate day, const QTimeZone& zone) const;
    // The first start strictly after `t` (`enabled` is not consulted): in
    // weekly mode looking at most seven days ahead, only slot starts counting.
    std::optional<QDateTime> nextStart(const QDateTime& t, const QTimeZone& zone) const;
};

}  // namespace corvallet
