#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace corvallet::test {

// Known signals and their measures for the processing and metering tests.
inline std::vector<float> sine(double frequency, double amplitude, std::size_t count, double sampleRate = 48000,
                               std::size_t startFrame = 0)
{
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(amplitude
                                    * std::sin(2 * std::numbers::pi * frequency * double(i + startFrame) / sampleRate));
    return out;
}

inline double rms(std::span<const float> x)
{
    if (x.empty())
        return 0;
    double sum = 0;
    for (float v : x)
        sum += double(v) * double(v);
    return std::sqrt(sum / double(x.size()));
}

inline double dB(double linear)
{
    return 20 * std::log10(linear);
}

// Amplitude of the component at `frequency` (a single-bin DFT over whole
// periods is exact for a steady sine).
inline double amplitudeAt(std::span<const float> x, double frequency, double sampleRate = 48000)
{
    double re = 0, im = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency * double(i) / sampleRate;
        re += x[i] * std::cos(phase);
        im += x[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(x.size());
}

}  // namespace corvallet::test
