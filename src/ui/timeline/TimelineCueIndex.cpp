/*
 * Answers time queries on cue lists by binary search over start times, and packs spans into rows.
 * nearestCue, activeCue and between all build on insertionIndex, so their input has to be sorted
 * by videoTimestamp; lanePacking sorts indices itself, and activeSpan takes the list in whatever
 * order it has.
 */
#include "ui/timeline/TimelineCueIndex.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace corvallet {

qsizetype TimelineCueIndex::insertionIndex(const QList<CueEvent>& cues, double t)
{
    const auto it = std::lower_bound(cues.cbegin(), cues.cend(), t,
                                     [](const CueEvent& c, double v) { return c.videoTimestamp < v; });
    return it - cues.cbegin();
}

std::optional<qsizetype> TimelineCueIndex::nearestCue(const QList<CueEvent>& cues, double t, double tolerance)
{
    if (cues.isEmpty())
        return std::nullopt;
    const qsizetype i = insertionIndex(cues, t);
    std::optional<qsizetype> best;
    double bestDistance = 0;
    // In a sorted list the closest cue sits next to the insertion point. With cues at 2 and 5 and
    // t = 4, i is 1, the distances are 2 and 1, and index 1 wins if the tolerance exceeds 1.
    for (qsizetype k = i - 1; k <= i + 1; ++k) {
        if (k < 0 || k >= cues.size())
            continue;
        const double d = std::abs(cues[k].videoTimestamp - t);
        if (!best || d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    if (best && bestDistance < tolerance)
        return best;
    return std::nullopt;
}

std::optional<qsizetype> TimelineCueIndex::activeCue(const QList<CueEvent>& cues, double t)
{
    // Cues at 1 and 2 with t = 1.99995 give a lower bound of 2, so index 1 is already active.
    const qsizetype i = insertionIndex(cues, t + 0.0001) - 1;
    if (i < 0)
        return std::nullopt;
    return i;
}

std::optional<qsizetype> TimelineCueIndex::activeSpan(const QList<CueEvent>& spans, double t)
{
    for (qsizetype i = 0; i < spans.size(); ++i)
        if (spans[i].videoTimestamp <= t && t <= spanEnd(spans[i]))
            return i;
    return std::nullopt;
}

TimelineCueIndex::Range TimelineCueIndex::between(const QList<CueEvent>& cues, double from, double to)
{
    const qsizetype b = insertionIndex(cues, from);
    const qsizetype e = insertionIndex(cues, to);
    // Raising e to b turns a reversed window into an empty range instead of a negative one.
    return {b, std::min(std::max(e, b), cues.size())};
}

double spanEnd(const CueEvent& span)
{
    return span.endVideoTimestamp ? *span.endVideoTimestamp : span.videoTimestamp + 1;
}

LanePacking lanePacking(const QList<CueEvent>& spans)
{
    QList<qsizetype> order(spans.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return spans[a].videoTimestamp < spans[b].videoTimestamp;
    });
    LanePacking packing;
    QList<double> rowEnds;
    for (qsizetype i : order) {
        const CueEvent& s = spans[i];
        int row = -1;
        for (int r = 0; r < rowEnds.size(); ++r) {
            // Spans 0 to 4, 1 to 3 and 3 to 5 take rows 0, 1 and 1: touching ends may share a row.
            if (s.videoTimestamp >= rowEnds[r]) {
                row = r;
                break;
            }
        }
        if (row < 0) {
            row = int(rowEnds.size());
            rowEnds.append(spanEnd(s));
        } else {
            rowEnds[row] = spanEnd(s);
        }
        packing.rows.insert(s.id, row);
        packing.rowCount = std::max(packing.rowCount, row + 1);
    }
    return packing;
}

}  // namespace corvallet
