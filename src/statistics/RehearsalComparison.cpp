/*
 * Assembles the comparison by handing the same two sides to four independent diffs, and counts the
 * cue rows that differ. The sides are copied in, so the result does not depend on the caller's
 * objects.
 */
#include "statistics/RehearsalComparison.h"

namespace corvallet {

RehearsalComparison RehearsalComparison::make(const RehearsalSide& a, const RehearsalSide& b)
{
    RehearsalComparison comparison;
    comparison.a = a;
    comparison.b = b;
    comparison.timing = TimingDiff::make(a, b);
    comparison.cues = CueDiffRow::diff(a, b);
    comparison.notes = NotesDiff::make(a, b);
    comparison.incidents = IncidentsDiff::make(a, b);
    return comparison;
}

int RehearsalComparison::changedCueCount() const
{
    return int(std::count_if(cues.cbegin(), cues.cend(),
                             [](const CueDiffRow& row) { return row.change != CueChange::inTolerance; }));
}

}  // namespace corvallet
