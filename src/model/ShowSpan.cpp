#include "model/ShowSpan.h"

#include "model/CueKinds.h"
#include "model/LXTrackKey.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

std::optional<double> ShowSpan::firstCueTime(const QList<CueEvent>& cues, const std::optional<QString>& trackKey,
                                             double number)
{
    std::optional<double> first;
    for (const CueEvent& cue : cues) {
        if (!isLightingSource(cue.source) || std::abs(cue.cueNumber - number) >= 0.0001)
            continue;
        if (trackKey && lxTrackKeyOf(cue) != trackKey)
            continue;
        if (!first || cue.videoTimestamp < *first)
            first = cue.videoTimestamp;
    }
    return first;
}

QList<ShowSpan> ShowSpan::compute(const QList<CueEvent>& cues, std::optional<double> showStartCue,
                                  const QList<ShowIntervalTiming>& intervals, std::optional<double> showEndCue,
                                  const std::optional<QString>& mainLXTrackKey, double duration)
{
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
        const auto start = firstCueTime(cues, mainLXTrackKey, *timing.startCue);
        const auto end = firstCueTime(cues, mainLXTrackKey, *timing.endCue);
        if (start && end && *start < *end)
            found.append({*start, *end});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.start < b.start; });
    const double showStart = showStartCue ? firstCueTime(cues, mainLXTrackKey, *showStartCue).value_or(0) : 0;
    const double showEnd = showEndCue ? firstCueTime(cues, mainLXTrackKey, *showEndCue).value_or(duration) : duration;

    QList<ShowSpan> spans;
    if (found.isEmpty()) {
        const double end = std::min(duration, showEnd);
        if ((showStartCue || showEndCue) && showStart < end)
            spans.append({Kind::act, QStringLiteral("Act 1"), showStart, end});
        return spans;
    }
    double cursor = showStart;
    int act = 1;
    for (qsizetype i = 0; i < found.size(); ++i) {
        const Found& interval = found.at(i);
        if (cursor < interval.start)
            spans.append({Kind::act, QStringLiteral("Act ") + QString::number(act), cursor, interval.start});
        ++act;
        const QString label =
            found.size() == 1 ? QStringLiteral("Interval") : QStringLiteral("Interval ") + QString::number(i + 1);
        spans.append({Kind::interval, label, interval.start, std::min(interval.end, duration)});
        cursor = interval.end;
    }
    const double lastEnd = found.last().end;
    const double end = std::min(duration, std::max(showEnd, lastEnd));
    if (lastEnd < end)
        spans.append({Kind::act, QStringLiteral("Act ") + QString::number(found.size() + 1), lastEnd, end});
    return spans;
}

std::optional<ShowSpan> intervalSpanContaining(const QList<ShowSpan>& spans, double time)
{
    for (const ShowSpan& span : spans) {
        if (span.kind == ShowSpan::Kind::interval && span.start <= time && time < span.end)
            return span;
    }
    return std::nullopt;
}

}  // namespace corvallet
