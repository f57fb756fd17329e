/*
 * Pairs the segments of two runs by label and sets their totals next to each other. The overload
 * for sides passes on their run times; that for run times gathers the labels and has one row made
 * for each.
 */
#include "statistics/TimingDiff.h"

#include "statistics/RehearsalSide.h"

namespace corvallet {

namespace {

// The pointer leads into the caller's list and holds only while that list is alive and unchanged.
const RehearsalRunTimes::Segment* timingFirstWithLabel(const QList<RehearsalRunTimes::Segment>& list,
                                                       const QString& label)
{
    for (const RehearsalRunTimes::Segment& segment : list)
        if (segment.label == label)
            return &segment;
    return nullptr;
}

}  // namespace

TimingSegmentDiff TimingSegmentDiff::make(const QString& label, const QList<RehearsalRunTimes::Segment>& a,
                                          const QList<RehearsalRunTimes::Segment>& b)
{
    const RehearsalRunTimes::Segment* inA = timingFirstWithLabel(a, label);
    const RehearsalRunTimes::Segment* inB = timingFirstWithLabel(b, label);
    TimingSegmentDiff diff;
    diff.id = QUuid::createUuid();
    diff.label = label;
    // Empty both when the run lacks the segment and when the segment has no time.
    diff.aSeconds = inA ? inA->seconds : std::nullopt;
    diff.bSeconds = inB ? inB->seconds : std::nullopt;
    diff.kind = inA ? inA->kind : inB ? inB->kind : RehearsalRunTimes::Segment::Kind::act;
    // A's plan wins and B's fills in: with none in A and 3600 in B, the row shows 3600.
    if (inA && inA->plannedSeconds)
        diff.plannedSeconds = inA->plannedSeconds;
    else if (inB)
        diff.plannedSeconds = inB->plannedSeconds;
    return diff;
}

TimingDiff TimingDiff::make(const RehearsalRunTimes& a, const RehearsalRunTimes& b)
{
    // A with ACT 1, INTERVAL 1 and B with ACT 1, ACT 2 give the rows ACT 1, INTERVAL 1, ACT 2. A
    // label repeated within a run still gives one row.
    QStringList labels;
    for (const auto* list : {&a.segments, &b.segments})
        for (const RehearsalRunTimes::Segment& segment : *list)
            if (!labels.contains(segment.label))
                labels.append(segment.label);
    TimingDiff diff;
    for (const QString& label : std::as_const(labels))
        diff.segments.append(TimingSegmentDiff::make(label, a.segments, b.segments));
    diff.runningA = a.total;
    diff.runningB = b.total;
    diff.ctcA = a.curtainToCurtain;
    diff.ctcB = b.curtainToCurtain;
    return diff;
}

TimingDiff TimingDiff::make(const RehearsalSide& a, const RehearsalSide& b)
{
    return make(a.runTimes, b.runTimes);
}

}  // namespace corvallet
