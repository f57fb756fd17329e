/*
 * Keeps float PCM in one vector whose order depends on the layout, with frame and channel access
 * that reads the same for both. Element access goes through indexOf, which does no range check of
 * its own, so its callers check or clamp first. Construction keeps the channel count at one or
 * more and the vector's size at frames times channels, and the indexing relies on both.
 */
#include "platform/media/AudioBuffer.h"

#include <algorithm>

namespace corvallet {

// A channel count below 1 becomes 1 and a negative frame count 0. m_samples is sized from these
// clamped members, not from the arguments, which works because the class declares it after them.
AudioBuffer::AudioBuffer(Layout layout, int channelCount, std::int64_t frames, double sampleRate, MediaTime time)
    : m_layout(layout)
    , m_channelCount(std::max(channelCount, 1))
    , m_frames(std::max<std::int64_t>(frames, 0))
    , m_sampleRate(sampleRate)
    , m_time(time)
    , m_samples(static_cast<std::size_t>(m_frames) * static_cast<std::size_t>(m_channelCount), 0.0f)
{
}

AudioBuffer AudioBuffer::fromSamples(Layout layout, int channelCount, std::vector<float> samples, double sampleRate,
                                     MediaTime time)
{
    AudioBuffer buffer;
    buffer.m_layout = layout;
    buffer.m_channelCount = std::max(channelCount, 1);
    buffer.m_sampleRate = sampleRate;
    buffer.m_time = time;
    const auto channels = static_cast<std::size_t>(buffer.m_channelCount);
    // The remainder is cut from the end so that frames times channels equals the vector's size: 7
    // samples for 2 channels leave 6, which make 3 frames.
    samples.resize(samples.size() - samples.size() % channels);
    buffer.m_frames = static_cast<std::int64_t>(samples.size() / channels);
    buffer.m_samples = std::move(samples);
    return buffer;
}

AudioBuffer AudioBuffer::mono(std::span<const float> samples, double sampleRate, MediaTime time)
{
    return fromSamples(Layout::planar, 1, std::vector<float>(samples.begin(), samples.end()), sampleRate, time);
}

std::size_t AudioBuffer::indexOf(int channel, std::int64_t frame) const
{
    // With 2 channels of 4 frames, channel 1 at frame 2 is index 2 * 2 + 1 = 5 interleaved and 1 *
    // 4 + 2 = 6 planar.
    const auto c = static_cast<std::size_t>(channel);
    const auto f = static_cast<std::size_t>(frame);
    return m_layout == Layout::interleaved ? f * static_cast<std::size_t>(m_channelCount) + c
                                           : c * static_cast<std::size_t>(m_frames) + f;
}

float AudioBuffer::sample(int channel, std::int64_t frame) const
{
    if (channel < 0 || channel >= m_channelCount || frame < 0 || frame >= m_frames)
        return 0.0f;
    return m_samples[indexOf(channel, frame)];
}

void AudioBuffer::setSample(int channel, std::int64_t frame, float value)
{
    if (channel < 0 || channel >= m_channelCount || frame < 0 || frame >= m_frames)
        return;
    m_samples[indexOf(channel, frame)] = value;
}

void AudioBuffer::setChannel(int channel, std::span<const float> samples)
{
    if (channel < 0 || channel >= m_channelCount)
        return;
    // Extra samples are dropped, since a planar copy past m_frames would run into the next
    // channel. With fewer, the channel's later frames keep their old values.
    const auto count = std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), m_frames);
    if (m_layout == Layout::planar) {
        std::copy_n(samples.begin(), count, m_samples.begin() + static_cast<std::ptrdiff_t>(indexOf(channel, 0)));
        return;
    }
    for (std::int64_t f = 0; f < count; ++f)
        m_samples[indexOf(channel, f)] = samples[static_cast<std::size_t>(f)];
}

std::vector<float> AudioBuffer::channel(int index) const
{
    const int c = std::clamp(index, 0, m_channelCount - 1);
    if (m_layout == Layout::planar) {
        const auto span = planarChannel(c);
        return std::vector<float>(span.begin(), span.end());
    }
    std::vector<float> out(static_cast<std::size_t>(m_frames));
    for (std::int64_t f = 0; f < m_frames; ++f)
        out[static_cast<std::size_t>(f)] = m_samples[indexOf(c, f)];
    return out;
}

std::span<const float> AudioBuffer::planarChannel(int index) const
{
    if (m_layout != Layout::planar || index < 0 || index >= m_channelCount)
        return {};
    // A view into m_samples, not a copy: it must not outlive this buffer or an assignment to it.
    return std::span<const float>(m_samples).subspan(indexOf(index, 0), static_cast<std::size_t>(m_frames));
}

AudioBuffer AudioBuffer::convertedTo(Layout layout) const
{
    if (layout == m_layout)
        return *this;
    AudioBuffer out(layout, m_channelCount, m_frames, m_sampleRate, m_time);
    // The constructor takes no lost time, so it is carried over by hand.
    out.m_lostBeforeNs = m_lostBeforeNs;
    for (int c = 0; c < m_channelCount; ++c)
        for (std::int64_t f = 0; f < m_frames; ++f)
            out.m_samples[out.indexOf(c, f)] = m_samples[indexOf(c, f)];
    return out;
}

}  // namespace corvallet
