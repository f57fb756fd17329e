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
    // A pair of channels, silence on the others; `left` gives the length
    // (a shorter `right` is padded with silence). Where the two channels are
    // the same, `right` is heard. A channel outside the queue is not heard.
    bool push(std::span<const float> left, int leftChannel, std::span<const float> right, int rightChannel);
    // `frames` frames of silence on every channel, without a buffer of them.
    bool pushSilence(std::int64_t frames);
    // Drops every frame queued so far. Any thread, also while the device
    // pops: the device side skips them at its next pop (room for new frames
    // comes back then). What is pushed after the call is kept.
    void discard();
    // Device thread: applies a discard without taking frames.
    void skipDiscarded();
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
    // Device thread: the read counter after a pending discard.
    std::int64_t readAfterDiscard();

    const int m_channels;
    const std::int64_t m_capacity;
    std::vector<float> m_ring;
    std::mutex m_producerLock;
    // Frame counters since creation; position in the ring is counter % capacity.
    std::atomic<std::int64_t> m_write{0};
    std::atomic<std::int64_t> m_read{0};
    std::atomic<std::int64_t> m_cleared{0};
    // Frames before this counter are dropped at the next pop (discard()).
    std::atomic<std::int64_t> m_discardBefore{0};
    std::atomic<std::uint64_t> m_droppedBuffers{0};
    std::atomic<std::int64_t> m_silentFrames{0};
};

}  // namespace corvallet
