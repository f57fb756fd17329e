/*
 * Forwards remote playback commands to the player through a weak pointer that is tested on every
 * call. Queries made without a player fall back to neutral values: false, nullopt, 0.0 or the
 * player class's own no-timecode text. Nothing is cached here, so values read back, such as the
 * loop points, come from the player at that moment.
 */
#include "app/links/PlayerRemoteControl.h"

#include "playback/PlayerManager.h"

namespace corvallet {

PlayerRemoteControl::PlayerRemoteControl(PlayerManager& player) : m_player(&player) {}

bool PlayerRemoteControl::isPlaying() const { return m_player && m_player->isPlaying(); }

std::optional<QUrl> PlayerRemoteControl::loadedURL() const
{
    return m_player ? m_player->loadedURL() : std::nullopt;
}

double PlayerRemoteControl::currentTime() const { return m_player ? m_player->currentTime() : 0.0; }

QString PlayerRemoteControl::timecodeString(double seconds) const
{
    // The fallback text belongs to the class, not to an object, so it can be had after the player
    // is gone.
    return m_player ? m_player->timecodeString(seconds) : QString::fromLatin1(PlayerManager::kNoTimecode);
}

// With no file loaded the command is dropped silently, whereas pause, skip and seek are passed on
// without that test.
void PlayerRemoteControl::play()
{
    // A fresh start (its place remembered), and only with a file loaded.
    if (m_player && m_player->loadedURL())
        m_player->play(false);
}

void PlayerRemoteControl::pause()
{
    if (m_player)
        m_player->pause();
}

void PlayerRemoteControl::skip(double seconds)
{
    if (m_player)
        m_player->skip(seconds);
}

void PlayerRemoteControl::seek(double seconds, bool announceNavigation)
{
    if (m_player)
        m_player->seek(seconds, announceNavigation);
}

// False covers two cases the caller cannot tell apart: the player is gone, or its own check
// failed.
bool PlayerRemoteControl::checkSourceAvailable() { return m_player && m_player->checkSourceAvailable(); }

void PlayerRemoteControl::stepFrames(int frames)
{
    if (m_player)
        m_player->stepFrames(frames);
}

// The list comes from the caller with each jump, so nothing has to be kept in step here when cues
// change.
void PlayerRemoteControl::jumpToNextCue(const QList<CueEvent>& cues)
{
    if (m_player)
        m_player->jumpToNextCue(cues);
}

void PlayerRemoteControl::jumpToPreviousCue(const QList<CueEvent>& cues)
{
    if (m_player)
        m_player->jumpToPreviousCue(cues);
}

void PlayerRemoteControl::jumpToNextNote(const QList<NoteEvent>& notes)
{
    if (m_player)
        m_player->jumpToNextNote(notes);
}

void PlayerRemoteControl::jumpToPreviousNote(const QList<NoteEvent>& notes)
{
    if (m_player)
        m_player->jumpToPreviousNote(notes);
}

// Timecode segments are what the player calls LTC sections; unlike the cue and note jumps, no list
// is passed in.
void PlayerRemoteControl::jumpToNextTimecodeSegment()
{
    if (m_player)
        m_player->jumpToNextLTCSection();
}

void PlayerRemoteControl::jumpToPreviousTimecodeSegment()
{
    if (m_player)
        m_player->jumpToPreviousLTCSection();
}

// A missing player gives nullopt, not 0.0, which could be taken for a loop point at the very
// start.
std::optional<double> PlayerRemoteControl::loopIn() const { return m_player ? m_player->loopIn() : std::nullopt; }
std::optional<double> PlayerRemoteControl::loopOut() const { return m_player ? m_player->loopOut() : std::nullopt; }

void PlayerRemoteControl::setLoopIn(double seconds)
{
    if (m_player)
        m_player->setLoopIn(seconds);
}

void PlayerRemoteControl::setLoopOut(double seconds)
{
    if (m_player)
        m_player->setLoopOut(seconds);
}

void PlayerRemoteControl::toggleLoop()
{
    if (m_player)
        m_player->toggleLoop();
}

void PlayerRemoteControl::setLooping(bool looping)
{
    if (m_player)
        m_player->setLooping(looping);
}

void PlayerRemoteControl::stopLooping()
{
    // setLooping brings the loop boundary watch up to date itself.
    if (m_player)
        m_player->setLooping(false);
}

void PlayerRemoteControl::clearLoop()
{
    if (m_player)
        m_player->clearLoop();
}

}  // namespace corvallet
