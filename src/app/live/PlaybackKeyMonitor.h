#pragma once

#include "ui/kit/EventMonitor.h"

namespace corvallet {

class AppPlaybackCommands;

// The keys of the playback screen, seen by an application-local key-down
// monitor before any window: space plays or pauses, the arrows skip five
// seconds, "<" and ">" jump between cues, "," and "." step one frame, "x"
// ends a loop. Keys pass on untouched outside playback, while a sheet or a
// modal window is up, while text is being edited, and with Control, Option
// or Command held.
class PlaybackKeyMonitor {
public:
    explicit PlaybackKeyMonitor(AppPlaybackCommands& commands);

    // Installs the monitor once; later calls keep the first one.
    void install();
    bool isInstalled() const { return m_token.isActive(); }

    // True when the key was acted on (and is consumed).
    bool handleKey(const EventMonitor::Event& event);

private:
    AppPlaybackCommands& m_commands;
    EventMonitor::Token m_token;
};

}  // namespace corvallet
