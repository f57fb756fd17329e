#pragma once

#include "platform/audio/OutputCallsByDevice.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace corvallet {

class AudioOutputStream;
class AudioSystem;
class SoundServerCalls;

// Plays the LTC of a recording under review on one channel of a chosen output
// device, so that desks and media servers can chase playback. The playback
// engine synthesises the LTC and hands it over chunk by chunk; the player puts
// each chunk on the chosen channel, silence on the others, and queues it for
// the device. The queue is bounded: when the device does not keep up, a new
// chunk is dropped (and counted) instead of memory growing without end.
//
// start and stop on the main thread, which never waits on the sound server:
// the output is looked up, opened, stopped and closed as sound server calls
// (SoundServerCalls) of its device, one queue a device. The open's outcome
// comes back to the main thread in order and, when it is still the current
// start, reaches onStarted. A server that has not answered at the calls'
// bound (a stalled JACK server) is said through onUnanswered; start says so
// at once when the device's calls are stalled already. schedule on the
// playback audio thread.
class LTCOutputPlayer {
public:
    static constexpr int kSampleRate = 48000;
    // Half a second of output: far more than the playback engine runs ahead.
    static constexpr std::int64_t kQueueCapacityFrames = kSampleRate / 2;
    // More channels than any output format the audio setup builds.
    static constexpr int kMaxChannels = 1024;

    explicit LTCOutputPlayer(std::shared_ptr<AudioSystem> audioSystem);
    ~LTCOutputPlayer();

    LTCOutputPlayer(const LTCOutputPlayer&) = delete;
    LTCOutputPlayer& operator=(const LTCOutputPlayer&) = delete;

    // An empty device id, or one that names no device, plays on the default
    // output. A negative channel plays on the first. True when the output is
    // opening (isStarting() true until the outcome reaches onStarted); a
    // second start replaces the first, except that a start for the device
    // and channel already opening leaves that opening be. False with
    // lastError set when it cannot start ("Could not build LTC output
    // format", "LTC device attach failed (<code>)"), or when the device's
    // sound server has not answered (serverNotAnsweringText(), isStarting()
    // true until it does). An output that does not start after all says why
    // through onStarted ("Could not build LTC output format", "LTC device
    // attach failed (<code>)", "LTC engine start failed: <reason>", "LTC
    // output device stopped while starting").
    bool start(const QString& deviceUid, int channelIndex);
    bool isStarting() const { return m_starting.has_value(); }
    static QString serverNotAnsweringText();
    // A start's opening ended (on the main thread): the error when the LTC
    // did not start.
    using StartedHandler = std::function<void(const std::optional<QString>& error)>;
    void setOnStarted(StartedHandler handler) { m_onStarted = std::move(handler); }
    // A start's sound server has not answered within the calls' bound (on
    // the main thread; lastError() is serverNotAnsweringText() from then).
    // The opening goes on, and its outcome still reaches onStarted.
    void setOnUnanswered(std::function<void()> handler) { m_onUnanswered = std::move(handler); }
    void stop();
    // 48 kHz mono samples; dropped while stopped, muted or killed.
    void schedule(std::span<const float> samples);

    bool isRunning() const { return m_isRunning.load(); }
    int outputChannelIndex() const { return m_outputChannelIndex.load(); }
    int outputChannelCount() const { return m_outputChannelCount.load(); }
    double sampleRate() const { return kSampleRate; }
    std::optional<QString> lastError() const { return m_lastError; }

    // Time-shift scrubbing silences the output without stopping it.
    bool muted() const { return m_muted.load(); }
    void setMuted(bool value) { m_muted.store(value); }
    // Follows the monitor-only switch.
    bool killed() const { return m_killed.load(); }
    void setKilled(bool value) { m_killed.store(value); }

    // Chunks refused because the output queue was full.
    std::uint64_t droppedChunks() const { return m_droppedChunks.load(); }

private:
    struct Opened;
    struct Target {
        QString deviceUid;
        int channelIndex = 0;
        bool operator==(const Target&) const = default;
    };
    static Opened open(AudioSystem& system, const Target& target);
    void finishStart(std::uint64_t token, const Target& target, Opened opened);
    static int deviceOutputChannelCount(AudioSystem& system, const QString& deviceUid, bool* deviceFound);

    std::shared_ptr<AudioSystem> m_audioSystem;
    StartedHandler m_onStarted;
    std::function<void()> m_onUnanswered;
    // Work handed back to the main thread holds this weakly: it does nothing
    // once the player is gone (the player lives and dies on the main thread).
    std::shared_ptr<char> m_lifetime = std::make_shared<char>(0);
    std::uint64_t m_generation = 0;     // main thread
    std::optional<Target> m_starting;   // main thread
    QString m_runningDeviceUid;         // main thread
    mutable std::mutex m_streamLock;  // guards m_stream only, never held across device calls
    std::shared_ptr<AudioOutputStream> m_stream;
    std::atomic<bool> m_isRunning{false};
    std::atomic<int> m_outputChannelIndex{0};
    std::atomic<int> m_outputChannelCount{1};
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_killed{false};
    std::atomic<std::uint64_t> m_droppedChunks{0};
    std::optional<QString> m_lastError;  // main thread
    // Where each device's outputs open, stop and close, by device id; their
    // calls hold what they use themselves.
    OutputCallsByDevice m_deviceCalls;
};

}  // namespace corvallet
