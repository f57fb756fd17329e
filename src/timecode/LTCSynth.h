#pragma once

#include "model/LTCSection.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvallet {

// Regenerates a take's LTC, chunk by chunk, for the media time being played:
// 48 kHz biphase-mark frames at ±0.5 inside the take's LTC sections, silence
// between them. It follows the playhead lazily and repositions itself when a
// chunk starts more than 10 ms away from where the previous one ended (seeks,
// loops, scrubbing). One thread at a time (the playback audio feeder).
class LTCSynth {
public:
    struct Section {
        double start = 0;              // media seconds
        double end = 0;                // media seconds
        std::int64_t startFrames = 0;  // absolute frame number of the label at `start`

        bool operator==(const Section&) const = default;
    };

    static constexpr double kSampleRate = 48000;

    // None for a rate that is not above 0 or when no section's first label
    // parses. A ";" in any first label makes the whole synthesiser drop-frame.
    static std::unique_ptr<LTCSynth> create(const QList<LTCSection>& sections, double fps);

    // `count` samples at 48 kHz starting at media time `mediaTime` seconds
    // (empty for a count of 0 or less).
    std::vector<float> render(std::int64_t count, double mediaTime);

    const std::vector<Section>& sections() const { return m_sections; }
    double fps() const { return m_fps; }
    bool dropFrame() const { return m_dropFrame; }
    double sampleRate() const { return m_sampleRate; }

    // The 80 biphase-mark bits of one label rendered at `fps` (one frame of
    // round(48000 / rate) samples), starting from the level opposite to
    // `lastLevel`'s sign. Exposed for the frame-layout tests.
    static std::vector<float> renderFrame(std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                                          std::int64_t frames, bool dropFrame, double fps, float lastLevel);

private:
    LTCSynth(std::vector<Section> sections, double fps, bool dropFrame);
    void generateFrame(std::int64_t frame);
    static std::int64_t samplePosition(std::int64_t frame, double fps);

    std::vector<Section> m_sections;
    double m_fps = 25;
    bool m_dropFrame = false;
    double m_sampleRate = kSampleRate;
    std::vector<float> m_buffer;
    std::int64_t m_bufferStartSample = std::numeric_limits<std::int64_t>::min();
    std::int64_t m_nextFrame = 0;
    float m_lastLevel = 0;
};

// 16-bit signed little-endian mono PCM with its timing, ready for a track of
// the movie writer.
struct MonoPCM16SampleBuffer {
    QByteArray data;                  // sampleCount × 2 bytes
    std::int64_t sampleCount = 0;
    double sampleRate = 0;
    double presentationTime = 0;      // seconds
    std::int64_t durationValue = 0;   // sampleCount
    std::int32_t durationTimescale = 0;  // the sample rate as a whole number
};

// Each sample × 32767, truncated toward zero and clamped to the 16-bit range
// (not-a-number becomes 0). None for no samples or an unusable sample rate.
std::optional<MonoPCM16SampleBuffer> makeMonoPCM16SampleBuffer(std::span<const float> samples,
                                                               double presentationTime, double sampleRate);

}  // namespace corvallet
