/*
 * Turns mode changes and the player's starts and stops into calls on the audio setup and the
 * player. The last mode is kept to filter out repeats and to tell the stop handler whether the
 * meters are to be zeroed.
 */
#include "PlaybackAudioSync.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "playback/PlayerManager.h"

namespace corvallet {

PlaybackAudioSync::PlaybackAudioSync(AppState& state, AudioSetupManager& audioSetup, PlayerManager& player,
                                     QObject* parent)
    : QObject(parent), m_audioSetup(&audioSetup), m_player(&player), m_mode(state.modeState())
{
    audioSetup.setPlaybackMode(m_mode == AppMode::playback);
    const QPointer<AppState> weakState(&state);
    connect(&state, &AppState::modeStateChanged, this, [this, weakState] {
        if (weakState)
            modeChanged(weakState->modeState());
    });
    connect(&player, &PlayerManager::isPlayingChanged, this, [this] {
        if (m_player)
            playingChanged(m_player->isPlaying());
    });
}

void PlaybackAudioSync::modeChanged(AppMode mode)
{
    // Every assignment of the mode is signalled, repeats included.
    if (mode == m_mode)
        return;
    // Stored before the calls below: pausing the player can lead into playingChanged(), which has
    // to see the new mode already.
    m_mode = mode;
    if (m_audioSetup)
        m_audioSetup->setPlaybackMode(mode != AppMode::live);
    if (mode == AppMode::live && m_player)
        m_player->pause();
}

void PlaybackAudioSync::playingChanged(bool playing)
{
    if (playing || m_mode == AppMode::live || !m_audioSetup)
        return;
    // One zero for each bus, so three buses get 0, 0, 0.
    m_audioSetup->setBusTargetLevels(QList<float>(m_audioSetup->outputBuses().size(), 0.0f));
}

}  // namespace corvallet
