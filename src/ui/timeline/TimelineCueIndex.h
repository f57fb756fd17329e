#pragma once

#include "model/CueEvent.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace corvallet {

// Searches over cues sorted by videoTimestamp: the timeline asks them on
// every clock update and hover event, so they look at O(log n) cues.
class TimelineCueIndex {
public:
    // The first cue whose time is not below t (lower bound); size when none.
    static qsizetype insertionIndex(const QList<CueEvent>& cues, double t);
    // Of the cues around t, the closest one strictly within `tolerance`; on a
    // tie the earlier cue.
    static std::optional<qsizetype> nearestCue(const QList<CueEvent>& cues, double t, double tolerance);
    // The last cue at or before t (with 0.1 ms of slack for clock rounding).
    static std::optional<qsizetype> activeCue(const QList<CueEvent>& cues, double t);
    // The first span in list order running at t; a span without an end lasts 1 s.
    static std::optional<qsizetype> activeSpan(const QList<CueEvent>& spans, double t);
    // Cues whose time lies in [from, to), as an index range.
    struct Range {
        qsizetype begin = 0;
        qsizetype end = 0;
    };
    static Range between(const QList<CueEvent>& cues, double from, double to);
};

// Span end for packing and activity: the recorded end, or one second.
double spanEnd(const CueEvent& span);

// Spans packed into rows that never overlap in time: in start order (equal
// starts keep list order), each into the first row that ended at or before
// its start, else a new row.
struct LanePacking {
    QHash<QUuid, int> rows;
    int rowCount = 0;
    int rowOf(const QUuid& id) const { return rows.value(id, 0); }
};
LanePacking lanePacking(const QList<CueEvent>& spans);

}  // namespace corvallet
