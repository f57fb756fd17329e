#pragma once

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace corvallet {

// Curtain times of the day ("19:30") read as today's local date and time.
// Every function takes the present moment so callers and tests decide the clock.
struct ShowTimes {
    // Today (in the local time zone of `now`) at the time written in `text`,
    // or none when the text is not "H:M" with an hour 0-23 and a minute 0-59.
    static std::optional<QDateTime> parseShowTime(const QString& text, const QDateTime& now);

    // Today at hour:minute, second 0; none when either is out of range.
    static std::optional<QDateTime> todayAt(int hour, int minute, const QDateTime& now);

    // The override when set; otherwise the earliest show time strictly after
    // `now`. The list never rolls over to tomorrow.
    static std::optional<QDateTime> nextCurtain(const QStringList& showTimes,
                                                const std::optional<QDateTime>& override_,
                                                const QDateTime& now);

    // The earliest show time strictly after `after`.
    static std::optional<QDateTime> firstAfter(const QStringList& showTimes, const QDateTime& after,
                                               const QDateTime& now);

    // The curtain of the performance that started at `showStart`: of the
    // day's show times (on showStart's local date) and the override when it
    // falls on that day, the one nearest to the start; of two equally near,
    // the earlier. A show that starts late or early is measured against its
    // own curtain, never the next one of the day.
    static std::optional<QDateTime> curtainOf(const QStringList& showTimes,
                                              const std::optional<QDateTime>& override_,
                                              const QDateTime& showStart);
};

}  // namespace corvallet
