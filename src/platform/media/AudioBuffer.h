#pragma once

#include "platform/media/MediaTime.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvallet {

// A run of 32-bit float PCM frames with its time: the sample buffer that
// carries audio between threads. Captured buffers carry the monotonic host
// time of their first frame (nanosecond scale); buffers read from a movie
// carry their presentation time in the track's time scale.
class AudioBuffer {
public:
    enum class Layout { interleaved, planar };

    AudioBuffer() = default;
    // Silence of `frames` frames.
    AudioBuffer(Layout layout, int channelCount, std::int64_t frames, double sampleRate,
                MediaTime time = MediaTime::invalid());
    // Takes `samples` as they are: frame-major when interleaved, channel after
    // channel when planar. The size must be a multiple of the channel count.
    static AudioBuffer fromSamples(Layout layout, int channelCount, std::vector<float> samples, double sampleRate,
                                   MediaTime time = MediaTime::invalid());
    // One channel.
    static AudioBuffer mono(std::span<const float> samples, double sampleRate, MediaTime time = MediaTime::invalid());

    Layout layout() const { return m_layout; }
    int channelCount() const { return m_channelCount; }
    std::int64_t frameCount() const { return m_frames; }
    double sampleRate() const { return m_sampleRate; }
    bool isEmpty() const { return m_frames == 0; }

    MediaTime presentationTime() const { return m_time; }
    void setPresentationTime(MediaTime time) { m_time = time; }
    // How long its source lost sound just before it (a sound server that
    // stood still, a cycle it dropped), as the source itself says: the take
    // lays that much silence before it at once. 0 when the source says none.
    std::int64_t lostBeforeNanoseconds() const { return m_lostBeforeNs; }
    void setLostBeforeNanoseconds(std::int64_t nanoseconds) { m_lostBeforeNs = nanoseconds; }
    // How long its reader ran waiting for it since the sound before it (the
    // time it did not get a processor left out), where its reader keeps
    // that count (CaptureSession::SoundReadProgress).
    std::optional<std::int64_t> unfedBeforeNanoseconds() const { return m_unfedBeforeNs; }
    void setUnfedBeforeNanoseconds(std::int64_t nanoseconds) { m_unfedBeforeNs = nanoseconds; }

    float sample(int channel, std::int64_t frame) const;
    void setSample(int channel, std::int64_t frame, float value);
    // Copies `samples` into one channel from frame 0 (as many as fit).
    void setChannel(int channel, std::span<const float> samples);
    // One channel's samples; the index is clamped to the channels present.
    std::vector<float> channel(int index) const;
    // Contiguous storage: a planar channel, or nothing when interleaved.
    std::span<const float> planarChannel(int index) const;

    const std::vector<float>& samples() const { return m_samples; }
    AudioBuffer convertedTo(Layout layout) const;

private:
    std::size_t indexOf(int channel, std::int64_t frame) const;

    Layout m_layout = Layout::interleaved;
    int m_channelCount = 1;
    std::int64_t m_frames = 0;
    double m_sampleRate = 0;
    MediaTime m_time;
    std::int64_t m_lostBeforeNs = 0;
    std::optional<std::int64_t> m_unfedBeforeNs;
    std::vector<float> m_samples;
};

}  // namespace corvallet
