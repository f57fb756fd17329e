/*
 * Turns media times into LTC audio: create parses the section labels, render cuts blocks from a
 * running buffer, and generateFrame refills that buffer one whole timecode frame at a time.
 * renderFrame builds the 80 bits and their waveform. Position, next frame number and last signal
 * level carry over between render calls, so consecutive blocks join without a break and a jump
 * starts afresh. makeMonoPCM16SampleBuffer stands apart and packs float samples as 16-bit PCM.
 */
#include "timecode/LTCSynth.h"

#include "timecode/LTCFrameLayout.h"
#include "model/Timecode.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvallet {

namespace {

// Media times beyond this (about 31 years) are not a take; they are held here
// so frame arithmetic stays inside 64 bits.
constexpr double kLongestMediaTime = 1.0e9;

// Infinity and NaN both become 0, since rounding them to an integer has no defined result.
double usableTime(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return 0;
    return std::min(seconds, kLongestMediaTime);
}

// Lowest bit first: value 5 in 4 bits is stored as 1, 0, 1, 0.
void writeBcd(std::array<bool, LTCFrameLayout::kBits>& bits, int start, int count, std::int64_t value)
{
    for (int k = 0; k < count; ++k)
        bits[static_cast<std::size_t>(start + k)] = ((value >> k) & 1) != 0;
}

}  // namespace

std::unique_ptr<LTCSynth> LTCSynth::create(const QList<LTCSection>& sections, double fps)
{
    if (!(fps > 0) || !std::isfinite(fps))
        return nullptr;
    // One semicolon in any label makes the whole synth drop-frame, and every label is then parsed
    // that way. Sections whose label does not parse are left out.
    const bool dropFrame = std::any_of(sections.cbegin(), sections.cend(),
                                       [](const LTCSection& s) { return s.startLTC.contains(QLatin1Char(';')); });
    std::vector<Section> kept;
    for (const LTCSection& section : sections) {
        const auto label = Timecode::parse(section.startLTC, dropFrame, fps);
        if (!label)
            continue;
        kept.push_back(Section{section.startTime, section.endTime, label->totalFrames()});
    }
    if (kept.empty())
        return nullptr;
    return std::unique_ptr<LTCSynth>(new LTCSynth(std::move(kept), fps, dropFrame));
}

LTCSynth::LTCSynth(std::vector<Section> sections, double fps, bool dropFrame)
    : m_sections(std::move(sections))
    , m_fps(fps)
    , m_dropFrame(dropFrame)
{
}

// Rounds the absolute position, not a frame length, so errors never add up. At 30000/1001 fps and
// 48 kHz a frame is 1601.6 samples: positions 0, 1602, 3203, 4805 give lengths 1602, 1601, 1602.
std::int64_t LTCSynth::samplePosition(std::int64_t frame, double fps)
{
    return std::llround(static_cast<double>(frame) / fps * kSampleRate);
}

std::vector<float> LTCSynth::render(std::int64_t count, double mediaTime)
{
    if (count <= 0)
        return {};
    const double t = usableTime(mediaTime);
    const std::int64_t requested = std::llround(t * kSampleRate);
    const bool positioned = m_bufferStartSample != std::numeric_limits<std::int64_t>::min();
    // The minimum value marks a synth not yet positioned and must be tested first, as subtracting
    // it would overflow. A request within 480 samples of the buffer start (10 ms at 48 kHz)
    // continues the signal; a larger jump restarts at the frame holding t.
    if (!positioned || std::llabs(requested - m_bufferStartSample) > 480) {
        m_nextFrame = static_cast<std::int64_t>(std::floor(t * m_fps));
        m_buffer.clear();
        m_bufferStartSample = samplePosition(m_nextFrame, m_fps);
        m_lastLevel = 0;
    }
    // At 25 fps and 48 kHz, a first request for 1024 samples at 1.01 s starts the buffer at frame
    // 25, sample 48000, so skip is 480 and 1504 samples are needed. One frame of 1920 covers them;
    // 416 stay buffered and the start moves to 49504. A request slightly behind the buffer start
    // skips nothing.
    const std::int64_t skip = std::max<std::int64_t>(requested - m_bufferStartSample, 0);
    const auto needed = static_cast<std::size_t>(skip + count);
    while (m_buffer.size() < needed)
        generateFrame(m_nextFrame++);
    std::vector<float> result(m_buffer.begin() + skip, m_buffer.begin() + skip + count);
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(needed));
    m_bufferStartSample += skip + count;
    return result;
}

void LTCSynth::generateFrame(std::int64_t frame)
{
    const auto length = static_cast<std::size_t>(
        std::max<std::int64_t>(samplePosition(frame + 1, m_fps) - samplePosition(frame, m_fps), 0));
    const double t = static_cast<double>(frame) / m_fps;
    const Section* holder = nullptr;
    // The first match in list order wins, so during its grace frame an earlier section takes
    // precedence over one that begins there.
    for (const Section& section : m_sections) {
        // One frame of grace after the end, so the last label is whole.
        if (section.start <= t && t <= section.end + 1 / m_fps) {
            holder = &section;
            break;
        }
    }
    if (!holder) {
        m_buffer.insert(m_buffer.end(), length, 0.0f);
        m_lastLevel = 0;
        return;
    }
    // With a section starting at 10 s on frame count 90000, frame 300 at 25 fps lies at 12 s and
    // gets 90000 + 50 = 90050.
    const Timecode label = Timecode::fromFrameCount(
        holder->startFrames + std::llround(m_fps * (t - holder->start)), m_dropFrame, m_fps);
    std::vector<float> samples = renderFrame(label.hours, label.minutes, label.seconds, label.frames, m_dropFrame,
                                             m_fps, m_lastLevel);
    // renderFrame returns the same rounded length each time, while length varies by a sample.
    // Holding the last level, or cutting the end, fits the frame without adding an edge.
    const float last = samples.empty() ? 0.0f : samples.back();
    samples.resize(length, last);
    m_buffer.insert(m_buffer.end(), samples.begin(), samples.end());
    m_lastLevel = samples.empty() ? 0.0f : samples.back();
}

std::vector<float> LTCSynth::renderFrame(std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                                         std::int64_t frames, bool dropFrame, double fps, float lastLevel)
{
    using namespace LTCFrameLayout;
    std::array<bool, kBits> bits{};
    // The double modulo brings negative hours into range as well: -1 becomes 23, and 25 becomes 1.
    const std::int64_t wrappedHours = ((hours % 24) + 24) % 24;
    writeBcd(bits, kFrameUnits, 4, frames % 10);
    writeBcd(bits, kFrameTens, 2, (frames / 10) & 0x3);
    bits[kDropFrame] = dropFrame;
    writeBcd(bits, kSecondUnits, 4, seconds % 10);
    writeBcd(bits, kSecondTens, 3, (seconds / 10) & 0x7);
    writeBcd(bits, kMinuteUnits, 4, minutes % 10);
    writeBcd(bits, kMinuteTens, 3, (minutes / 10) & 0x7);
    writeBcd(bits, kHourUnits, 4, wrappedHours % 10);
    writeBcd(bits, kHourTens, 2, (wrappedHours / 10) & 0x3);
    for (std::size_t k = 0; k < kSyncWord.size(); ++k)
        bits[kSyncStart + k] = kSyncWord[k];

    const double rate = Timecode::usableFrameRate(fps);
    const auto frameSamples = static_cast<std::int64_t>(std::llround(kSampleRate / rate));
    const double cell = static_cast<double>(frameSamples) / kBits;
    std::vector<float> out(static_cast<std::size_t>(frameSamples), 0.0f);
    auto fill = [&](double from, double to, float level) {
        const std::int64_t begin = std::clamp<std::int64_t>(std::llround(from), 0, frameSamples);
        const std::int64_t end = std::clamp<std::int64_t>(std::llround(to), 0, frameSamples);
        for (std::int64_t s = begin; s < end; ++s)
            out[static_cast<std::size_t>(s)] = level;
    };
    // h is the level the signal last had, so the first half-cell at -h makes an edge even across
    // frames. After silence the level is 0 and the frame opens at -0.5.
    float h = lastLevel < 0 ? -0.5f : 0.5f;
    // Every cell starts with an edge. A 1 returns to h halfway, giving a second edge; a 0 flips h
    // first, so its second half repeats the first. Neighbouring fills round the same boundary, so
    // fractional cells leave no gaps.
    for (int i = 0; i < kBits; ++i) {
        fill(cell * i, cell * i + cell / 2, -h);
        if (!bits[static_cast<std::size_t>(i)])
            h = -h;
        fill(cell * i + cell / 2, cell * (i + 1), h);
    }
    return out;
}

std::optional<MonoPCM16SampleBuffer> makeMonoPCM16SampleBuffer(std::span<const float> samples,
                                                               double presentationTime, double sampleRate)
{
    if (samples.empty() || !std::isfinite(sampleRate) || sampleRate < 1 || sampleRate > 1.0e7)
        return std::nullopt;
    MonoPCM16SampleBuffer buffer;
    buffer.sampleCount = static_cast<std::int64_t>(samples.size());
    buffer.data.resize(static_cast<qsizetype>(samples.size() * 2));
    auto* out = reinterpret_cast<uchar*>(buffer.data.data());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // NaN has to go before the clamp, which would let it through to an undefined integer cast.
        // Truncation is toward zero: 0.5 gives 16383 and -0.5 gives -16383.
        double value = static_cast<double>(samples[i]) * 32767.0;
        if (std::isnan(value))
            value = 0;
        value = std::clamp(std::trunc(value), -32768.0, 32767.0);
        qToLittleEndian<qint16>(static_cast<qint16>(value), out + i * 2);
    }
    buffer.sampleRate = sampleRate;
    buffer.presentationTime = presentationTime;
    buffer.durationValue = buffer.sampleCount;
    // Duration is a fraction, samples over rate: 1024 samples at 48000 last 1024/48000 s. The
    // upper rate limit checked above keeps the timescale within 32 bits.
    buffer.durationTimescale = static_cast<std::int32_t>(std::llround(sampleRate));
    return buffer;
}

}  // namespace corvallet
