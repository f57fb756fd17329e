#pragma once

#include <QString>

#include <optional>

namespace corvallet {

class AppState;
class CueManager;

// Position tracking into the take: a movement cue that the tracking cue
// detector found becomes a tracking cue of the take. Main thread.
class TrackingCueLinks {
public:
    // A page-1 cue at the detector's recording time with the current
    // timecode; the number made finite and kept within ±1e9, the label one
    // line. The detector only finds cues while a take runs, so no recording
    // check is made here.
    static void applyMovementCue(AppState& state, CueManager& cues, double cueNumber, const QString& label,
                                 double time, std::optional<double> duration);
};

}  // namespace corvallet
