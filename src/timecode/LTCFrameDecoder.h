#pragma once

#include "model/Timecode.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace corvallet {

// Turns mono float samples of linear timecode (SMPTE 12M biphase mark) into
// frames, played forwards or backwards, at any level and DC offset, and with
// the tape running 10 % fast or slow (the bit clock follows anything from 12
// to 45 frames a second, and up to 64 where a tape's halves and whole bits
// side by side show it). Nothing but samples goes in: no settings, clock or
// lock, so the capture thread runs it as it is and tests drive it with
// tables of signals. One thread at a time.
//
// Level changes are decided with hysteresis around the middle of the tracked
// high and low levels, so noise near the middle never makes an edge, and
// placed where the signal passed the middle. The bit
// clock is a running average of the bit period fed by every level change;
// each interval is half a bit (two make a one) or a whole bit (a zero).
// A frame ends at its sync word (0011 1111 1111 1101 forwards); read
// backwards the word arrives first and reversed.
class LTCFrameDecoder {
public:
    struct Frame {
        // 24, 25 or 30 frames a second; 29.97 with the drop-frame flag.
        Timecode label;
        // True once a second boundary proved the rate (frame n - 1 next to
        // frame 00, after a run of frames in step and followed by one); before
        // that it is guessed from the bit rate, which cannot tell 25 frames a
        // second running 10 % fast from 30 running slow.
        bool rateProven = false;
        // Drop-frame shown by the numbering, not just the frame's flag: frame
        // 29 of a minute's last second right next to frame 02 of the next
        // minute, one that is not a tenth (frames 00 and 01 skipped). Holds
        // until such a minute keeps its frame 00 or 01, a frame comes without
        // the flag or the proven rate is lost.
        bool dropFrameProven = false;
        bool reverse = false;
        // The label is as many on (back when reversed) from the last
        // continuous frame, in the same direction and numbering and at the
        // length the speed tracked since gives (a speed that wavers
        // smoothly, as a tape deck's wow and flutter, is followed), as
        // frames have passed since (one, or more where noise lost frames in
        // between; samples a sound server lost on the way in only shorten
        // that time, by up to most of a frame). After silence the first
        // frame is continuous only where it lands so from the last
        // continuous frame before it (a dropout of a few frames on the same
        // tape, the rate proven then holding); otherwise the one after it
        // is when it follows it, or the one two on when the frame between
        // was misread or lost and it ends two frames on, as long. A jump in the
        // numbering shows when two frames agree on it, a change of speed or
        // rate when three in a row do. Frames that agree so vouch only when
        // one of them has no interval off a half or a whole bit: frames that
        // each have one can agree on the same wrong bit.
        bool continuous = false;
        // Samples counted from the first ever fed (or from the last reset), in
        // the order they were fed: the level change that starts the frame's
        // first bit as it arrived, and where its last bit ends (for a one,
        // half a clock period on from its middle, where it is decided).
        // Reversed, the first bit to arrive is the end of the label's frame.
        std::int64_t startSample = 0;
        std::int64_t endSample = 0;
        // Frames a second at the speed played, from the frame's length.
        double measuredRate = 0;
        // The speed played against the label's rate (1.1 is 10 % fast): the
        // measured rate over the nominal one, 0 until the rate is proven.
        double speed = 0;
    };

    // Every frame with a sync word lands in exactly one of rejected,
    // outOfSequence and inSequence.
    struct Statistics {
        std::uint64_t framesSynced = 0;
        // A field out of range or not a decimal digit, or a frame number
        // beyond a proven rate.
        std::uint64_t framesRejected = 0;
        std::uint64_t outOfSequence = 0;   // valid, but not continuous
        std::uint64_t inSequence = 0;
        std::uint64_t signalLosses = 0;    // bits were arriving, then no level change for a while

        bool operator==(const Statistics&) const = default;
    };

    // The slowest and fastest frame rates the bit clock follows: 24 frames a
    // second at half speed up to 30 at one and a half.
    static constexpr double kMinFrameRate = 12;
    static constexpr double kMaxFrameRate = 45;
    // ... and up to 30 at twice the speed where the first bits after
    // silence show it.
    static constexpr double kMaxShownFrameRate = 64;

    explicit LTCFrameDecoder(double sampleRate = 48000);

    double sampleRate() const { return m_sampleRate; }
    // The sample rates an audio input gives; anything else is refused.
    static constexpr double kMinSampleRate = 8000;
    static constexpr double kMaxSampleRate = 768000;
    // False (and nothing changes) unless the rate is within the audio range
    // above. The bit clock is carried over to the new rate.
    bool setSampleRate(double sampleRate);

    // Appends each frame whose last bit is decided within `samples`, in order.
    void process(std::span<const float> samples, std::vector<Frame>& frames);

    // Back to the state after construction, the sample count at 0.
    void reset();

    // Samples fed since construction or the last reset.
    std::int64_t position() const { return m_position; }
    const Statistics& statistics() const { return m_statistics; }

private:
    enum class Level : std::uint8_t { unknown, low, high };

    void setPeriodLimits();
    // The thresholds (lower, upper) a share `hysteresis` of the swing puts
    // either side of the levels' middle.
    std::pair<float, float> thresholdsFor(float hysteresis) const;
    void setThresholds();
    // Where the level change found at x[k] (x[0] is sample `base`) began.
    std::int64_t edgeAt(const float* x, std::int64_t base, std::int64_t k) const;
    void levelChange(std::int64_t at, float sample, std::vector<Frame>& frames);
    // Within the run [from, to), the half bit of the other level that did
    // not reach the far threshold, as [first, end): the longest stretch past
    // the middle, half a bit long, with a half or a whole bit either side of
    // it. None when there is none, or the run's samples are no longer at
    // hand.
    std::optional<std::pair<std::int64_t, std::int64_t>> hiddenHalf(std::int64_t from, std::int64_t to) const;
    // [from, at) decided as the three intervals around a half bit hidden in
    // it; false (and nothing decided) when none is.
    bool decideAroundHiddenHalf(std::int64_t from, std::int64_t at, std::vector<Frame>& frames);
    // The interval [from, at) as a zero.
    void decideWhole(std::int64_t from, std::int64_t at, std::vector<Frame>& frames);
    void interval(std::int64_t from, std::int64_t at, std::vector<Frame>& frames);
    // The held run's interval, decided; none held after.
    void decideHeld(std::vector<Frame>& frames);
    static constexpr int kAcquireIntervals = 24;
    // What a run of intervals shows of the bit period: whether halves and
    // whole bits are told apart in it (`fits`), the whole bits' mean, and
    // whether enough of both stand side by side, two to one, to show a
    // period beyond the clock's usual range.
    struct Acquisition {
        bool fits = false;
        double period = 0;
        bool shown = false;
    };
    static Acquisition acquisition(const std::array<std::int64_t, kAcquireIntervals>& lengths);
    // An interval decided with the clock at its floor and the faster range
    // not yet shown.
    void followPinned(std::int64_t length);
    // `lookInside`: a run far longer than a whole bit is looked into for a
    // half bit hidden in it (its samples still at hand).
    void decide(std::int64_t from, std::int64_t at, std::vector<Frame>& frames, bool lookInside = true);
    void runTooLong(std::int64_t at, std::vector<Frame>& frames);
    void clearBits();
    // The last continuous frame and the rate proven forgotten.
    void forgetProof();
    // Whether a frame, the first after the signal broke off, carries on from
    // the last continuous frame before (a dropout on the same tape): in the
    // same direction and numbering, and at a rate proven, at its count and
    // place from it and as long.
    bool resumesAnchor(const Timecode& label, bool reverse, std::int64_t end, double length,
                       double measuredRate) const;
    // Where a frame ending at `end` lands against the last continuous
    // frame: how many frames on its label is at `fps` (back when reversed),
    // how many of the anchor's length passed since, how much sooner than
    // that it ends, and the share its length may differ by that far on.
    struct AnchorPlace {
        std::int64_t steps = 0;
        double passed = 0;
        double early = 0;
        double slack = 0;
        // One to the flywheel's frames on, and where that many end: up to a
        // quarter frame later, or sooner by less than `earliest`.
        bool placed(double earliest) const;
    };
    AnchorPlace placeFromAnchor(const Timecode& label, double fps, bool reverse, std::int64_t end) const;
    // Whether `later` is `steps` frames on from `earlier` (back when
    // reversed) at every rate the two labels allow: before a rate is
    // proven, a count across a second boundary is only the guess's.
    static bool countsAlike(const Timecode& earlier, const Timecode& later, bool reverse, std::int64_t steps);
    // `irregularBefore`: the irregular intervals counted before the bit's first.
    void pushBit(bool bit, std::int64_t start, std::int64_t end, std::uint64_t irregularBefore,
                 std::vector<Frame>& frames);
    void frameEnded(bool reverse, std::int64_t end, std::vector<Frame>& frames);
    // 24, 25 or 30; 0 rejects the label. `inPlace`: the frame came right
    // after the last one; `inStep`: also at the length the tracked speed
    // gives.
    // `end` and `length`: where the frame ends and how long it is.
    int nominalRate(const Timecode& label, bool reverse, bool inPlace, bool inStep, double measuredRate,
                    std::int64_t end, double length);
    // Whether the numbering proves drop-frame, from `label` and the frames
    // before it.
    void proveDropFrame(const Timecode& label, bool reverse, bool inStep);
    // Follows the change of frame length from frame to frame and the mean
    // length; whether `length`, right after the last frame, agrees with them.
    // `clean`: the frame has no irregular interval.
    bool trackSpeed(double length, bool clean);
    // The length of a frame ending at `end`, `length` long, at the speed its
    // bits after its last irregular interval went by (at least half of them);
    // `length` itself when `clean` or too few.
    double regularLength(std::int64_t end, double length, bool clean) const;
    // How far from the centre the frame lengths of a fluttering tape swing,
    // in samples, at the frame length `length`.
    double flutterSwing(double length) const;

    double m_sampleRate = 48000;
    std::int64_t m_position = 0;

    // Level tracking: the current level, the mean extremes of recent runs,
    // the thresholds derived from them and the extremes of the current run.
    Level m_level = Level::unknown;
    float m_highLevel = 0;
    float m_lowLevel = 0;
    float m_upper = 0;
    float m_lower = 0;
    // The thresholds a run's end is looked for with, then checked against
    // the ones above.
    float m_scanUpper = 0;
    float m_scanLower = 0;
    float m_runMax = 0;
    float m_runMin = 0;
    // Where the current run's level is sampled, and the sample (NaN until
    // the run reaches it).
    std::int64_t m_levelAt = -1;
    float m_levelSample = 0;
    float m_levelNext = 0;  // the sample after it
    // The thresholds' share of the swing, from the power of the noise on the
    // level samples and of the part that changes from one sample to the next.
    float m_hysteresis = 0;
    double m_noisePower = 0;
    double m_fastNoisePower = 0;
    int m_noiseRuns = 0;  // runs averaged into them, up to the number followed
    // The last samples fed.
    std::array<float, 64> m_history{};
    // The samples of the call in progress (none between calls), from sample
    // m_samplesBase on.
    const float* m_samples = nullptr;
    std::int64_t m_samplesBase = 0;
    std::int64_t m_samplesCount = 0;
    std::int64_t m_runStart = 0;
    // The last run ended, [from, to), held until the run after it can no
    // longer be a click: from -1 when none is. Decided once the scan reaches
    // m_heldUntil without a level change.
    std::int64_t m_heldFrom = -1;
    std::int64_t m_heldTo = 0;
    std::int64_t m_heldUntil = 0;
    std::int64_t m_runLimit = 0;  // no level change for this long: the signal is gone
    std::int64_t m_minRun = 0;    // a level change sooner than this after the last is noise
    // A run whose end shows within this many samples of its start may be a
    // click.
    std::int64_t m_clickSpan = 0;

    // Bit clock, in samples.
    double m_period = 0;
    double m_minPeriod = 0;
    double m_maxPeriod = 0;
    // The shortest period a tape's first bits may show, and the shortest
    // the clock follows until the signal next breaks off.
    double m_fastestPeriod = 0;
    double m_floorPeriod = 0;
    double m_previousInterval = 0;
    int m_tooShortRun = 0;
    bool m_halfBitPending = false;
    // The intervals held after silence until the period shows; -1 once
    // they are decided.
    std::array<std::pair<std::int64_t, std::int64_t>, kAcquireIntervals> m_acquisition{};
    int m_acquired = -1;

    // The last 80 bits, oldest in bit 0 of m_bitsLow, newest in bit 15 of
    // m_bitsHigh; how many bits ever and since the stream last broke off;
    // where each of the last 128 bits began.
    std::uint64_t m_bitsLow = 0;
    std::uint64_t m_bitsHigh = 0;
    std::int64_t m_bitIndex = 0;
    std::int64_t m_bitsValid = 0;
    std::array<std::int64_t, 128> m_bitStarts{};
    // Intervals ever decided that were neither a half nor a whole period
    // (or a half left unpaired), and how many came before each of the last
    // 128 bits.
    std::uint64_t m_irregular = 0;
    std::array<std::uint64_t, 128> m_bitIrregular{};

    // The last accepted frame and what the frame numbers proved about the rate.
    bool m_haveLast = false;
    Timecode m_lastLabel;
    bool m_lastContinuous = false;
    // The last frame had no irregular interval.
    bool m_lastClean = false;
    bool m_lastReverse = false;
    std::int64_t m_lastFrameBit = -1;  // m_bitIndex after its last bit
    std::int64_t m_lastEnd = 0;
    // The accepted frame before the last one.
    struct Accepted {
        Timecode label;
        bool reverse = false;
        std::int64_t frameBit = -1;
        std::int64_t end = 0;
        double length = 0;
        bool clean = false;
    };
    Accepted m_beforeLast;
    int m_provenRate = 0;
    double m_provenAtRate = 0;  // the measured rate when it was proven
    // A second boundary that will prove this rate when the next frame
    // follows it in step; the measured rate there.
    int m_pendingRate = 0;
    double m_pendingAtRate = 0;
    Timecode m_pendingLabel;
    bool m_pendingReverse = false;
    std::int64_t m_pendingEnd = 0;
    double m_pendingLength = 0;
    int m_contradictions = 0;
    // The last frame was in its place but did not follow the one before it.
    bool m_lastJumped = false;
    bool m_dropProven = false;
    bool m_dropPending = false;

    // The last continuous frame since the signal last broke off: labels
    // after a gap are judged from it. How many frames in a row followed
    // their predecessor in step, the last frame's length, and how much
    // longer each frame is than the one before as the speed changes (with
    // a change that did not agree, held until the next shows a trend).
    bool m_haveAnchor = false;
    // The signal broke off after a continuous frame: the next frame tells
    // whether the anchor and the proof hold.
    bool m_afterLoss = false;
    int m_chain = 0;
    // A frame of the chain so far had no irregular interval.
    bool m_chainClean = false;
    int m_continuousRun = 0;  // frames continuous in a row, up to what a proof needs
    double m_lastLength = 0;
    double m_slope = 0;
    double m_meanLength = 0;
    // The centre the lengths swing about and their mean distance from it (0
    // after silence, until a frame sets it).
    double m_centreLength = 0;
    double m_swing = 0;
    int m_centred = 0;  // frames averaged into them, up to the number followed
    double m_lastChange = 0;
    double m_changeBefore = 0;
    int m_lastChanges = 0;  // of the two above, how many came from frames in step
    int m_trended = 0;      // changes in step since the signal last broke off
    bool m_missed = false;
    double m_missedChange = 0;
    Timecode m_anchorLabel;
    bool m_anchorReverse = false;
    std::int64_t m_anchorEnd = 0;
    double m_anchorLength = 0;

    Statistics m_statistics;

    // The last intervals decided with the clock at its floor, how many in a
    // row, and m_bitIndex after the last.
    std::array<std::int64_t, kAcquireIntervals> m_pinned{};
    int m_pinnedCount = 0;
    std::int64_t m_pinnedBit = 0;
};

}  // namespace corvallet
