#pragma once

#include "model/AppStateTypes.h"
#include "model/Timecode.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace corvallet {

class Scheduler;
class Timer;
class UserDefaults;

// Decodes linear timecode (SMPTE 12M biphase mark) from mono float samples.
// Bits are recovered by timing level changes against an adaptive half-bit
// period; a frame is found by its sync word, and a label is reported only when
// it follows the previous frame by exactly one, so noise never yields a stray
// label. A watchdog on the main thread turns silence into freewheeling labels,
// then weak signal, then "no signal". Nothing here touches an audio device:
// callers feed samples from wherever they come.
class LTCDecoder : public std::enable_shared_from_this<LTCDecoder> {
public:
    // Label text, status, frame rate (none with "no signal").
    using Report = std::function<void(const QString& text, LTCStatus status, std::optional<double> fps)>;

    struct Settings {
        bool assume2997For30Cluster = true;
        double freewheelSeconds = 1.0;
        // "ltc.assume2997For30Cluster" and "corvallet.ltcFreewheelSeconds";
        // a missing or mistyped value takes the default.
        static Settings read(const UserDefaults& defaults);
    };

    // Diagnostics of the bit stream; every frame with a sync word lands in
    // exactly one of rejected, outOfSequence and reported.
    struct Statistics {
        std::uint64_t framesSynced = 0;   // sync word seen
        std::uint64_t framesRejected = 0; // a field out of range for the rate
        std::uint64_t outOfSequence = 0;  // valid, but not one after the previous frame
        std::uint64_t framesReported = 0;
        std::uint64_t signalLosses = 0;   // an interval too long for the period: register cleared
        std::uint64_t ignoredCalls = 0;   // sample rate unusable
    };

    // The process-wide decoder of the live LTC input: settings from the
    // standard user defaults, deliveries and watchdog on the main thread.
    static const std::shared_ptr<LTCDecoder>& shared();

    // A private decoder. With a scheduler, main-thread deliveries and the
    // watchdog (every 0.3 s) run on it; without one, only onTimecodeSync
    // reports (file scans, probes, benchmarks).
    static std::shared_ptr<LTCDecoder> create(const Settings& settings, Scheduler* mainScheduler);
    ~LTCDecoder();

    LTCDecoder(const LTCDecoder&) = delete;
    LTCDecoder& operator=(const LTCDecoder&) = delete;

    // Called on the main thread for each reported frame and each watchdog report.
    Report onTimecode;
    // Called at once on the feeding thread, with the decoder's lock held.
    Report onTimecodeSync;

    void setReportsToMain(bool value) { m_reportsToMain.store(value); }
    bool reportsToMain() const { return m_reportsToMain.load(); }
    // Written on the main thread, read while decoding on the feeding thread.
    void setAssume2997For30Cluster(bool value) { m_assume2997.store(value); }
    bool assume2997For30Cluster() const { return m_assume2997.load(); }
    // Main thread.
    void setFreewheelSeconds(double value) { m_freewheelSeconds = value; }
    double freewheelSeconds() const { return m_freewheelSeconds; }

    // Forgets the bit stream and the continuity reference; the next watchdog
    // tick reports no signal. Main thread (the audio path calls it when the
    // LTC input device or channel changes).
    void reset();

    // Any thread; calls are serialised by the decoder's lock. A sample rate
    // that is not a finite positive number makes the call do nothing.
    void process(std::span<const float> samples, double sampleRate);

    // What the main thread last delivered.
    QString lastTC() const { return m_lastTC; }
    std::optional<Timecode> lastTimecode() const { return m_lastTimecode; }
    std::optional<double> lastFps() const { return m_lastFps; }

    Statistics statistics() const;

private:
    LTCDecoder(const Settings& settings, Scheduler* mainScheduler);

    void pushBit(bool bit);
    std::optional<Timecode> decodeFrame();
    std::uint32_t readBits(int start, int count) const;
    double guessRate(int frames, bool dropFrame);
    void deliver(const Timecode& label);
    void watchdogTick();
    double secondsSinceLastDecode() const;

    // Bit recovery, guarded by m_stateLock.
    mutable std::recursive_mutex m_stateLock;
    bool m_lastWasPositive = false;
    std::int64_t m_sampsSinceTransition = 0;
    double m_halfPeriodEst = 0;
    double m_currentSampleRate = 48000;
    bool m_skipNextTransition = false;
    // Frame register, index 0 (bit 0 of m_regLow) holds the oldest bit; bits
    // 64-79 are the low 16 bits of m_regHigh.
    std::uint64_t m_regLow = 0;
    std::uint64_t m_regHigh = 0;
    std::optional<Timecode> m_lastRawFrame;
    // Frames per second proven by a second boundary (a frame 00 after frame
    // n - 1); lets the rate survive tape running a few per cent off speed.
    int m_provenNominal = 0;
    bool m_rateRefined = false;
    Statistics m_statistics;

    // Main-thread state.
    std::optional<std::chrono::nanoseconds> m_lastDecodeDate;
    QString m_lastTC = QStringLiteral("--:--:--:--");
    std::optional<Timecode> m_lastTimecode;
    std::optional<double> m_lastFps;
    double m_freewheelSeconds = 1.0;

    std::atomic<bool> m_reportsToMain{true};
    std::atomic<bool> m_assume2997{true};
    Scheduler* m_scheduler = nullptr;
    std::unique_ptr<Timer> m_watchdog;
};

}  // namespace corvallet
