/*
 * Decides from short sample buffers whether a channel carries timecode, and whether it is one
 * other than the selected channel. `check` limits how often this happens and passes the buffers to
 * `detectMisroutedChannel`, which tests channels with `looksLikeLTC`. `warningFor` turns a changed
 * answer into text. The time of the last scan is the only state.
 */
#include "audio/LTCChannelDetector.h"

#include <cmath>

namespace corvallet {

bool LTCChannelDetector::looksLikeLTC(std::span<const float> samples, double sampleRate)
{
    // Written as a negated comparison so that a NaN rate is refused too.
    if (!(sampleRate > 0) || samples.size() <= 512)
        return false;
    double peak = 0;
    double sumSquares = 0;
    for (float s : samples) {
        const double v = s;
        if (!std::isfinite(v))
            return false;
        peak = std::max(peak, std::abs(v));
        sumSquares += v * v;
    }
    const double rms = std::sqrt(sumSquares / double(samples.size()));
    // Silence ends at the peak test, before the division by zero. A sine has a ratio of about 0.71
    // and fails, while an ideal square wave has 1.
    if (!(peak > 0.02) || !(rms / peak > 0.78))
        return false;

    const double threshold = 0.25 * peak;
    bool positive = samples.front() > 0;
    std::size_t changes = 0;
    // Samples within a quarter of the peak are skipped, so noise around zero adds no changes: with
    // a peak of 0.8, the run 0.5, 0.1, -0.1, 0.4 counts none.
    for (float s : samples) {
        if (std::abs(s) <= threshold)
            continue;
        const bool sign = s > 0;
        if (sign != positive)
            ++changes;
        positive = sign;
    }
    // For example, 64 changes in 1024 samples at 48000 Hz are 3000 a second, inside the range.
    const double rate = double(changes) / (double(samples.size()) / sampleRate);
    return rate > 1700 && rate < 5400;
}

std::optional<int> LTCChannelDetector::detectMisroutedChannel(const Channels& channels, int selectedChannel,
                                                              double sampleRate)
{
    if (channels.empty())
        return std::nullopt;
    // A selection outside the device's channels is allowed; all channels are then candidates.
    const bool selectedExists = selectedChannel >= 0 && selectedChannel < int(channels.size());
    if (selectedExists && looksLikeLTC(channels[std::size_t(selectedChannel)], sampleRate))
        return std::nullopt;
    std::optional<int> found;
    for (int i = 0; i < int(channels.size()); ++i) {
        if (i == selectedChannel || !looksLikeLTC(channels[std::size_t(i)], sampleRate))
            continue;
        if (found)
            return std::nullopt;
        found = i;
    }
    return found;
}

std::optional<std::optional<int>> LTCChannelDetector::check(const Channels& channels, int selectedChannel,
                                                            double sampleRate, double nowSeconds)
{
    if (channels.size() < 2)
        return std::nullopt;
    if (!(nowSeconds - m_lastCheck > kCheckIntervalSeconds))
        return std::nullopt;
    m_lastCheck = nowSeconds;
    // An empty answer is wrapped here, so the caller can tell "scanned, nothing found" from "not
    // scanned".
    return detectMisroutedChannel(channels, selectedChannel, sampleRate);
}

std::optional<QString> LTCChannelDetector::warningFor(std::optional<int> previous, std::optional<int> answer,
                                                      int selectedChannel)
{
    if (!answer || previous == answer)
        return std::nullopt;
    return QStringLiteral("Timecode looks like it is on channel %1, not the selected channel %2")
        .arg(*answer + 1)
        .arg(selectedChannel + 1);
}

}  // namespace corvallet
