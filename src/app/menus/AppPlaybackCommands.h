#pragma once

#include "app/menus/PlaybackTransport.h"

#include <QPointer>

namespace corvallet {

class AppState;
class CueManager;

// The playback commands of the menu bar and the playback keys. Each acts only
// while the application is in playback mode and never switches the mode
// itself; outside playback it does nothing and reports nothing.
class AppPlaybackCommands {
public:
    AppPlaybackCommands(AppState& appState, CueManager& cues);

    PlaybackTransport& transport() { return m_transport; }
    void setTransport(PlaybackTransport transport) { m_transport = std::move(transport); }

    bool inPlayback() const;

    // Stops any shuttle, then pauses a playing player or starts one from the
    // playhead (remembering the play start).
    void togglePlayPause();
    void returnToLastPlayStart();
    void skip(double seconds);
    void previousCue();
    void nextCue();
    void stepFrames(int frames);
    void stopLoop();
    void exportStill();
    void enableTrainer();
    void recoverTimecode();

    bool isPlaying() const;

private:
    QPointer<AppState> m_appState;
    QPointer<CueManager> m_cues;
    PlaybackTransport m_transport;
};

}  // namespace corvallet
