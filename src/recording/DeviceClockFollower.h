#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace corvallet {

// Holds one stream of 48 kHz sound to the host clock when its device's
// sample clock runs apart from it (a sound card's crystal is some 10 to 100
// ppm off the host's): told after each block how much later its capture
// time is than where its first sample will lie, it follows the device's
// rate as a delay-locked loop does (a second-order loop fed, once a second,
// the least such error of the blocks of that second, the one a late wake
// of the capture thread least disturbs, its time constant growing from 4 s
// to 30 s as it settles), and resamples the sound by the ratio it finds
// with a windowed-sinc interpolator (32 taps, flat to 20 kHz) so the
// samples written keep to their capture times. Until an error beyond the
// stamps' resolution is seen the sound passes through sample for sample,
// held back by nothing; once it
// resamples, kHalfTaps input samples wait for the ones after them
// (pending()). One instance per stream, one thread at a time.
class DeviceClockFollower {
public:
    static constexpr int kHalfTaps = 16;
    static constexpr std::int64_t kWindowSamples = 48000;
    // The most it corrects: a device further off is broken, not drifting.
    static constexpr double kCorrectionLimit = 1e-3;
    // What a second's least error cannot tell apart from none: the stamps
    // are read to a sample, and the least of a second's blocks of a device
    // that keeps to the host clock still wanders by a few samples (a JACK
    // server's cycles on the host clock, the first block's stamp a sample or
    // three from the least: -3 to +1 over a take). The loop follows only
    // what lies beyond it, so such a device's sound passes through sample
    // for sample (nothing about it is a drift, and resampling would slide it
    // by the wander), and a drifting one is held to within it.
    static constexpr double kUnresolvedSamples = 4;

    // A block whose first sample lies at `at` (samples of take time) came
    // `error` samples later than where that sample will lie.
    void observe(std::int64_t at, double error);
    // After a pause of the device, once the silence for it is laid: the
    // sound after it may lie off its time by a step (the pause's length was
    // told only within the stamps' jitter), which is no drift of its clock.
    void resume();
    // The block, resampled, appended to `out`.
    void process(std::span<const float> samples, std::vector<float>& out);
    // Silence of about `count` output samples through the same resampler,
    // appended to `out`, so the sound before and after it keeps its place.
    void silence(std::int64_t count, std::vector<float>& out);
    // What waits for the samples after it, with silence after it, appended
    // to `out`.
    void flush(std::vector<float>& out);
    // Input taken but not yet given out, in output samples.
    double pending() const;
    // Output samples per input sample.
    double ratio() const { return 1.0 + m_correction; }
    void reset() { *this = DeviceClockFollower(); }

private:
    void resample(std::vector<float>& out, bool toTheEnd);

    std::vector<float> m_input;   // kHalfTaps - 1 samples of history, then what waits
    double m_position = 0;        // of the next output sample in m_input, once resampling
    bool m_resampling = false;
    double m_correction = 0;
    double m_integral = 0;        // the loop's rate estimate, samples a window
    int m_windows = 0;
    bool m_windowOpen = false;
    std::int64_t m_windowStart = 0;
    double m_windowLeast = 0;
    bool m_measureStep = true;  // the next window measures a step (the first one, or after a pause)
    double m_step = 0;  // a pause's step still to take out, samples
};

}  // namespace corvallet
