#pragma once

#include <QString>

#include <optional>

namespace corvallet {

class AppState;
class CueManager;
class LiveTakeController;
struct ShowEvent;

// Stamps one show event into the take being recorded: at the take's current
// time and timecode, with the wall clock now. Main thread.
void stampLiveShowEvent(AppState& state, CueManager& cues, const QString& source, const QString& title,
                        const QString& detail = {}, const std::optional<QString>& colour = std::nullopt);

// Puts `event` into the record of the stopped take recorded into `take`,
// whatever take the cue manager holds by now: the take `takes` finalises
// (none without it), else the cue manager's take while it is still that
// one. False when neither writes that take's record. Main thread.
bool addShowEventToStoppedTake(CueManager& cues, LiveTakeController* takes, const QString& take,
                               const ShowEvent& event);

}  // namespace corvallet
