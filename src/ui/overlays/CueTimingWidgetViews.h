#pragma once

#include "overlays/CueTimingPill.h"

#include <QDateTime>
#include <QString>

namespace corvallet {

class AppState;
class CueManager;

// The time since the standing lighting cue, counting up ("1.4s", "5m3s"),
// as the overlay's cue elapsed widget shows it: worked out from the shared
// state at each 0.1 s tick of its host; empty without a cue (the pill then
// shows its placeholder).
class CueElapsedWidgetView {
public:
    static constexpr int kTickMs = 100;

    static CueTimingPill::ElapsedInputs inputs(const AppState& state, const CueManager& cues);
    static QString text(const CueTimingPill::ElapsedInputs& inputs, const QDateTime& now);
};

// How long the previous lighting cue stood ("3:42"): the gap between the
// session's last two lighting cue fires; empty before the second.
class PrevCueDurationWidgetView {
public:
    static QString text(const AppState& state);
};

}  // namespace corvallet
