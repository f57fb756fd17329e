/*
 * Finds the lighting cue standing at a given time and stamps a note with that cue's number and
 * age.
 */
#include "cues/StandingLightingCue.h"

#include "model/CueEvent.h"
#include "model/CueKinds.h"
#include "model/NoteEvent.h"

namespace corvallet {

const CueEvent* standingLightingCue(const QList<CueEvent>& cues, double time)
{
    // Stored order decides, not the greatest timestamp. The result points into `cues`, so it lasts
    // no longer than that list's element.
    for (auto it = cues.crbegin(); it != cues.crend(); ++it) {
        if (isLightingSource(it->source) && it->videoTimestamp <= time)
            return &*it;
    }
    return nullptr;
}

void placeAfterStandingLightingCue(NoteEvent& note, const QList<CueEvent>& cues)
{
    if (const CueEvent* standing = standingLightingCue(cues, note.videoTimestamp)) {
        note.timeSinceLastLXCue = note.videoTimestamp - standing->videoTimestamp;
        note.lastLXCueLabel = standing->numberText();
    }
}

}  // namespace corvallet
