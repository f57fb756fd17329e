/*
 * Matches live console cues to recorded ones and limits the feed pane's height.
 */
#include "director/DirectorFollow.h"

#include "director/DirectorBeats.h"

#include <algorithm>

namespace corvallet {

std::optional<CueEvent> DirectorFollow::recordedCueFor(const LXCue& live, const QList<CueEvent>& cues)
{
    // Cue numbers are compared with a small margin because fractional ones need not be bit-equal.
    for (const CueEvent& cue : cues)
        if (DirectorBeats::isLightingConsoleCue(cue) && std::abs(cue.cueNumber - live.cueNumber) < 0.0001)
            return cue;
    return std::nullopt;
}

double DirectorFollow::feedPaneHeight(double start, double translation)
{
    const double height = start + translation;
    // std::clamp would pass NaN through, so it is caught first.
    if (!std::isfinite(height))
        return 140;
    return std::clamp(height, 140.0, 620.0);
}

}  // namespace corvallet
