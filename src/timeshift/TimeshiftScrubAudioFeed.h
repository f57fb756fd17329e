#pragma once

#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

class SerialQueue;
class Timer;

// The sound of scrub-back: reads the ring's raw track files (written
// beside the preview segments) from the position of the picture on show and
// hands 20 ms of every track to the scrub outputs every 20 ms while the
// picture plays, from its own queue "com.corvallet.timeshift.scrub-audio".
// While muted by the operator the files are still read, so the sound keeps
// pace with the picture. Every restart gets handles of its own; a feeder
// step that still runs after a restart reads nothing more from the old ones.
//
// restart, stop and readPosition: main thread. The sink runs on the queue.
class TimeshiftScrubAudioFeed {
public:
    using Rows = std::vector<std::vector<float>>;
    using Sink = std::function<void(const Rows& rows)>;

    static constexpr int kSampleRate = 48000;
    static constexpr int kBlockSamples = 960;  // 20 ms

    TimeshiftScrubAudioFeed();
    ~TimeshiftScrubAudioFeed();

    // Opens the track files (by track row) at `recordingTime` and starts
    // feeding `rowCount` rows (at least the highest row + 1) to `sink`.
    // Returns whether a file opened.
    bool restart(const QMap<int, QString>& files, int rowCount, double recordingTime, Sink sink);
    void stop();
    bool isRunning() const { return m_session != nullptr; }

    // Read by the feeder every step (any thread).
    void setPlaying(bool playing) { m_playing->store(playing); }
    void setUserMuted(bool muted) { m_userMuted->store(muted); }

    // The furthest read position of the open files, as seconds of the take;
    // none without open files.
    std::optional<double> readPosition() const;

private:
    struct Session;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<Timer> m_timer;
    std::shared_ptr<Session> m_session;
    std::shared_ptr<std::atomic<bool>> m_playing = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> m_userMuted = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace corvallet
