#pragma once

#include "model/NoteEvent.h"

#include <QList>

#include <functional>
#include <optional>

namespace corvallet {

// Which notes and cuepoints the two note lanes build, and where a cuepoint
// stands. Notes are kept sorted by time once per input change, so each paint
// cuts its window out with two binary searches.
class NotesLaneModel {
public:
    using CuepointTime = std::function<std::optional<double>(const NoteEvent&)>;

    static bool isCuepoint(const NoteEvent& note);
    // Notes ordered by videoTimestamp, equal times in list order.
    static QList<NoteEvent> sortedByTime(const QList<NoteEvent>& notes);
    static qsizetype lowerBound(const QList<NoteEvent>& sorted, double t);
    // margin = max(8 % of the span, 1 s).
    static double margin(double visibleSpan);
    // Plain notes and markers with viewStart - margin <= time < viewEnd + margin,
    // in time order.
    static QList<qsizetype> visibleNotes(const QList<NoteEvent>& sorted, double viewStart, double viewEnd,
                                         double visibleSpan);
    // Where a cuepoint is drawn: the host's resolution when it gives one,
    // the stored time without a resolver; none leaves it out.
    static std::optional<double> resolvedTime(const NoteEvent& cuepoint, const CuepointTime& resolve);
    // Cuepoints whose resolved time lies in the widened window, in order of
    // stored time. The window is tested on the resolved time: a cuepoint
    // anchored to timecode can sit far from its stored video time.
    struct Placed {
        qsizetype index = 0;  // into `sorted`
        double time = 0;
    };
    static QList<Placed> visibleCuepoints(const QList<NoteEvent>& sorted, const CuepointTime& resolve, double viewStart,
                                          double viewEnd, double visibleSpan);
    static QString cuepointHelpText(const NoteEvent& note, bool movable);
};

}  // namespace corvallet
