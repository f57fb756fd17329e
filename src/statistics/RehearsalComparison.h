#pragma once

#include "statistics/CueDiffRow.h"
#include "statistics/IncidentsDiff.h"
#include "statistics/NotesDiff.h"
#include "statistics/RehearsalSide.h"
#include "statistics/TimingDiff.h"

namespace corvallet {

// Two runs of a show side by side: their timing, cues, notes and incidents.
// Built once from two sides and never changed; picking other recordings
// builds a new one. The sidecar reader it uses is loadSidecar (LoadSidecar.h).
struct RehearsalComparison {
    RehearsalSide a;
    RehearsalSide b;
    TimingDiff timing;
    QList<CueDiffRow> cues;
    NotesDiff notes;
    IncidentsDiff incidents;

    // Timing, cues, notes, incidents, in that order.
    static RehearsalComparison make(const RehearsalSide& a, const RehearsalSide& b);
    // Rows moved, added or dropped.
    int changedCueCount() const;
};

}  // namespace corvallet
