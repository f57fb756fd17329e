#pragma once

#include <optional>
#include <span>
#include <vector>

namespace corvallet {

// Converts one mono stream block by block between two rates by linear
// interpolation. The last input sample and the fractional read position carry
// into the next block, so consecutive blocks join without a seam; a change of
// either rate starts afresh. One instance per stream, one thread at a time:
// the recorder keeps one per track input, the playback audio feeder one per
// decoded stream (and channel). The interpolation itself runs in 32-bit
// floats, so a block gives the same samples whichever of the two converts it.
struct StreamingLinearResampler {
    double sourceRate = 0;
    double toRate = 0;
    double sourcePosition = 0;  // read position for the next block, from its first sample
    std::optional<float> previousSample;

    // Nothing for an empty block or a rate of 0 or less. Rates within 1 Hz of
    // each other pass the block through unchanged and reset the state.
    std::vector<float> process(std::span<const float> samples, double inputRate, double outputRate);
};

// One block on its own, from position 0, for a stream without converter state:
// round(n × outputRate / inputRate) samples (at least one), so the seam to the
// next block is not continuous. An empty block, a rate of 0 or less, or rates
// within 1 Hz of each other return the block unchanged.
std::vector<float> resampleLinear(std::span<const float> samples, double inputRate, double outputRate);

}  // namespace corvallet
