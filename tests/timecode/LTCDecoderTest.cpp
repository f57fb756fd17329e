#include "LTCTestSignals.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <thread>

namespace LTCDecoderTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

struct RateCase {
    const char* start;
    double fps;
    bool assume2997;
    double reportedRate;
};

class LTCDecoderRates : public ::testing::TestWithParam<RateCase> {};

// Every frame after the first is reported, in order, with the guessed rate and
// "locked"; inverted polarity reads the same.
TEST_P(LTCDecoderRates, ReportsEveryFrameAfterTheFirst)
{
    const RateCase& c = GetParam();
    const int frameCount = static_cast<int>(std::lround(c.fps * 3));
    const auto signal = synthesisedRun(QString::fromLatin1(c.start), c.fps, frameCount);
    const QStringList expected = labelsFrom(QString::fromLatin1(c.start), c.fps, frameCount).mid(1);

    for (const bool inverted : {false, true}) {
        CollectingDecoder decoding(c.assume2997);
        std::vector<float> samples = signal;
        if (inverted) {
            for (float& s : samples)
                s = -s;
        }
        decoding.feed(samples);
        EXPECT_EQ(decoding.texts(), expected) << c.start << " at " << c.fps << (inverted ? " inverted" : "");
        for (const auto& report : decoding.reports) {
            EXPECT_EQ(report.status, LTCStatus::locked);
            ASSERT_TRUE(report.fps.has_value());
            EXPECT_EQ(*report.fps, c.reportedRate) << report.text.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LTCDecoderRates,
                         ::testing::Values(RateCase{"10:00:00:00", 25, true, 25},
                                           RateCase{"10:00:00:00", 24, true, 24},
                                           RateCase{"10:00:00:00", 23.976, true, 24},
                                           RateCase{"10:00:00:00", 30, true, 29.97},
                                           RateCase{"10:00:00:00", 30, false, 30},
                                           RateCase{"10:00:58;00", 29.97, true, 29.97},
                                           RateCase{"23:59:57:00", 25, true, 25}));

Timecode label25(int h, int m, int s, int f)
{
    return Timecode{h, m, s, f, 25, false};
}

// Labels that do not follow their predecessor, or that are invalid for the
// rate, are never reported; a label as many on from the last reported one as
// frames have passed since is (a frame lost in between), and otherwise
// decoding picks up again on the next good pair.
TEST(LTCDecoder, ContinuityRules)
{
    struct Case {
        const char* name;
        std::vector<Timecode> frames;
        QStringList reported;
    };
    const Case cases[] = {
        {"frame number above the rate",
         {label25(1, 0, 0, 8), label25(1, 0, 0, 9), label25(1, 0, 0, 10), label25(1, 0, 0, 27), label25(1, 0, 0, 13),
          label25(1, 0, 0, 14)},
         {"01:00:00:09", "01:00:00:10", "01:00:00:14"}},
        {"repeated label",
         {label25(1, 0, 0, 9), label25(1, 0, 0, 10), label25(1, 0, 0, 10), label25(1, 0, 0, 11)},
         {"01:00:00:10", "01:00:00:11"}},
        {"midnight wrap",
         {label25(23, 59, 59, 23), label25(23, 59, 59, 24), label25(0, 0, 0, 0), label25(0, 0, 0, 1)},
         {"23:59:59:24", "00:00:00:01"}},
        {"jump backwards",
         {label25(2, 0, 0, 0), label25(2, 0, 0, 1), label25(1, 0, 0, 0), label25(1, 0, 0, 1)},
         {"02:00:00:01", "01:00:00:01"}},
        {"a wrong label in between",
         {label25(5, 0, 0, 5), label25(5, 0, 0, 6), label25(5, 0, 0, 20), label25(5, 0, 0, 8), label25(5, 0, 0, 9)},
         {"05:00:00:06", "05:00:00:08", "05:00:00:09"}},
        {"minutes out of range",
         {label25(3, 0, 0, 0), label25(3, 0, 0, 1), label25(3, 61, 0, 2), label25(3, 0, 0, 3), label25(3, 0, 0, 4)},
         {"03:00:00:01", "03:00:00:03", "03:00:00:04"}},
    };
    for (const Case& c : cases) {
        CollectingDecoder decoding;
        decoding.feed(framesOf(c.frames, 25));
        EXPECT_EQ(decoding.texts(), c.reported) << c.name;
    }
}

// Unusable sample rates leave the decoder exactly as it was; silence, noise
// and broken samples never produce a label, and a clean signal after them
// decodes again without a stray label in between.
TEST(LTCDecoder, GarbageNeverGivesALabel)
{
    const auto clean = synthesisedRun(QStringLiteral("10:00:00:00"), 25, 50);
    CollectingDecoder reference;
    reference.feed(clean);

    CollectingDecoder interrupted;
    const std::size_t half = clean.size() / 2 + 7;
    interrupted.feed(std::vector<float>(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(half)));
    const std::vector<float> junk(999, 0.7f);
    for (const double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity()})
        interrupted.decoder->process(junk, rate);
    interrupted.feed(std::vector<float>(clean.begin() + static_cast<std::ptrdiff_t>(half), clean.end()));
    EXPECT_EQ(interrupted.texts(), reference.texts());
    EXPECT_EQ(interrupted.decoder->statistics().ignoredCalls, 4u);

    // Ten seconds of each kind of garbage, then a clean run.
    std::uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    };
    std::vector<float> garbage;
    garbage.insert(garbage.end(), 480000, 0.0f);
    for (int i = 0; i < 480000; ++i)
        garbage.push_back(noise());
    for (int i = 0; i < 480000; ++i)
        garbage.push_back(0.02f * noise());
    for (int i = 0; i < 48000; ++i) {
        const float special[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), 1e30f};
        garbage.push_back(special[i % 4]);
    }
    CollectingDecoder decoding;
    decoding.feed(garbage);
    EXPECT_TRUE(decoding.reports.empty()) << decoding.texts().join(u' ').toStdString();

    const auto again = synthesisedRun(QStringLiteral("11:00:00:00"), 25, 25);
    decoding.feed(again);
    EXPECT_EQ(decoding.texts(), labelsFrom(QStringLiteral("11:00:00:00"), 25, 25).mid(1));
}

TEST(LTCDecoder, SettingsFromUserDefaults)
{
    UserDefaults defaults(makeTempDir() + QStringLiteral("/defaults.json"));
    auto settings = LTCDecoder::Settings::read(defaults);
    EXPECT_TRUE(settings.assume2997For30Cluster);
    EXPECT_EQ(settings.freewheelSeconds, 1.0);

    defaults.set(QStringLiteral("ltc.assume2997For30Cluster"), QStringLiteral("no"));
    defaults.set(QStringLiteral("corvallet.ltcFreewheelSeconds"), QStringLiteral("3"));
    settings = LTCDecoder::Settings::read(defaults);
    EXPECT_TRUE(settings.assume2997For30Cluster);
    EXPECT_EQ(settings.freewheelSeconds, 1.0);

    defaults.set(QStringLiteral("ltc.assume2997For30Cluster"), false);
    defaults.set(QStringLiteral("corvallet.ltcFreewheelSeconds"), 2.5);
    settings = LTCDecoder::Settings::read(defaults);
    EXPECT_FALSE(settings.assume2997For30Cluster);
    EXPECT_EQ(settings.freewheelSeconds, 2.5);
}

// The main-thread side: deliveries and the 0.3-second watchdog on a manual
// scheduler, so the loss of signal is walked through without sleeping.
class LTCDecoderWatchdog : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    std::shared_ptr<LTCDecoder> decoder;
    std::vector<DecodedReport> reports;

    void make(double freewheel)
    {
        LTCDecoder::Settings settings;
        settings.freewheelSeconds = freewheel;
        decoder = LTCDecoder::create(settings, &scheduler);
        decoder->setOnTimecode([this](const QString& text, LTCStatus status, std::optional<double> fps) {
            reports.push_back({text, status, fps});
        });
    }

    // One second of 25 fps LTC from 10:00:00:00, delivered at once: the last
    // reported label is 10:00:00:24.
    void feedOneSecond(const QString& start = QStringLiteral("10:00:00:00"), int frames = 25)
    {
        const auto signal = synthesisedRun(start, 25, frames);
        decoder->process(signal, 48000);
        scheduler.runDue();
    }

    DecodedReport tick()
    {
        reports.clear();
        scheduler.advance(300ms);
        return reports.empty() ? DecodedReport{QStringLiteral("(nothing)"), LTCStatus::noSignal, 0.0} : reports.back();
    }
};

TEST_F(LTCDecoderWatchdog, NoSignalBeforeAnyFrame)
{
    make(1.0);
    const auto first = tick();
    EXPECT_EQ(first.text, QStringLiteral("--:--:--:--"));
    EXPECT_EQ(first.status, LTCStatus::noSignal);
    EXPECT_FALSE(first.fps.has_value());
}

TEST_F(LTCDecoderWatchdog, FreewheelsThenLosesTheSignal)
{
    make(1.0);
    // From 09:59:59:15: the second boundary proves the rate, which the
    // reports carry from the frame after it on, none before.
    feedOneSecond(QStringLiteral("09:59:59:15"), 35);
    ASSERT_EQ(reports.size(), 34u);
    for (const DecodedReport& report : reports) {
        const bool proven = report.text >= QStringLiteral("10:00:00:01");
        EXPECT_EQ(report.fps, proven ? std::optional<double>(25.0) : std::nullopt) << report.text.toStdString();
    }
    EXPECT_EQ(reports.back().text, QStringLiteral("10:00:00:24"));
    EXPECT_EQ(decoder->lastTC(), QStringLiteral("10:00:00:24"));
    EXPECT_EQ(decoder->lastFps(), 25.0);

    EXPECT_EQ(tick().text, QStringLiteral("(nothing)"));  // 0.3 s: still fresh
    const auto lastCount = Timecode::parse(u"10:00:00:24", false, 25)->totalFrames();
    for (const auto elapsed : {600ms, 900ms}) {
        const auto report = tick();
        const auto n = static_cast<std::int64_t>(std::floor(Clock::toSeconds(elapsed) * 25));
        EXPECT_EQ(report.text, Timecode::fromFrameCount(lastCount + n, false, 25).description());
        EXPECT_EQ(report.status, LTCStatus::locked);
        EXPECT_EQ(report.fps, 25.0);
    }
    const auto lost = tick();
    EXPECT_EQ(lost.text, QStringLiteral("--:--:--:--"));
    EXPECT_EQ(lost.status, LTCStatus::noSignal);
    EXPECT_FALSE(lost.fps.has_value());
}

TEST_F(LTCDecoderWatchdog, WithoutFreewheelReportsWeakSignalFirst)
{
    make(0.0);
    feedOneSecond(QStringLiteral("09:59:59:15"), 35);
    EXPECT_EQ(tick().text, QStringLiteral("(nothing)"));
    for (int i = 0; i < 2; ++i) {
        const auto weak = tick();
        EXPECT_EQ(weak.text, QStringLiteral("10:00:00:24"));
        EXPECT_EQ(weak.status, LTCStatus::weakSignal);
        EXPECT_EQ(weak.fps, 25.0);
    }
    EXPECT_EQ(tick().status, LTCStatus::noSignal);
}

TEST_F(LTCDecoderWatchdog, ResetForgetsTheSignal)
{
    make(1.0);
    feedOneSecond();
    decoder->reset();
    EXPECT_EQ(tick().status, LTCStatus::noSignal);
    reports.clear();
    feedOneSecond(QStringLiteral("10:00:01:00"));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().text, QStringLiteral("10:00:01:01"));

    // Deliveries can be kept off the main thread while the synchronous ones go on.
    decoder->setReportsToMain(false);
    int syncReports = 0;
    decoder->setOnTimecodeSync([&](const QString&, LTCStatus, std::optional<double>) { ++syncReports; });
    reports.clear();
    feedOneSecond(QStringLiteral("10:00:02:00"));
    EXPECT_TRUE(reports.empty());
    // The join between the two runs may cost the first frame of the second.
    EXPECT_GE(syncReports, 23);
}

// As on the capture path: samples fed on a thread of their own, reset on the
// main thread. Frames decoded before the reset and not yet delivered are
// dropped; the feeding thread starts over at its next call; the statistics
// count on across the reset.
TEST_F(LTCDecoderWatchdog, ResetFromTheMainThreadWhileACaptureThreadFeeds)
{
    make(1.0);
    auto feedOnAnotherThread = [this](const QString& start) {
        const auto signal = synthesisedRun(start, 25, 25);
        std::thread capture([&] {
            for (std::size_t at = 0; at < signal.size(); at += 480) {
                const std::size_t n = std::min<std::size_t>(480, signal.size() - at);
                decoder->process(std::span<const float>(signal.data() + at, n), 48000);
            }
        });
        capture.join();
    };

    feedOnAnotherThread(QStringLiteral("10:00:00:00"));
    EXPECT_EQ(decoder->statistics().framesReported, 24u);
    decoder->reset();
    scheduler.runDue();
    EXPECT_TRUE(reports.empty()) << reports.front().text.toStdString();
    EXPECT_EQ(tick().status, LTCStatus::noSignal);

    reports.clear();
    // Continuing the same signal: the first frame after the reset only
    // starts a new sequence.
    feedOnAnotherThread(QStringLiteral("10:00:01:00"));
    scheduler.runDue();
    ASSERT_EQ(reports.size(), 24u);
    EXPECT_EQ(reports.front().text, QStringLiteral("10:00:01:01"));
    EXPECT_EQ(decoder->lastTC(), QStringLiteral("10:00:01:24"));
    const auto statistics = decoder->statistics();
    EXPECT_EQ(statistics.framesReported, 48u);
    EXPECT_EQ(statistics.framesSynced, 50u);
    EXPECT_EQ(statistics.outOfSequence, 2u);
}

// A reset that lands while the feeding thread is inside a call, after it
// decoded a frame of its block: the silence that block's call publishes is
// of the signal before the reset, so the next tick still says no signal.
TEST_F(LTCDecoderWatchdog, AResetDuringACallLeavesNothingOfTheSignalBeforeIt)
{
    make(1.0);
    constexpr int kRate = 48000;
    constexpr std::size_t kBlock = kRate / 10;
    const std::vector<float> tape = synthesisedRun(QStringLiteral("10:00:00:00"), 25, 25);
    bool resetInCall = false;
    decoder->setOnTimecodeSync([&](const QString&, LTCStatus, std::optional<double>) {
        if (resetInCall && std::exchange(resetInCall, false))
            decoder->reset();
    });
    for (std::size_t played = 0; played + kBlock <= tape.size(); played += kBlock) {
        scheduler.advance(100ms);
        resetInCall = played + 2 * kBlock > tape.size();
        decoder->process(std::span<const float>(tape.data() + played, kBlock), kRate, scheduler.clock().now() - 100ms);
        scheduler.runDue();
    }
    ASSERT_FALSE(resetInCall) << "the last block decoded no frame";
    EXPECT_EQ(tick().status, LTCStatus::noSignal);
}

// The silence the watchdog counts is the one heard, on the samples' capture
// clock: LTC played in step with the main thread's clock in 0.1 s blocks for
// a second, then for 3.5 s one of three things: the feeding thread runs
// late, with the sound it has not read yet in its queue, fed at once after
// 1.8 s with its capture times; the input goes on with heard silence;
// nothing is fed at all. The late feed keeps the lock and says no loss;
// heard silence is said lost within the hold and a watchdog period; an
// input that gives nothing within the hold, the lateness allowed and a
// period, and not before that allowance is spent.
struct AfterTheFirstSecond {
    const char* name;
    enum class Then { lateFeed, heardSilence, nothingFed } then;
    std::optional<std::chrono::milliseconds> lostBy;       // none: never lost
    std::optional<std::chrono::milliseconds> lockedUntil;  // none: no lower bound
};

class LTCDecoderSilenceClock : public LTCDecoderWatchdog, public ::testing::WithParamInterface<AfterTheFirstSecond> {};

TEST_P(LTCDecoderSilenceClock, CountsTheSilenceHeardNotTheFeedsLateness)
{
    const AfterTheFirstSecond& c = GetParam();
    make(1.0);
    constexpr int kRate = 48000;
    constexpr std::size_t kBlock = kRate / 10;
    const std::vector<float> tape = synthesisedRun(QStringLiteral("10:00:00:00"), 25, 25 * 5);
    const std::vector<float> silence(kBlock, 0.0f);
    std::size_t played = 0;
    const auto feed = [&](const float* samples, std::chrono::nanoseconds capturedAt) {
        decoder->process(std::span<const float>(samples, kBlock), kRate, capturedAt);
    };
    // The time the first second ends, and each report with the clock's
    // time since then.
    std::chrono::nanoseconds secondEnds{0};
    std::vector<std::pair<std::chrono::nanoseconds, DecodedReport>> seen;
    decoder->setOnTimecode([&](const QString& text, LTCStatus status, std::optional<double> fps) {
        seen.push_back({scheduler.clock().now() - secondEnds, {text, status, fps}});
    });
    const auto step = [&] { scheduler.advance(100ms); };
    for (int i = 0; i < 10; ++i, played += kBlock) {
        step();
        feed(tape.data() + played, scheduler.clock().now() - 100ms);
        scheduler.runDue();
    }
    secondEnds = scheduler.clock().now();
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.back().second.status, LTCStatus::locked);
    seen.clear();
    for (int i = 0; i < 35; ++i) {
        step();
        switch (c.then) {
        case AfterTheFirstSecond::Then::lateFeed:
            if (i == 17) {
                for (int late = 0; late < 18; ++late, played += kBlock)
                    feed(tape.data() + played, secondEnds + late * 100ms);
            } else if (i > 17) {
                feed(tape.data() + played, scheduler.clock().now() - 100ms);
                played += kBlock;
            }
            break;
        case AfterTheFirstSecond::Then::heardSilence:
            feed(silence.data(), scheduler.clock().now() - 100ms);
            break;
        case AfterTheFirstSecond::Then::nothingFed:
            break;
        }
        scheduler.runDue();
    }
    const auto lost = std::find_if(seen.begin(), seen.end(),
                                   [](const auto& report) { return report.second.status != LTCStatus::locked; });
    if (!c.lostBy) {
        EXPECT_TRUE(lost == seen.end()) << "said " << lost->second.text.toStdString() << " "
                                        << int(lost->second.status) << " "
                                        << std::chrono::duration_cast<std::chrono::milliseconds>(lost->first).count()
                                        << " ms after the first second";
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().second.text, decoder->lastTC());
        // Every frame played was read: the last whole one is the last label.
        const auto lastWhole = std::int64_t(played / (kRate / 25)) - 1;
        EXPECT_EQ(decoder->lastTC(),
                  Timecode::fromFrameCount(Timecode::parse(u"10:00:00:00", false, 25)->totalFrames() + lastWhole, false, 25)
                      .description());
        return;
    }
    ASSERT_TRUE(lost != seen.end());
    EXPECT_EQ(lost->second.status, LTCStatus::noSignal);
    EXPECT_LE(lost->first, *c.lostBy);
    if (c.lockedUntil) {
        EXPECT_GE(lost->first, *c.lockedUntil);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheFirstSecond, LTCDecoderSilenceClock,
    ::testing::Values(
        AfterTheFirstSecond{"lateFeed", AfterTheFirstSecond::Then::lateFeed, std::nullopt, std::nullopt},
        AfterTheFirstSecond{"heardSilence", AfterTheFirstSecond::Then::heardSilence, 1300ms, std::nullopt},
        AfterTheFirstSecond{"nothingFed", AfterTheFirstSecond::Then::nothingFed,
                            1000ms + LTCDecoder::kReaderLateness + 300ms, LTCDecoder::kReaderLateness}),
    [](const ::testing::TestParamInfo<AfterTheFirstSecond>& info) { return std::string(info.param.name); });

// The live input's decoder: one instance, reporting "no signal" on the main
// thread while nothing arrives.
TEST(LTCDecoderShared, OneInstanceWithAWatchdogOnTheMainThread)
{
    const auto& decoder = LTCDecoder::shared();
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder.get(), LTCDecoder::shared().get());
    bool noSignal = false;
    decoder->setOnTimecode([&](const QString& text, LTCStatus status, std::optional<double> fps) {
        EXPECT_TRUE(isMainThread());
        noSignal = status == LTCStatus::noSignal && text == QStringLiteral("--:--:--:--") && !fps;
    });
    EXPECT_TRUE(waitUntil([&] { return noSignal; }));
    decoder->setOnTimecode(nullptr);
}

TEST_F(LTCDecoderWatchdog, DestroyedDecoderDeliversNothing)
{
    make(1.0);
    const auto signal = synthesisedRun(QStringLiteral("10:00:00:00"), 25, 25);
    decoder->process(signal, 48000);
    decoder.reset();
    scheduler.advance(2s);
    EXPECT_TRUE(reports.empty());
}

}  // namespace

}  // namespace LTCDecoderTest_cpp
