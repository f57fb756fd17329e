#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <cstdint>
#include <optional>

namespace corvallet {

class MoviePlayer;
class SerialQueue;

// The show-calling trainer's own player of a take, apart from the playback
// engine: the trainer screen plays, pauses and seeks `player()` directly and
// draws and scores against the published playhead, duration, playing flag
// and loaded file. The playhead is reported every 1/12 s while playing (and
// on every rate change and landed seek) from the player's clock queue and
// published on the main thread; the duration is read on the thread pool.
//
// Main thread only, apart from what the player itself does on its threads.
class TrainerPlayer : public QObject {
    Q_OBJECT
public:
    explicit TrainerPlayer(QObject* parent = nullptr);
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

signals:
    void currentTimeChanged();
    void durationChanged();
    void isPlayingChanged();
    void loadedURLChanged();

private:
    void report(double seconds, bool playing);

    std::unique_ptr<SerialQueue> m_clockQueue;
    std::unique_ptr<MoviePlayer> m_player;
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
