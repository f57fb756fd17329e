/*
 * Computes frame numbers from the time elapsed since the last anchor, so reading the clock changes
 * no state; nextNetworkFrame() turns successive readings into frames to send, with
 * halfSecondFrames() as its jump limit.
 */
#include "timecode/TimecodeOutputClock.h"

#include "timecode/NetworkTimecodeLabel.h"

#include <cmath>
#include <cstdlib>

namespace corvallet {

void TimecodeOutputClock::anchor(std::int64_t frames, bool df, double rate, std::chrono::nanoseconds now)
{
    anchorFrames = frames;
    anchorHost = now;
    fps = rate;
    dropFrame = df;
    rateCode = timecodeRateCodeFor(df, rate);
}

std::int64_t TimecodeOutputClock::currentFrames(bool running, std::chrono::nanoseconds now) const
{
    if (!running)
        return anchorFrames;
    const double elapsed = std::chrono::duration<double>(now - anchorHost).count();
    const double advanced = std::trunc(elapsed * fps);
    // Converting NaN or infinity to an integer is undefined, so such a result falls back to the
    // anchor.
    if (!std::isfinite(advanced))
        return anchorFrames;
    return anchorFrames + static_cast<std::int64_t>(advanced);
}

std::int64_t TimecodeOutputClock::halfSecondFrames() const
{
    // Rounding first makes 29.97 count as 30, giving 15; 25 gives 12.
    const double rounded = std::round(fps);
    if (!std::isfinite(rounded) || rounded < 0)
        return 0;
    return static_cast<std::int64_t>(rounded) / 2;
}

std::optional<std::int64_t> TimecodeOutputClock::nextNetworkFrame(std::int64_t current, std::int64_t lastSent, std::int64_t halfSecond)
{
    if (lastSent < 0)
        return current;
    if (current == lastSent)
        return std::nullopt;
    // With lastSent 100 and halfSecond 12, current 113 returns 113, 112 returns 101 and 95 returns
    // nothing.
    if (std::llabs(current - lastSent) > halfSecond)
        return current;
    if (current > lastSent)
        return lastSent + 1;
    return std::nullopt;
}

std::chrono::nanoseconds TimecodeOutputClock::tickPeriod(double fps)
{
    // Callers only start the clock at a supported rate (24 … 30).
    const double quotient = 1'000'000'000.0 / (fps * 4.0);
    // A zero rate divides to infinity and ends here; 10 ms is a quarter frame at 25 fps.
    if (!std::isfinite(quotient) || quotient < 1)
        return std::chrono::nanoseconds(10'000'000);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(quotient));
}

}  // namespace corvallet
