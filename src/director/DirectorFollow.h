#pragma once

#include "model/CueEvent.h"
#include "model/LXCue.h"

#include <QList>

#include <cmath>
#include <optional>

namespace corvallet {

// The director's follow rules without widgets.
struct DirectorFollow {
    // The playhead moves only for a difference above this (seconds).
    static constexpr double chaseThreshold = 0.75;

    // The first lighting-console cue of `cues` (stored order) whose number
    // is the live cue's within 0.0001.
    static std::optional<CueEvent> recordedCueFor(const LXCue& live, const QList<CueEvent>& cues);
    // Whether a mapped position should move a playhead at `playhead`.
    static bool shouldChase(double position, double playhead)
    {
        return std::isfinite(position) && std::abs(position - playhead) > chaseThreshold;
    }
    // The feed pane height after a drag of `translation` from `start`.
    static double feedPaneHeight(double start, double translation);
};

}  // namespace corvallet
