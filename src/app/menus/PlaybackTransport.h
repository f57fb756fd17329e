#pragma once

#include "model/CueEvent.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

// What the menu bar and the playback keys ask of the player. The player
// installs these when it is built; until then a hook left empty does nothing
// and reads as stopped, not looping, with nothing loaded.
struct PlaybackTransport {
    std::function<bool()> isPlaying;
    // Starts playing and remembers where, for "Play from Last Start".
    std::function<void()> playFromHere;
    std::function<void()> pause;
    std::function<void(float rate)> setShuttleRate;
    std::function<void()> returnToLastPlayStart;
    std::function<void(double seconds)> skip;
    std::function<void(const QList<CueEvent>& cues)> jumpToPreviousCue;
    std::function<void(const QList<CueEvent>& cues)> jumpToNextCue;
    std::function<void(int frames)> stepFrames;
    // Ends looping and rebuilds the loop boundary observer (which removes it).
    std::function<void()> stopLoop;
    std::function<std::optional<QUrl>()> loadedURL;
};

}  // namespace corvallet
