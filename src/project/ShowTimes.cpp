/*
 * Turns "H:M" texts into local times on the day of a given moment and picks one of them. The
 * picking functions go through parseShowTime and todayAt, and skip a text that gives no time. No
 * state is kept, so the result depends on the arguments and the local time zone.
 */
#include "project/ShowTimes.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <cstdlib>

namespace corvallet {

namespace {

// A decimal integer (an optional sign, then ASCII digits only) no further
// from 0 than any hour or minute could sensibly be written.
std::optional<int> smallInteger(const QString& text)
{
    const auto value = parseInteger(text);
    // The bound is checked on the parsed value before the cast, so the narrowing to int cannot
    // overflow.
    if (!value || *value < -1'000'000 || *value > 1'000'000)
        return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace

std::optional<QDateTime> ShowTimes::todayAt(int hour, int minute, const QDateTime& now)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        return std::nullopt;
    }
    const QDateTime local = now.toLocalTime();
    QDateTime result(local.date(), QTime(hour, minute, 0), Qt::LocalTime);
    if (!result.isValid()) {
        return std::nullopt;  // a local time skipped by a daylight-saving change
    }
    return result;
}

std::optional<QDateTime> ShowTimes::parseShowTime(const QString& text, const QDateTime& now)
{
    // Empty pieces are dropped, so "19:30:" still reads as 19:30, while "19:30:00" has three
    // pieces and gives none.
    const QStringList pieces = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 2) {
        return std::nullopt;
    }
    const auto hour = smallInteger(pieces[0]);
    const auto minute = smallInteger(pieces[1]);
    if (!hour || !minute) {
        return std::nullopt;
    }
    return todayAt(*hour, *minute, now);
}

std::optional<QDateTime> ShowTimes::firstAfter(const QStringList& showTimes, const QDateTime& after,
                                               const QDateTime& now)
{
    std::optional<QDateTime> best;
    for (const QString& text : showTimes) {
        const auto time = parseShowTime(text, now);
        if (time && *time > after && (!best || *time < *best)) {
            best = time;
        }
    }
    return best;
}

std::optional<QDateTime> ShowTimes::nextCurtain(const QStringList& showTimes,
                                                const std::optional<QDateTime>& override_,
                                                const QDateTime& now)
{
    // A set override is returned as it is, even when it lies in the past or on another day.
    if (override_) {
        return override_;
    }
    return firstAfter(showTimes, now, now);
}

std::optional<QDateTime> ShowTimes::curtainOf(const QStringList& showTimes,
                                              const std::optional<QDateTime>& override_,
                                              const QDateTime& showStart)
{
    if (!showStart.isValid()) {
        return std::nullopt;
    }
    QList<QDateTime> candidates;
    for (const QString& text : showTimes) {
        // The start takes the place of the present moment, which puts the texts on the day of the
        // performance.
        if (const auto time = parseShowTime(text, showStart)) {
            candidates.append(*time);
        }
    }
    if (override_ && override_->isValid() && override_->toLocalTime().date() == showStart.toLocalTime().date()) {
        candidates.append(*override_);
    }
    std::optional<QDateTime> best;
    qint64 bestDistance = 0;
    for (const QDateTime& time : candidates) {
        // The sign is dropped, so early and late starts weigh the same. With 14:00 and 19:30, a
        // start at 19:40 is 10 minutes from 19:30 and takes it; a start at 16:45 is 165 minutes
        // from both and takes 14:00.
        const qint64 distance = std::abs(time.msecsTo(showStart));
        if (!best || distance < bestDistance || (distance == bestDistance && time < *best)) {
            best = time;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace corvallet
