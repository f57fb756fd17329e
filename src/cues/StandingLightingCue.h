#pragma once

#include <QList>

namespace corvallet {

struct CueEvent;
struct NoteEvent;

// The last lighting-desk cue (grandMA3, grandMA2, Eos or unknown: never a
// media server, sound, automation or tracking cue) at or before `time`, in
// stored order searching from the end; none without one. Every note, from
// any source, is placed against this cue.
const CueEvent* standingLightingCue(const QList<CueEvent>& cues, double time);

// Gives the note the time since the cue standing at its own video time and
// that cue's number text; leaves both as they are when none stands.
void placeAfterStandingLightingCue(NoteEvent& note, const QList<CueEvent>& cues);

}  // namespace corvallet
