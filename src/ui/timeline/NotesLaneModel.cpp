/*
 * Sorts notes by stored time and picks those near the visible window. sortedByTime() has to run
 * first, since the other list functions take its result and return indexes into it. Plain notes
 * are found by binary search on stored time, cuepoints by a full scan on resolved time.
 */
#include "ui/timeline/NotesLaneModel.h"

#include <algorithm>

namespace corvallet {

bool NotesLaneModel::isCuepoint(const NoteEvent& note)
{
    return note.markerKind == MarkerKind::cuepoint;
}

QList<NoteEvent> NotesLaneModel::sortedByTime(const QList<NoteEvent>& notes)
{
    QList<NoteEvent> sorted = notes;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    return sorted;
}

qsizetype NotesLaneModel::lowerBound(const QList<NoteEvent>& sorted, double t)
{
    // Index of the first note at or after t, or the list's size when there is none.
    return std::lower_bound(sorted.cbegin(), sorted.cend(), t,
                            [](const NoteEvent& n, double v) { return n.videoTimestamp < v; })
        - sorted.cbegin();
}

double NotesLaneModel::margin(double visibleSpan)
{
    // A span of 100 s gives 8 s on each side; a span of 5 s would give 0.4 s and gets 1 s.
    return std::max(0.08 * visibleSpan, 1.0);
}

QList<qsizetype> NotesLaneModel::visibleNotes(const QList<NoteEvent>& sorted, double viewStart, double viewEnd,
                                              double visibleSpan)
{
    QList<qsizetype> out;
    if (sorted.isEmpty())
        return out;
    const double m = margin(visibleSpan);
    // Both ends use the same search, which makes the window half-open: a view of 10 to 60 s has a
    // margin of 4, so a note at 6 is in and one at 64 is out.
    const qsizetype lo = lowerBound(sorted, viewStart - m);
    const qsizetype hi = lowerBound(sorted, viewEnd + m);
    for (qsizetype i = lo; i < hi; ++i)
        if (!isCuepoint(sorted[i]))
            out.append(i);
    return out;
}

std::optional<double> NotesLaneModel::resolvedTime(const NoteEvent& cuepoint, const CuepointTime& resolve)
{
    if (resolve)
        return resolve(cuepoint);
    return cuepoint.videoTimestamp;
}

QList<NotesLaneModel::Placed> NotesLaneModel::visibleCuepoints(const QList<NoteEvent>& sorted,
                                                               const CuepointTime& resolve, double viewStart,
                                                               double viewEnd, double visibleSpan)
{
    QList<Placed> out;
    const double m = margin(visibleSpan);
    // No early exit is possible: a cuepoint stored at 300 s may resolve to 20 s and belong in a
    // view of 10 to 60 s.
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (!isCuepoint(sorted[i]))
            continue;
        const auto t = resolvedTime(sorted[i], resolve);
        if (t && *t >= viewStart - m && *t < viewEnd + m)
            out.append({i, *t});
    }
    return out;
}

QString NotesLaneModel::cuepointHelpText(const NoteEvent& note, bool movable)
{
    QString text = QStringLiteral("Cuepoint: ") + note.text;
    if (movable)
        text += QStringLiteral(" — drag to move");
    return text;
}

}  // namespace corvallet
