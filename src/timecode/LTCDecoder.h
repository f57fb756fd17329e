#pragma once

#include "model/AppStateTypes.h"
#include "model/Timecode.h"
#include "timecode/LTCFrameDecoder.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace corvallet {

class Scheduler;
class TakeClock;
class Timer;
class UserDefaults;

// The LTC input: feeds mono float samples to an LTCFrameDecoder and reports
// a label only when the decoder finds it continuous (one on from the previous
// frame, backwards when the tape plays in reverse, or as many on as frames
// were lost to noise since the last one reported), so noise never yields a
// stray label. It
// adds what the bare decoder leaves out: the rate setting for 30 frames a
// second, deliveries to the main thread, and a watchdog there that turns
// silence into freewheeling labels, then weak signal, then "no signal".
// Silence is counted on the signal's own clock where the samples carry their
// capture times: the samples heard without a frame, from the end of the last
// frame decoded to the end of the last samples fed. A feeding thread that
// runs late, with the sound it has not read yet in its queue, adds nothing
// to it for kReaderLateness; beyond that the time it has fed nothing counts
// too, so an input that gives nothing at all is said lost within the hold
// and that allowance. Samples fed without a time count from the main
// thread's delivery of the last frame.
// Nothing here touches an audio device: callers feed samples from wherever
// they come.
class LTCDecoder : public std::enable_shared_from_this<LTCDecoder> {
public:
    // Label text, status, frame rate (none with "no signal"). On the main
    // thread the rate comes only once a second boundary proved it (none while
    // the input is still locking: the bit rate alone cannot tell 25 frames a
    // second played fast from 30 played slow); the feeding thread's report
    // gives the label's rate, guessed until proven, for file scans that count
    // rates.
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
    // watchdog (every 0.3 s) run on it; without one, only the feeding-thread
    // reports (file scans, probes, benchmarks).
    static std::shared_ptr<LTCDecoder> create(const Settings& settings, Scheduler* mainScheduler);
    // How long the feeding thread may feed nothing before that time counts
    // as silence (its capture times tell the rest).
    static constexpr std::chrono::milliseconds kReaderLateness{1000};
    ~LTCDecoder();

    LTCDecoder(const LTCDecoder&) = delete;
    LTCDecoder& operator=(const LTCDecoder&) = delete;

    // Called on the main thread for each reported frame and each watchdog
    // report. Set on the main thread.
    void setOnTimecode(Report report) { m_onTimecode = std::move(report); }
    const Report& timecodeReport() const { return m_onTimecode; }
    // Called at once on the feeding thread; set it before feeding starts.
    void setOnTimecodeSync(Report report) { m_onTimecodeSync = std::move(report); }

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
    // LTC input device or channel changes); the feeding thread starts over
    // at its next call, and frames it decoded before are not delivered.
    void reset();

    // One feeding thread at a time (the capture thread, or a file reader),
    // which takes no lock here. A sample rate that is not a finite positive
    // number makes the call do nothing. `firstSampleAt`: when the first of
    // the samples was captured, on the host's monotonic clock; the frames
    // of samples with a time are placed for labelAt().
    void process(std::span<const float> samples, double sampleRate,
                 std::optional<std::chrono::nanoseconds> firstSampleAt = std::nullopt);

    // What the main thread last delivered.
    QString lastTC() const { return m_lastTC; }
    std::optional<Timecode> lastTimecode() const { return m_lastTimecode; }
    std::optional<double> lastFps() const { return m_lastFps; }
    // Whether the rate of the frame last delivered was proven, and the speed
    // it played at against that rate (1.1 is 10 % fast; none until proven).
    bool lastRateProven() const { return m_lastRateProven; }
    std::optional<double> lastSpeed() const { return m_lastSpeed; }

    // Main thread: the label of the LTC that was being captured at host time
    // `hostTime`, to the frame, as a take's LTC track carries it there. An
    // instant whose sound has been heard is a sample of a captured block, as
    // the take lays its sound: the first block that ends after the instant,
    // the sample the instant falls on (its first when the instant lies in
    // the gap before it); the label is that sample's frame. An instant not
    // heard yet is counted on from the frame reported last. Either is the
    // frame reported nearest before (or the first one, when the instant lies
    // in the frame before it), counted on by the frames of its length that
    // have passed since it began. A frame's label is known only once it has
    // ended, so this is how an instant such as a take's first picture gets
    // the label its sound carries. None when no placed frame lies within
    // half a second, and when the label would be counted on from a frame
    // whose rate is still guessed.
    std::optional<Timecode> labelAt(std::chrono::nanoseconds hostTime) const;
    // The same at movie time `movieSeconds` of the take `take` is writing;
    // none before its first picture.
    std::optional<Timecode> labelAt(const TakeClock& take, double movieSeconds) const;

    // Any thread: as of the end of the last process call.
    Statistics statistics() const;

private:
    LTCDecoder(const Settings& settings, Scheduler* mainScheduler);

    // Where a reported frame's sound was captured.
    struct Placed {
        Timecode label;
        std::chrono::nanoseconds start{0};  // host time its first sample (in the order played) was captured
        double seconds = 0;                 // its length as played
        bool reverse = false;
        bool rateProven = false;            // its rate was proven (then or since)
        std::int64_t startSample = 0;       // its first sample, counted from the input's first
        std::int64_t samples = 0;           // its length in samples
        double sampleRate = 0;
    };
    // A block of samples fed with its capture time.
    struct Block {
        std::chrono::nanoseconds start{0};  // host time its first sample was captured
        std::int64_t first = 0;             // its first sample, counted from the input's first
        std::int64_t count = 0;
        double sampleRate = 0;
    };
    // The sample a take lays at host time `hostTime`, from the blocks heard;
    // none when the instant lies after them or before the oldest kept.
    std::optional<std::int64_t> heardSampleAt(std::chrono::nanoseconds hostTime) const;
    // Feeding thread: where `sample` was captured, by the block that holds it.
    std::optional<std::chrono::nanoseconds> capturedAt(std::int64_t sample) const;

    void deliver(const Timecode& label, bool rateProven, double speed, std::uint64_t generation,
                 const std::optional<Placed>& placed, std::vector<Block> blocks);
    // The rate the main thread reports: the label's once proven.
    std::optional<double> reportedFps() const;
    void publish(const LTCFrameDecoder::Statistics& statistics);
    void watchdogTick();
    double secondsSinceLastDecode() const;
    // The silence the watchdog counts: on the capture clock where the feed
    // carries times, else `sinceDelivery`.
    double secondsWithoutSignal(double sinceDelivery) const;
    // The published capture time heard through and silence heard, both in
    // nanoseconds, of the current generation; none when not heard.
    std::optional<std::pair<std::int64_t, std::int64_t>> heardPair() const;

    // Feeding thread only.
    Report m_onTimecodeSync;
    LTCFrameDecoder m_frameDecoder;
    std::vector<LTCFrameDecoder::Frame> m_frames;
    std::uint64_t m_generationSeen = 0;
    std::optional<std::int64_t> m_lastFrameEnd;  // the sample after the last frame decoded
    // The blocks of about the last two seconds, and those not yet handed to
    // the main thread (they go with the next frame reported).
    std::deque<Block> m_fedBlocks;
    std::vector<Block> m_blocksToDeliver;

    // Bumped by reset(); the feeding thread starts over when it sees a new
    // one, and the main thread drops deliveries of an older one.
    std::atomic<std::uint64_t> m_generation{0};
    // The statistics, published by the feeding thread after each call.
    std::atomic<std::uint64_t> m_framesSynced{0};
    std::atomic<std::uint64_t> m_framesRejected{0};
    std::atomic<std::uint64_t> m_outOfSequence{0};
    std::atomic<std::uint64_t> m_framesReported{0};
    std::atomic<std::uint64_t> m_signalLosses{0};
    std::atomic<std::uint64_t> m_ignoredCalls{0};
    // Published by the feeding thread for samples fed with a time: the
    // capture time (host nanoseconds) of the end of the last ones, and the
    // nanoseconds of samples fed since the end of the last frame decoded;
    // kNotHeard until then; with the generation they were heard in (older
    // than m_generation after a reset: not heard), under a sequence that is
    // odd while they are written, so the watchdog reads them as one.
    static constexpr std::int64_t kNotHeard = std::numeric_limits<std::int64_t>::min();
    std::atomic<std::int64_t> m_heardThrough{kNotHeard};
    std::atomic<std::int64_t> m_heardSilence{kNotHeard};
    std::atomic<std::uint64_t> m_heardGeneration{0};
    std::atomic<std::uint64_t> m_heardSequence{0};
    // Counted before the last reset, so the published figures never go back.
    LTCFrameDecoder::Statistics m_earlier;

    // Main-thread state.
    Report m_onTimecode;
    std::optional<std::chrono::nanoseconds> m_lastDecodeDate;
    QString m_lastTC = QStringLiteral("--:--:--:--");
    std::optional<Timecode> m_lastTimecode;
    std::optional<double> m_lastFps;
    bool m_lastRateProven = false;
    std::optional<double> m_lastSpeed;
    double m_freewheelSeconds = 1.0;
    // The last reported frames that were placed, oldest first, and the
    // blocks heard with them.
    std::deque<Placed> m_placed;
    std::deque<Block> m_blocks;

    std::atomic<bool> m_reportsToMain{true};
    std::atomic<bool> m_assume2997{true};
    Scheduler* m_scheduler = nullptr;
    std::unique_ptr<Timer> m_watchdog;
};

}  // namespace corvallet
