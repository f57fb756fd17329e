/*
 * Compares the cues of two runs and yields one row for each cue found in either. `index` reduces
 * each side to one fire per key, and `diff` walks the union of both key sets, classifies each cue
 * and sorts the rows by time. Times count from each side's own show start, so recordings that
 * began at different moments can be compared.
 */
#include "statistics/CueDiffRow.h"

#include "statistics/RehearsalSide.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace corvallet {

QString CueDiffRow::key(const CueEvent& cue)
{
    return rawValue(cue.source) + QLatin1Char('#') + cue.numberText();
}

QHash<QString, CueEvent> CueDiffRow::index(const RehearsalSide& side)
{
    QHash<QString, CueEvent> table;
    for (const CueEvent& cue : side.sidecar.cues) {
        const QString k = key(cue);
        const auto found = table.find(k);
        // A cue fired at 12 s and again at 95 s is kept at 95 s.
        if (found == table.end())
            table.insert(k, cue);
        else if (cue.videoTimestamp > found->videoTimestamp)
            *found = cue;
    }
    return table;
}

QList<CueDiffRow> CueDiffRow::diff(const RehearsalSide& a, const RehearsalSide& b)
{
    const QHash<QString, CueEvent> inA = index(a);
    const QHash<QString, CueEvent> inB = index(b);
    QStringList keys = inA.keys();
    for (auto it = inB.cbegin(); it != inB.cend(); ++it)
        if (!inA.contains(it.key()))
            keys.append(it.key());
    // The key set has no order of its own; sorting it first makes equal
    // reference times come out the same way every time.
    std::sort(keys.begin(), keys.end());
    QList<CueDiffRow> rows;
    for (const QString& k : std::as_const(keys)) {
        const auto ca = inA.constFind(k);
        const auto cb = inB.constFind(k);
        const bool hasA = ca != inA.cend();
        const bool hasB = cb != inB.cend();
        // With show starts at 30 s in A and 42 s in B, a cue at 90 s and 102 s is at 60 s in both
        // and counts as unmoved. A cue before the show start gets a negative time.
        CueDiffRow row;
        row.id = QUuid::createUuid();
        if (hasA)
            row.aRel = ca->videoTimestamp - a.showStartTS;
        if (hasB)
            row.bRel = cb->videoTimestamp - b.showStartTS;
        // The last branch is reached only when both times are set. A cue at 60 s in A is within
        // tolerance at 65 s in B and moved at 66 s.
        if (!hasA)
            row.change = CueChange::added;
        else if (!hasB)
            row.change = CueChange::dropped;
        else
            row.change = std::fabs(*row.bRel - *row.aRel) <= kTolerance ? CueChange::inTolerance : CueChange::moved;
        // A's cue supplies the text whenever it exists, so a cue relabelled in B still shows A's
        // label.
        const CueEvent& representative = hasA ? *ca : *cb;
        row.number = representative.displayTitle();
        row.label = representative.cleanLabel();
        row.source = representative.source;
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const CueDiffRow& x, const CueDiffRow& y) {
        // Each key came from at least one table, so B's time is set whenever A's is missing.
        return (x.aRel ? *x.aRel : *x.bRel) < (y.aRel ? *y.aRel : *y.bRel);
    });
    return rows;
}

}  // namespace corvallet
