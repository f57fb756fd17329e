/*
 * Passes the menu's and keys' playback commands on, either to the optional callbacks of the
 * transport or as request flags on the application state. The mode is read afresh on each command,
 * so callers need not check it first, and a callback that was not set turns its command into a
 * no-op.
 */
#include "app/menus/AppPlaybackCommands.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"

namespace corvallet {

AppPlaybackCommands::AppPlaybackCommands(AppState& appState, CueManager& cues) : m_appState(&appState), m_cues(&cues) {}

bool AppPlaybackCommands::inPlayback() const
{
    return m_appState && m_appState->modeState() == AppMode::playback;
}

bool AppPlaybackCommands::isPlaying() const
{
    // Without an isPlaying callback the player counts as stopped, so togglePlayPause then takes
    // its play branch.
    return m_transport.isPlaying && m_transport.isPlaying();
}

void AppPlaybackCommands::togglePlayPause()
{
    if (!inPlayback())
        return;
    // The rate is zeroed before isPlaying is asked, so the choice below sees the player as the
    // shuttle reset left it.
    if (m_transport.setShuttleRate)
        m_transport.setShuttleRate(0);
    if (isPlaying()) {
        if (m_transport.pause)
            m_transport.pause();
    } else if (m_transport.playFromHere) {
        m_transport.playFromHere();
    }
}

void AppPlaybackCommands::returnToLastPlayStart()
{
    if (inPlayback() && m_transport.returnToLastPlayStart)
        m_transport.returnToLastPlayStart();
}

void AppPlaybackCommands::skip(double seconds)
{
    if (inPlayback() && m_transport.skip)
        m_transport.skip(seconds);
}

void AppPlaybackCommands::previousCue()
{
    // The cue list is fetched at each jump, so cues added or moved since the last one count.
    if (inPlayback() && m_cues && m_transport.jumpToPreviousCue)
        m_transport.jumpToPreviousCue(m_cues->cues());
}

void AppPlaybackCommands::nextCue()
{
    if (inPlayback() && m_cues && m_transport.jumpToNextCue)
        m_transport.jumpToNextCue(m_cues->cues());
}

void AppPlaybackCommands::stepFrames(int frames)
{
    if (inPlayback() && m_transport.stepFrames)
        m_transport.stepFrames(frames);
}

void AppPlaybackCommands::stopLoop()
{
    if (inPlayback() && m_transport.stopLoop)
        m_transport.stopLoop();
}

void AppPlaybackCommands::exportStill()
{
    // A true inPlayback also proves that m_appState is not null, hence the bare dereference here
    // and in the two commands below.
    if (inPlayback())
        m_appState->setRequestExportStill(true);
}

void AppPlaybackCommands::enableTrainer()
{
    if (inPlayback())
        m_appState->setRequestEnableTrainer(true);
}

void AppPlaybackCommands::recoverTimecode()
{
    if (inPlayback())
        m_appState->setRequestRecoverTimecode(true);
}

}  // namespace corvallet
