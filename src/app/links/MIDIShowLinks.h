#pragma once

#include "model/LXCue.h"

#include <QUuid>

#include <chrono>
#include <optional>

namespace corvallet {

class AppState;
class CueManager;
class ProjectManager;
class UserDefaults;

// What MIDI does to the show, on the main thread: a MIDI Show Control GO is
// a lighting cue (stored with the take as a grandMA2 cue), and a note-on is a
// quick note of the configured department, or the flag request. Each is
// stamped with the take's time of `arrivedAt` (host monotonic clock), when
// the MIDI thread received the message; none: of now.
class MIDIShowLinks {
public:

    // The current lighting cue and the cue-fire record always; a cue of the
    // take only while one records.
    static void applyCue(AppState& state, CueManager* cues, const LXCue& cue,
                         std::optional<std::chrono::nanoseconds> arrivedAt = std::nullopt);

    // While a take records: the flag note raises the flag request; a note
    // from the first note up picks that quick note of the department (the
    // project's list when it has one, else the built-in list) and adds it to
    // the take. Answers the new note's id; none when nothing was added.
    static std::optional<QUuid> applyNote(AppState& state, CueManager* cues, const ProjectManager* project,
                                          const UserDefaults& defaults, int note,
                                          std::optional<std::chrono::nanoseconds> arrivedAt = std::nullopt);
};

}  // namespace corvallet
