#pragma once

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace corvallet {

// Looks for timecode on another input channel of the LTC device than the one
// selected. LTC is a two-level bi-phase square wave, so a channel carrying it
// has an RMS close to its peak and a few thousand sign changes a second; a
// sine tone or speech does not.
//
// `check` runs on the capture thread that delivers the LTC device's buffers
// and keeps its throttle time to itself; nothing here takes a lock.
class LTCChannelDetector {
public:
    using Channels = std::vector<std::span<const float>>;

    static constexpr double kCheckIntervalSeconds = 3.0;

    static bool looksLikeLTC(std::span<const float> samples, double sampleRate);

    // None when the selected channel carries the timecode, when no other
    // channel does, or when several do (an ambiguous answer is no answer).
    static std::optional<int> detectMisroutedChannel(const Channels& channels, int selectedChannel,
                                                     double sampleRate);

    // A throttled scan: nothing when the device has fewer than two channels
    // or the last scan was 3 s of media time ago or less; otherwise the
    // detector's answer (itself optional).
    std::optional<std::optional<int>> check(const Channels& channels, int selectedChannel, double sampleRate,
                                            double nowSeconds);

    // The warning to log when the main thread publishes `answer` over
    // `previous`: only for a newly found channel. Channels are zero-based
    // here and counted from 1 in the text.
    static std::optional<QString> warningFor(std::optional<int> previous, std::optional<int> answer,
                                             int selectedChannel);

private:
    double m_lastCheck = 0;
};

}  // namespace corvallet
