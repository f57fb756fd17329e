#include "recording/DeviceClockFollower.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace corvallet {

namespace {

constexpr int kTaps = 2 * DeviceClockFollower::kHalfTaps;
constexpr int kPhases = 512;
constexpr double kKaiserBeta = 7.0;

double besselI0(double x)
{
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

// The interpolator's taps for each phase of a sample (and one past the last,
// to interpolate between): a Kaiser-windowed sinc, each row summing to 1, so
// phase 0 passes the sound through unchanged.
using Kernel = std::array<std::array<float, kTaps>, kPhases + 1>;

const Kernel& kernel()
{
    static const Kernel table = [] {
        Kernel rows{};
        const double half = DeviceClockFollower::kHalfTaps;
        for (int phase = 0; phase <= kPhases; ++phase) {
            const double fraction = double(phase) / kPhases;
            std::array<double, kTaps> taps{};
            double sum = 0;
            for (int k = 0; k < kTaps; ++k) {
                const double x = double(k) - (half - 1) - fraction;
                const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
                const double edge = x / half;
                const double window =
                    std::abs(edge) >= 1 ? 0.0 : besselI0(kKaiserBeta * std::sqrt(1 - edge * edge)) / besselI0(kKaiserBeta);
                taps[std::size_t(k)] = sinc * window;
                sum += taps[std::size_t(k)];
            }
            for (int k = 0; k < kTaps; ++k)
                rows[std::size_t(phase)][std::size_t(k)] = float(taps[std::size_t(k)] / sum);
        }
        return rows;
    }();
    return table;
}

}  // namespace

void DeviceClockFollower::observe(std::int64_t at, double error)
{
    if (!m_windowOpen) {
        m_windowOpen = true;
        m_windowStart = at;
        m_windowLeast = error;
        return;
    }
    m_windowLeast = std::min(m_windowLeast, error);
    if (at - m_windowStart < kWindowSamples)
        return;
    m_windowOpen = false;
    // A critically damped second-order loop of time constant T windows: the
    // phase error corrects by 2/T of itself a window, the rate by 1/T² of it.
    const double span = double(at - m_windowStart);
    const double timeConstant = std::min(30.0, 4.0 + 0.5 * m_windows++);
    const double limit = kCorrectionLimit * span;
    // The first window, and the first after a pause, measures the step the
    // lane was laid off by (its first block's stamp come late; what of a
    // pause the stamps' jitter kept from being laid as silence): no drift,
    // so the loop sees none of it, and what of it lies beyond the stamps'
    // resolution is taken out at up to half the limit besides the loop's
    // own correction.
    if (m_measureStep) {
        m_measureStep = false;
        m_step = std::copysign(std::max(0.0, std::abs(m_windowLeast) - kUnresolvedSamples), m_windowLeast);
    }
    // Within the stamps' resolution the loop sees no error: neither the
    // phase nor the rate learns from it.
    const double measured = m_windowLeast - m_step;
    const double loopError = std::copysign(std::max(0.0, std::abs(measured) - kUnresolvedSamples), measured);
    const double stepPart = std::clamp(m_step, -limit / 2, limit / 2);
    m_step -= stepPart;
    // The rate learns only while the correction is within half its limit
    // (the other half is the step's): an offset the limit spreads over some
    // seconds (the lane's first block stamped late) is no rate.
    const double proportional = 2.0 * loopError / timeConstant;
    const double integral = m_integral + loopError / (timeConstant * timeConstant);
    if (std::abs(proportional + integral) <= limit / 2)
        m_integral = integral;
    const double perWindow = std::clamp(proportional + m_integral + stepPart, -limit, limit);
    m_correction = perWindow / span;
    if (m_correction != 0)
        m_resampling = true;
}

void DeviceClockFollower::resume()
{
    m_windowOpen = false;
    m_measureStep = true;
    m_step = 0;
}

void DeviceClockFollower::process(std::span<const float> samples, std::vector<float>& out)
{
    if (samples.empty())
        return;
    if (m_input.empty()) {
        m_input.assign(std::size_t(kHalfTaps - 1), 0.0f);
        m_position = kHalfTaps - 1;
    }
    m_input.insert(m_input.end(), samples.begin(), samples.end());
    if (!m_resampling) {
        out.insert(out.end(), samples.begin(), samples.end());
        m_input.erase(m_input.begin(), m_input.end() - (kHalfTaps - 1));
        m_position = kHalfTaps - 1;
        return;
    }
    resample(out, false);
}

void DeviceClockFollower::silence(std::int64_t count, std::vector<float>& out)
{
    if (count <= 0)
        return;
    if (!m_resampling) {
        out.insert(out.end(), std::size_t(count), 0.0f);
        m_input.assign(std::size_t(kHalfTaps - 1), 0.0f);
        m_position = kHalfTaps - 1;
        return;
    }
    std::int64_t left = std::llround(double(count) / ratio());
    const std::vector<float> zeros(std::size_t(std::min<std::int64_t>(left, kWindowSamples)), 0.0f);
    while (left > 0) {
        const std::int64_t now = std::min<std::int64_t>(left, std::int64_t(zeros.size()));
        process(std::span(zeros).first(std::size_t(now)), out);
        left -= now;
    }
}

void DeviceClockFollower::flush(std::vector<float>& out)
{
    if (!m_resampling || m_input.empty())
        return;
    resample(out, true);
    m_input.assign(std::size_t(kHalfTaps - 1), 0.0f);
    m_position = kHalfTaps - 1;
}

double DeviceClockFollower::pending() const
{
    if (!m_resampling || m_input.empty())
        return 0;
    return std::max(0.0, (double(m_input.size()) - m_position) * ratio());
}

void DeviceClockFollower::resample(std::vector<float>& out, bool toTheEnd)
{
    const Kernel& taps = kernel();
    const double step = 1.0 / ratio();
    const double end = double(m_input.size());
    // At the end the samples after the last are silence.
    if (toTheEnd)
        m_input.insert(m_input.end(), std::size_t(kHalfTaps), 0.0f);
    const auto size = std::int64_t(m_input.size());
    for (;;) {
        const auto base = std::int64_t(std::floor(m_position));
        if (base + kHalfTaps >= size || (toTheEnd && m_position >= end))
            break;
        const double scaled = (m_position - double(base)) * kPhases;
        const int phase = std::min(int(scaled), kPhases - 1);
        const float blend = float(scaled - phase);
        const auto& lower = taps[std::size_t(phase)];
        const auto& upper = taps[std::size_t(phase) + 1];
        const float* in = m_input.data() + (base - (kHalfTaps - 1));
        float sum = 0;
        for (int k = 0; k < kTaps; ++k)
            sum += in[k] * (lower[std::size_t(k)] + blend * (upper[std::size_t(k)] - lower[std::size_t(k)]));
        out.push_back(sum);
        m_position += step;
    }
    const std::int64_t keep = std::int64_t(std::floor(m_position)) - (kHalfTaps - 1);
    if (keep > 0) {
        const std::int64_t drop = std::min<std::int64_t>(keep, size);
        m_input.erase(m_input.begin(), m_input.begin() + std::ptrdiff_t(drop));
        m_position -= double(drop);
    }
}

}  // namespace corvallet
