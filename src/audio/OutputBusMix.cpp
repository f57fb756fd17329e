/*
 * Sums the source rows routed to one bus into a left and, for stereo, a right buffer, and holds
 * the related level and delay arithmetic. For each row, mix asks rowContributes whether it is
 * heard, takes its gain and pan from sendAt, and splits stereo through panGains. Nothing is kept
 * between calls; the caller's two vectors are cleared and refilled, so their capacity can be
 * reused from chunk to chunk.
 */
#include "audio/OutputBusMix.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

OutputBusMix::PanGains OutputBusMix::panGains(float pan)
{
    // NaN fails every comparison, so it would slip past the limits below and reach cos and sin.
    // Pan 0 gives pi/4 and about 0.707 on each side; pan 1 gives about 0 left and 1 right.
    if (std::isnan(pan))
        pan = 0;
    constexpr double quarterPi = 0.7853981;
    const double angle = pan <= -1 ? 0.0 : (std::min(static_cast<double>(pan), 1.0) + 1.0) * quarterPi;
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

std::uint32_t OutputBusMix::delayFrames(std::optional<double> delayMs, double sampleRate)
{
    if (!delayMs || !std::isfinite(*delayMs) || *delayMs <= 0 || !std::isfinite(sampleRate) || sampleRate <= 0)
        return 0;
    // The cap also bounds the result: 10 ms at 48000 Hz is 480 frames, and 5000 ms is cut to 2000
    // ms, or 96000 frames.
    const double ms = std::min(*delayMs, 2000.0);
    return static_cast<std::uint32_t>(std::lround(ms / 1000.0 * sampleRate));
}

float OutputBusMix::level(std::span<const float> left, std::span<const float> right)
{
    if (left.empty())
        return 0;
    double sum = 0;
    for (std::size_t k = 0; k < left.size(); ++k) {
        const double l = double(left[k]) * left[k];
        const double r = k < right.size() ? double(right[k]) * right[k] : 0.0;
        sum += std::max(l, r);
    }
    const double rms = std::sqrt(sum / double(left.size()));
    // The tiny addend keeps log10 finite for pure silence, which then lands far below -60 dB and
    // returns 0. An RMS of 0.1 is -20 dB and gives about 0.67.
    const double dB = 20.0 * std::log10(rms + 1.1754944e-38);
    const double value = (dB + 60.0) / 60.0;
    // The negated test also catches NaN, so a NaN result reads as 0.
    if (!(value > 0))
        return 0;
    return static_cast<float>(std::min(value, 1.0));
}

bool OutputBusMix::rowContributes(const Routing& routing, int row, int column, std::size_t sampleCount)
{
    if (!routing.routes || row < 0 || row >= routing.routes->size())
        return false;
    const QList<bool>& cells = routing.routes->at(row);
    if (column < 0 || column >= cells.size() || !cells.at(column))
        return false;
    if (routing.mutedRows && routing.mutedRows->contains(row))
        return false;
    // Rows from 3 up are exempt: with only row 0 soloed, rows 1 and 2 drop out while row 3 still
    // plays. An empty solo set counts as no solo.
    if (row < kSoloTrackRows && routing.soloRows && !routing.soloRows->isEmpty() && !routing.soloRows->contains(row))
        return false;
    return sampleCount > 0;
}

OutputSend OutputBusMix::sendAt(const OutputSendMatrix* sends, int row, int column)
{
    if (!sends || row < 0 || row >= sends->size())
        return {};
    const QList<OutputSend>& cells = sends->at(row);
    if (column < 0 || column >= cells.size())
        return {};
    return cells.at(column);
}

bool OutputBusMix::mix(std::span<const std::span<const float>> rows, const Routing& routing, int column, float volume,
                       bool stereo, std::vector<float>& left, std::vector<float>& right)
{
    left.clear();
    right.clear();
    bool contributed = false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::span<const float> x = rows[r];
        const int row = static_cast<int>(r);
        if (!rowContributes(routing, row, column, x.size()))
            continue;
        // The first row heard fixes the length. If it has 480 samples, a later row of 512 loses
        // its last 32, and one of 256 leaves the remaining 224 frames as they were.
        if (!contributed) {
            left.assign(x.size(), 0.0f);
            if (stereo)
                right.assign(x.size(), 0.0f);
            contributed = true;
        }
        const OutputSend send = sendAt(routing.sends, row, column);
        // A single infinite or NaN gain would spoil the sum of every row, so it is replaced by 0.
        float g = send.gain * volume;
        if (!std::isfinite(g))
            g = 0;
        const std::size_t n = std::min(left.size(), x.size());
        if (!stereo) {
            for (std::size_t k = 0; k < n; ++k)
                left[k] += g * x[k];
            continue;
        }
        const PanGains pan = panGains(send.pan);
        const float gl = g * pan.left;
        const float gr = g * pan.right;
        for (std::size_t k = 0; k < n; ++k) {
            left[k] += gl * x[k];
            right[k] += gr * x[k];
        }
    }
    // Routing decides this, not loudness: a row with gain 0 still makes it true and leaves a
    // buffer of zeros.
    return contributed;
}

}  // namespace corvallet
