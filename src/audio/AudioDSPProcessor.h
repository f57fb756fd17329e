#pragma once

#include "audio/AudioTrack.h"

#include <span>
#include <vector>

namespace corvallet {

// The processing chain of one input track: a block noise gate, a
// feed-forward compressor, and notches at 50 Hz and 60 Hz against mains hum,
// run in that order on the stages the filters enable. Filter and envelope
// state carry over from buffer to buffer, so one processor serves one stream
// (the monitor keeps one; the recorder one per track and take).
//
// Not safe for concurrent use: one thread calls process. Nothing here
// allocates except `process` returning a new list; `processInPlace` is the
// real-time form. Whatever the filters or the samples hold, no NaN or
// infinity comes out: settings are clamped, non-finite samples read as
// silence, and state too small to hear is flushed to zero so a decaying
// filter never falls into denormal arithmetic.
class AudioDSPProcessor {
public:
    // Held and run in double precision: the notch poles sit 0.0002 inside
    // the unit circle, where single-precision coefficients move the notch by
    // a tenth of a hertz and leave hum only 35 dB down instead of over 40.
    struct BiquadCoeffs {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // a0 normalised to 1
    };
    struct BiquadState {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };

    // Limits applied to every setting before use; a NaN takes the setting's
    // default.
    static constexpr float kMinThresholdDB = -120;
    static constexpr float kMaxThresholdDB = 0;
    static constexpr float kMinRatio = 1;
    static constexpr float kMaxRatio = 100;
    static constexpr float kMinAttackMs = 0.1f;
    static constexpr float kMaxAttackMs = 1000;
    static constexpr float kMinReleaseMs = 1;
    static constexpr float kMaxReleaseMs = 5000;
    // Rates outside this range leave the rate-dependent stages (compressor,
    // notches) out: their coefficients would mean nothing there.
    static constexpr double kMinSampleRate = 1000;
    static constexpr double kMaxSampleRate = 768000;

    // The filters as process uses them.
    static AudioDSPFilters clamped(const AudioDSPFilters& filters);
    // At least one stage is on.
    static bool anyStageEnabled(const AudioDSPFilters& filters);
    // A notch of quality 20 at `frequency` for `sampleRate`, computed in
    // double precision.
    static BiquadCoeffs notchCoefficients(double frequency, double sampleRate);

    std::vector<float> process(std::span<const float> samples, const AudioDSPFilters& filters, double sampleRate);
    void processInPlace(std::span<float> samples, const AudioDSPFilters& filters, double sampleRate);

    // Largest compressor gain reduction of the last buffer, in dB (0 or more).
    float lastReductionDB() const { return m_lastReductionDB; }
    // The gate was closed for the last buffer.
    bool lastGateClosed() const { return m_lastGateClosed; }
    bool gateOpen() const { return m_gateOpen; }
    float envelope() const { return m_envelope; }
    double cachedSampleRate() const { return m_cachedFS; }
    BiquadCoeffs coeff50() const { return m_coeff50; }
    BiquadCoeffs coeff60() const { return m_coeff60; }

private:
    void gate(std::span<float> x, float thresholdDB);
    void compress(std::span<float> x, const AudioDSPFilters& filters, double sampleRate);
    static void notch(std::span<float> x, const BiquadCoeffs& c, BiquadState& s);

    BiquadState m_state50;
    BiquadState m_state60;
    BiquadCoeffs m_coeff50;
    BiquadCoeffs m_coeff60;
    double m_cachedFS = 0;
    float m_envelope = 0;
    bool m_gateOpen = true;
    float m_lastReductionDB = 0;
    bool m_lastGateClosed = false;
};

}  // namespace corvallet
