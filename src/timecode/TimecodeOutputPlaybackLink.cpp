/*
 * Turns player, mode and scrub events into calls on the output manager. syncToPlayback and
 * modeChanged decide whether the output may run, feedPlaybackTimecode passes a position on or
 * holds the output, and scrubSnapshot describes the playhead for a scrub. The hooks may be unset,
 * so each is tested before it is called. Feeding and scrubbing both take their rate from frameRate
 * and dropFrame, so the two paths agree.
 */
#include "timecode/TimecodeOutputPlaybackLink.h"

#include "appstate/AppState.h"
#include "timecode/TimecodeOutputManager.h"

namespace corvallet {

TimecodeOutputPlaybackLink::TimecodeOutputPlaybackLink(QPointer<AppState> state, QPointer<TimecodeOutputManager> output)
    : m_state(std::move(state)), m_output(std::move(output))
{
}

void TimecodeOutputPlaybackLink::syncToPlayback()
{
    if (!m_state || !m_output)
        return;
    const bool playing = m_player && m_player->isPlaying && m_player->isPlaying();
    if (playing && m_state->modeState() == AppMode::playback) {
        // Playing does not start the output: the next fed timecode does.
        const bool scrubbing = m_state->timeshiftScrubbing();
        m_output->setPlaybackActive(!scrubbing);
        if (scrubbing)
            m_output->stop();
        return;
    }
    m_output->setPlaybackActive(false);
    m_output->stop();
}

void TimecodeOutputPlaybackLink::modeChanged(AppMode mode)
{
    if (mode == AppMode::playback) {
        syncToPlayback();
        return;
    }
    if (!m_output)
        return;
    // Without this a player still playing would start the output again with
    // its next frame, away from playback.
    m_output->setPlaybackActive(false);
    m_output->stop();
    // Leaving playback is the one case here that closes the socket; a pause or a live scrub only
    // stops the output.
    m_output->closeSocket();
}

double TimecodeOutputPlaybackLink::frameRate() const
{
    if (!m_recording)
        return m_player && m_player->fps ? m_player->fps() : 25;
    const bool drop = m_recording->isDropFrame && m_recording->isDropFrame();
    // With the drop-frame flag set, a sidecar of 25 and a missing one both give 29.97. Without the
    // flag 24 stays 24 and a missing sidecar gives 25. A sidecar of 30 is returned whatever the
    // flag says.
    const std::optional<double> sidecar = m_recording->sidecarFrameRate ? m_recording->sidecarFrameRate() : std::nullopt;
    // A sidecar below 27 fps may be a 29.97 drop-frame take stored as 25.
    if (!sidecar || *sidecar < 27)
        return drop ? 29.97 : sidecar.value_or(25);
    return *sidecar;
}

bool TimecodeOutputPlaybackLink::dropFrame(const QString& text) const
{
    if (m_recording)
        return m_recording->isDropFrame && m_recording->isDropFrame();
    return text.contains(QLatin1Char(';'));
}

std::optional<ScrubSnapshot> TimecodeOutputPlaybackLink::scrubSnapshot(double time) const
{
    if (!m_state || m_state->modeState() != AppMode::playback || !m_player)
        return std::nullopt;
    ScrubSnapshot snapshot;
    snapshot.timecode = m_player->timecodeString ? m_player->timecodeString(time) : QString();
    snapshot.fps = frameRate();
    snapshot.dropFrame = dropFrame(snapshot.timecode);
    // A recording without the continuity hook counts as continuous, so it is not held.
    snapshot.held = m_recording && m_recording->isTimecodeContinuous && !m_recording->isTimecodeContinuous(time);
    snapshot.gateReason = m_state->outputBlockReason();
    snapshot.playing = m_player->isPlaying && m_player->isPlaying();
    return snapshot;
}

void TimecodeOutputPlaybackLink::navigate(double time, bool committed)
{
    // The two arguments change places here. bool and double convert into each other silently, so a
    // mix-up would still compile.
    if (m_output)
        m_output->scrubTo(committed, time);
}

void TimecodeOutputPlaybackLink::feedPlaybackTimecode(const QString& text)
{
    if (!m_output || !m_player)
        return;
    if (m_recording && m_recording->isTimecodeContinuous) {
        const double now = m_player->currentTime ? m_player->currentTime() : 0;
        if (!m_recording->isTimecodeContinuous(now)) {
            const bool scanned = m_recording->hasScannedLTCTrack && m_recording->hasScannedLTCTrack();
            // Nothing is fed after a hold, because the next fed timecode is what starts the
            // output.
            m_output->holdOutput(scanned ? heldWhileJumping : heldWhileUnscanned);
            return;
        }
    }
    m_output->followPlaybackTimecode(text, dropFrame(text), frameRate());
}

}  // namespace corvallet
