/*
 * Turns frame timing into exact rational durations and moves a segment-and-frame position across a
 * list of spans. Durations feed the step size and the frame lookup, and the step size is meant as
 * the frame count for a move. Nothing is stored between calls, so each result depends on the
 * arguments alone.
 */
#include "timeshift/TimeWarpFrameStep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvallet::TimeWarpFrameStep {

std::optional<MediaTime> frameDuration(MediaTime span, int frameCount)
{
    if (frameCount < 2 || !span.isValid() || span.value < 1)
        return std::nullopt;
    // A span of 29/30 s over 30 frames gives 29/870, which equals 1/30; the fraction is left
    // unreduced. The product is formed in 64 bits so the range check sees its true size.
    const std::int64_t scale = static_cast<std::int64_t>(span.scale) * (frameCount - 1);
    if (scale > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return MediaTime{span.value, static_cast<std::int32_t>(scale)};
}

MediaTime defaultFrameDuration(double nominalFrameRate)
{
    double rate = nominalFrameRate;
    // Tested before the clamps, so infinity also becomes 25 rather than 240.
    if (!std::isfinite(rate))
        rate = 25;
    else if (rate <= 1)
        rate = 1;
    else
        rate = std::min(rate, 240.0);
    return MediaTime{1000, static_cast<std::int32_t>(std::lround(rate * 1000))};
}

int framesPerStep(FrameStepSize size, MediaTime duration)
{
    switch (size) {
    case FrameStepSize::frame:
        return 1;
    case FrameStepSize::tenFrames:
        return 10;
    case FrameStepSize::second: {
        const std::int64_t v = duration.value;
        const std::int64_t s = duration.scale;
        if (v <= 0 || s <= 0)
            return 0;
        // Integer form of floor(s/v + 1/2): 1001/30000 gives 61001/2002, so 30.
        return static_cast<int>((v + 2 * s) / (2 * v));
    }
    }
    return 1;
}

int frameAt(MediaTime time, const Span& span)
{
    const __int128 v = time.value, s = time.scale, fv = span.frameDuration.value, fs = span.frameDuration.scale;
    if (v < 1 || s < 1 || fv < 1 || fs < 1)
        return 0;
    // floor(t / d + 1/4) with t = v/s and d = fv/fs: 4·v·fs reaches 2^97.
    const __int128 whole = (4 * v * fs + fv * s) / (4 * s * fv);
    return static_cast<int>(std::clamp<__int128>(whole, 0, std::max(span.frameCount - 1, 0)));
}

Position advance(Position from, int frames, const QList<Span>& spans)
{
    const int n = static_cast<int>(spans.size());
    if (n == 0)
        return from;
    // An empty span counts as one frame, which keeps the clamp bounds ordered.
    const auto count = [&spans](int g) { return std::max(spans[g].frameCount, 1); };
    int g = std::clamp(from.segment, 0, n - 1);
    int f = std::clamp(from.frame, 0, count(g) - 1);
    std::int64_t d = frames;
    if (d == 0)
        return {g, f};
    if (d > 0) {
        const int last = count(g) - 1;
        if (last - f >= d)
            return {g, static_cast<int>(f + d)};
        if (g == n - 1)
            return {g, last};
        // Entering the next segment uses up last - f + 1 steps, so r is the frame index there.
        // With spans of 3 and 4 frames, {0,1} plus 3 leaves r = 1 and lands on {1,1}.
        std::int64_t r = d - (last - f + 1);
        ++g;
        while (r > 0) {
            if (r <= count(g) - 1)
                return {g, static_cast<int>(r)};
            if (g == n - 1)
                return {g, count(g) - 1};
            r -= count(g);
            ++g;
        }
        return {g, 0};
    }
    while (true) {
        if (f >= -d)
            return {g, static_cast<int>(f + d)};
        if (g == 0)
            return {0, 0};
        // Reaching the previous segment's last frame costs f + 1 steps; d is negative and rises
        // towards 0.
        d += f + 1;
        --g;
        f = count(g) - 1;
        if (d == 0)
            return {g, f};
    }
}

}  // namespace corvallet::TimeWarpFrameStep
