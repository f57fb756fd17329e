#pragma once

#include "model/AppStateTypes.h"

#include <QObject>
#include <QPointer>

namespace corvallet {

class AppState;
class AudioSetupManager;
class PlayerManager;

// Keeps the audio routing in step with the mode and the player: while the
// window shows a recording (playback or director) the audio setup is in
// playback mode, so the player's sound reaches the output buses; back in
// live it leaves playback mode and the player pauses; a pause outside live
// drops the output-bus meters to silence instead of freezing them.
//
// At creation only playback mode counts (a window opening in director mode
// starts with playback routing off until the next mode change). Main thread.
class PlaybackAudioSync : public QObject {
    Q_OBJECT

public:
    PlaybackAudioSync(AppState& state, AudioSetupManager& audioSetup, PlayerManager& player, QObject* parent = nullptr);

    AppMode mode() const { return m_mode; }

private:
    void modeChanged(AppMode mode);
    void playingChanged(bool playing);

    QPointer<AudioSetupManager> m_audioSetup;
    QPointer<PlayerManager> m_player;
    AppMode m_mode = AppMode::live;
};

}  // namespace corvallet
