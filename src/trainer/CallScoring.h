#pragma once

#include "model/CallScorecard.h"
#include "model/RecordedCue.h"

#include <QList>

namespace corvallet {

// Scores a practice run from scratch: per department, GO calls are matched to
// the recorded cues greedily by closeness (within the window; a wider late
// window for the last cue of the range), each cue is graded, standbys 3-10 s
// before a GO earn a bonus, good calls build a streak factor, wrong and
// surplus GOs cost the penalty, and the run gets a letter grade. Pure; the
// result's videoShownPct is 0 (the session controller fills it in).
CallScorecard scoreCalls(const QList<RecordedCue>& cues, const QList<CallerPress>& presses,
                         const CallScoringConfig& config);

// Seconds to whole milliseconds, halves away from zero.
int roundedMilliseconds(double seconds);

}  // namespace corvallet
