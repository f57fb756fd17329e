#pragma once

// Small cue text and time rules shared by the overlay, the stage display, the
// playhead tracking, the safe-zone scan and every jump-to-cue action. No state;
// safe from any thread.
//
// The standing-cue search, lastCueIndexAtOrBefore, lives with the cue lists
// in CueListIndex.h.

#include "model/CueEvent.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace corvallet {

// "4.5s", "2m", "2m30s", "1h", "1h5m", "1h5m20s". None for a negative (other
// than -0), infinite or NaN value, and for values too large to count in whole
// seconds.
std::optional<QString> formatCompactDuration(double seconds);

// A cue title "12 - Blackout" split into head "12" and tail "Blackout"; no
// head unless both sides of the first " - " are non-empty after trimming.
std::pair<std::optional<QString>, QString> splitTitleAtDash(QStringView text);

// Where playback lands after jumping to a cue at `cueTime`: a little after the
// cue, but before the frame two places after the cue's own frame at high
// rates. `times` are the presentation times of the cue's frame and up to four
// frames after it, ascending (may be empty). Callers pass the take's frame
// rate as `playbackRate`.
double cueJumpLandingTime(const QList<double>& times, double cueTime, double playbackRate);

// The number of the cue standing at `time`: the last cue in list order whose
// time is not later than `time`; 0 when none. Needs no particular order.
double cueNumberAtOrBefore(const QList<CueEvent>& cues, double time);

}  // namespace corvallet
