#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvallet {

// Keeps the playback audio in step with the picture: after each chunk it
// compares where the audio handed out so far ends with the playback clock.
// The lead measured once the audio has settled is the baseline; when the
// distance moves away from it by more than 0.15 s for three chunks in a row
// it asks for the reader to restart at the picture plus that lead, at most
// once in 150 chunks (about 3 s), counted across restarts.
class PlaybackDriftWatch {
public:
    static constexpr double kThresholdSeconds = 0.15;
    static constexpr int kHoldTicks = 3;
    static constexpr std::int64_t kRateLimitTicks = 150;
    // The first 0.2 s after a start are not measured.
    static constexpr std::int64_t kSettleFrames = 9600;

    struct Outcome {
        std::optional<QString> driftText;
        // Restart the reader here (seconds); resyncText describes it.
        std::optional<double> resyncTarget;
        QString resyncText;
    };

    // A reader started: measure a new lead. The rate limit stays.
    void restart();

    // One check. `audioEnd` is the time the audio handed out so far reaches,
    // `framesEmitted` the frames handed out since the start, `video` and
    // `rate` the playback clock's position and rate (none when not given),
    // `tick` the feeder's count of ticks so far.
    Outcome check(double audioEnd, std::int64_t framesEmitted, std::optional<double> video, std::optional<float> rate,
                  std::int64_t tick);

    std::optional<double> baseline() const { return m_baseline; }
    std::int64_t breaches() const { return m_breaches; }

private:
    std::optional<double> m_baseline;
    std::int64_t m_breaches = 0;
    std::int64_t m_lastCorrectionTick = -10000;
};

}  // namespace corvallet
