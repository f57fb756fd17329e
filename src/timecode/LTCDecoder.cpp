#include "timecode/LTCDecoder.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "timecode/LTCFrameLayout.h"

#include <cmath>
#include <limits>

namespace corvallet {

namespace {

constexpr float kHighThreshold = 0.005f;
constexpr std::chrono::milliseconds kWatchdogPeriod{300};
const QString kNoTimecode = QStringLiteral("--:--:--:--");

constexpr std::uint64_t syncPattern()
{
    std::uint64_t pattern = 0;
    for (std::size_t k = 0; k < LTCFrameLayout::kSyncWord.size(); ++k) {
        if (LTCFrameLayout::kSyncWord[k])
            pattern |= std::uint64_t{1} << k;
    }
    return pattern;
}

constexpr std::uint64_t kSyncPattern = syncPattern();

}  // namespace

LTCDecoder::Settings LTCDecoder::Settings::read(const UserDefaults& defaults)
{
    Settings settings;
    settings.assume2997For30Cluster =
        defaults.boolValue(QStringLiteral("ltc.assume2997For30Cluster")).value_or(true);
    settings.freewheelSeconds = defaults.doubleValue(QStringLiteral("corvallet.ltcFreewheelSeconds")).value_or(1.0);
    return settings;
}

const std::shared_ptr<LTCDecoder>& LTCDecoder::shared()
{
    static const std::shared_ptr<LTCDecoder> decoder =
        create(Settings::read(UserDefaults::standard()), &mainThreadScheduler());
    return decoder;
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
    std::lock_guard lock(m_stateLock);
    m_regLow = 0;
    m_regHigh = 0;
    m_halfPeriodEst = 0;
    m_lastDecodeDate.reset();
    m_sampsSinceTransition = 0;
    m_skipNextTransition = false;
    m_lastWasPositive = false;
    m_lastFps.reset();
    m_lastRawFrame.reset();
    m_provenNominal = 0;
}

LTCDecoder::Statistics LTCDecoder::statistics() const
{
    std::lock_guard lock(m_stateLock);
    return m_statistics;
}

void LTCDecoder::process(std::span<const float> samples, double sampleRate)
{
    std::lock_guard lock(m_stateLock);
    if (!std::isfinite(sampleRate) || sampleRate <= 0) {
        ++m_statistics.ignoredCalls;
        return;
    }
    m_currentSampleRate = sampleRate;
    if (m_halfPeriodEst < 1)
        m_halfPeriodEst = sampleRate / 4000;

    for (const float sample : samples) {
        ++m_sampsSinceTransition;
        // No hysteresis: only level changes are timed, so polarity does not matter.
        const bool high = sample >= kHighThreshold;
        if (high == m_lastWasPositive)
            continue;
        m_lastWasPositive = high;
        const double h = m_halfPeriodEst;
        const auto d = static_cast<double>(m_sampsSinceTransition);
        if (d > 0.55 * h && d < 1.45 * h) {
            m_halfPeriodEst = 0.9 * h + 0.1 * d;
            if (m_skipNextTransition) {
                m_skipNextTransition = false;
            } else {
                pushBit(true);
                m_skipNextTransition = true;
            }
        } else if (d > 1.1 * h && d < 2.9 * h) {
            pushBit(false);
            m_skipNextTransition = false;
            m_halfPeriodEst = 0.9 * m_halfPeriodEst + 0.1 * (d / 2);
        } else if (d > 2.9 * h) {
            // Signal lost or a new one: start over at the 25 fps period.
            m_skipNextTransition = false;
            m_regLow = 0;
            m_regHigh = 0;
            m_halfPeriodEst = m_currentSampleRate / 4000;
            ++m_statistics.signalLosses;
        }
        m_sampsSinceTransition = 0;
    }
}

void LTCDecoder::pushBit(bool bit)
{
    m_regLow = (m_regLow >> 1) | ((m_regHigh & 1u) << 63);
    m_regHigh = (m_regHigh >> 1) | (static_cast<std::uint64_t>(bit) << 15);
    if (m_regHigh != kSyncPattern)
        return;
    ++m_statistics.framesSynced;
    const auto label = decodeFrame();
    if (!label) {
        ++m_statistics.framesRejected;
        return;
    }
    if (m_lastRawFrame) {
        Timecode previous = *m_lastRawFrame;
        // When the rate was just corrected by the frame numbers themselves, the
        // previous frame is the same signal read at the wrong rate.
        if (m_rateRefined)
            previous.fps = label->fps;
        if (previous.fps == label->fps) {
            const std::int64_t previousCount = previous.totalFrames();
            m_lastRawFrame = label;
            if (label->totalFrames() == previousCount + 1) {
                ++m_statistics.framesReported;
                deliver(*label);
            } else {
                ++m_statistics.outOfSequence;
            }
            return;
        }
    }
    m_lastRawFrame = label;
    ++m_statistics.outOfSequence;
}

std::uint32_t LTCDecoder::readBits(int start, int count) const
{
    return static_cast<std::uint32_t>((m_regLow >> start) & ((std::uint64_t{1} << count) - 1));
}

std::optional<Timecode> LTCDecoder::decodeFrame()
{
    using namespace LTCFrameLayout;
    m_rateRefined = false;
    const int frames = static_cast<int>(readBits(kFrameTens, 2) * 10 + readBits(kFrameUnits, 4));
    const int seconds = static_cast<int>(readBits(kSecondTens, 3) * 10 + readBits(kSecondUnits, 4));
    const int minutes = static_cast<int>(readBits(kMinuteTens, 3) * 10 + readBits(kMinuteUnits, 4));
    const int hours = static_cast<int>(readBits(kHourTens, 2) * 10 + readBits(kHourUnits, 4));
    const bool dropFrame = readBits(kDropFrame, 1) != 0;
    if (frames > 29 || seconds > 59 || minutes > 59 || hours > 23)
        return std::nullopt;

    // A frame 00 right after frame n - 1 of the previous second proves the rate
    // is n frames a second, whatever speed the tape runs at.
    if (m_lastRawFrame && frames == 0 && m_lastRawFrame->frames >= 23
        && seconds == (m_lastRawFrame->seconds + 1) % 60) {
        const int proven = static_cast<int>(m_lastRawFrame->frames) + 1;
        if ((proven == 24 || proven == 25 || proven == 30) && proven != m_provenNominal) {
            m_provenNominal = proven;
            m_rateRefined = true;
        }
    }
    const double fps = guessRate(frames, dropFrame);
    if (frames >= Timecode::nominalFrameRate(fps))
        return std::nullopt;
    return Timecode{hours, minutes, seconds, frames, fps, dropFrame};
}

double LTCDecoder::guessRate(int frames, bool dropFrame)
{
    if (dropFrame)
        return 29.97;
    const double measured = m_currentSampleRate / (2 * m_halfPeriodEst) / 80;
    const double cluster = m_assume2997.load(std::memory_order_relaxed) ? 29.97 : 30.0;
    double rate = 24;
    if (measured >= 27)
        rate = cluster;
    else if (measured >= 24.5)
        rate = 25;
    // The bit rate alone cannot tell 24 fps running 3 % fast from 25 fps running
    // 3 % slow. Within a few per cent of a rate the frame numbers proved, that
    // rate wins; a frame number 24 proves at least 25.
    if (m_provenNominal > 0 && std::isfinite(measured)
        && std::fabs(measured / m_provenNominal - 1.0) <= 0.08) {
        rate = m_provenNominal == 30 ? cluster : m_provenNominal;
    }
    if (rate == 24 && frames == 24 && std::isfinite(measured) && measured > 22) {
        rate = 25;
        m_rateRefined = true;
    }
    return rate;
}

void LTCDecoder::deliver(const Timecode& label)
{
    const QString text = label.description();
    if (onTimecodeSync)
        onTimecodeSync(text, LTCStatus::locked, label.fps);
    if (!m_scheduler || !m_reportsToMain.load())
        return;
    m_scheduler->post([weak = weak_from_this(), label, text] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->m_lastTC = text;
        self->m_lastTimecode = label;
        self->m_lastFps = label.fps;
        self->m_lastDecodeDate = self->m_scheduler->clock().now();
        if (self->onTimecode)
            self->onTimecode(text, LTCStatus::locked, label.fps);
    });
}

double LTCDecoder::secondsSinceLastDecode() const
{
    if (!m_lastDecodeDate || !m_scheduler)
        return std::numeric_limits<double>::infinity();
    return Clock::toSeconds(m_scheduler->clock().now() - *m_lastDecodeDate);
}

void LTCDecoder::watchdogTick()
{
    const double elapsed = secondsSinceLastDecode();
    if (elapsed < 0.5)
        return;
    if (!onTimecode)
        return;
    if (m_freewheelSeconds > 0 && elapsed < m_freewheelSeconds && m_lastTimecode && m_lastFps && *m_lastFps > 0) {
        const auto n = static_cast<std::int64_t>(std::floor(elapsed * *m_lastFps));
        const Timecode label =
            Timecode::fromFrameCount(m_lastTimecode->totalFrames() + n, m_lastTimecode->dropFrame, *m_lastFps);
        onTimecode(label.description(), LTCStatus::locked, *m_lastFps);
        return;
    }
    if (elapsed < 1) {
        onTimecode(m_lastTC, LTCStatus::weakSignal, m_lastFps);
        return;
    }
    onTimecode(kNoTimecode, LTCStatus::noSignal, std::nullopt);
}

}  // namespace corvallet
