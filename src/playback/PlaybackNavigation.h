#pragma once

#include "model/CueEvent.h"
#include "model/LTCSection.h"
#include "model/NoteEvent.h"

#include <QList>

#include <optional>
#include <vector>

namespace corvallet {

// Where the playback transport's jumps go: pure rules over times and lists,
// so the manager only moves the player.
class PlaybackNavigation {
public:
    // Landing time of a jump to a cue at `time`: just inside the frame that
    // shows the cue's effect (two frames on, the middle of that frame when the
    // frame after is known), never more than 0.2 s on. `frameTimes` are the
    // frame times from the one shown at `time` (none when the file offers no
    // lookup).
    static double landingTime(double time, double fps, const std::optional<std::vector<double>>& frameTimes);

    // The last cue of the list (searched from its end) before `reference` - 0.25.
    static std::optional<CueEvent> previousCue(const QList<CueEvent>& cues, double reference);
    // The first cue of the list after `reference` + 0.1.
    static std::optional<CueEvent> nextCue(const QList<CueEvent>& cues, double reference);
    // The latest note before `reference` - 0.25 (the first of equals).
    static std::optional<NoteEvent> previousNote(const QList<NoteEvent>& notes, double reference);
    // The earliest note after `reference` + 0.1 (the first of equals).
    static std::optional<NoteEvent> nextNote(const QList<NoteEvent>& notes, double reference);

    // The start of the first section starting after `currentTime` + 0.1.
    static std::optional<double> nextSectionStart(const QList<LTCSection>& sections, double currentTime);
    // The start of the section the playhead is in when more than 0.5 s in,
    // else of the one before it; the last section's start when no section
    // starts at or before the playhead.
    static std::optional<double> previousSectionStart(const QList<LTCSection>& sections, double currentTime);

    // Shuttle speeds 1, 2, 4, 8: the one after `speed` (8 stays 8), 1 for
    // any other value.
    static double nextShuttleSpeed(double speed);
};

}  // namespace corvallet
