#include "timecode/LTCDecoder.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "recording/TakeClock.h"
#include "timecode/TimecodeSettingsKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace corvallet {

namespace {

constexpr std::chrono::milliseconds kWatchdogPeriod{300};
// About two seconds of frames are kept placed, and a label is counted on
// from one at most this far.
constexpr std::size_t kPlacedFrames = 64;
constexpr double kPlacedReach = 0.5;
// The blocks heard are kept as long as the frames placed, and at most this
// many wait for the next frame reported (silence and noise report none).
constexpr double kBlocksKeptSeconds = 2.5;
constexpr std::size_t kBlocksWaiting = 1024;
const QString kNoTimecode = QStringLiteral("--:--:--:--");

}  // namespace

LTCDecoder::Settings LTCDecoder::Settings::read(const UserDefaults& defaults)
{
    Settings settings;
    settings.assume2997For30Cluster =
        defaults.boolValue(QStringLiteral("ltc.assume2997For30Cluster")).value_or(true);
    settings.freewheelSeconds = defaults.doubleValue(TimecodeSettingsKeys::ltcFreewheelSeconds).value_or(1.0);
    return settings;
}

const std::shared_ptr<LTCDecoder>& LTCDecoder::shared()
{
    // Never destroyed: capture threads may still feed it while the process exits.
    static const std::shared_ptr<LTCDecoder>* const decoder =
        new std::shared_ptr<LTCDecoder>(create(Settings::read(UserDefaults::standard()), &mainThreadScheduler()));
    return *decoder;
}

std::shared_ptr<LTCDecoder> LTCDecoder::create(const Settings& settings, Scheduler* mainScheduler)
{
    std::shared_ptr<LTCDecoder> decoder(new LTCDecoder(settings, mainScheduler));
    if (mainScheduler) {
        decoder->m_watchdog = std::make_unique<Timer>(*mainScheduler);
        decoder->m_watchdog->scheduleRepeating(kWatchdogPeriod, kWatchdogPeriod,
                                               bindWeak(decoder, [](LTCDecoder& self) { self.watchdogTick(); }));
    }
    return decoder;
}

LTCDecoder::LTCDecoder(const Settings& settings, Scheduler* mainScheduler)
    : m_freewheelSeconds(settings.freewheelSeconds)
    , m_assume2997(settings.assume2997For30Cluster)
    , m_scheduler(mainScheduler)
{
}

LTCDecoder::~LTCDecoder()
{
    m_watchdog.reset();
}

void LTCDecoder::reset()
{
    // What the feeding thread published is of the generation before: the
    // watchdog reads it as not heard (secondsWithoutSignal), even when a
    // call under way publishes after this.
    m_generation.fetch_add(1);
    m_lastDecodeDate.reset();
    m_lastFps.reset();
    m_lastRateProven = false;
    m_lastSpeed.reset();
    m_placed.clear();
    m_blocks.clear();
}

std::optional<double> LTCDecoder::reportedFps() const
{
    return m_lastRateProven ? m_lastFps : std::nullopt;
}

LTCDecoder::Statistics LTCDecoder::statistics() const
{
    Statistics statistics;
    statistics.framesSynced = m_framesSynced.load(std::memory_order_relaxed);
    statistics.framesRejected = m_framesRejected.load(std::memory_order_relaxed);
    statistics.outOfSequence = m_outOfSequence.load(std::memory_order_relaxed);
    statistics.framesReported = m_framesReported.load(std::memory_order_relaxed);
    statistics.signalLosses = m_signalLosses.load(std::memory_order_relaxed);
    statistics.ignoredCalls = m_ignoredCalls.load(std::memory_order_relaxed);
    return statistics;
}

void LTCDecoder::publish(const LTCFrameDecoder::Statistics& current)
{
    m_framesSynced.store(m_earlier.framesSynced + current.framesSynced, std::memory_order_relaxed);
    m_framesRejected.store(m_earlier.framesRejected + current.framesRejected, std::memory_order_relaxed);
    m_outOfSequence.store(m_earlier.outOfSequence + current.outOfSequence, std::memory_order_relaxed);
    m_framesReported.store(m_earlier.inSequence + current.inSequence, std::memory_order_relaxed);
    m_signalLosses.store(m_earlier.signalLosses + current.signalLosses, std::memory_order_relaxed);
}

void LTCDecoder::process(std::span<const float> samples, double sampleRate,
                         std::optional<std::chrono::nanoseconds> firstSampleAt)
{
    if (!m_frameDecoder.setSampleRate(sampleRate)) {
        m_ignoredCalls.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const std::uint64_t generation = m_generation.load();
    if (generation != m_generationSeen) {
        m_generationSeen = generation;
        const auto& counted = m_frameDecoder.statistics();
        m_earlier.framesSynced += counted.framesSynced;
        m_earlier.framesRejected += counted.framesRejected;
        m_earlier.outOfSequence += counted.outOfSequence;
        m_earlier.inSequence += counted.inSequence;
        m_earlier.signalLosses += counted.signalLosses;
        m_frameDecoder.reset();
        m_lastFrameEnd.reset();
        m_fedBlocks.clear();
        m_blocksToDeliver.clear();
    }
    m_frames.clear();
    const std::int64_t first = m_frameDecoder.position();
    if (firstSampleAt) {
        const Block block{*firstSampleAt, first, std::int64_t(samples.size()), sampleRate};
        m_fedBlocks.push_back(block);
        while (m_fedBlocks.size() > 1
               && double(first - m_fedBlocks.front().first) > kBlocksKeptSeconds * sampleRate)
            m_fedBlocks.pop_front();
        if (m_blocksToDeliver.size() >= kBlocksWaiting)
            m_blocksToDeliver.erase(m_blocksToDeliver.begin());
        m_blocksToDeliver.push_back(block);
    }
    m_frameDecoder.process(samples, m_frames);
    publish(m_frameDecoder.statistics());
    for (const LTCFrameDecoder::Frame& frame : m_frames)
        if (frame.continuous)
            m_lastFrameEnd = frame.endSample;
    const bool assume2997 = m_assume2997.load(std::memory_order_relaxed);
    for (const LTCFrameDecoder::Frame& frame : m_frames) {
        if (!frame.continuous)
            continue;
        Timecode label = frame.label;
        // 29.97 without dropped numbers counts like 30; only the setting can
        // tell them apart, the bit rates being 0.1 % apart.
        if (label.fps == 30 && assume2997)
            label.fps = 29.97;
        std::optional<Placed> placed;
        if (firstSampleAt) {
            // Placed by the block its first sample came in, as the take lays
            // that block; past the blocks kept, by this call's sample clock.
            const std::chrono::nanoseconds start = capturedAt(frame.startSample).value_or(
                *firstSampleAt
                + std::chrono::nanoseconds(
                    std::llround(static_cast<double>(frame.startSample - first) / sampleRate * 1e9)));
            placed = Placed{label,
                            start,
                            static_cast<double>(frame.endSample - frame.startSample) / sampleRate,
                            frame.reverse,
                            frame.rateProven,
                            frame.startSample,
                            frame.endSample - frame.startSample,
                            sampleRate};
        }
        deliver(label, frame.rateProven, frame.speed, generation, placed, std::exchange(m_blocksToDeliver, {}));
    }
    // The silence heard is counted in samples, so time the sound server
    // lost between two blocks is no silence heard: it is time unfed.
    // Published as one pair with the generation it was heard in.
    if (firstSampleAt) {
        const std::int64_t fed = m_frameDecoder.position();
        const std::uint64_t sequence = m_heardSequence.load(std::memory_order_relaxed);
        m_heardSequence.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        m_heardSilence.store(m_lastFrameEnd ? std::llround(double(fed - *m_lastFrameEnd) / sampleRate * 1e9) : kNotHeard,
                             std::memory_order_relaxed);
        m_heardThrough.store(
            (*firstSampleAt + std::chrono::nanoseconds(std::llround(double(samples.size()) / sampleRate * 1e9))).count(),
            std::memory_order_relaxed);
        m_heardGeneration.store(generation, std::memory_order_relaxed);
        m_heardSequence.store(sequence + 2, std::memory_order_release);
    }
}

std::optional<std::pair<std::int64_t, std::int64_t>> LTCDecoder::heardPair() const
{
    // The pair the feeding thread published last, read whole (it may be
    // publishing the next meanwhile: read again), and only of the
    // generation since the last reset.
    for (int tries = 0; tries < 8; ++tries) {
        const std::uint64_t before = m_heardSequence.load(std::memory_order_acquire);
        if (before % 2 != 0)
            continue;
        const std::int64_t through = m_heardThrough.load(std::memory_order_relaxed);
        const std::int64_t silence = m_heardSilence.load(std::memory_order_relaxed);
        const std::uint64_t generation = m_heardGeneration.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_heardSequence.load(std::memory_order_relaxed) != before)
            continue;
        if (generation != m_generation.load() || through == kNotHeard || silence == kNotHeard)
            return std::nullopt;
        return std::pair{through, silence};
    }
    return std::nullopt;
}

std::optional<std::chrono::nanoseconds> LTCDecoder::capturedAt(std::int64_t sample) const
{
    for (auto block = m_fedBlocks.rbegin(); block != m_fedBlocks.rend(); ++block) {
        if (block->first > sample)
            continue;
        if (sample >= block->first + block->count)
            return std::nullopt;
        return block->start
               + std::chrono::nanoseconds(std::llround(double(sample - block->first) / block->sampleRate * 1e9));
    }
    return std::nullopt;
}

void LTCDecoder::deliver(const Timecode& label, bool rateProven, double speed, std::uint64_t generation,
                         const std::optional<Placed>& placed, std::vector<Block> blocks)
{
    const QString text = label.description();
    if (m_onTimecodeSync)
        m_onTimecodeSync(text, LTCStatus::locked, label.fps);
    if (!m_scheduler || !m_reportsToMain.load())
        return;
    m_scheduler->post([weak = weak_from_this(), label, text, rateProven, speed, generation, placed,
                       blocks = std::move(blocks)] {
        const auto self = weak.lock();
        if (!self || self->m_generation.load() != generation)
            return;
        std::deque<Block>& heard = self->m_blocks;
        heard.insert(heard.end(), blocks.begin(), blocks.end());
        while (heard.size() > 1
               && double(heard.back().first - heard.front().first) > kBlocksKeptSeconds * heard.back().sampleRate)
            heard.pop_front();
        if (placed) {
            self->m_placed.push_back(*placed);
            if (self->m_placed.size() > kPlacedFrames)
                self->m_placed.pop_front();
        }
        // The frames placed while the rate was guessed count at the one proven.
        if (rateProven) {
            for (Placed& earlier : self->m_placed) {
                earlier.label.fps = label.fps;
                earlier.rateProven = true;
            }
        }
        self->m_lastTC = text;
        self->m_lastTimecode = label;
        self->m_lastFps = label.fps;
        self->m_lastRateProven = rateProven;
        self->m_lastSpeed = rateProven && speed > 0 ? std::optional(speed) : std::nullopt;
        self->m_lastDecodeDate = self->m_scheduler->clock().now();
        if (self->m_onTimecode)
            self->m_onTimecode(text, LTCStatus::locked, self->reportedFps());
    });
}

std::optional<std::int64_t> LTCDecoder::heardSampleAt(std::chrono::nanoseconds hostTime) const
{
    if (m_blocks.empty() || hostTime < m_blocks.front().start)
        return std::nullopt;
    // As the take lays its sound: its first block is the first that ends
    // after the instant (in whole samples from it), from the sample there.
    for (const Block& block : m_blocks) {
        const std::int64_t from = std::llround(Clock::toSeconds(block.start - hostTime) * block.sampleRate);
        if (from + block.count > 0)
            return block.first + std::max<std::int64_t>(0, -from);
    }
    return std::nullopt;
}

std::optional<Timecode> LTCDecoder::labelAt(std::chrono::nanoseconds hostTime) const
{
    if (m_placed.empty())
        return std::nullopt;
    if (const std::optional<std::int64_t> sample = heardSampleAt(hostTime)) {
        // The frame that holds the sample; else counted on from the frame
        // before it, played forwards.
        const auto holds = std::find_if(m_placed.rbegin(), m_placed.rend(), [&](const Placed& placed) {
            return placed.samples > 0 && placed.startSample <= *sample && *sample < placed.startSample + placed.samples;
        });
        if (holds != m_placed.rend())
            return holds->label;
        const auto before = std::find_if(m_placed.rbegin(), m_placed.rend(), [&](const Placed& placed) {
            return placed.samples > 0 && placed.startSample <= *sample;
        });
        if (before != m_placed.rend() && !before->reverse) {
            if (double(*sample - before->startSample) / before->sampleRate > kPlacedReach || !before->rateProven)
                return std::nullopt;
            const std::int64_t frames = (*sample - before->startSample) / before->samples;
            return Timecode::fromFrameCount(before->label.totalFrames() + frames, before->label.dropFrame,
                                            before->label.fps);
        }
    }
    // The newest frame that began by then; before them all, the oldest (the
    // first frame of a signal is never reported, the one after it is).
    auto from = std::find_if(m_placed.rbegin(), m_placed.rend(),
                             [hostTime](const Placed& placed) { return placed.start <= hostTime; });
    const Placed& placed = from != m_placed.rend() ? *from : m_placed.front();
    if (!(placed.seconds > 0))
        return std::nullopt;
    const double since = Clock::toSeconds(hostTime - placed.start);
    if (since < -1.5 * placed.seconds || since > kPlacedReach)
        return std::nullopt;
    const auto frames = static_cast<std::int64_t>(std::floor(since / placed.seconds));
    // Counted at a guessed rate, a label that crosses a second boundary is
    // wrong (25 frames a second played slow passes for 24).
    if (frames != 0 && !placed.rateProven)
        return std::nullopt;
    const std::int64_t count = placed.label.totalFrames() + (placed.reverse ? -frames : frames);
    if (count < 0)
        return std::nullopt;
    return Timecode::fromFrameCount(count, placed.label.dropFrame, placed.label.fps);
}

std::optional<Timecode> LTCDecoder::labelAt(const TakeClock& take, double movieSeconds) const
{
    const std::optional<std::chrono::nanoseconds> hostTime = take.hostTimeAt(movieSeconds);
    return hostTime ? labelAt(*hostTime) : std::nullopt;
}

double LTCDecoder::secondsSinceLastDecode() const
{
    if (!m_lastDecodeDate || !m_scheduler)
        return std::numeric_limits<double>::infinity();
    return Clock::toSeconds(m_scheduler->clock().now() - *m_lastDecodeDate);
}

double LTCDecoder::secondsWithoutSignal(double sinceDelivery) const
{
    const std::optional<std::pair<std::int64_t, std::int64_t>> heard = heardPair();
    if (!heard || !m_scheduler)
        return sinceDelivery;
    const auto [through, silence] = *heard;
    const double heardSilence = std::max(0.0, double(silence) / 1e9);
    const double unfed = double(m_scheduler->clock().now().count() - through) / 1e9;
    return heardSilence + std::max(0.0, unfed - Clock::toSeconds(kReaderLateness));
}

void LTCDecoder::watchdogTick()
{
    // The labels count on from the last one delivered; whether the signal
    // is still there is told by the silence heard.
    const double elapsed = secondsSinceLastDecode();
    if (elapsed < 0.5)
        return;
    if (!m_onTimecode)
        return;
    const double silent = secondsWithoutSignal(elapsed);
    if (m_freewheelSeconds > 0 && silent < m_freewheelSeconds && m_lastTimecode && m_lastFps && *m_lastFps > 0) {
        const auto n = static_cast<std::int64_t>(std::floor(elapsed * *m_lastFps));
        const Timecode label =
            Timecode::fromFrameCount(m_lastTimecode->totalFrames() + n, m_lastTimecode->dropFrame, *m_lastFps);
        m_onTimecode(label.description(), LTCStatus::locked, reportedFps());
        return;
    }
    if (silent < 1) {
        m_onTimecode(m_lastTC, LTCStatus::weakSignal, reportedFps());
        return;
    }
    m_onTimecode(kNoTimecode, LTCStatus::noSignal, std::nullopt);
}

}  // namespace corvallet
