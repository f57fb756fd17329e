/*
 * Two ways of linear interpolation between sample rates. The streaming form walks a fractional
 * position through a buffer made of the carried sample and the new block, then stores what is left
 * of that position for the next call, so blocks must arrive in stream order. The one-shot form
 * derives each position from the output index and touches no state.
 */
#include "recording/StreamingLinearResampler.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

std::vector<float> StreamingLinearResampler::process(std::span<const float> samples, double inputRate,
                                                     double outputRate)
{
    if (samples.empty() || !(inputRate > 0) || !(outputRate > 0))
        return {};
    if (std::abs(inputRate - outputRate) <= 1) {
        *this = StreamingLinearResampler();
        return {samples.begin(), samples.end()};
    }
    std::vector<float> work;
    if (std::abs(inputRate - sourceRate) > 1 || std::abs(outputRate - toRate) > 1) {
        sourcePosition = 0;
        previousSample.reset();
        sourceRate = inputRate;
        toRate = outputRate;
        work.assign(samples.begin(), samples.end());
    } else {
        work.reserve(samples.size() + 1);
        if (previousSample)
            work.push_back(*previousSample);
        work.insert(work.end(), samples.begin(), samples.end());
    }
    const std::size_t m = work.size();
    // Only a first block of one sample gets here: there is no neighbour to interpolate towards, so
    // it is kept and the position stays 0.
    if (m == 1) {
        previousSample = work.front();
        return {};
    }
    const double step = inputRate / outputRate;
    const double last = double(m - 1);
    std::vector<float> out;
    out.reserve(std::size_t(std::ceil(outputRate * double(samples.size()) / inputRate)) + 1);
    double p = sourcePosition;
    // The last sample is never read as a left neighbour; it waits to become index 0 of the next
    // buffer. At 48000 to 16000 the step is 3: a first block of 4 yields position 0 and carries 0,
    // the next block of 4 makes 5 samples, yields 0 and 3, and carries 6 - 4 = 2.
    while (p < last) {
        const std::size_t i0 = std::min(std::size_t(std::max(0.0, std::floor(p))), m - 1);
        const std::size_t i1 = std::min(i0 + 1, m - 1);
        const float frac = float(p - double(i0));
        out.push_back(work[i0] + (work[i1] - work[i0]) * frac);
        p += step;
    }
    previousSample = work.back();
    sourcePosition = p - last;
    return out;
}

std::vector<float> resampleLinear(std::span<const float> samples, double inputRate, double outputRate)
{
    if (samples.empty() || !(inputRate > 0) || !(outputRate > 0) || std::abs(inputRate - outputRate) <= 1)
        return {samples.begin(), samples.end()};
    const std::size_t n = samples.size();
    const double ratio = outputRate / inputRate;
    const auto m = std::max<std::size_t>(1, std::size_t(std::llround(ratio * double(n))));
    std::vector<float> out;
    out.reserve(m);
    for (std::size_t k = 0; k < m; ++k) {
        const double p = double(k) / ratio;
        const std::size_t i0 = std::min(std::size_t(std::max(0.0, std::floor(p))), n - 1);
        // Positions past the final sample repeat it: 3 samples at doubled rate end at position
        // 2.5, where both indices are 2.
        const std::size_t i1 = std::min(i0 + 1, n - 1);
        const float frac = float(p - double(i0));
        out.push_back(samples[i0] + (samples[i1] - samples[i0]) * frac);
    }
    return out;
}

}  // namespace corvallet
