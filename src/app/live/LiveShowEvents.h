#pragma once

#include <QString>

#include <optional>

namespace corvallet {

class AppState;
class CueManager;

// Stamps one show event into the take being recorded: at the take's current
// time and timecode, with the wall clock now. Main thread.
void stampLiveShowEvent(AppState& state, CueManager& cues, const QString& source, const QString& title,
                        const QString& detail = {}, const std::optional<QString>& colour = std::nullopt);

}  // namespace corvallet
