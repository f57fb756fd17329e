#pragma once

#include "model/AppStateTypes.h"
#include "timecode/ScrubSnapshot.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

class AppState;
class TimecodeOutputManager;

// Makes the timecode output follow playback: it may send only while a
// recording plays in playback mode and nobody scrubs the live take back; it
// is fed the playhead's timecode frame by frame, held where the recording's
// own timecode jumps, told of every move of the playhead, and stopped with
// its socket closed when the application leaves playback. The player and the
// cue manager sit above this folder and are reached through the hooks the
// wiring installs; without them playback never runs and the output stays
// stopped. Main thread only.
class TimecodeOutputPlaybackLink {
public:
    // The playback engine's published state.
    struct Player {
        std::function<bool()> isPlaying;
        std::function<double()> currentTime;
        std::function<double()> fps;
        // The recording's timecode at a playback time ("--:--:--:--" when
        // nothing is known).
        std::function<QString(double time)> timecodeString;
    };
    // What the cue manager knows of the open recording.
    struct Recording {
        // The sidecar's frame rate; none without a sidecar.
        std::function<std::optional<double>()> sidecarFrameRate;
        std::function<bool()> isDropFrame;
        // False where the recorded timecode jumps at that playback time.
        std::function<bool(double time)> isTimecodeContinuous;
        std::function<bool()> hasScannedLTCTrack;
    };

    TimecodeOutputPlaybackLink(QPointer<AppState> state, QPointer<TimecodeOutputManager> output);

    // Unset members: no player (no cue manager).
    void setPlayer(std::optional<Player> player) { m_player = std::move(player); }
    void setRecording(std::optional<Recording> recording) { m_recording = std::move(recording); }

    // On every value of the player's isPlaying and of the state's scrubbing.
    void syncToPlayback();
    // On every value of the application mode.
    void modeChanged(AppMode mode);
    // The output's scrub snapshot at a playback time.
    std::optional<ScrubSnapshot> scrubSnapshot(double time) const;
    // The player's navigation: a committed seek or a drag preview.
    void navigate(double time, bool committed);
    // On every value of the player's current timecode.
    void feedPlaybackTimecode(const QString& text);

    // The recording's frame rate and drop-frame flag by the open
    // recording's rule; `text` decides drop-frame without a recording.
    double frameRate() const;
    bool dropFrame(const QString& text) const;

    static inline const QString heldWhileUnscanned = QStringLiteral(
        "Timecode OUT held: checking this recording's LTC track for timecode jumps. Output starts once it's verified.");
    static inline const QString heldWhileJumping = QStringLiteral(
        "Timecode OUT held: the timecode in this part of the recording jumps and its LTC track couldn't be read to "
        "correct it.");

private:
    QPointer<AppState> m_state;
    QPointer<TimecodeOutputManager> m_output;
    std::optional<Player> m_player;
    std::optional<Recording> m_recording;
};

}  // namespace corvallet
