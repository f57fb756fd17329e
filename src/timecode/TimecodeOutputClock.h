#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvallet {

// The free-running clock of the timecode output: a frame number anchored to a
// monotonic host time, read back by elapsed time (never by counting ticks, so
// late ticks do not drift it), and the choice of the next frame the network
// output sends.
struct TimecodeOutputClock {
    std::int64_t anchorFrames = 0;
    std::chrono::nanoseconds anchorHost{0};
    double fps = 25.0;
    bool dropFrame = false;
    std::uint8_t rateCode = 1;

    void anchor(std::int64_t frames, bool dropFrame, double fps, std::chrono::nanoseconds now);

    // The anchor while stopped; anchor + elapsed × fps (truncated) while running.
    std::int64_t currentFrames(bool running, std::chrono::nanoseconds now) const;

    // Half a second of frames at the anchored rate (integer division).
    std::int64_t halfSecondFrames() const;

    // The frame to send after `lastSent` (-1: nothing sent yet) with the clock
    // at `current`: none (-1) when nothing is due. A jump of more than
    // `halfSecond` frames goes at once; a clock ahead by less is caught up one
    // frame per call; a clock behind by less waits until it passes again.
    static std::optional<std::int64_t> nextNetworkFrame(std::int64_t current, std::int64_t lastSent, std::int64_t halfSecond);

    // Tick period: a quarter frame, truncated to whole nanoseconds.
    static std::chrono::nanoseconds tickPeriod(double fps);
};

}  // namespace corvallet
