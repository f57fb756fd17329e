#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <cstdint>
#include <optional>

namespace corvallet {

class AudioSystem;
class MoviePlayer;
class SerialQueue;

// The show-calling trainer's own player of a take, apart from the playback
// engine: the trainer screen plays, pauses and seeks `player()` directly and
// draws and scores against the published playhead, duration, playing flag
// and loaded file. The playhead is reported every 1/12 s while playing (and
// on every rate change and landed seek) from the player's clock queue and
// published on the main thread; the duration is read on the thread pool.
//
// Sound: with an audio system, the take's programme audio (its first audio
// track, 48 kHz mono) plays on both channels of one output device of the
// trainee's choice (none: the system default output), read by its own
// PlaybackAudioFeeder while the picture plays; play, pause, seek and load
// start and stop it. Opening the device and starting the feeder happen on
// the queue "com.corvallet.trainer.sound", never on the main thread.
//
// Main thread only, apart from what the player itself does on its threads.
class TrainerPlayer : public QObject {
    Q_OBJECT
public:
    // `audio` plays the take's sound; none leaves the trainer silent.
    explicit TrainerPlayer(std::shared_ptr<AudioSystem> audio = nullptr, QObject* parent = nullptr);
    ~TrainerPlayer() override;

    MoviePlayer& player() { return *m_player; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    bool isPlaying() const { return m_isPlaying; }
    std::optional<QUrl> loadedURL() const { return m_loadedURL; }

    // Nothing when the URL is the loaded one; otherwise the playhead and
    // duration go to 0 at once and the file (or none) goes into the player.
    void load(const std::optional<QUrl>& url);
    void play();
    void pause();
    void togglePlayback();
    // Exact; a negative target is 0. The playhead shows the target at once.
    void seek(double seconds);
    // Set by the screen after a seek of its own.
    void setCurrentTime(double seconds);

    // The output device's uid; none (or empty) is the system default output.
    // Kept across loads, never stored; applyAudioDevice() makes it current.
    const std::optional<QString>& audioDeviceUID() const { return m_audioDeviceUID; }
    void setAudioDeviceUID(const std::optional<QString>& uid);
    void applyAudioDevice();
    bool hasSound() const { return m_sound != nullptr; }
    // The device the sound plays on now ("" for the default output); none
    // before the first play. Set on the sound queue: tests wait for it.
    std::optional<QString> soundDeviceForTest() const;

signals:
    void currentTimeChanged();
    void durationChanged();
    void isPlayingChanged();
    void loadedURLChanged();

private:
    void report(double seconds, bool playing);
    void startSound(double seconds);
    void stopSound();

    struct Sound;
    std::shared_ptr<Sound> m_sound;
    std::shared_ptr<SerialQueue> m_soundQueue;
    std::optional<QString> m_audioDeviceUID;

    std::unique_ptr<SerialQueue> m_clockQueue;
    std::shared_ptr<MoviePlayer> m_player;
    std::uint64_t m_observer = 0;
    // Shared with the clock queue's posts, cleared when the player goes.
    std::shared_ptr<TrainerPlayer*> m_self;
    int m_loadGeneration = 0;
    double m_currentTime = 0;
    double m_duration = 0;
    bool m_isPlaying = false;
    std::optional<QUrl> m_loadedURL;
};

}  // namespace corvallet
