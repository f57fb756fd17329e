/*
 * Adds a movement cue found by position tracking to the cue manager.
 */
#include "app/links/TrackingCueLinks.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "model/LXCue.h"

namespace corvallet {

void TrackingCueLinks::applyMovementCue(AppState& state, CueManager& cues, double cueNumber, const QString& label,
                                        double time, std::optional<double> duration)
{
    const LXCue cue = makeLXCue(1, cueNumber, label, std::nullopt, std::nullopt, std::nullopt, duration);
    // The timecode is the clock's at this call, the video time the detector's, so calling late
    // sets them apart.
    cues.addCue({.cue = cue, .timecode = state.timecodeClock().currentLTC(), .source = CueSource::psn,
                 .videoTime = time});
}

}  // namespace corvallet
