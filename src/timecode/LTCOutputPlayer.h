#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace corvallet {

class AudioOutputStream;
class AudioSystem;

// Plays the LTC of a recording under review on one channel of a chosen output
// device, so that desks and media servers can chase playback. The playback
// engine synthesises the LTC and hands it over chunk by chunk; the player puts
// each chunk on the chosen channel, silence on the others, and queues it for
// the device. The queue is bounded: when the device does not keep up, a new
// chunk is dropped (and counted) instead of memory growing without end.
//
// start and stop on the main thread; schedule on the playback audio thread.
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
    // output. A negative channel plays on the first. False with lastError set
    // when the output cannot be started; a second start replaces the first.
    bool start(const QString& deviceUid, int channelIndex);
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
    int deviceOutputChannelCount(const QString& deviceUid, bool* deviceFound) const;

    std::shared_ptr<AudioSystem> m_audioSystem;
    mutable std::mutex m_streamLock;  // guards m_stream only, never held across device calls
    std::shared_ptr<AudioOutputStream> m_stream;
    std::atomic<bool> m_isRunning{false};
    std::atomic<int> m_outputChannelIndex{0};
    std::atomic<int> m_outputChannelCount{1};
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_killed{false};
    std::atomic<std::uint64_t> m_droppedChunks{0};
    std::optional<QString> m_lastError;  // main thread
};

}  // namespace corvallet
