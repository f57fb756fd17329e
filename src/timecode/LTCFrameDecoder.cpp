#include "timecode/LTCFrameDecoder.h"

#include "timecode/LTCFrameLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvallet {

// The steps every run of samples goes through, built into the scan's loop:
// a call for each would cost a fifth of the decoding time.
#if defined(__GNUC__)
#define CORVALLET_LTC_RUN_STEP [[gnu::always_inline]] inline
#else
#define CORVALLET_LTC_RUN_STEP inline
#endif

namespace {

// Thresholds sit a share of the swing either side of the middle, and never
// closer than the floor, so the noise of a silent input makes no edges. Heavy
// noise that changes from sample to sample (hiss) makes edges of its own
// inside a run unless they sit far out, up to 0.4 of the swing (0.8 of the
// amplitude); noise that drifts slowly (pink noise, hum) shifts whole runs,
// which then never reach thresholds that far out: there they sit at 0.1. The
// share between follows how much of the noise the next sample carries over.
constexpr float kWideHysteresis = 0.4f;
constexpr float kNarrowHysteresis = 0.1f;
// Hiss up to an eighth of the swing (12 dB below the signal) keeps the
// thresholds a quarter of the swing out; they reach the widest at a fifth.
constexpr float kHissHysteresis = 0.25f;
constexpr double kQuietHiss = 0.125;
constexpr double kHissSlope = 2;
// Hiss above this share of the swing keeps the thresholds at the widest
// (a hair past where the slope reaches it); power below the quiet bound's
// by this margin keeps them at the hiss share, whatever the rounding.
constexpr double kLoudHiss = kQuietHiss + (kWideHysteresis - kHissHysteresis) / kHissSlope + 1e-6;
constexpr double kQuietPowerMargin = 1 - 1e-9;
constexpr float kMinHysteresis = 0.001f;
// How many runs' noise the tracked noise powers average (each run's share).
constexpr int kNoiseRuns = 64;
// How much of each run's extreme goes into the tracked level.
constexpr float kLevelGain = 0.125f;
// A run reaching beyond this (an infinity, a broken sample) says nothing
// about the signal's levels.
constexpr float kMaxLevel = 4;

// An interval below three quarters of the bit period is half a bit, anything
// longer a whole bit; the same split libltc makes.
constexpr double kHalfBitLimit = 0.75;
constexpr double kPeriodGain = 0.25;
// Half bits this short in a row mean the clock runs at a fraction of the
// signal's (where longs also pass for halves and the average would hold
// there): restart it from the last two.
constexpr double kTooShort = 0.375;
constexpr int kTooShortRun = 3;
// A whole bit is twice a half; the first intervals after silence show the
// period when their longest is about that much longer than their shortest.
// One far shorter still is a piece that noise split off; up to a few are
// passed over.
constexpr double kAcquireRatioLow = 1.5;
constexpr double kAcquireRatioHigh = 2.6;
constexpr int kAcquirePieces = 4;
// Of them, a clock beyond its usual range is shown by at least two halves
// and four whole bits, the halves half as long to this share.
constexpr int kAcquireShownHalves = 2;
constexpr int kAcquireShownWholes = 4;
constexpr double kAcquireShownSlack = 0.15;
// How often a clock pinned at the end of its range looks again at its last
// intervals.
constexpr int kPinnedCheckEvery = 8;
// An interval this far from a half or a whole period is irregular: a level
// change that noise added or took away. A frame without one has the bits its
// length holds, and its length is the speed it played at.
constexpr double kRegularHalf[2] = {0.3, 0.7};
constexpr double kRegularWhole[2] = {0.8, 1.25};
// A run longer than a whole bit and a third, and short of two and a fifth, is
// looked into for a half bit of the other level that noise hid.
constexpr double kHiddenHalfAbove = 1.3;
constexpr double kHiddenHalfBelow = 2.2;
// A run shorter than this share of the fastest bit (half its half) is noise
// on an edge.
constexpr double kMinRunBits = 0.25;
// No level change for three of the slowest bits: the signal is gone.
constexpr double kRunLimitBits = 3;
// A run shorter than the shortest the signal makes, and this many times
// shorter than the run before it, is a click within that run.
constexpr std::int64_t kClickShare = 2;

// A proven rate holds while the bit rate stays within this of the one it was
// proven at.
constexpr double kSameSignal = 0.12;

constexpr int kSyncBits = 16;

// How many frames lost to noise a label may be judged across: as many as
// pass while the tape speed cannot drift by a quarter frame.
constexpr std::int64_t kFlywheelFrames = 12;
// Frames of one signal differ in length by less than this (edges found a
// sample early or late), and by a little more for each frame further apart
// (the tape's speed drifting); a bit too many or too few is 1.25 %.
constexpr double kSameLength = 0.005;
constexpr double kLengthDrift = 0.001;
constexpr double kSameLengthSamples = 3;
// Each end of a frame lands on a whole sample: against a tracked length, a
// frame may be this much longer or shorter for that alone.
constexpr double kEdgeSamples = 2;
// How fast the tracked change of length follows the measured one, and the
// most it changes a frame: a tape's speed wavers by a few percent at a few
// hertz, it does not jump.
constexpr double kSlopeGain = 0.7;
constexpr double kMeanGain = 0.5;
constexpr int kTrendFrames = 8;
constexpr double kMaxSlew = 0.03;
// Flutter, a few hertz or more, changes the length from frame to frame by
// up to twice its depth, too fast and too much for the trend to follow; the
// lengths then swing about a centre that moves slowly, and by as much either
// side as their mean distance from it shows (about 1.6 times it for a
// sine). A frame in its place is in step within that swing, up to the
// deepest flutter followed: short of the bit too many or too few that noise
// makes.
constexpr int kCentreFrames = 8;
constexpr double kSwingSpan = 2;
constexpr double kMaxFlutter = 0.011;
// Where a frame ends against where the frames since the last continuous one
// say: up to a quarter frame later (the speed drifting), or up to three
// quarters sooner (samples lost on the way in): short, by the same quarter,
// of where its neighbour's label would put it.
constexpr double kLatePlace = 0.25;
constexpr double kEarlyPlace = 0.75;
// A frame with an irregular interval (a lost block's seam, a burst of noise)
// is as long as its bits after the last one say, when they are at least half
// the frame.
constexpr std::int64_t kRegularTailBits = 40;
// Frames in step with each other before a second boundary for it to prove
// a rate (the boundary frame and the one after it follow them).
constexpr int kProofRun = 3;

// Bits 64-79 as they sit in the newest 16 bits of the register (bit 64 lowest).
constexpr std::uint64_t forwardSync()
{
    std::uint64_t pattern = 0;
    for (int k = 0; k < kSyncBits; ++k) {
        if (LTCFrameLayout::kSyncWord[static_cast<std::size_t>(k)])
            pattern |= std::uint64_t{1} << k;
    }
    return pattern;
}

// Played backwards the sync word arrives first, bit 79 first: in the oldest
// 16 bits of the register, bit 79 lowest.
constexpr std::uint64_t reverseSync()
{
    std::uint64_t pattern = 0;
    for (int k = 0; k < kSyncBits; ++k) {
        if (LTCFrameLayout::kSyncWord[static_cast<std::size_t>(kSyncBits - 1 - k)])
            pattern |= std::uint64_t{1} << k;
    }
    return pattern;
}

constexpr std::uint64_t kForwardSync = forwardSync();
constexpr std::uint64_t kReverseSync = reverseSync();
static_assert(kForwardSync == 0xBFFC && kReverseSync == 0x3FFD);

#if defined(__SSE2__)
// The lanes of a block of four before lane n, for n from 0 to 4.
alignas(16) constexpr std::int32_t kLanesBefore[5][4] = {
    {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};

// The block's lanes before `first` (the run's end) folded into the extremes.
CORVALLET_LTC_RUN_STEP void foldLanesBefore(int first, __m128 v, __m128& maxima, __m128& minima)
{
    const __m128 before = _mm_load_ps(reinterpret_cast<const float*>(kLanesBefore[first]));
    maxima = _mm_max_ps(_mm_or_ps(_mm_and_ps(before, v), _mm_andnot_ps(before, maxima)), maxima);
    minima = _mm_min_ps(_mm_or_ps(_mm_and_ps(before, v), _mm_andnot_ps(before, minima)), minima);
}

// The four lanes' extremes into one each.
CORVALLET_LTC_RUN_STEP void foldExtremes(__m128 maxima, __m128 minima, float& runMax, float& runMin)
{
    maxima = _mm_max_ps(maxima, _mm_movehl_ps(maxima, maxima));
    maxima = _mm_max_ss(maxima, _mm_shuffle_ps(maxima, maxima, 1));
    minima = _mm_min_ps(minima, _mm_movehl_ps(minima, minima));
    minima = _mm_min_ss(minima, _mm_shuffle_ps(minima, minima, 1));
    runMax = _mm_cvtss_f32(maxima);
    runMin = _mm_cvtss_f32(minima);
}
#endif

// The first index in [from, to) whose sample is outside [low, high] (or `to`),
// with the extremes of the samples before it folded into runMax and runMin.
// NaN compares false everywhere: it neither ends a run nor enters an extreme.
std::int64_t scanRun(const float* x, std::int64_t from, std::int64_t to, float low, float high, float& runMax,
                     float& runMin)
{
    std::int64_t k = from;
#if defined(__SSE2__)
    // Four samples at a time until a block holds the end of the run; a run
    // is 7 to 50 samples long, so this is where the time goes.
    if (to - k >= 4) {
        const __m128 lows = _mm_set1_ps(low);
        const __m128 highs = _mm_set1_ps(high);
        __m128 maxima = _mm_set1_ps(runMax);
        __m128 minima = _mm_set1_ps(runMin);
        bool ended = false;
        for (; k + 4 <= to; k += 4) {
            const __m128 v = _mm_loadu_ps(x + k);
            const __m128 outside = _mm_or_ps(_mm_cmplt_ps(v, lows), _mm_cmpgt_ps(v, highs));
            if (const int mask = _mm_movemask_ps(outside); mask != 0) {
                // The run ends in this block: only the samples before the
                // first one outside go into the extremes.
                const int first = __builtin_ctz(static_cast<unsigned>(mask));
                foldLanesBefore(first, v, maxima, minima);
                k += first;
                ended = true;
                break;
            }
            // The sample goes first: on NaN the second operand comes back.
            maxima = _mm_max_ps(v, maxima);
            minima = _mm_min_ps(v, minima);
        }
        foldExtremes(maxima, minima, runMax, runMin);
        if (ended)
            return k;
    }
#endif
    for (; k < to; ++k) {
        const float s = x[k];
        if (s < low || s > high)
            break;
        runMax = std::max(runMax, s);
        runMin = std::min(runMin, s);
    }
    return k;
}

#if defined(__SSE2__)
// scanRun for a run whose level is known: it ends at the first sample below
// `threshold` (`kHigh`) or above it, so one comparison a block tells.
template<bool kHigh>
CORVALLET_LTC_RUN_STEP std::int64_t scanKnownRun(const float* x, std::int64_t from, std::int64_t to, float threshold, float& runMax,
                          float& runMin)
{
    std::int64_t k = from;
    if (to - k >= 4) {
        const __m128 limit = _mm_set1_ps(threshold);
        __m128 maxima = _mm_set1_ps(runMax);
        __m128 minima = _mm_set1_ps(runMin);
        bool ended = false;
        for (; k + 4 <= to; k += 4) {
            const __m128 v = _mm_loadu_ps(x + k);
            const __m128 outside = kHigh ? _mm_cmplt_ps(v, limit) : _mm_cmpgt_ps(v, limit);
            if (const int mask = _mm_movemask_ps(outside); mask != 0) {
                // Only the samples before the first one outside go into the
                // extremes.
                const int first = __builtin_ctz(static_cast<unsigned>(mask));
                foldLanesBefore(first, v, maxima, minima);
                k += first;
                ended = true;
                break;
            }
            maxima = _mm_max_ps(v, maxima);
            minima = _mm_min_ps(v, minima);
        }
        foldExtremes(maxima, minima, runMax, runMin);
        if (ended)
            return k;
    }
    for (; k < to; ++k) {
        const float s = x[k];
        if (kHigh ? s < threshold : s > threshold)
            break;
        runMax = std::max(runMax, s);
        runMin = std::min(runMin, s);
    }
    return k;
}
#endif

// A positive length in samples to the nearest whole one, halves up, as
// std::llround gives it for every length a bit clock has (a few samples to
// a few hundred), without its call: a one is decided on every other level
// change.
CORVALLET_LTC_RUN_STEP std::int64_t roundedSamples(double length)
{
    return static_cast<std::int64_t>(length + 0.5);
}

// NaN fails both comparisons.
bool usableSampleRate(double rate)
{
    return rate >= LTCFrameDecoder::kMinSampleRate && rate <= LTCFrameDecoder::kMaxSampleRate;
}

float clampLevel(float value)
{
    return std::clamp(value, -kMaxLevel, kMaxLevel);
}

// Whether a frame `length` long is as long as `expected`, to the share
// `slack` of it (and never closer than its ends' samples allow).
bool sameLength(double length, double expected, double slack)
{
    return std::fabs(length - expected) <= std::max(slack * expected, kSameLengthSamples) + kEdgeSamples;
}

// A BCD field, or -1 when a digit is not decimal.
int bcd(std::uint64_t bits, int unitsAt, int tensAt, int tensWidth)
{
    const auto units = static_cast<int>((bits >> unitsAt) & 0xF);
    const auto tens = static_cast<int>((bits >> tensAt) & ((1u << tensWidth) - 1));
    return units > 9 ? -1 : tens * 10 + units;
}

}  // namespace

LTCFrameDecoder::LTCFrameDecoder(double sampleRate)
{
    m_sampleRate = usableSampleRate(sampleRate) ? sampleRate : 48000;
    m_period = m_sampleRate / (LTCFrameLayout::kBits * 25.0);
    setPeriodLimits();
    // Until the noise shows, as for light hiss.
    m_hysteresis = kHissHysteresis;
    setThresholds();
}

void LTCFrameDecoder::setPeriodLimits()
{
    m_minPeriod = m_sampleRate / (LTCFrameLayout::kBits * kMaxFrameRate);
    m_fastestPeriod = m_sampleRate / (LTCFrameLayout::kBits * kMaxShownFrameRate);
    m_floorPeriod = m_minPeriod;
    m_maxPeriod = m_sampleRate / (LTCFrameLayout::kBits * kMinFrameRate);
    m_runLimit = std::max<std::int64_t>(2, static_cast<std::int64_t>(std::ceil(kRunLimitBits * m_maxPeriod)));
    // Runs are whole samples: shorter than the share of a bit is shorter
    // than the whole samples it rounds up to.
    m_minRun = static_cast<std::int64_t>(std::ceil(kMinRunBits * m_minPeriod));
    m_clickSpan = m_minRun + 1;
}

bool LTCFrameDecoder::setSampleRate(double sampleRate)
{
    if (!usableSampleRate(sampleRate))
        return false;
    if (sampleRate == m_sampleRate)
        return true;
    const double scale = sampleRate / m_sampleRate;
    m_sampleRate = sampleRate;
    setPeriodLimits();
    m_period = std::clamp(m_period * scale, m_floorPeriod, m_maxPeriod);
    m_previousInterval *= scale;
    return true;
}

void LTCFrameDecoder::reset()
{
    *this = LTCFrameDecoder(m_sampleRate);
}

void LTCFrameDecoder::process(std::span<const float> samples, std::vector<Frame>& frames)
{
    const float* const x = samples.data();
    const auto count = static_cast<std::int64_t>(samples.size());
    const std::int64_t base = m_position;
    m_samples = x;
    m_samplesBase = base;
    m_samplesCount = count;
    std::int64_t i = 0;
    while (i < count) {
        // Scan the current run up to its next level change or the point where
        // it has gone on too long, keeping its extremes.
        const std::int64_t limit = std::min(count, std::max(i, m_runStart + m_runLimit - base));
        // The run goes on while samples stay inside [low, high]: above the
        // lower threshold when high, below the upper one when low, between
        // them when the level is not known yet.
        constexpr float kInfinity = std::numeric_limits<float>::infinity();
        const float low = m_level == Level::low ? -kInfinity : m_lower;
        const float high = m_level == Level::high ? kInfinity : m_upper;
        float runMax = m_runMax;
        float runMin = m_runMin;
#if defined(__SSE2__)
        // A run of known level is scanned against the scan thresholds, then
        // the end found is checked against the thresholds themselves: they
        // end the run at the same sample when every sample before it is
        // within them too and that one is not. Seldom it is not so; then the
        // run is scanned again.
        std::int64_t k = 0;
        if (m_level == Level::high) {
            k = scanKnownRun<true>(x, i, limit, m_scanLower, runMax, runMin);
            if (!(runMin >= low && (k == limit || x[k] < low))) {
                runMax = m_runMax;
                runMin = m_runMin;
                k = scanKnownRun<true>(x, i, limit, low, runMax, runMin);
            }
        } else if (m_level == Level::low) {
            k = scanKnownRun<false>(x, i, limit, m_scanUpper, runMax, runMin);
            if (!(runMax <= high && (k == limit || x[k] > high))) {
                runMax = m_runMax;
                runMin = m_runMin;
                k = scanKnownRun<false>(x, i, limit, high, runMax, runMin);
            }
        } else {
            k = scanRun(x, i, limit, low, high, runMax, runMin);
        }
#else
        const std::int64_t k = scanRun(x, i, limit, low, high, runMax, runMin);
#endif
        m_runMax = runMax;
        m_runMin = runMin;
        // The run's level sample, when the scan passed it.
        if (m_levelAt >= base + i && m_levelAt < base + k)
            m_levelSample = x[m_levelAt - base];
        if (m_levelAt + 1 >= base + i && m_levelAt + 1 < base + k)
            m_levelNext = x[m_levelAt + 1 - base];
        if (k < limit && m_level != Level::unknown && base + k - m_runStart < m_minRun) {
            // Back across within a few samples of the last level change:
            // noise on the edge, where the signal still passes the middle,
            // not a half bit (the shortest is several times longer).
            i = k + 1;
        } else if (k < limit) {
            // Nearly always the held run is decided here, the run after it
            // long since past a click's length.
            if (m_heldFrom >= 0 && base + k >= m_heldUntil)
                decideHeld(frames);
            levelChange(edgeAt(x, base, k), x[k], frames);
            i = k + 1;
        } else {
            i = k;
            if (base + k >= m_runStart + m_runLimit) {
                if (m_heldFrom >= 0)
                    decideHeld(frames);
                runTooLong(base + k, frames);
            }
        }
    }
    // The held run is decided once the run after it has gone on too long to
    // be a click, at that very sample however the samples are cut: the last
    // frame of a take ends within a few samples of its last bit, without
    // waiting for a level change that may never come.
    if (m_heldFrom >= 0 && base + count >= m_heldUntil)
        decideHeld(frames);
    // The last samples, for edges found early in the next call.
    const auto kept = static_cast<std::int64_t>(m_history.size());
    if (count >= kept) {
        std::copy(x + count - kept, x + count, m_history.begin());
    } else {
        std::copy(m_history.begin() + count, m_history.end(), m_history.begin());
        std::copy(x, x + count, m_history.end() - count);
    }
    m_position = base + count;
    m_samples = nullptr;
}

CORVALLET_LTC_RUN_STEP std::int64_t LTCFrameDecoder::edgeAt(const float* x, std::int64_t base, std::int64_t k) const
{
    // Sample k is past the far threshold; the edge is where the signal passed
    // the middle on its way there, where it is steepest: the far threshold is
    // reached late where the level is shifted away from it, by a sample or two
    // of a half bit of ten. Back over the samples past the middle, and over one
    // that noise brought back near the middle between them; never before the
    // run began, nor further back than half a bit.
    if (m_level == Level::unknown)
        return base + k;
    const bool rising = m_level == Level::low;
    const float middle = 0.5f * (m_upper + m_lower);
    const float left = 0.5f * (middle + (rising ? m_lowLevel : m_highLevel));
    const auto kept = static_cast<std::int64_t>(m_history.size());
    const auto back = std::min(kept, std::max<std::int64_t>(1, static_cast<std::int64_t>(0.5 * m_period)));
    const std::int64_t first = std::max(k - back, m_runStart + 1 - base);
    const auto sample = [&](std::int64_t j) { return j >= 0 ? x[j] : m_history[static_cast<std::size_t>(kept + j)]; };
    const auto past = [&](float v) { return rising ? v > middle : v < middle; };
    const auto atLevelLeft = [&](float v) { return rising ? v < left : v > left; };
    std::int64_t e = k;
#if defined(__SSE2__)
    // The walk ends below the highest sample that is not past the middle
    // and cannot be passed over (at the level left, or with the sample
    // before it not past the middle either); the four before k tell at
    // once where the edge is steep, as it nearly always is.
    if (k >= 5) {
        const __m128 mid = _mm_set1_ps(middle);
        const __m128 lefts = _mm_set1_ps(left);
        const __m128 v = _mm_loadu_ps(x + k - 4);
        const __m128 u = _mm_loadu_ps(x + k - 5);
        const int pastHere = _mm_movemask_ps(rising ? _mm_cmpgt_ps(v, mid) : _mm_cmplt_ps(v, mid));
        const int pastBefore = _mm_movemask_ps(rising ? _mm_cmpgt_ps(u, mid) : _mm_cmplt_ps(u, mid));
        const int atLeft = _mm_movemask_ps(rising ? _mm_cmplt_ps(v, lefts) : _mm_cmpgt_ps(v, lefts));
        // Lane n is sample k - 4 + n; from lane `d` on the samples are the
        // run's, and one that is not past the middle may be passed over only
        // from lane d + 1 on ...
        const std::int64_t lane = first - (k - 4);
        const auto d = static_cast<int>(std::clamp<std::int64_t>(lane, 0, 4));
        const int own = (0xF << d) & 0xF;
        const int passable = (0xF << std::min(d + 1, 4)) & 0xF;
        int stops = ~pastHere & ~(pastBefore & ~atLeft & passable) & own;
        stops |= d > 0 ? 1 << (d - 1) : 0;
        // ... or from lane 0 when the run began before the lanes: the walk
        // passes over one there as anywhere else.
        if (stops != 0 && (stops != 1 || lane >= 0 || (pastBefore & ~atLeft & 1) == 0)) [[likely]]
            return base + k - 3 + (31 - __builtin_clz(static_cast<unsigned>(stops)));
        e = k - 4;
    }
#endif
    while (e > first) {
        if (past(sample(e - 1)))
            --e;
        else if (e - 2 >= first && past(sample(e - 2)) && !atLevelLeft(sample(e - 1)))
            e -= 2;
        else
            break;
    }
    return base + e;
}

CORVALLET_LTC_RUN_STEP std::pair<float, float> LTCFrameDecoder::thresholdsFor(float hysteresis) const
{
    const float middle = 0.5f * (m_highLevel + m_lowLevel);
    const float half = std::max(hysteresis * (m_highLevel - m_lowLevel), kMinHysteresis);
    return {middle - half, middle + half};
}

CORVALLET_LTC_RUN_STEP void LTCFrameDecoder::setThresholds()
{
    std::tie(m_lower, m_upper) = thresholdsFor(m_hysteresis);
    m_scanUpper = m_upper;
    m_scanLower = m_lower;
}

std::optional<std::pair<std::int64_t, std::int64_t>> LTCFrameDecoder::hiddenHalf(std::int64_t from,
                                                                                    std::int64_t to) const
{
    // Only samples at hand however the samples were cut into calls: the run
    // is decided before the call that holds the sample a click's span past
    // its end has ended, so the last samples kept from the call before hold
    // any run as much shorter than them.
    const float* const x = m_samples;
    const std::int64_t base = m_samplesBase;
    const auto kept = static_cast<std::int64_t>(m_history.size());
    if (x == nullptr || to - from + m_clickSpan + 1 > kept || from + 1 - base < -kept || to - base > m_samplesCount)
        return std::nullopt;
    const auto sample = [&](std::int64_t at) {
        const std::int64_t j = at - base;
        return j >= 0 ? x[j] : m_history[static_cast<std::size_t>(kept + j)];
    };
    const double period = m_period;
    const float middle = 0.5f * (m_highLevel + m_lowLevel);
    // The run's level, where its level sample is taken.
    const bool low = sample(from + std::max<std::int64_t>(1, roundedSamples(0.25 * period))) < middle;
    // The longest stretch past the middle, towards the other level.
    std::int64_t bestFrom = 0;
    std::int64_t bestTo = 0;
    std::int64_t stretch = -1;
    for (std::int64_t at = from + 1; at < to; ++at) {
        const float v = sample(at);
        if (low ? v > middle : v < middle) {
            if (stretch < 0)
                stretch = at;
            if (at + 1 - stretch > bestTo - bestFrom) {
                bestFrom = stretch;
                bestTo = at + 1;
            }
        } else {
            stretch = -1;
        }
    }
    const auto within = [period](std::int64_t length, double shortest, double longest) {
        return static_cast<double>(length) >= shortest * period && static_cast<double>(length) <= longest * period;
    };
    // A half bit, with a half or a whole bit either side of it.
    if (!within(bestTo - bestFrom, kRegularHalf[0], kHalfBitLimit) || !within(bestFrom - from, kRegularHalf[0], kRegularWhole[1])
        || !within(to - bestTo, kRegularHalf[0], kRegularWhole[1]))
        return std::nullopt;
    return std::pair{bestFrom, bestTo};
}

CORVALLET_LTC_RUN_STEP void LTCFrameDecoder::levelChange(std::int64_t at, float sample, std::vector<Frame>& frames)
{
    const Level previous = m_level;
    const float hysteresisBefore = m_hysteresis;
    // The levels follow one sample of each run, a quarter bit after it
    // began (the middle of a half bit, past the edge), not its extreme: with
    // noise the extremes of every run lie well outside the signal's levels,
    // the thresholds would follow them out and each level change would be
    // found samples late.
    const float middle = m_levelSample;
    // NaN and the infinities fail the bound.
    const bool usable = std::fabs(middle) <= kMaxLevel;
    if (usable && previous != Level::unknown && std::fabs(m_levelNext) <= kMaxLevel) {
        // The noise: the level sample off the tracked level, and the part of
        // it the next sample does not carry over (for noise that changes from
        // sample to sample, the step between them has twice its power).
        const double off = middle - (previous == Level::high ? m_highLevel : m_lowLevel);
        const double step = m_levelNext - middle;
        // The first runs ever are averaged alike, so the thresholds fit the
        // noise within a few runs and not only half a frame on, after the
        // first frame's bits went by.
        // Once they are (every run but the first few) the share is fixed:
        // no division waits in front of the fit.
        double gain = 1.0 / kNoiseRuns;
        if (m_noiseRuns < kNoiseRuns) [[unlikely]]
            gain = 1.0 / ++m_noiseRuns;
        m_noisePower += (off * off - m_noisePower) * gain;
        m_fastNoisePower += (0.5 * step * step - m_fastNoisePower) * gain;
        const double slowShare =
            m_noisePower > 0 ? std::clamp((m_noisePower - m_fastNoisePower) / m_noisePower, 0.0, 1.0) : 0.0;
        // Hiss this far below the swing makes no edges of its own even with
        // the thresholds a quarter of the swing out, where a run that noise
        // keeps near the middle still reaches them; heavier hiss needs them
        // further out.
        // Hiss clear of the span between (the usual case either way) needs
        // no root: its power against the squared bounds settles it.
        const double swing = std::max(m_highLevel - m_lowLevel, kMinHysteresis);
        const double quiet = kQuietHiss * swing;
        const double loud = kLoudHiss * swing;
        double wide = kHissHysteresis;
        if (m_fastNoisePower > loud * loud) {
            wide = kWideHysteresis;
        } else if (m_fastNoisePower >= kQuietPowerMargin * quiet * quiet) {
            const double hiss = std::sqrt(m_fastNoisePower) / swing;
            wide = std::clamp(kHissHysteresis + (hiss - kQuietHiss) * kHissSlope,
                              static_cast<double>(kHissHysteresis), static_cast<double>(kWideHysteresis));
        }
        m_hysteresis = static_cast<float>(wide - (wide - kNarrowHysteresis) * slowShare);
    }
    if (previous == Level::high && m_runMax <= kMaxLevel && usable)
        m_highLevel += (middle - m_highLevel) * kLevelGain;
    else if (previous == Level::low && m_runMin >= -kMaxLevel && usable)
        m_lowLevel += (middle - m_lowLevel) * kLevelGain;
    if (previous == Level::unknown)
        m_level = sample > m_upper ? Level::high : Level::low;
    else
        m_level = previous == Level::high ? Level::low : Level::high;
    setThresholds();
    // The next run's end is looked for with the share as it was before this
    // run's noise went in: the noise fit takes longer than finding the
    // levels, and the next scan need not wait for it (the share moves by a
    // sixty-fourth of the noise a run, the end seldom with it).
    std::tie(m_scanLower, m_scanUpper) = thresholdsFor(hysteresisBefore);
    const std::int64_t from = m_runStart;
    m_runStart = at;
    m_runMax = m_runMin = sample;
    m_levelAt = at + std::max<std::int64_t>(1, static_cast<std::int64_t>(0.25 * m_period + 0.5));
    m_levelSample = std::numeric_limits<float>::quiet_NaN();
    m_levelNext = std::numeric_limits<float>::quiet_NaN();
    // The first level change after silence only starts the clock. Each run
    // is held until the next one can no longer be a click (a sample or two
    // thrown across by dust or a worn splice): a run far shorter than any
    // the signal makes, after a run at least twice as long, is one with the
    // run it cut, which goes on from where the held run began.
    if (previous == Level::unknown) {
        m_acquired = 0;
        m_heldFrom = -1;
        return;
    }
    if (m_heldFrom >= 0 && at - from < m_minRun
        && kClickShare * (at - from) < m_heldTo - m_heldFrom) {
        m_runStart = m_heldFrom;
        m_heldFrom = -1;
        return;
    }
    if (m_heldFrom >= 0)
        decideHeld(frames);
    m_heldFrom = from;
    m_heldTo = at;
    // A click ends where the scan first may see a level change again, the
    // shortest run on, its sample (or two) thrown across long past: a run
    // still going a sample after that is the signal's.
    m_heldUntil = at + m_clickSpan;
}

CORVALLET_LTC_RUN_STEP void LTCFrameDecoder::decideHeld(std::vector<Frame>& frames)
{
    const std::int64_t from = m_heldFrom;
    m_heldFrom = -1;
    interval(from, m_heldTo, frames);
}

LTCFrameDecoder::Acquisition LTCFrameDecoder::acquisition(const std::array<std::int64_t, kAcquireIntervals>& lengths)
{
    std::int64_t longest = 0;
    for (const std::int64_t length : lengths)
        longest = std::max(longest, length);
    // Noise that split a run before the thresholds fit it leaves pieces far
    // shorter than a half bit: a few of them say nothing about the period.
    std::int64_t shortest = longest;
    int pieces = 0;
    for (const std::int64_t length : lengths) {
        if (kAcquireRatioHigh * static_cast<double>(length) < static_cast<double>(longest))
            ++pieces;
        else
            shortest = std::min(shortest, length);
    }
    // Both halves and whole bits among the rest: the whole bits are the
    // period.
    if (pieces > kAcquirePieces || longest < kAcquireRatioLow * static_cast<double>(shortest))
        return {};
    double sum = 0;
    int count = 0;
    double halves = 0;
    int halfCount = 0;
    for (const std::int64_t length : lengths) {
        if (length >= kHalfBitLimit * static_cast<double>(longest)) {
            sum += static_cast<double>(length);
            ++count;
        } else if (kAcquireRatioHigh * static_cast<double>(length) >= static_cast<double>(longest)) {
            halves += static_cast<double>(length);
            ++halfCount;
        }
    }
    // A period beyond the clock's usual range is shown only by halves and
    // whole bits side by side; a clock that drifts there on its own could
    // take the halves of a slower tape for its whole bits.
    Acquisition out;
    out.fits = true;
    out.period = sum / count;
    out.shown = halfCount >= kAcquireShownHalves && count >= kAcquireShownWholes
                && std::fabs(2 * halves / halfCount / out.period - 1) <= kAcquireShownSlack;
    return out;
}

[[gnu::noinline, gnu::cold]] void LTCFrameDecoder::followPinned(std::int64_t length)
{
    if (m_floorPeriod <= m_fastestPeriod)
        return;
    // In a row: no bit decided since the last one but the few it made.
    if (m_bitIndex - m_pinnedBit > 2)
        m_pinnedCount = 0;
    m_pinnedBit = m_bitIndex;
    // The clock held at the end of its usual range while the intervals keep
    // coming shorter: a tape faster than the range whose first intervals
    // did not show it (played backwards from a frame's end, its first bits
    // are the sync word's ones). Its halves and whole bits side by side,
    // over as many intervals as after silence, show it later.
    m_pinned[static_cast<std::size_t>(m_pinnedCount % kAcquireIntervals)] = length;
    if (++m_pinnedCount < kAcquireIntervals || m_pinnedCount % kPinnedCheckEvery != 0)
        return;
    const Acquisition acquired = acquisition(m_pinned);
    if (!acquired.fits || !acquired.shown || acquired.period >= m_minPeriod)
        return;
    m_floorPeriod = m_fastestPeriod;
    m_period = std::clamp(acquired.period, m_floorPeriod, m_maxPeriod);
    m_pinnedCount = 0;
}

CORVALLET_LTC_RUN_STEP void LTCFrameDecoder::interval(std::int64_t from, std::int64_t at, std::vector<Frame>& frames)
{
    if (m_acquired < 0) {
        decide(from, at, frames);
        return;
    }
    // The first intervals after silence are held until they show the bit
    // period, then decided with it: a clock that starts from a guess would
    // lose the first frame of timecode far off 25 frames a second.
    m_acquisition[static_cast<std::size_t>(m_acquired)] = {from, at};
    if (++m_acquired < static_cast<int>(m_acquisition.size()))
        return;
    m_acquired = -1;
    std::array<std::int64_t, kAcquireIntervals> lengths{};
    for (std::size_t k = 0; k < lengths.size(); ++k)
        lengths[k] = m_acquisition[k].second - m_acquisition[k].first;
    if (const Acquisition acquired = acquisition(lengths); acquired.fits) {
        // A tape whose first intervals show it playing faster than the
        // clock's range (30 frames a second at twice the speed) is followed
        // there until the signal breaks off: pinned at the range's end, each
        // of its intervals would be irregular.
        m_floorPeriod = acquired.period < m_minPeriod && acquired.shown ? m_fastestPeriod : m_minPeriod;
        m_period = std::clamp(acquired.period, m_floorPeriod, m_maxPeriod);
    }
    // Their samples are long gone: nothing hidden is looked for.
    for (const auto& [start, stop] : m_acquisition)
        decide(start, stop, frames, false);
}

CORVALLET_LTC_RUN_STEP void LTCFrameDecoder::decide(std::int64_t from, std::int64_t at, std::vector<Frame>& frames,
                                                    bool lookInside)
{
    const auto length = static_cast<double>(at - from);
    const double period = m_period;
    const std::uint64_t irregularBefore = m_irregular;
    if (length < kHalfBitLimit * period) {
        m_irregular += length < kRegularHalf[0] * period || length > kRegularHalf[1] * period ? 1 : 0;
        m_tooShortRun = length < kTooShort * period ? m_tooShortRun + 1 : 0;
        if (m_tooShortRun >= kTooShortRun) {
            m_period = m_previousInterval + length;
            m_tooShortRun = 0;
        } else {
            m_period += (2 * length - period) * kPeriodGain;
        }
        // A one is known at its middle; its end, half a clock period on, is
        // where the next bit begins. Deciding it here ends a frame without
        // waiting for a level change that may never come (the last frame of
        // a take).
        if (m_halfBitPending) {
            m_halfBitPending = false;
        } else {
            m_halfBitPending = true;
            pushBit(true, from, at + roundedSamples(0.5 * std::clamp(m_period, m_floorPeriod, m_maxPeriod)),
                    irregularBefore, frames);
        }
    } else if (lookInside && length > kHiddenHalfAbove * period && length < kHiddenHalfBelow * period) [[unlikely]] {
        // Far longer than a whole bit, yet short of two: noise may have kept
        // a half bit of the other level from the far threshold. It shows
        // past the middle, and its two level changes go in as found there.
        if (decideAroundHiddenHalf(from, at, frames))
            return;
        decideWhole(from, at, frames);
    } else {
        decideWhole(from, at, frames);
    }
    m_previousInterval = length;
    if (m_period <= m_floorPeriod) [[unlikely]] {
        m_period = m_floorPeriod;
        followPinned(at - from);
        return;
    }
    m_period = std::min(m_period, m_maxPeriod);
}

bool LTCFrameDecoder::decideAroundHiddenHalf(std::int64_t from, std::int64_t at, std::vector<Frame>& frames)
{
    const auto hidden = hiddenHalf(from, at);
    if (!hidden)
        return false;
    decide(from, hidden->first, frames);
    decide(hidden->first, hidden->second, frames);
    decide(hidden->second, at, frames);
    return true;
}

CORVALLET_LTC_RUN_STEP void LTCFrameDecoder::decideWhole(std::int64_t from, std::int64_t at, std::vector<Frame>& frames)
{
    const auto length = static_cast<double>(at - from);
    const double period = m_period;
    const std::uint64_t irregularBefore = m_irregular;
    // Anything longer than a half is a zero, as in libltc: a clock running
    // fast catches up on the long intervals, and a frame that starts right
    // after a burst of noise keeps its first bits.
    m_tooShortRun = 0;
    m_irregular += length < kRegularWhole[0] * period || length > kRegularWhole[1] * period || m_halfBitPending ? 1 : 0;
    m_period += (length - period) * kPeriodGain;
    // A half bit left over means the halves were paired across a bit
    // boundary (a one too many went in); from this zero on they pair right.
    m_halfBitPending = false;
    pushBit(false, from, at, irregularBefore, frames);
}

void LTCFrameDecoder::runTooLong(std::int64_t at, std::vector<Frame>& frames)
{
    // The signal ended in this run. Once held longer than half a bit it was a
    // zero: LTC played backwards ends on the frame's first bit, which may be
    // one, and the frame would be lost for want of a level change after it.
    if (m_bitsValid > 0 && m_acquired < 0 && !m_halfBitPending)
        pushBit(false, m_runStart, m_runStart + std::llround(m_period), m_irregular, frames);
    if (m_bitsValid > 0)
        ++m_statistics.signalLosses;
    clearBits();
    m_floorPeriod = m_minPeriod;
    m_pinnedCount = 0;
    // What comes after silence may be another signal: the first frame after
    // it tells (a dropout of a few frames on the same tape lands it at its
    // count and place from the last continuous frame).
    m_afterLoss = m_haveAnchor;
    m_chain = 0;
    m_continuousRun = 0;
    m_pendingRate = 0;
    m_dropPending = false;
    m_contradictions = 0;
    m_lastJumped = false;
    if (!m_afterLoss)
        forgetProof();
    // Whatever the last run spanned becomes the new pair of levels: a signal
    // that shrank, or moved off the middle, inside the old thresholds shows
    // its swing there.
    m_highLevel = clampLevel(m_runMax);
    m_lowLevel = clampLevel(m_runMin);
    setThresholds();
    m_level = Level::unknown;
    m_runStart = at;
    m_runMax = m_runMin = 0.5f * (m_highLevel + m_lowLevel);
}

void LTCFrameDecoder::forgetProof()
{
    // A rate proven on the last signal says nothing about another, nor
    // does the speed it was tracked at.
    m_haveAnchor = false;
    m_provenRate = 0;
    m_contradictions = 0;
    m_dropProven = false;
    m_slope = 0;
    m_trended = 0;
    m_missed = false;
    m_centreLength = 0;
    m_swing = 0;
}

bool LTCFrameDecoder::resumesAnchor(const Timecode& label, bool reverse, std::int64_t end, double length,
                                    double measuredRate) const
{
    if (m_anchorReverse != reverse || m_anchorLabel.dropFrame != label.dropFrame)
        return false;
    // Nothing proven: the label is judged from the anchor as after noise.
    if (m_provenRate == 0)
        return true;
    if (label.frames >= m_provenRate || std::fabs(measuredRate / m_provenAtRate - 1) > kSameSignal)
        return false;
    // At the proven rate, as many on as the frames of the anchor's length
    // that passed since, to a quarter frame, and as long as the anchor and
    // the speed's trend since say.
    const AnchorPlace place = placeFromAnchor(label, label.dropFrame ? 29.97 : m_provenRate, reverse, end);
    return place.placed(kLatePlace) && sameLength(length, m_anchorLength + m_slope * place.passed, place.slack);
}

bool LTCFrameDecoder::countsAlike(const Timecode& earlier, const Timecode& later, bool reverse, std::int64_t steps)
{
    if (later.dropFrame)
        return true;
    for (const int rate : {24, 25, 30}) {
        if (rate <= std::max(earlier.frames, later.frames))
            continue;
        Timecode from = earlier;
        Timecode to = later;
        from.fps = to.fps = rate;
        if ((to.totalFrames() - from.totalFrames()) * (reverse ? -1 : 1) != steps)
            return false;
    }
    return true;
}

LTCFrameDecoder::AnchorPlace LTCFrameDecoder::placeFromAnchor(const Timecode& label, double fps, bool reverse,
                                                              std::int64_t end) const
{
    Timecode anchor = m_anchorLabel;
    Timecode later = label;
    anchor.fps = later.fps = fps;
    AnchorPlace place;
    place.steps = (later.totalFrames() - anchor.totalFrames()) * (reverse ? -1 : 1);
    place.passed = static_cast<double>(end - m_anchorEnd) / m_anchorLength;
    place.early = static_cast<double>(place.steps) - place.passed;
    place.slack = kSameLength + kLengthDrift * static_cast<double>(place.steps);
    return place;
}

bool LTCFrameDecoder::AnchorPlace::placed(double earliest) const
{
    return steps >= 1 && steps <= kFlywheelFrames && early > -kLatePlace && early < earliest;
}

void LTCFrameDecoder::clearBits()
{
    m_bitsValid = 0;
    m_halfBitPending = false;
}

CORVALLET_LTC_RUN_STEP void LTCFrameDecoder::pushBit(bool bit, std::int64_t start, std::int64_t end, std::uint64_t irregularBefore,
                              std::vector<Frame>& frames)
{
    m_bitsLow = (m_bitsLow >> 1) | (m_bitsHigh << 63);
    m_bitsHigh = (m_bitsHigh >> 1) | (static_cast<std::uint64_t>(bit) << (kSyncBits - 1));
    m_bitStarts[static_cast<std::size_t>(m_bitIndex) % m_bitStarts.size()] = start;
    m_bitIrregular[static_cast<std::size_t>(m_bitIndex) % m_bitIrregular.size()] = irregularBefore;
    ++m_bitIndex;
    if (++m_bitsValid < LTCFrameLayout::kBits)
        return;
    if (m_bitsHigh == kForwardSync)
        frameEnded(false, end, frames);
    else if ((m_bitsLow & 0xFFFF) == kReverseSync)
        frameEnded(true, end, frames);
}

void LTCFrameDecoder::frameEnded(bool reverse, std::int64_t end, std::vector<Frame>& frames)
{
    using namespace LTCFrameLayout;
    ++m_statistics.framesSynced;
    // Bits 0-63 of the frame in sending order, bit 0 lowest.
    std::uint64_t bits = m_bitsLow;
    if (reverse) {
        // Arrival position j holds frame bit 79 - j: bits 0-63 sit in
        // positions 16-79.
        bits = 0;
        for (int j = 16; j < kBits; ++j) {
            const std::uint64_t bit = j < 64 ? (m_bitsLow >> j) & 1 : (m_bitsHigh >> (j - 64)) & 1;
            bits |= bit << (kBits - 1 - j);
        }
    }
    const int frameNumber = bcd(bits, kFrameUnits, kFrameTens, 2);
    const int seconds = bcd(bits, kSecondUnits, kSecondTens, 3);
    const int minutes = bcd(bits, kMinuteUnits, kMinuteTens, 3);
    const int hours = bcd(bits, kHourUnits, kHourTens, 2);
    const bool dropFrame = ((bits >> kDropFrame) & 1) != 0;
    const bool inRange = frameNumber >= 0 && frameNumber <= 29 && seconds >= 0 && seconds <= 59 && minutes >= 0
                         && minutes <= 59 && hours >= 0 && hours <= 23;
    // Drop-frame numbering has no frames 00 and 01 at the start of a minute
    // that is not a tenth.
    const bool dropped = dropFrame && seconds == 0 && frameNumber < 2 && minutes % 10 != 0;
    if (!inRange || dropped) {
        // A minute that keeps its frames 00 and 01 does not drop them.
        m_dropProven = m_dropProven && !dropped;
        ++m_statistics.framesRejected;
        return;
    }

    Frame frame;
    frame.reverse = reverse;
    frame.startSample = m_bitStarts[static_cast<std::size_t>(m_bitIndex - kBits) % m_bitStarts.size()];
    frame.endSample = end;
    frame.measuredRate = end > frame.startSample ? m_sampleRate / static_cast<double>(end - frame.startSample) : 0;
    frame.label = Timecode{hours, minutes, seconds, frameNumber, 0, dropFrame};
    const auto length = static_cast<double>(end - frame.startSample);
    // The first frame after the signal broke off keeps the last continuous
    // frame and the proof only when it resumes them.
    if (std::exchange(m_afterLoss, false) && !resumesAnchor(frame.label, reverse, end, length, frame.measuredRate))
        forgetProof();
    // Right after the last frame: next to it in bits and in time (it starts
    // where the last one ended), in the same direction and numbering.
    const bool sameStream = m_haveLast && m_lastReverse == reverse && m_lastLabel.dropFrame == dropFrame;
    const bool inPlace = sameStream && m_lastFrameBit == m_bitIndex - kBits
                         && std::fabs(static_cast<double>(frame.startSample - m_lastEnd)) <= 0.5 * length / kBits;
    // ... and as long as the tracked speed says the next frame is: noise that
    // shifts a frame by a bit or half a bit also changes its length, a tape
    // whose speed wavers changes it smoothly.
    const double slope = m_slope;
    const double mean = m_meanLength;
    const double centre = m_centreLength;
    const double swing = flutterSwing(length);
    // A frame of regular intervals only holds the bits its length does.
    const auto firstBit = static_cast<std::size_t>(m_bitIndex - kBits) % m_bitIrregular.size();
    const bool clean = m_irregular == m_bitIrregular[firstBit];
    const bool inStep = inPlace && trackSpeed(length, clean);
    if (!inPlace) {
        m_missed = false;
        m_lastChanges = 0;
    }
    if (!m_haveLast || !sameStream)
        m_meanLength = length;
    if (!m_haveLast || !sameStream || m_centreLength <= 0) {
        m_centreLength = length;
        m_swing = 0;
        m_centred = 1;
    }
    // A frame in its place whose label does not follow the last one's is
    // another tape or a bit error: the proof does not vouch for it. When the
    // next frame follows it, it was another tape, whose rate is proven afresh.
    // Only a continuous last frame is the tape's: one that was not (a lost
    // block's seam spliced two frames into a label of neither) says nothing
    // against the frame after it.
    bool jumped = false;
    if (inPlace && m_provenRate > 0) {
        Timecode earlier = m_lastLabel;
        Timecode later = frame.label;
        earlier.fps = later.fps = dropFrame ? 29.97 : m_provenRate;
        const bool follows = earlier.totalFrames() + (reverse ? -1 : 1) == later.totalFrames();
        jumped = !follows && m_lastContinuous;
        if (follows && m_lastJumped) {
            m_provenRate = 0;
            m_contradictions = 0;
            m_dropProven = false;
        }
    }
    m_lastJumped = jumped;
    const int rate = nominalRate(frame.label, reverse, inPlace, inStep, frame.measuredRate, end, length);
    if (rate == 0) {
        ++m_statistics.framesRejected;
        return;
    }
    frame.label.fps = dropFrame ? 29.97 : rate;
    frame.rateProven = m_provenRate == rate && !jumped;
    proveDropFrame(frame.label, reverse, inStep);
    frame.dropFrameProven = m_dropProven;
    if (frame.rateProven)
        frame.speed = frame.measuredRate / frame.label.fps;

    const auto follows = [&](Timecode earlier, std::int64_t steps) {
        earlier.fps = frame.label.fps;
        return earlier.totalFrames() + (reverse ? -steps : steps) == frame.label.totalFrames();
    };
    const bool pair = inStep && follows(m_lastLabel, 1);
    const int chain = pair ? m_chain + 1 : 0;
    // Frames that agree vouch for a label nothing before them vouches for
    // only when one of them has no irregular interval. An edge that noise
    // moved or added is where a bit goes wrong, and what moves it may do so
    // at the same place in frame after frame (another tape at the same rate
    // bleeding in, pink noise, a clock at the end of its range), so frames
    // that each have one may agree on the same wrong bit; a frame of only
    // regular intervals at its length has no such place.
    const bool pairClean = pair && (clean || m_lastClean);
    const bool chainClean = clean || (pair && m_chainClean);
    if (!m_haveAnchor) {
        // Two frames in step, or two with one between that noise misread
        // or lost (the first frame's bits after silence, read while the
        // thresholds still fit the noise): two frames apart in time, to a
        // quarter frame, as long, in the same direction and numbering, two
        // on.
        const auto twoOn = [&](const Timecode& label, bool itsReverse, std::int64_t itsBit, std::int64_t itsEnd,
                               double itsLength, bool itsClean) {
            return itsBit >= 0 && (clean || itsClean) && itsReverse == reverse && label.dropFrame == dropFrame
                   && std::fabs(static_cast<double>(end - itsEnd) - 2 * length) <= kLatePlace * length
                   && sameLength(length, itsLength, kSameLength + 2 * kLengthDrift) && follows(label, 2)
                   && (frame.rateProven || countsAlike(label, frame.label, reverse, 2));
        };
        // Not across a frame read between them where a frame ends: that
        // one is as likely read right, the other two both wrong (heavy hiss
        // loses the same bit in both, the frame units' lowest, which keeps
        // two frames two apart but never a pair one apart).
        const bool betweenRead =
            m_haveLast && std::fabs(static_cast<double>(end - m_lastEnd) - length) <= kLatePlace * length;
        const bool skipPair =
            (m_haveLast && twoOn(m_lastLabel, m_lastReverse, m_lastFrameBit, m_lastEnd, m_lastLength, m_lastClean))
            || (twoOn(m_beforeLast.label, m_beforeLast.reverse, m_beforeLast.frameBit, m_beforeLast.end,
                      m_beforeLast.length, m_beforeLast.clean)
                && !betweenRead);
        frame.continuous = pairClean || skipPair;
    } else if (m_anchorReverse == reverse && m_anchorLabel.dropFrame == dropFrame) {
        // On from the last continuous frame, also with frames lost to noise
        // in between: as many on as its label says, where that many frames of
        // its length end, and as long as the speed tracked since says. The
        // end is within a quarter frame of there. Where the count is sure
        // (the rate proven, or both labels in one second) it may also be up
        // to three quarters sooner: samples a sound server lost on the way in
        // only ever shorten the time (the frame before it, misread as this
        // label where a loss cut its first bits, still ends a frame
        // sooner), and the speed is that of the bits after the seam.
        const AnchorPlace place = placeFromAnchor(frame.label, frame.label.fps, reverse, end);
        const double passed = place.passed;
        const auto steps = static_cast<double>(place.steps);
        const double slack = place.slack;
        const bool sureCount = frame.rateProven
                               || (m_anchorLabel.hours == frame.label.hours && m_anchorLabel.minutes == frame.label.minutes
                                   && m_anchorLabel.seconds == frame.label.seconds);
        const double speedLength = sureCount ? regularLength(end, length, clean) : length;
        const bool atSpeed =
            sameLength(speedLength, m_anchorLength + slope * passed, slack) || sameLength(speedLength, mean, slack)
            || std::fabs(speedLength - centre) <= swing + kLengthDrift * steps * speedLength;
        // Across a second boundary before the rate is proven, the count on
        // is the guessed rate's: it is known only where every rate the two
        // labels allow counts the same (a tape at half speed guessed 24
        // frames a second, its frame 24 lost, would take the next second's
        // frame 01 misread from 00 as two on).
        const bool countKnown = sureCount || countsAlike(m_anchorLabel, frame.label, reverse, place.steps);
        frame.continuous = countKnown && place.placed(sureCount ? kEarlyPlace : kLatePlace) && atSpeed;
        // Right after the last continuous frame and one on from it, in step
        // with its length, as after silence (where the speed turns, the
        // tracked trend lags a frame). A jump in the numbering at the same
        // speed shows in two frames; a change of speed or rate in three in a
        // row (two wrong labels that count on happen in heavy noise, but not
        // at the signal's length).
        const bool afterAnchor = m_anchorEnd == m_lastEnd;
        frame.continuous =
            frame.continuous || (pair && (afterAnchor || (atSpeed && pairClean))) || (chain >= 2 && chainClean);
    } else {
        frame.continuous = chain >= 2 && chainClean;
    }
    // A frame on from the last continuous one, after a frame in its place
    // whose label did not follow (a block lost on the way in cut it), is the
    // same tape: the jump was that frame's, and the proof holds.
    if (jumped && frame.continuous) {
        m_lastJumped = false;
        frame.rateProven = m_provenRate == rate;
        if (frame.rateProven)
            frame.speed = frame.measuredRate / frame.label.fps;
    }
    if (!frame.continuous && m_pendingRate > 0 && m_pendingEnd == end)
        m_pendingRate = 0;
    if (frame.continuous || !m_haveAnchor) {
        m_haveAnchor = frame.continuous;
        m_anchorLabel = frame.label;
        m_anchorReverse = reverse;
        m_anchorEnd = end;
        m_anchorLength = length;
    }
    m_chain = chain;
    m_chainClean = chainClean;
    m_continuousRun = frame.continuous ? std::min(m_continuousRun + 1, kProofRun) : 0;
    if (m_haveLast)
        m_beforeLast = {m_lastLabel, m_lastReverse, m_lastFrameBit, m_lastEnd, m_lastLength, m_lastClean};
    m_lastLength = length;
    m_lastClean = clean;
    m_lastEnd = end;
    ++(frame.continuous ? m_statistics.inSequence : m_statistics.outOfSequence);
    m_haveLast = true;
    m_lastLabel = frame.label;
    m_lastContinuous = frame.continuous;
    m_lastReverse = reverse;
    m_lastFrameBit = m_bitIndex;
    frames.push_back(frame);
}

double LTCFrameDecoder::regularLength(std::int64_t end, double length, bool clean) const
{
    if (clean)
        return length;
    // Back from the last bit to the last one with an irregular interval: a
    // bit's irregular count before it against the one after it.
    const auto size = static_cast<std::int64_t>(m_bitIrregular.size());
    std::int64_t first = m_bitIndex;
    std::uint64_t after = m_irregular;
    for (std::int64_t bit = m_bitIndex - 1; bit >= m_bitIndex - LTCFrameLayout::kBits; --bit) {
        const std::uint64_t before = m_bitIrregular[static_cast<std::size_t>(bit % size)];
        if (before != after)
            break;
        first = bit;
    }
    const std::int64_t regularBits = m_bitIndex - first;
    if (regularBits < kRegularTailBits)
        return length;
    const auto from = m_bitStarts[static_cast<std::size_t>(first % size)];
    return static_cast<double>(end - from) * LTCFrameLayout::kBits / static_cast<double>(regularBits);
}

double LTCFrameDecoder::flutterSwing(double length) const
{
    if (m_centreLength <= 0)
        return 0;
    return std::min(kSwingSpan * m_swing, kMaxFlutter * length) + kEdgeSamples;
}

bool LTCFrameDecoder::trackSpeed(double length, bool clean)
{
    // How much longer this frame is than the last: the speed's change, which
    // the tracked one follows while they agree. Two changes in a row that
    // agree with each other but not with it are a new trend (a varispeed
    // turned, wow setting in); a change and its opposite, one frame a bit
    // short between two right ones, are noise and move nothing. Flutter, too
    // fast to follow, keeps the length near its mean.
    const double change = length - m_lastLength;
    // The first changes after silence have no trend to agree with yet: they
    // may be as large as a speed that wavers makes them (a bit too many or
    // too few is larger still).
    const double tolerance =
        std::max(kSameLength * length, kSameLengthSamples) * (m_trended >= kTrendFrames ? 1 : 2);
    // The change from the last two changes, for a speed that turns.
    const double turning = m_lastChanges >= 2 ? 2 * m_lastChange - m_changeBefore : m_slope;
    const double swing = flutterSwing(length);
    const double offCentre = length - m_centreLength;
    bool inStep = true;
    if (std::fabs(change - m_slope) <= tolerance || std::fabs(change - turning) <= tolerance) {
        m_slope += (change - m_slope) * kSlopeGain;
        m_missed = false;
    } else if (m_missed && std::fabs(change - m_missedChange) <= tolerance) {
        m_slope = 0.5 * (change + m_missedChange);
        m_missed = false;
    } else {
        m_missed = true;
        m_missedChange = change;
        // A frame of regular intervals right after the last one is the
        // tape itself, at a speed that changed no more than flutter changes it.
        inStep = std::fabs(length - m_meanLength) <= tolerance || std::fabs(offCentre) <= swing
                 || (clean && std::fabs(change) <= 2 * kMaxFlutter * length + kEdgeSamples);
    }
    // Every frame in its place moves the centre and the swing, by no more
    // than the deepest flutter: a bit too many or too few widens nothing.
    // The first ones after silence are averaged alike, so the swing shows
    // within a few frames.
    if (m_centreLength > 0) {
        const double limit = kMaxFlutter * length;
        const double off = std::clamp(offCentre, -limit, limit);
        m_centred = std::min(m_centred + 1, kCentreFrames);
        const double gain = 1.0 / m_centred;
        m_centreLength += off * gain;
        m_swing += (std::fabs(off) - m_swing) * gain;
    }
    m_slope = std::clamp(m_slope, -kMaxSlew * length, kMaxSlew * length);
    m_changeBefore = m_lastChange;
    m_lastChange = change;
    m_lastChanges = inStep ? std::min(m_lastChanges + 1, 2) : 0;
    m_trended = inStep ? std::min(m_trended + 1, kTrendFrames) : m_trended;
    if (inStep)
        m_meanLength += (length - m_meanLength) * kMeanGain;
    return inStep;
}

void LTCFrameDecoder::proveDropFrame(const Timecode& label, bool reverse, bool inStep)
{
    if (!label.dropFrame) {
        m_dropProven = false;
        m_dropPending = false;
        return;
    }
    // A minute that skipped its frames 00 and 01 last frame: proven once this
    // one follows it in step too (noise does not fake two frames in a row).
    const bool pending = std::exchange(m_dropPending, false);
    if (pending && inStep && m_provenRate == 30)
        m_dropProven = true;
    if (m_provenRate != 30 && m_pendingRate != 30) {
        m_dropProven = false;
        return;
    }
    if (!inStep)
        return;
    const Timecode& earlier = reverse ? label : m_lastLabel;
    const Timecode& later = reverse ? m_lastLabel : label;
    // Only where a minute turns over: frame 29 of second 59, then the next
    // minute's first frame as it was sent.
    const bool minuteTurns = earlier.frames == 29 && earlier.seconds == 59 && later.seconds == 0
                             && later.minutes == (earlier.minutes + 1) % 60;
    if (!minuteTurns || later.minutes % 10 == 0)
        return;
    if (later.frames == 2)
        m_dropPending = true;
    else
        m_dropProven = false;
}

int LTCFrameDecoder::nominalRate(const Timecode& label, bool reverse, bool inPlace, bool inStep,
                                 double measuredRate, std::int64_t end, double length)
{
    // Frame n - 1 of one second right next to frame 00 of the following one
    // proves n frames a second, whatever speed the tape runs at: when the
    // frames before the boundary ran on continuously, and a frame after it
    // follows it too, as many on as the samples since say (noise may lose
    // frames between). Noise fakes one label, not such a run.
    bool pendingHolds = false;
    if (const int pending = std::exchange(m_pendingRate, 0); pending > 0 && reverse == m_pendingReverse) {
        const double passed = static_cast<double>(end - m_pendingEnd) / m_pendingLength;
        const auto steps = std::llround(passed);
        const bool placed = steps >= 1 && steps <= kFlywheelFrames && std::fabs(passed - static_cast<double>(steps)) < 0.25;
        const double slack = (kSameLength + kLengthDrift * static_cast<double>(steps)) * m_pendingLength
                             + std::fabs(m_slope) * passed;
        Timecode boundary = m_pendingLabel;
        Timecode next = label;
        boundary.fps = next.fps = label.dropFrame ? 29.97 : pending;
        const bool atLength = (steps == 1 && inStep) || std::fabs(length - m_pendingLength) <= slack
                              || std::fabs(length - m_centreLength) <= flutterSwing(length);
        if (placed && label.frames < pending && atLength
            && boundary.totalFrames() + (reverse ? -steps : steps) == next.totalFrames()) {
            m_provenRate = pending;
            m_provenAtRate = m_pendingAtRate;
            m_contradictions = 0;
        } else if (!placed && passed < static_cast<double>(kFlywheelFrames) + 0.5) {
            // Not where a frame of the signal ends: noise, which neither
            // confirms nor denies. A frame in its place that does not follow
            // denies.
            m_pendingRate = pending;
            pendingHolds = label.frames < pending;
        }
    }
    // The boundary frame must itself be continuous: frameEnded drops the
    // candidate when it is not.
    if (inPlace && m_continuousRun >= kProofRun) {
        const Timecode& earlier = reverse ? label : m_lastLabel;
        const Timecode& later = reverse ? m_lastLabel : label;
        // Drop-frame numbering starts most minutes at frame 02.
        const bool firstOfSecond =
            later.frames == 0
            || (later.dropFrame && later.frames == 2 && later.seconds == 0 && later.minutes % 10 != 0);
        if (firstOfSecond && later.seconds == (earlier.seconds + 1) % 60) {
            const auto proven = static_cast<int>(earlier.frames) + 1;
            if (proven == 24 || proven == 25 || proven == 30) {
                m_pendingRate = proven;
                m_pendingAtRate = measuredRate;
                m_pendingLabel = label;
                m_pendingReverse = reverse;
                m_pendingEnd = end;
                m_pendingLength = length;
                pendingHolds = true;
            }
        }
    }
    // A bit rate far from the one the proof was made at is another signal
    // (tape speed drifts, it does not jump by an eighth).
    if (m_provenRate > 0 && std::fabs(measuredRate / m_provenAtRate - 1) > kSameSignal) {
        m_provenRate = 0;
        m_contradictions = 0;
    }
    if (label.dropFrame)
        return 30;
    // The boundary frame counts at the rate it is about to prove.
    if (pendingHolds)
        return m_pendingRate;
    if (m_provenRate > 0) {
        if (label.frames < m_provenRate) {
            m_contradictions = 0;
            return m_provenRate;
        }
        // The next frame number of the same second, in step: a rate with
        // more frames a second; the proof ends with it. Any other number
        // beyond the proven rate is most likely a bit error; two in a row
        // mean the rate changed.
        const Timecode& earlier = reverse ? label : m_lastLabel;
        const Timecode& later = reverse ? m_lastLabel : label;
        const bool nextOfSecond = inStep && later.frames == earlier.frames + 1 && later.seconds == earlier.seconds
                                  && later.minutes == earlier.minutes && later.hours == earlier.hours;
        if (!nextOfSecond && ++m_contradictions < 2)
            return 0;
        m_provenRate = 0;
        m_contradictions = 0;
    }
    // Midway between the rates as played 10 % off: 25 running fast (27.5)
    // and 30 running slow (27) fall either side. 24 and 25 are too close to
    // tell apart by speed; the frame numbers settle it within a second.
    int rate = measuredRate < 24.5 ? 24 : measuredRate < 27.25 ? 25 : 30;
    if (label.frames >= 25)
        rate = 30;
    else if (label.frames == 24 && rate == 24)
        rate = 25;
    return rate;
}

}  // namespace corvallet
