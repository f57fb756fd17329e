/*
 * Checks how captured samples become published audio meters, from the arithmetic up to the
 * threads. The scale, fall and silence functions are compared with worked numbers, then the ring
 * that takes records from capture threads to its delivery thread, then the keeper that measures
 * buffers and updates the meters. The keeper tests share a manual clock, so throttles and stale
 * limits are reached by advancing it instead of waiting. A captured level shows in the meters only
 * once delivery is flushed and the main thread's events have run, in that order, while bus targets
 * and stale falls take effect on a meter tick.
 */
#include "audio/AudioMeterKeeper.h"
#include "audio/AudioMeterMath.h"
#include "audio/AudioMeterRing.h"
#include "audio/AudioMeters.h"

#include "AudioSignals.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <limits>
#include <mutex>
#include <thread>

namespace AudioMetersTest_cpp {

using namespace corvallet;

namespace {

// Gives an RMS value, not a peak: -30 dBFS is about 0.0316. A sine of that level needs a peak of
// sqrt(2) times as much, which is why callers multiply before passing it to test::sine.
double rmsAtDB(double dBFS)
{
    return std::pow(10.0, dBFS / 20.0);
}

struct TrackMeterCase {
    const char* name;
    double rms;
    // Scales the displayed value only; audibility is judged from the RMS before the gain.
    float gain;
    float expected;
    bool audible;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TrackMeterCase. Without it a failure would print the parameter's raw bytes.
void PrintTo(const TrackMeterCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioMeterScale : public ::testing::TestWithParam<TrackMeterCase> {};

TEST_P(AudioMeterScale, TrackValue)
{
    const TrackMeterCase& c = GetParam();
    EXPECT_NEAR(AudioMeterMath::trackMeterValue(c.rms, c.gain), c.expected, 1e-3);
    EXPECT_EQ(AudioMeterMath::isAudible(c.rms), c.audible);
}

// The expected values fit straight lines in decibels. From -60 to -24 dBFS the meter covers 0 to
// 0.5, so -30 gives 30 / 36 * 0.5 = 0.4167. From -12 to 0 it covers 0.7 to 1, so a full scale sine
// at -3.01 dBFS gives 0.7 + 8.99 / 12 * 0.3 = 0.925. A gain of 2 adds 6.0206 dB before the scale
// is applied. The names become parts of the test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioMeterScale,
    ::testing::Values(TrackMeterCase{"FullScaleSine", std::sqrt(0.5), 1, 0.925f, true},
                      TrackMeterCase{"Minus30", rmsAtDB(-30), 1, 0.4167f, true},
                      TrackMeterCase{"Minus70", rmsAtDB(-70), 1, 0, false},
                      TrackMeterCase{"Minus24IsHalf", rmsAtDB(-24), 1, 0.5f, true},
                      TrackMeterCase{"Minus12", rmsAtDB(-12), 1, 0.7f, true},
                      TrackMeterCase{"ZeroDBFSFills", 1.0, 1, 1.0f, true},
                      TrackMeterCase{"AboveFullScaleStaysFull", 2.0, 1, 1.0f, true},
                      TrackMeterCase{"GainDoubles", rmsAtDB(-40), 2, float((20 + 6.0206) / 36 * 0.5), true},
                      TrackMeterCase{"GainZeroIsMinus60ButAudible", rmsAtDB(-20), 0, 0, true},
                      TrackMeterCase{"Silence", 0, 1, 0, false},
                      TrackMeterCase{"NaNGainIsUnity", rmsAtDB(-30), std::numeric_limits<float>::quiet_NaN(), 0.4167f,
                                     true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioMeterMathTest, LTCScaleIsLinearInDecibels)
{
    // The value is 1 + dB / 60 and may pass 1: an RMS of 2.0 is +6.02 dB, giving 1.1003, while the
    // level stops at 1. Zero RMS has to give 0, not the minus infinity of its logarithm.
    const std::tuple<double, float, float> cases[] = {
        {0, 0, 0}, {rmsAtDB(-60), 0, 0}, {rmsAtDB(-30), 0.5f, 0.5f}, {1.0, 1, 1}, {2.0, 1.1003f, 1}};
    for (const auto& [rms, value, level] : cases) {
        const auto m = AudioMeterMath::ltcMeterLevel(rms);
        EXPECT_NEAR(m.value, value, 1e-3) << rms;
        EXPECT_NEAR(m.level, level, 1e-3) << rms;
    }
}

TEST(AudioMeterMathTest, RisesAndFalls)
{
    // A muted track from 1.0: five buffers at 0.85 each.
    float level = 1;
    for (int i = 0; i < 5; ++i)
        level = AudioMeterMath::mutedFall(level);
    EXPECT_NEAR(level, 0.4437, 1e-4);
    // The new measurement comes first and the previous level second. A rise is taken over at once;
    // a fall is held to 0.97 of the previous level, here 0.5 * 0.97 = 0.485 although 0.1 was
    // measured.
    EXPECT_EQ(AudioMeterMath::trackRiseFall(0.8f, 0.5f), 0.8f);
    EXPECT_FLOAT_EQ(AudioMeterMath::trackRiseFall(0.1f, 0.5f), 0.485f);

    // Bus meters: up at once, down by 0.88 a tick, no smaller move than 0.001.
    EXPECT_EQ(AudioMeterMath::decayBusLevels({0.2f, 1.0f}, {0.6f, 0.0f}), (QList<float>{0.6f, 0.88f}));
    // A fall stops at the target: 0.5 * 0.88 = 0.44 would undershoot 0.45.
    EXPECT_EQ(AudioMeterMath::decayBusLevels({0.5f}, {0.45f}), (QList<float>{0.45f}));
    // A bus without a target falls as if its target were 0.
    EXPECT_EQ(AudioMeterMath::decayBusLevels({0.5f}, {}), (QList<float>{0.5f * 0.88f}));
    // Neither bus has 0.001 to move, so there is no result at all, as opposed to an unchanged
    // list.
    EXPECT_FALSE(AudioMeterMath::decayBusLevels({0.0005f, 0.3f}, {0.0f, 0.3005f}));
    // Fitting cuts surplus buses, fills new ones with 0 and treats a negative count as no buses.
    EXPECT_EQ(AudioMeterMath::fittedBusLevels({0.1f, 0.2f, 0.3f}, 2), (QList<float>{0.1f, 0.2f}));
    EXPECT_EQ(AudioMeterMath::fittedBusLevels({0.1f}, 3), (QList<float>{0.1f, 0, 0}));
    EXPECT_TRUE(AudioMeterMath::fittedBusLevels({0.1f}, -1).isEmpty());

    // Stale meters: no buffer time means 0; from 0.5 s on, 0.7 a tick.
    EXPECT_EQ(AudioMeterMath::staleStep(0.5f, std::nullopt, 10), 0);
    // The buffer is 0.4 s old here and 0.5 s old in the next check, which shows that the limit
    // itself already counts as stale.
    EXPECT_EQ(AudioMeterMath::staleStep(0.5f, 9.6, 10), 0.5f);
    EXPECT_FLOAT_EQ(AudioMeterMath::staleStep(0.5f, 9.5, 10), 0.35f);
    // 0.0014 * 0.7 = 0.00098 is set to 0, so a stale meter reaches zero instead of shrinking
    // forever.
    EXPECT_EQ(AudioMeterMath::staleStep(0.0014f, 9.0, 10), 0);
    EXPECT_EQ(AudioMeterMath::staleStep(0, std::nullopt, 10), 0);
}

TEST(AudioMeterMathTest, SecondsSinceAudibleSignal)
{
    using Times = QList<std::optional<double>>;
    // Without a live start, or without a counted track as in the next check, there is no measure,
    // which differs from a measure of 0 seconds.
    EXPECT_FALSE(AudioMeterMath::secondsSinceAudibleSignal(std::nullopt, Times{5.0}, 100));
    EXPECT_FALSE(AudioMeterMath::secondsSinceAudibleSignal(10.0, Times{}, 100));
    // Never heard: silent since live mode began.
    EXPECT_EQ(AudioMeterMath::secondsSinceAudibleSignal(10.0, Times{std::nullopt, std::nullopt}, 100), 90);
    // The latest of the counted tracks.
    EXPECT_EQ(AudioMeterMath::secondsSinceAudibleSignal(10.0, Times{40.0, 70.0, std::nullopt}, 100), 30);
    // Heard after "now" (clock readings of two threads): never negative.
    EXPECT_EQ(AudioMeterMath::secondsSinceAudibleSignal(10.0, Times{101.0}, 100), 0);
}

TEST(AudioMeterMathTest, SilentAlertText)
{
    // Units are cut off, not rounded: 59.9 stays 59 seconds and 119 is still 1 minute. Seconds are
    // left out from a minute on, and minutes are left out when a whole hour has none over: 7260 =
    // 2 * 3600 + 60 gives 2 hours 1 minute. Only seconds keep their plural at 1. Negative and NaN
    // input read as 0.
    const std::pair<double, const char*> cases[] = {
        {45, "AUDIO SILENT FOR 45 SECONDS"},     {1, "AUDIO SILENT FOR 1 SECONDS"},
        {59.9, "AUDIO SILENT FOR 59 SECONDS"},   {60, "AUDIO SILENT FOR 1 MINUTE"},
        {119, "AUDIO SILENT FOR 1 MINUTE"},      {120, "AUDIO SILENT FOR 2 MINUTES"},
        {3599, "AUDIO SILENT FOR 59 MINUTES"},   {3600, "AUDIO SILENT FOR 1 HOUR"},
        {7260, "AUDIO SILENT FOR 2 HOURS 1 MINUTE"}, {3600 + 25 * 60, "AUDIO SILENT FOR 1 HOUR 25 MINUTES"},
        {-5, "AUDIO SILENT FOR 0 SECONDS"},      {NAN, "AUDIO SILENT FOR 0 SECONDS"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(AudioMeterMath::silentAlertText(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(AudioMeterMathTest, SilentAlertSettings)
{
    // A file in a fresh temporary directory holds no stored settings, so the first two checks see
    // the built-in defaults.
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    const QString enabled = QStringLiteral("corvallet.audio.silentAlertEnabled");
    const QString seconds = QStringLiteral("corvallet.audio.silentAlertSeconds");
    EXPECT_TRUE(AudioMeterMath::silentAlertEnabled(defaults));
    EXPECT_EQ(AudioMeterMath::silentAlertSeconds(defaults), 60);

    // Stored numbers, whole or fractional, are held to 10 through 600: 5 becomes 10 and 1000
    // becomes 600. A string is not converted, so "90" yields the default of 60.
    const std::pair<QVariant, double> secondsCases[] = {{QVariant(qint64(5)), 10}, {QVariant(1000.0), 600},
                                                        {QVariant(90.5), 90.5},    {QVariant(QStringLiteral("90")), 60},
                                                        {QVariant(qint64(30)), 30}};
    for (const auto& [stored, expected] : secondsCases) {
        defaults.set(seconds, stored);
        EXPECT_EQ(AudioMeterMath::silentAlertSeconds(defaults), expected) << stored.toString().toStdString();
    }
    // The string "NO" is not read as a boolean; the default, enabled, applies.
    const std::pair<QVariant, bool> enabledCases[] = {
        {QVariant(false), false}, {QVariant(true), true}, {QVariant(QStringLiteral("NO")), true}};
    for (const auto& [stored, expected] : enabledCases) {
        defaults.set(enabled, stored);
        EXPECT_EQ(AudioMeterMath::silentAlertEnabled(defaults), expected) << stored.toString().toStdString();
    }
    // The threshold is inclusive, and a missing measure never raises the alert.
    EXPECT_TRUE(AudioMeterMath::silentAlertHolds(true, 60.0, 60));
    EXPECT_FALSE(AudioMeterMath::silentAlertHolds(true, 59.9, 60));
    EXPECT_FALSE(AudioMeterMath::silentAlertHolds(false, 600.0, 60));
    EXPECT_FALSE(AudioMeterMath::silentAlertHolds(true, std::nullopt, 60));
}

AudioMeterRecord trackRecord(std::uint64_t sequence, float level)
{
    AudioMeterRecord r;
    r.sequence = sequence;
    r.trackCount = 1;
    r.levels[0] = level;
    return r;
}

// Records pushed from two capture threads arrive on the delivery thread,
// each kind in the order of its publishing decisions; a record decided
// before one already delivered is stale and skipped.
TEST(AudioMeterRingTest, DeliversInOrder)
{
    // Guards both lists, which the delivery thread fills and this thread reads. It is separate
    // from the mutex that orders the sequence numbers.
    std::mutex lock;
    std::vector<std::uint64_t> delivered;
    std::vector<std::uint64_t> ltc;
    {
        AudioMeterRing ring([&](const AudioMeterRecord& r) {
            std::lock_guard guard(lock);
            (r.kind == AudioMeterRecord::Kind::ltcLevel ? ltc : delivered).push_back(r.sequence);
        });
        std::atomic<std::uint64_t> next{1};
        std::mutex decide;  // stands for stampLock: the sequence is taken under it, the push outside
        auto producer = [&](AudioMeterRecord::Kind kind) {
            for (int i = 0; i < 2000; ++i) {
                AudioMeterRecord r;
                r.kind = kind;
                {
                    // Only the numbering is ordered. One producer may take 5, another take 6 and
                    // push first; 5 then arrives late and is skipped, so the two track producers
                    // may end with fewer than 4000 records in the list.
                    std::lock_guard guard(decide);
                    r.sequence = next.fetch_add(1);
                }
                // A full ring refuses the record, so it is offered again until it fits. Dropping
                // it here would break the exact counts below.
                while (!ring.push(r))
                    std::this_thread::yield();
            }
        };
        std::thread a(producer, AudioMeterRecord::Kind::trackLevels);
        std::thread b(producer, AudioMeterRecord::Kind::trackLevels);
        std::thread c(producer, AudioMeterRecord::Kind::ltcLevel);
        a.join();
        b.join();
        c.join();
        ring.flush();
        // All 3 * 2000 records count as delivered, including those skipped as stale.
        EXPECT_EQ(ring.deliveredRecords(), 6000u);
    }
    std::lock_guard guard(lock);
    ASSERT_FALSE(delivered.empty());
    EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end()));
    // Sorted alone would allow equal neighbours; together the two checks prove strictly rising
    // numbers.
    EXPECT_EQ(std::adjacent_find(delivered.begin(), delivered.end()), delivered.end());
    EXPECT_EQ(ltc.size(), 2000u);  // one producer: nothing stale
    EXPECT_TRUE(std::is_sorted(ltc.begin(), ltc.end()));
}

// A stuck publisher never blocks a capture thread: the ring fills, further
// records are dropped and counted, and delivery resumes where it stopped.
TEST(AudioMeterRingTest, FullRingDropsWithoutWaiting)
{
    std::latch held(1);
    std::vector<float> delivered;
    std::atomic<bool> first{true};
    {
        // The callback blocks on its first record only, which holds up the delivery thread while
        // the test fills the ring.
        AudioMeterRing ring([&](const AudioMeterRecord& r) {
            if (first.exchange(false))
                held.wait();
            delivered.push_back(r.levels[0]);
        });
        ASSERT_TRUE(ring.push(trackRecord(1, 0.1f)));
        // The first record must have left the ring before it is filled. Otherwise it would still
        // take a slot and the last of the kCapacity pushes would fail.
        ASSERT_TRUE(test::waitUntil([&] { return !first.load(); }));  // the first is being delivered
        for (std::size_t i = 0; i < AudioMeterRing::kCapacity; ++i)
            ASSERT_TRUE(ring.push(trackRecord(2 + i, 0.2f))) << i;
        EXPECT_FALSE(ring.push(trackRecord(1000, 0.9f)));
        EXPECT_EQ(ring.droppedRecords(), 1u);
        // Has to come before the flush, which would otherwise wait for a delivery that is itself
        // held on the latch.
        held.count_down();
        ring.flush();
    }
    ASSERT_EQ(delivered.size(), AudioMeterRing::kCapacity + 1);
    EXPECT_EQ(delivered.front(), 0.1f);
    // The refused record carried 0.9, so ending on 0.2 shows that it was not delivered later.
    EXPECT_EQ(delivered.back(), 0.2f);
}

class AudioMeterKeeperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callbacks read the fixture's fields at each call, so a test can change the bus count
        // or tone bus midway.
        host.busCount = [this] { return busCount; };
        host.testToneBusIndex = [this] { return toneBus; };
        host.inputDeviceName = [](const QString& uid) -> std::optional<QString> {
            if (uid == QLatin1String("pgm"))
                return QStringLiteral("Stage Box");
            return std::nullopt;
        };
        host.ltcDeviceName = [] { return std::optional<QString>(); };
        host.checkPlaybackEngines = [this] { ++engineChecks; };
        keeper = std::make_unique<AudioMeterKeeper>(meters, host, clock);
        tracks = AudioTrack::defaultTracks();
        keeper->setTracks(tracks);
        keeper->setProgrammeUID(QStringLiteral("pgm"));
    }

    // One buffer set from a capture thread of its own, then the delivery.
    void capture(const std::vector<std::vector<float>>& channels, const QString& uid = QStringLiteral("pgm"))
    {
        std::thread([&] { keeper->handleCapturedBuffers(channels, uid); }).join();
        keeper->flushDelivery();
        test::processEvents(5);
    }

    // Rounding to whole nanoseconds keeps steps exact when they add up: 0.3 s and 0.2 s must make
    // the full 0.5 s of the stale limit.
    void advance(double seconds) { clock.advance(std::chrono::nanoseconds(std::llround(seconds * 1e9))); }

    static std::vector<std::vector<float>> programme()
    {
        // The channels should meter at 0.925, 0.4167 and 0. 480 samples hold ten whole periods of
        // 1 kHz, so the RMS is not skewed by a partial one.
        return {test::sine(1000, 1.0, 480), test::sine(1000, std::sqrt(2.0) * rmsAtDB(-30), 480),
                std::vector<float>(480, 0.0f)};
    }

    ManualClock clock;
    AudioMeters meters;
    AudioMeterKeeper::Host host;
    std::unique_ptr<AudioMeterKeeper> keeper;
    QList<AudioTrack> tracks;
    int busCount = 2;
    std::optional<int> toneBus;
    int engineChecks = 0;
};

TEST_F(AudioMeterKeeperTest, CapturedLevelsReachTheMeters)
{
    capture(programme());
    const QList<float> levels = meters.trackLevels();
    ASSERT_EQ(levels.size(), 3);
    EXPECT_NEAR(levels[0], 0.925, 2e-3);
    EXPECT_NEAR(levels[1], 0.4167, 2e-3);
    EXPECT_EQ(levels[2], 0);
    const QList<QDateTime> stamps = meters.trackLastSignalAt();
    ASSERT_EQ(stamps.size(), 3);
    EXPECT_TRUE(stamps[0].isValid());
    EXPECT_TRUE(stamps[1].isValid());
    EXPECT_FALSE(stamps[2].isValid());
    EXPECT_FALSE(meters.measuredDSP());

    // Another device's buffers leave these tracks alone.
    capture({std::vector<float>(480, 0.0f)}, QStringLiteral("other"));
    EXPECT_NEAR(meters.trackLevels()[0], 0.925, 2e-3);
}

// One throttle for all devices: a second buffer set within 1/30 s is not
// handed over; the next one after it is.
TEST_F(AudioMeterKeeperTest, TrackLevelsAreThrottled)
{
    capture(programme());
    const auto before = keeper->ring().deliveredRecords();
    auto quieter = programme();
    quieter[0] = test::sine(1000, 0.01, 480);
    advance(0.01);
    capture(quieter);
    // Only 10 ms have passed, less than the 33.3 ms throttle; the next advance brings it to 40 ms.
    EXPECT_EQ(keeper->ring().deliveredRecords(), before);
    advance(0.03);
    capture(quieter);
    EXPECT_EQ(keeper->ring().deliveredRecords(), before + 1);
    // Falls by 0.97 from the value last handed over (a throttled buffer set's
    // fall is not kept).
    EXPECT_NEAR(meters.trackLevels()[0], 0.925 * 0.97, 2e-3);
}

TEST_F(AudioMeterKeeperTest, MutedTrackFallsAndIsNotAudible)
{
    keeper->setLiveSince(clock.nowSeconds());
    capture({std::vector<float>(480, 1.0f), {}, {}});
    EXPECT_EQ(meters.trackLevels()[0], 1.0f);
    tracks[0].isMuted = true;
    keeper->setTracks(tracks);
    tracks[1].isMuted = true;
    // Each step of 0.04 s clears the throttle, so all five buffer sets count: 0.85 to the fifth
    // power is 0.4437, and 0.2 s go by.
    for (int i = 0; i < 5; ++i) {
        advance(0.04);
        capture({std::vector<float>(480, 1.0f), {}, {}});
    }
    EXPECT_NEAR(meters.trackLevels()[0], 0.4437, 1e-3);
    // Heard at the first buffer only: silent for the 0.2 s since.
    tracks[0].isMuted = false;
    keeper->setTracks(tracks);
    EXPECT_NEAR(*keeper->secondsSinceAudibleSignal(clock.nowSeconds()), 0.2, 1e-6);
}

TEST_F(AudioMeterKeeperTest, SilenceMeasureCountsEnabledUnmutedTracks)
{
    EXPECT_FALSE(keeper->secondsSinceAudibleSignal(clock.nowSeconds()));  // not live
    keeper->setLiveSince(clock.nowSeconds());
    advance(12);
    // PGM enabled and never heard: silent since live mode began.
    EXPECT_NEAR(*keeper->secondsSinceAudibleSignal(clock.nowSeconds()), 12, 1e-6);
    // Gain 0 still counts as audible (measured before the gain).
    tracks[0].gain = 0;
    keeper->setTracks(tracks);
    capture({test::sine(1000, 0.1, 480), {}, {}});
    EXPECT_EQ(meters.trackLevels()[0], 0);
    EXPECT_NEAR(*keeper->secondsSinceAudibleSignal(clock.nowSeconds()), 0, 1e-6);
    // -70 dBFS is not audible.
    advance(5);
    // This buffer arrives but does not renew the last audible time, so the measure keeps the 5 s
    // just advanced.
    capture({test::sine(1000, std::sqrt(2.0) * rmsAtDB(-70), 480), {}, {}});
    EXPECT_NEAR(*keeper->secondsSinceAudibleSignal(clock.nowSeconds()), 5, 1e-6);
    // Every track disabled or muted: no measure.
    for (auto& t : tracks)
        t.isEnabled = false;
    tracks[0].isEnabled = true;
    tracks[0].isMuted = true;
    keeper->setTracks(tracks);
    EXPECT_FALSE(keeper->secondsSinceAudibleSignal(clock.nowSeconds()));
}

TEST_F(AudioMeterKeeperTest, StaleDeviceIsPulledDownAndReportedOnce)
{
    capture(programme());
    advance(0.3);
    keeper->meterTick();
    EXPECT_NEAR(meters.trackLevels()[0], 0.925, 2e-3);
    advance(0.2);
    for (int i = 0; i < 3; ++i)
        keeper->meterTick();
    EXPECT_NEAR(meters.trackLevels()[0], 0.925 * 0.7 * 0.7 * 0.7, 2e-3);
    // From about 0.317 some 17 more ticks reach zero; 30 leave a margin and also give a repeated
    // report the chance to show.
    for (int i = 0; i < 30; ++i)
        keeper->meterTick();
    EXPECT_EQ(meters.trackLevels()[0], 0);

    AppLogManager::shared().flush();
    test::processEvents(10);
    int reports = 0;
    // The log is shared by the whole process, so only entries with this exact category and message
    // are counted. The third track is reported too, although its meter already stood at 0.
    for (const AppLogEntry& entry : AppLogManager::shared().entries())
        reports += entry.category == QLatin1String("audio.capture")
                   && entry.message == QLatin1String("no audio from Stage Box for 0.5 s, meter zeroed");
    EXPECT_EQ(reports, 3);  // once per track of the device, not once per tick
}

TEST_F(AudioMeterKeeperTest, LTCLevelIsThrottledAndFollowsTheMirror)
{
    std::thread([&] { keeper->meterLTCBuffer(test::sine(1000, std::sqrt(2.0) * rmsAtDB(-30), 480)); }).join();
    keeper->flushDelivery();
    test::processEvents(5);
    EXPECT_NEAR(meters.ltcSignalLevel(), 0.5, 1e-3);
    EXPECT_TRUE(meters.ltcLastSignalAt().isValid());
    advance(0.02);
    keeper->meterLTCBuffer(test::sine(1000, 1.0, 480));  // within 0.05 s: not handed over
    keeper->flushDelivery();
    test::processEvents(5);
    EXPECT_NEAR(meters.ltcSignalLevel(), 0.5, 1e-3);
    advance(0.05);
    keeper->meterLTCBuffer(test::sine(1000, 1.0, 480));
    keeper->flushDelivery();
    test::processEvents(5);
    // A full scale sine is at -3.01 dBFS, and 1 - 3.01 / 60 is 0.95.
    EXPECT_NEAR(meters.ltcSignalLevel(), 0.95, 1e-2);
}

TEST_F(AudioMeterKeeperTest, BusMetersFollowTheirTargets)
{
    // The third level has no bus, as the host reports two, and is cut off.
    std::thread([&] { keeper->receiveBusLevels({0.8f, 0.4f, 0.9f}); }).join();
    advance(0.01);
    std::thread([&] { keeper->receiveBusLevels({0.1f, 0.1f}); }).join();  // within 0.05 s: dropped
    test::processEvents(5);
    // The dropped set does not trigger a second check of the playback engines.
    EXPECT_EQ(engineChecks, 1);
    EXPECT_EQ(keeper->outputBusTargetLevels(), (QList<float>{0.8f, 0.4f}));
    keeper->meterTick();
    EXPECT_EQ(meters.outputBusLevels(), (QList<float>{0.8f, 0.4f}));
    keeper->setBusTargetLevels({0, 0});
    keeper->meterTick();
    EXPECT_EQ(meters.outputBusLevels(), (QList<float>{0.8f * 0.88f, 0.4f * 0.88f}));

    toneBus = 1;
    keeper->setTestToneBusLevel(0.6f);
    keeper->meterTick();
    EXPECT_EQ(meters.outputBusLevels()[1], 0.6f);
    // Clears both the shown level and the target at once, without a tick. Were the target left at
    // 0.6, the next tick would raise the meter again.
    keeper->clearBusLevel(1);
    EXPECT_EQ(meters.outputBusLevels()[1], 0);
    EXPECT_EQ(keeper->outputBusTargetLevels()[1], 0);
    toneBus.reset();
    // With no tone bus reported by the host, the tone level goes nowhere.
    keeper->setTestToneBusLevel(0.6f);
    EXPECT_EQ(keeper->outputBusTargetLevels()[1], 0);

    // Bus 0 still shows about 0.8 * 0.88 * 0.88 = 0.62 here, so the expected zeros mean that a
    // changed bus count restarts all the meters instead of keeping old levels and adding a 0.
    busCount = 3;
    keeper->meterTick();
    EXPECT_EQ(meters.outputBusLevels(), (QList<float>{0, 0, 0}));
}

}  // namespace

}  // namespace AudioMetersTest_cpp
