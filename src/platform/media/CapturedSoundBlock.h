#pragma once

#include <cstdint>
#include <vector>

namespace corvallet {

// One block of sound a capture client of ours read (JACK, PulseAudio, ALSA):
// its samples, interleaved, and the host time its first frame was captured.
struct CapturedSoundBlock {
    std::vector<float> interleaved;
    int frames = 0;
    int channels = 0;
    int sampleRate = 0;
    // CLOCK_MONOTONIC, as monotonicNow().
    std::int64_t hostNanoseconds = 0;
    // The sound lost just before it (the server stood still, a cycle was
    // dropped, an overrun), 0 when none.
    std::int64_t lostBeforeNanoseconds = 0;
};

// How long `frames` at `rate` last, exact to the nanosecond for any length
// (no overflow however many frames a long take counts).
inline std::int64_t framesToNanoseconds(std::int64_t frames, int rate)
{
    const std::int64_t perSecond = rate > 0 ? rate : 1;
    return frames / perSecond * 1'000'000'000 + frames % perSecond * 1'000'000'000 / perSecond;
}

inline std::int64_t durationNanoseconds(const CapturedSoundBlock& block)
{
    return framesToNanoseconds(block.frames, block.sampleRate);
}

}  // namespace corvallet
