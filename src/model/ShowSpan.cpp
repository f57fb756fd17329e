/*
 * Turns a recording's lighting cues into a timeline of acts and intervals. Each configured cue
 * number is first resolved to the earliest time it fired; intervals with both ends resolved are
 * then sorted by start, and the acts fill the gaps before, between and after them. With a show
 * from 60 to 7000 s and an interval from 3000 to 4200 s, the result is Act 1 60–3000, Interval
 * 3000–4200 and Act 2 4200–7000.
 */
#include "model/ShowSpan.h"

#include "model/CueKinds.h"
#include "model/LXTrackKey.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

std::optional<double> ShowSpan::firstCueTime(const QList<CueEvent>& cues, const std::optional<QString>& mainTrackKey,
                                             double cueNumber)
{
    std::optional<double> best;
    for (const CueEvent& cue : cues) {
        if (!isLightingSource(cue.source) || std::abs(cue.cueNumber - cueNumber) >= 0.0001)
            continue;
        if (mainTrackKey && lxTrackKeyOf(cue) != mainTrackKey)
            continue;
        if (!best || cue.videoTimestamp < *best)
            best = cue.videoTimestamp;
    }
    return best;
}

QList<ShowSpan> ShowSpan::compute(const QList<CueEvent>& cues, std::optional<double> showStartCue,
                                  const QList<ShowIntervalTiming>& intervals, std::optional<double> showEndCue,
                                  const std::optional<QString>& mainTrackKey, double duration)
{
    // Written as a negation so that NaN is rejected along with zero and negative lengths.
    if (!(duration > 0))
        return {};
    struct Found {
        double start;
        double end;
    };
    QList<Found> found;
    for (const ShowIntervalTiming& timing : intervals) {
        if (!timing.startCue || !timing.endCue)
            continue;
        const auto start = firstCueTime(cues, mainTrackKey, *timing.startCue);
        const auto end = firstCueTime(cues, mainTrackKey, *timing.endCue);
        // An interval counts only if both cues fired and in the right order; a dropped one also
        // takes no number in the labels.
        if (start && end && *start < *end)
            found.append({*start, *end});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.start < b.start; });

    std::optional<double> startFound = showStartCue ? firstCueTime(cues, mainTrackKey, *showStartCue) : std::nullopt;
    std::optional<double> endFound = showEndCue ? firstCueTime(cues, mainTrackKey, *showEndCue) : std::nullopt;
    // A show cue that is unset or never fired falls back to the edge of the recording.
    const double showStart = startFound.value_or(0);
    const double showEnd = endFound.value_or(duration);

    QList<ShowSpan> spans;
    if (found.isEmpty()) {
        const double end = std::min(duration, showEnd);
        // Without intervals, one act is reported only if a show start or end cue is configured;
        // whether it fired affects just the bounds.
        if ((showStartCue || showEndCue) && showStart < end)
            spans.append({Kind::act, QStringLiteral("Act 1"), showStart, end});
        return spans;
    }
    double cursor = showStart;
    const bool single = found.size() == 1;
    for (int i = 0; i < found.size(); ++i) {
        const Found& interval = found[i];
        // An empty act is skipped, but the number comes from the index, so the act after the first
        // interval is still Act 2.
        if (cursor < interval.start)
            spans.append({Kind::act, QStringLiteral("Act %1").arg(i + 1), cursor, interval.start});
        spans.append({Kind::interval, single ? QStringLiteral("Interval") : QStringLiteral("Interval %1").arg(i + 1),
                      interval.start, std::min(interval.end, duration)});
        cursor = interval.end;
    }
    const double lastEnd = found.last().end;
    // A show end before the last interval's end is raised to that end, which leaves no closing
    // act.
    const double end = std::min(duration, std::max(showEnd, lastEnd));
    if (lastEnd < end)
        spans.append({Kind::act, QStringLiteral("Act %1").arg(found.size() + 1), lastEnd, end});
    return spans;
}

}  // namespace corvallet
