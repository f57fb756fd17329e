/*
 * Cleans and processes one buffer of samples in place. Settings and samples are first brought into
 * range, then the gate, the compressor and the two notches run in turn, each on the previous
 * stage's output. Gate position, envelope and notch history stay in members between calls, so
 * buffers must arrive in stream order. The gate decides once per buffer, while the compressor and
 * the notches work sample by sample.
 */
#include "audio/AudioDSPProcessor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace corvallet {

namespace {

// Inputs beyond 80 dB over full scale are no audio; holding them there keeps
// every stage's arithmetic finite.
constexpr float kDSPMaxSample = 10000.0f;
// Below -400 dBFS nothing is audible; state this small is set to zero.
constexpr float kDSPFlushLevel = 1e-20f;

// Non-finite state also becomes zero; left in place it would feed back into every later buffer.
template <typename T>
T dspFlushed(T v)
{
    return std::fabs(v) < T(kDSPFlushLevel) || !std::isfinite(v) ? T(0) : v;
}

float dspClampedSetting(float value, float fallback, float low, float high)
{
    // NaN needs its own test: it compares false with both limits, so the clamp would hand it back.
    // Infinities do clamp, so an infinite ratio becomes 100.
    if (std::isnan(value))
        return fallback;
    return std::clamp(value, low, high);
}

// Flush-to-zero and denormals-are-zero for the duration of one call, so a
// decaying filter tail never drops into slow denormal arithmetic; the
// caller's floating-point mode comes back afterwards.
class DSPDenormalGuard {
public:
#if defined(__SSE__)
    DSPDenormalGuard() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | 0x8040u); }
    ~DSPDenormalGuard() { _mm_setcsr(m_saved); }

private:
    unsigned int m_saved;
#endif
};

}  // namespace

AudioDSPFilters AudioDSPProcessor::clamped(const AudioDSPFilters& filters)
{
    const AudioDSPFilters defaults;
    AudioDSPFilters f = filters;
    f.gateThresholdDB = dspClampedSetting(f.gateThresholdDB, defaults.gateThresholdDB, kMinThresholdDB, kMaxThresholdDB);
    f.compressorThresholdDB =
        dspClampedSetting(f.compressorThresholdDB, defaults.compressorThresholdDB, kMinThresholdDB, kMaxThresholdDB);
    f.compressorRatio = dspClampedSetting(f.compressorRatio, defaults.compressorRatio, kMinRatio, kMaxRatio);
    f.compressorAttackMs = dspClampedSetting(f.compressorAttackMs, defaults.compressorAttackMs, kMinAttackMs, kMaxAttackMs);
    f.compressorReleaseMs =
        dspClampedSetting(f.compressorReleaseMs, defaults.compressorReleaseMs, kMinReleaseMs, kMaxReleaseMs);
    return f;
}

bool AudioDSPProcessor::anyStageEnabled(const AudioDSPFilters& filters)
{
    return filters.compressorEnabled || filters.gateEnabled || filters.notch50HzEnabled || filters.notch60HzEnabled;
}

// The numerator puts zeros on the unit circle at the notch frequency, so that tone cancels while
// the gain at 0 Hz stays 1. The 40 is twice the quality of 20. For 50 Hz at 48000, w0 is about
// 0.00654 and alpha about 0.00016. Dividing by a0 lets the filter loop leave that term out.
AudioDSPProcessor::BiquadCoeffs AudioDSPProcessor::notchCoefficients(double frequency, double sampleRate)
{
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double alpha = std::sin(w0) / 40.0;
    const double a0 = 1.0 + alpha;
    BiquadCoeffs c;
    c.b0 = 1.0 / a0;
    c.b1 = -2.0 * std::cos(w0) / a0;
    c.b2 = 1.0 / a0;
    c.a1 = -2.0 * std::cos(w0) / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

std::vector<float> AudioDSPProcessor::process(std::span<const float> samples, const AudioDSPFilters& filters,
                                              double sampleRate)
{
    std::vector<float> out(samples.begin(), samples.end());
    processInPlace(out, filters, sampleRate);
    return out;
}

void AudioDSPProcessor::processInPlace(std::span<float> x, const AudioDSPFilters& rawFilters, double sampleRate)
{
    if (x.empty())
        return;
    DSPDenormalGuard guard;
    const AudioDSPFilters f = clamped(rawFilters);

    for (float& v : x) {
        // Written as a negated comparison so that NaN, which fails every comparison, enters the
        // branch too. NaN becomes 0 and minus infinity becomes -10000.
        if (!(std::fabs(v) <= kDSPMaxSample))
            v = std::isnan(v) ? 0.0f : std::copysign(kDSPMaxSample, v);
    }

    const bool rateUsable = std::isfinite(sampleRate) && sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate;
    if (rateUsable && sampleRate != m_cachedFS) {
        // The filter states are kept: a rate change mid-stream should not click.
        m_cachedFS = sampleRate;
        m_coeff50 = notchCoefficients(50.0, sampleRate);
        m_coeff60 = notchCoefficients(60.0, sampleRate);
    }

    // A stage that is skipped doesn't update its reading, so the last one is cleared here. The
    // gate position and the envelope are left alone and carry on when the stage is switched back
    // on.
    if (!f.gateEnabled)
        m_lastGateClosed = false;
    if (!f.compressorEnabled || !rateUsable)
        m_lastReductionDB = 0;

    // The gate needs no sample rate, so it runs even when the rate is unusable.
    if (f.gateEnabled)
        gate(x, f.gateThresholdDB);
    if (f.compressorEnabled && rateUsable)
        compress(x, f, sampleRate);
    if (f.notch50HzEnabled && rateUsable)
        notch(x, m_coeff50, m_state50);
    if (f.notch60HzEnabled && rateUsable)
        notch(x, m_coeff60, m_state60);
}

// Compares the buffer's RMS with the threshold: -40 dB gives 0.01. The level is measured before
// any gain is applied, so a closed gate can open again. The division relies on the caller having
// turned away empty buffers.
void AudioDSPProcessor::gate(std::span<float> x, float thresholdDB)
{
    const double threshold = std::pow(10.0, double(thresholdDB) / 20.0);
    double sum = 0;
    for (float v : x)
        sum += double(v) * double(v);
    const double rms = std::sqrt(sum / double(x.size()));
    const bool open = rms >= threshold;
    m_lastGateClosed = !open;

    // A change of state fades across the whole buffer instead of switching at its edge. Closing
    // over four samples applies gains 1, 0.75, 0.5 and 0.25, and the next closed buffer is all
    // zeros; opening applies 0, 0.25, 0.5 and 0.75.
    if (open != m_gateOpen) {
        m_gateOpen = open;
        const float step = 1.0f / float(x.size());
        float g = open ? 0.0f : 1.0f;
        for (float& v : x) {
            v *= g;
            g = std::clamp(open ? g + step : g - step, 0.0f, 1.0f);
        }
    } else if (!open) {
        std::fill(x.begin(), x.end(), 0.0f);
    }
}

void AudioDSPProcessor::compress(std::span<float> x, const AudioDSPFilters& f, double fs)
{
    // One-pole smoothing factors. A 10 ms attack at 48000 Hz spans 480 samples, so cA is
    // exp(-1/480), about 0.998, and the envelope covers some 63 % of a step in that time.
    const float cA = std::exp(-1.0f / float(fs * f.compressorAttackMs * 0.001));
    const float cR = std::exp(-1.0f / float(fs * f.compressorReleaseMs * 0.001));
    // Above the threshold T the gain in dB is (T - L)(1 - 1/R): as a factor,
    // (e / t)^(1/R - 1) with t the linear threshold. One power per sample
    // instead of a logarithm and a power.
    const float threshold = std::pow(10.0f, f.compressorThresholdDB / 20.0f);
    const float exponent = 1.0f / f.compressorRatio - 1.0f;
    float e = m_envelope;
    float peak = 0;
    for (float& v : x) {
        const float a = std::fabs(v);
        // A rising level uses the attack factor, a falling one the release factor.
        const float c = e < a ? cA : cR;
        e = c * e + (1.0f - c) * a;
        if (e > threshold && e > 1e-9f) {
            // With ratio 4 the exponent is -0.75. An envelope at ten times the threshold, 20 dB
            // over, gives a factor of about 0.178, or -15 dB, which leaves 5 dB over. Ratio 1
            // gives exponent 0 and leaves the sample unchanged.
            v *= std::pow(e / threshold, exponent);
            peak = std::max(peak, e);
        }
    }
    m_envelope = dspFlushed(e);
    // Gain falls as the envelope rises, so the highest envelope gives the largest reduction, with
    // one logarithm per buffer. In the example above this yields 20 * 0.75 = 15 dB.
    m_lastReductionDB = peak > threshold ? 20.0f * std::log10(peak / threshold) * (1.0f - 1.0f / f.compressorRatio) : 0.0f;
}

// The state is the last two inputs and outputs themselves, not values scaled by coefficients, so
// it stays meaningful when the coefficients change with the rate. The feedback uses the double
// result, before rounding to float.
void AudioDSPProcessor::notch(std::span<float> x, const BiquadCoeffs& c, BiquadState& s)
{
    double x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;
    for (float& v : x) {
        const double in = v;
        const double y = c.b0 * in + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        v = static_cast<float>(y);
    }
    s.x1 = dspFlushed(x1);
    s.x2 = dspFlushed(x2);
    s.y1 = dspFlushed(y1);
    s.y2 = dspFlushed(y2);
}

}  // namespace corvallet
