#pragma once

#include <optional>
#include <span>
#include <vector>

namespace corvallet {

// Converts one mono stream block by block between two rates by linear
// interpolation. The last input sample and the fractional read position carry
// into the next block, so consecutive blocks join without a seam; a change of
// either rate starts afresh. One instance per stream, one thread at a time.
struct StreamingLinearResampler {
    double sourceRate = 0;
    double toRate = 0;
    double sourcePosition = 0;  // read position for the next block, from its first sample
    std::optional<float> previousSample;

    // Nothing for an empty block or a rate of 0 or less. Rates within 1 Hz of
    // each other pass the block through unchanged and reset the state.
    std::vector<float> process(std::span<const float> samples, double inputRate, double outputRate);
};

}  // namespace corvallet
