/*
 * Carries frames from any number of producer threads to one device thread through a ring.
 * Producers share a lock and one write routine, which checks the room, fills the slots and then
 * publishes them by moving the write counter. The device side copies them out and hands the slots
 * back by moving the read counter. A discard only leaves a mark, which the device side acts on
 * later.
 */
#include "platform/audio/AudioOutputQueue.h"

#include <algorithm>

namespace corvallet {

// Both are at least 1, as positions are taken modulo the capacity. The ring's size uses the two
// members, so they must stay declared before it.
AudioOutputQueue::AudioOutputQueue(int channelCount, std::int64_t capacityFrames)
    : m_channels(std::max(channelCount, 1))
    , m_capacity(std::max<std::int64_t>(capacityFrames, 1))
    , m_ring(static_cast<std::size_t>(m_capacity) * static_cast<std::size_t>(m_channels), 0.0f)
{
}

template <typename SampleAt>
bool AudioOutputQueue::write(std::int64_t frames, SampleAt sampleAt)
{
    if (frames == 0)
        return true;
    std::lock_guard lock(m_producerLock);
    const std::int64_t write = m_write.load(std::memory_order_relaxed);
    // Pairs with the release in pop, so a slot counted as free has already been copied out. With
    // capacity 8, write 10 and read 4, 6 are used: 2 more frames fit, in slots 2 and 3, while 3
    // are refused whole.
    const std::int64_t used = write - m_read.load(std::memory_order_acquire);
    if (frames > m_capacity - used) {
        m_droppedBuffers.fetch_add(1);
        return false;
    }
    for (std::int64_t f = 0; f < frames; ++f) {
        float* frame = m_ring.data() + static_cast<std::size_t>((write + f) % m_capacity) * m_channels;
        for (int c = 0; c < m_channels; ++c)
            frame[c] = sampleAt(c, f);
    }
    // Comes after the samples, so a pop that sees the new counter also sees them.
    m_write.store(write + frames, std::memory_order_release);
    return true;
}

bool AudioOutputQueue::push(const AudioBuffer& buffer)
{
    return write(buffer.frameCount(), [&buffer](int c, std::int64_t f) { return buffer.sample(c, f); });
}

bool AudioOutputQueue::push(std::span<const float> samples, int channel)
{
    return write(static_cast<std::int64_t>(samples.size()), [&samples, channel](int c, std::int64_t f) {
        return c == channel ? samples[static_cast<std::size_t>(f)] : 0.0f;
    });
}

bool AudioOutputQueue::push(std::span<const float> left, int leftChannel, std::span<const float> right,
                            int rightChannel)
{
    return write(static_cast<std::int64_t>(left.size()), [&](int c, std::int64_t f) {
        const auto i = static_cast<std::size_t>(f);
        if (c == rightChannel)
            return i < right.size() ? right[i] : 0.0f;
        return c == leftChannel ? left[i] : 0.0f;
    });
}

bool AudioOutputQueue::pushSilence(std::int64_t frames)
{
    return write(std::max<std::int64_t>(frames, 0), [](int, std::int64_t) { return 0.0f; });
}

void AudioOutputQueue::discard()
{
    std::lock_guard lock(m_producerLock);
    // The lock keeps a push wholly before or wholly after the mark.
    m_discardBefore.store(m_write.load(std::memory_order_relaxed), std::memory_order_release);
}

std::int64_t AudioOutputQueue::readAfterDiscard()
{
    // Only this side moves the read counter, so the skip cannot race a pop;
    // the frames skipped count as cleared, not played.
    const std::int64_t read = m_read.load(std::memory_order_relaxed);
    const std::int64_t before = m_discardBefore.load(std::memory_order_acquire);
    if (before <= read)
        return read;
    // With read at 100 and the mark at 150, both this count and the read counter grow by 50, so
    // framesPlayed stays the same.
    m_cleared.fetch_add(before - read);
    m_read.store(before, std::memory_order_release);
    return before;
}

void AudioOutputQueue::skipDiscarded()
{
    readAfterDiscard();
}

std::int64_t AudioOutputQueue::pop(float* out, std::int64_t frames, int outChannels)
{
    const std::int64_t read = readAfterDiscard();
    const std::int64_t available = m_write.load(std::memory_order_acquire) - read;
    // `frames` must not be negative, or the clamp's bounds would be reversed.
    const std::int64_t taken = std::clamp<std::int64_t>(available, 0, frames);
    const int shared = std::min(m_channels, outChannels);
    for (std::int64_t f = 0; f < taken; ++f) {
        const float* frame = m_ring.data() + static_cast<std::size_t>((read + f) % m_capacity) * m_channels;
        float* target = out + f * outChannels;
        for (int c = 0; c < shared; ++c)
            target[c] = frame[c];
        for (int c = shared; c < outChannels; ++c)
            target[c] = 0.0f;
    }
    // If 512 frames are asked for and 200 are queued, the last 312 are silence and count as
    // silent.
    std::fill(out + taken * outChannels, out + frames * outChannels, 0.0f);
    m_read.store(read + taken, std::memory_order_release);
    if (taken < frames)
        m_silentFrames.fetch_add(frames - taken);
    return taken;
}

void AudioOutputQueue::clear()
{
    // Holds off producers only; pop takes no lock.
    std::lock_guard lock(m_producerLock);
    const std::int64_t write = m_write.load();
    const std::int64_t read = m_read.load();
    m_cleared.fetch_add(write - read);
    m_read.store(write);
}

std::int64_t AudioOutputQueue::queuedFrames() const
{
    return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire);
}

}  // namespace corvallet
