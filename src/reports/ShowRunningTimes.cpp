#include "reports/ShowRunningTimes.h"

#include "model/CueKinds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvallet {

namespace {

constexpr double kRunningTimesCueTolerance = 0.0001;

ShowTimingMarker runningTimesMarker(const QString& label, const CueEvent& cue, ShowTimingMarker::Kind kind)
{
    // A cue without a valid wall-clock time shows its marker without a time.
    const std::optional<QDateTime> at = cue.wallClockTime.isValid() ? std::optional(cue.wallClockTime) : std::nullopt;
    return ShowTimingMarker{QUuid::createUuid(), label, cue.cueNumber, at, kind};
}

}  // namespace

std::optional<CueEvent> findCueByNumber(std::optional<double> number, const QList<CueEvent>& cues)
{
    if (!number)
        return std::nullopt;
    for (const CueEvent& cue : cues)
        if (std::abs(cue.cueNumber - *number) < kRunningTimesCueTolerance)
            return cue;
    return std::nullopt;
}

ShowRunningTimes ShowRunningTimes::compute(const QList<CueEvent>& allCues, const ShowTimingCues& timing)
{
    // Only lighting cues mark the show's times, as on the timeline's spans:
    // a QLab or media cue with the show start's number never opens the show.
    QList<CueEvent> cues;
    for (const CueEvent& cue : allCues)
        if (isLightingSource(cue.source))
            cues.append(cue);

    // Intervals are numbered by their start cue; one without a start cue goes
    // last, and equal keys keep the order the project stores them in.
    QList<ShowIntervalTiming> intervals = timing.intervals;
    const auto sortKey = [](const ShowIntervalTiming& interval) {
        return interval.startCue.value_or(std::numeric_limits<double>::max());
    };
    std::stable_sort(intervals.begin(), intervals.end(),
                     [&sortKey](const ShowIntervalTiming& a, const ShowIntervalTiming& b) { return sortKey(a) < sortKey(b); });

    const std::optional<CueEvent> start = findCueByNumber(timing.showStartCue, cues);
    const std::optional<CueEvent> end = findCueByNumber(timing.showEndCue, cues);

    ShowRunningTimes result;
    if (start)
        result.markers.append(runningTimesMarker(QStringLiteral("Show start"), *start, ShowTimingMarker::Kind::showStart));
    for (qsizetype i = 0; i < intervals.size(); ++i) {
        const QString k = QString::number(i + 1);
        if (const auto a = findCueByNumber(intervals.at(i).startCue, cues))
            result.markers.append(runningTimesMarker(QStringLiteral("Interval ") + k + QStringLiteral(" start"), *a,
                                                     ShowTimingMarker::Kind::intervalStart));
        if (const auto b = findCueByNumber(intervals.at(i).endCue, cues))
            result.markers.append(runningTimesMarker(QStringLiteral("Interval ") + k + QStringLiteral(" finish"), *b,
                                                     ShowTimingMarker::Kind::intervalFinish));
    }
    if (end)
        result.markers.append(runningTimesMarker(QStringLiteral("Show finish"), *end, ShowTimingMarker::Kind::showFinish));

    // Without a show start cue nothing before the first complete interval is
    // counted: there is no reference to measure the first act from.
    double cursor = start ? start->videoTimestamp : 0;
    bool noReference = !start;
    int act = 1;
    QList<double> actLengths;
    const auto addAct = [&](double duration) {
        result.segments.append({QUuid::createUuid(), QStringLiteral("ACT ") + QString::number(act), duration,
                                ShowDurationSegment::Kind::act, std::nullopt});
        actLengths.append(duration);
        ++act;
    };
    for (qsizetype i = 0; i < intervals.size(); ++i) {
        const ShowIntervalTiming& interval = intervals.at(i);
        const auto a = findCueByNumber(interval.startCue, cues);
        const auto b = findCueByNumber(interval.endCue, cues);
        if (!a || !b)
            continue;
        if (!noReference && a->videoTimestamp > cursor)
            addAct(a->videoTimestamp - cursor);
        if (b->videoTimestamp > a->videoTimestamp)
            result.segments.append({QUuid::createUuid(), QStringLiteral("INTERVAL ") + QString::number(i + 1),
                                    b->videoTimestamp - a->videoTimestamp, ShowDurationSegment::Kind::interval,
                                    interval.durationSeconds});
        double next = std::max(b->videoTimestamp, a->videoTimestamp);
        if (!noReference)
            next = std::max(next, cursor);
        cursor = next;
        noReference = false;
    }
    if (!noReference && end && end->videoTimestamp > cursor)
        addAct(end->videoTimestamp - cursor);

    if (!actLengths.isEmpty()) {
        double total = 0;
        for (double length : actLengths)
            total += length;
        result.total = total;
    }
    if (start && end && end->videoTimestamp > start->videoTimestamp)
        result.curtainToCurtain = end->videoTimestamp - start->videoTimestamp;
    return result;
}

}  // namespace corvallet
