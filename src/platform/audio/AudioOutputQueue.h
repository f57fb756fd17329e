#pragma once

#include "platform/media/AudioBuffer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace corvallet {

// The bounded queue between whoever produces output audio and the device
// thread that plays it: a ring of interleaved float frames. Producers never
// wait and never grow it: a buffer that does not fit whole is dropped and
// counted. The device side takes frames without locking, so a producer
// holding its lock never stalls playback.
class AudioOutputQueue {
public:
    AudioOutputQueue(int channelCount, std::int64_t capacityFrames);

    int channelCount() const { return m_channels; }
    std::int64_t capacityFrames() const { return m_capacity; }

    // Any thread. Channels beyond the queue's are ignored, missing ones are
    // silent. False (and counted) when the buffer does not fit.
    bool push(const AudioBuffer& buffer);
    // One channel's samples with silence on every other channel.
    bool push(std::span<const float> samples, int channel);
    // Device thread: `frames` frames of `outChannels` interleaved channels into
    // `out`, silence where the queue runs dry. Returns the frames taken.
    std::int64_t pop(float* out, std::int64_t frames, int outChannels);
    // Forgets queued frames; only while nothing pops.
    void clear();

    std::int64_t queuedFrames() const;
    std::int64_t framesPlayed() const { return m_read.load(std::memory_order_acquire) - m_cleared.load(); }
    std::uint64_t droppedBuffers() const { return m_droppedBuffers.load(); }
    std::int64_t silentFrames() const { return m_silentFrames.load(); }

private:
    template <typename SampleAt>
    bool write(std::int64_t frames, SampleAt sampleAt);

    const int m_channels;
    const std::int64_t m_capacity;
    std::vector<float> m_ring;
    std::mutex m_producerLock;
    // Frame counters since creation; position in the ring is counter % capacity.
    std::atomic<std::int64_t> m_write{0};
    std::atomic<std::int64_t> m_read{0};
    std::atomic<std::int64_t> m_cleared{0};
    std::atomic<std::uint64_t> m_droppedBuffers{0};
    std::atomic<std::int64_t> m_silentFrames{0};
};

}  // namespace corvallet
