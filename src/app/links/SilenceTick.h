#pragma once

#include "model/AppStateTypes.h"

namespace corvallet {

class AudioSetupManager;

// The once-a-second watch of the programme inputs for silence: it keeps the
// audio setup's live-since mark, the last silent time measured and whether
// the silent-input alert is raised, and says when the alert starts or the
// sound returns.
class SilenceTick {
public:
    enum class Event { none, silenceStarted, soundReturned };

    // `now` is the audio setup's monotonic clock, in seconds.
    static Event tick(AppMode mode, AudioSetupManager& audio, double now);
};

}  // namespace corvallet
