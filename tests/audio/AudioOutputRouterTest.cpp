#include "audio/AudioOutputRouter.h"

#include "OutputRouterTestSupport.h"
#include "audio/AudioOutputRouterError.h"
#include "foundation/Clock.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace AudioOutputRouterTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

OutputBus makeBus(const QString& name, const QString& uid, int channel, std::optional<int> right = std::nullopt)
{
    OutputBus bus;
    bus.id = QUuid::createUuid();
    bus.name = name;
    bus.deviceUID = uid;
    bus.channelIndex = channel;
    bus.rightChannelIndex = right;
    return bus;
}

// Five source rows by `buses` columns, on where `on` says (row, column).
AudioOutputRouter::RouteMatrix routes(int buses, std::initializer_list<std::pair<int, int>> on)
{
    AudioOutputRouter::RouteMatrix matrix(5, QList<bool>(buses, false));
    for (const auto& [row, column] : on)
        matrix[row][column] = true;
    return matrix;
}

std::vector<float> constant(std::size_t frames, float value)
{
    return std::vector<float>(frames, value);
}

TEST(AudioOutputRouterError, DescribesTheBus)
{
    const struct {
        AudioOutputRouterError error;
        int code;
        const char* text;
    } cases[] = {
        {AudioOutputRouterError::deviceMissing(QStringLiteral("jack:desk")), 1,
         "Output device jack:desk is not connected."},
        {AudioOutputRouterError::engineStopped(QStringLiteral("jack:desk")), 2,
         "Output engine for jack:desk stopped while starting (device went away?)."},
        {AudioOutputRouterError::engineStopped(QString()), 2,
         "Output engine for the default device stopped while starting (device went away?)."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromLatin1(c.text));
        EXPECT_EQ(c.error.toError(), (Error{QStringLiteral("audio.router"), c.code, QString::fromLatin1(c.text)}));
    }
}

class AudioOutputRouterTest : public ::testing::Test {
protected:
    AudioOutputRouterTest()
    {
        QList<AudioDeviceInfo> devices = MemoryAudioSystem::defaultDevices();  // "memory-out": 2 channels, default
        devices.append(test::memoryOutputDevice(QStringLiteral("desk-8"), 8));
        devices.append(test::memoryOutputDevice(QStringLiteral("no-outputs"), 0));
        system = std::make_shared<MemoryAudioSystem>(devices);
        router = std::make_unique<AudioOutputRouter>(
            AudioOutputRouter::Options{system, &cooldown, &retries});
    }

    ~AudioOutputRouterTest() override
    {
        router.reset();
        applog::setTelemetryRecorder({});
    }

    // Configures and waits for the build pass to store its engines.
    void configureAndWait(const QList<OutputBus>& buses, const AudioOutputRouter::RouteMatrix& matrix,
                          const AudioOutputRouter::SendMatrix& sends, qsizetype engines)
    {
        const auto before = log.count(QStringLiteral("INFO Configured %1 bus engine(s)").arg(engines));
        router->configure(buses, matrix, sends);
        ASSERT_TRUE(test::waitUntil([&] {
            return log.count(QStringLiteral("INFO Configured %1 bus engine(s)").arg(engines)) > before
                && router->busEngines().size() == engines;
        }));
        cooldown.advance(100ms);
    }

    // The stream of the engine in bus column `column`.
    MemoryAudioSystem::Output* output(int column) const
    {
        for (const auto& engine : router->busEngines())
            if (engine.matrixIndex == column)
                return static_cast<MemoryAudioSystem::Output*>(engine.engine.get());
        return nullptr;
    }

    test::LogCapture log{QStringLiteral("audio.router")};
    test::TelemetryCapture telemetry;
    ManualScheduler cooldown;
    ManualScheduler retries;
    std::shared_ptr<MemoryAudioSystem> system;
    std::unique_ptr<AudioOutputRouter> router;
};

// Each bus hears its routed rows at send gain x bus volume, mono on its
// channel, stereo split by equal-power pan onto its pair; every other channel
// of the device is silent, and each bus reports its level.
TEST_F(AudioOutputRouterTest, MixesRoutedRowsOntoEachBusChannels)
{
    OutputBus mono = makeBus(QStringLiteral("Desk 4"), QStringLiteral("desk-8"), 3);
    mono.volume = 0.5f;
    const OutputBus stereo = makeBus(QStringLiteral("Main"), QString(), 0, 1);
    const OutputBus firstPair = makeBus(QStringLiteral("Pair"), QStringLiteral("desk-8"), -1, 5);
    const OutputBus wide = makeBus(QStringLiteral("Wide"), QString(), 4);
    AudioOutputRouter::SendMatrix sends(5, QList<AudioOutputRouter::Send>(4));
    sends[0][1] = {0.8f, 0.5f};
    sends[1][2] = {1.0f, -1.0f};
    std::vector<float> levels;
    int levelReports = 0;
    router->setOnBusLevels([&](const std::vector<float>& l) {
        levels = l;
        ++levelReports;
    });
    configureAndWait({mono, stereo, firstPair, wide}, routes(4, {{0, 0}, {1, 0}, {0, 1}, {1, 2}}), sends, 4);

    // The default output gets two channels, or as many as the bus needs.
    EXPECT_EQ(output(0)->channelCount(), 8);
    EXPECT_EQ(output(1)->channelCount(), 2);
    EXPECT_EQ(output(1)->deviceUid(), QStringLiteral("memory-out"));
    EXPECT_EQ(output(3)->channelCount(), 5);
    EXPECT_EQ(output(3)->config().clientName, QStringLiteral("Corvallet Bus 4"));

    router->scheduleChunk({constant(256, 0.5f), constant(256, 0.25f), constant(256, 1.0f)});

    const AudioBuffer desk = output(0)->pull(256);
    for (int channel = 0; channel < 8; ++channel)  // (0.5 + 0.25) x 0.5 on channel 3
        EXPECT_FLOAT_EQ(desk.sample(channel, 255), channel == 3 ? 0.375f : 0.0f) << channel;
    const AudioBuffer main = output(1)->pull(256);
    EXPECT_NEAR(main.sample(0, 0), 0.5f * 0.8f * 0.3826834f, 1e-6);
    EXPECT_NEAR(main.sample(1, 0), 0.5f * 0.8f * 0.9238795f, 1e-6);
    // Left stereo pair whatever the right channel says; pan -1 is left only.
    const AudioBuffer pair = output(2)->pull(256);
    EXPECT_FLOAT_EQ(pair.sample(0, 10), 0.25f);
    EXPECT_FLOAT_EQ(pair.sample(1, 10), 0.0f);
    EXPECT_FLOAT_EQ(pair.sample(5, 10), 0.0f);
    // Nothing routed to the fourth bus: nothing queued.
    EXPECT_EQ(output(3)->queuedFrames(), 0);

    ASSERT_EQ(levelReports, 1);
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_NEAR(levels[0], (20 * std::log10(0.375) + 60) / 60, 1e-5);
    EXPECT_NEAR(levels[1], (20 * std::log10(0.5 * 0.8 * 0.9238795) + 60) / 60, 1e-5);
    EXPECT_NEAR(levels[2], (20 * std::log10(0.25) + 60) / 60, 1e-5);
    EXPECT_EQ(levels[3], 0.0f);

    // New sends, mute and solo reach the next chunk without a rebuild.
    const auto generation = router->configureGeneration();
    sends[0][0] = {2.0f, 0.0f};
    router->setSendMatrix(sends);
    router->setPlaybackSoloRows({0});
    router->scheduleChunk({constant(16, 0.5f), constant(16, 0.25f)});
    EXPECT_FLOAT_EQ(output(0)->pull(16).sample(3, 0), 0.5f);  // 0.5 x 2 x 0.5, row 1 not soloed
    EXPECT_EQ(output(2)->queuedFrames(), 0);
    router->setPlaybackSoloRows({});
    router->setPlaybackMutedRows({0});
    router->scheduleChunk({constant(16, 0.5f), constant(16, 0.25f)});
    EXPECT_FLOAT_EQ(output(0)->pull(16).sample(3, 0), 0.125f);
    EXPECT_EQ(router->configureGeneration(), generation);
    EXPECT_EQ(router->busEngines().size(), 4);
}

// A bus delay plays as lead-in silence once, before the bus's first audio,
// until a seek flush drops the queue and plays it again.
TEST_F(AudioOutputRouterTest, DelayLeadsInOnceUntilTheSeekFlush)
{
    OutputBus delayed = makeBus(QStringLiteral("Delayed"), QStringLiteral("desk-8"), 0);
    delayed.delayMs = 10;
    OutputBus capped = makeBus(QStringLiteral("Capped"), QString(), 0);
    capped.delayMs = 3000;
    OutputBus bad = makeBus(QStringLiteral("NaN"), QString(), 1);
    bad.delayMs = std::nan("");
    configureAndWait({delayed, capped, bad}, routes(3, {{0, 0}}), {}, 3);
    EXPECT_EQ(router->busEngines()[0].delayFrames, 480u);
    EXPECT_EQ(router->busEngines()[1].delayFrames, 96000u);
    EXPECT_EQ(router->busEngines()[2].delayFrames, 0u);
    EXPECT_GE(output(1)->capacityFrames(), 96000 + 24000);

    router->scheduleChunk({constant(100, 0.5f)});
    router->scheduleChunk({constant(100, 0.25f)});
    EXPECT_EQ(output(0)->queuedFrames(), 680);
    AudioBuffer played = output(0)->pull(680);
    EXPECT_EQ(played.sample(0, 479), 0.0f);
    EXPECT_EQ(played.sample(0, 480), 0.5f);
    EXPECT_EQ(played.sample(0, 580), 0.25f);

    router->scheduleChunk({constant(100, 0.5f)});
    ASSERT_TRUE(router->flushForSeek());
    EXPECT_EQ(output(0)->pull(50).sample(0, 0), 0.0f);  // what was queued is gone
    router->scheduleChunk({constant(100, 1.0f)});
    played = output(0)->pull(580);
    EXPECT_EQ(played.sample(0, 479), 0.0f);
    EXPECT_EQ(played.sample(0, 480), 1.0f);
    EXPECT_EQ(played.sample(0, 579), 1.0f);
}

// Spoken calls join as the row after the chunk's (row 4 of a 3-row chunk), as
// much as the chunk is long, the rest waiting for the next chunks.
TEST_F(AudioOutputRouterTest, CallerSamplesFillTheCallerRow)
{
    configureAndWait({makeBus(QStringLiteral("Out 1"), QString(), 0)}, routes(1, {{4, 0}}), {}, 1);
    router->appendCallerSamples(constant(300, 0.5f));
    router->scheduleChunk({constant(512, 0.0f), {}, {}});
    AudioBuffer played = output(0)->pull(512);
    EXPECT_EQ(played.sample(0, 299), 0.5f);
    EXPECT_EQ(played.sample(0, 300), 0.0f);
    EXPECT_EQ(output(0)->queuedFrames(), 0);
    EXPECT_EQ(router->callerQueueLength(), 0u);

    router->appendCallerSamples(constant(700, 0.25f));
    router->scheduleChunk({constant(512, 0.0f)});
    EXPECT_EQ(router->callerQueueLength(), 188u);
    EXPECT_EQ(output(0)->pull(512).sample(0, 511), 0.25f);

    // No engine: the chunk and the caller samples it took are dropped.
    router->stopAllEngines();
    router->scheduleChunk({constant(512, 0.0f)});
    EXPECT_EQ(router->callerQueueLength(), 0u);
}

TEST_F(AudioOutputRouterTest, MissingDeviceLeavesTheBusSilentWithoutFallingBack)
{
    const QList<OutputBus> buses{makeBus(QStringLiteral("Out 1"), QString(), 0),
                                 makeBus(QStringLiteral("Booth"), QStringLiteral("gone-device"), 1)};
    configureAndWait(buses, routes(2, {{0, 0}, {0, 1}}), {}, 1);
    const QString warning = QStringLiteral(
        "Not starting 1 output(s), device not connected: Booth (gone-device). They stay silent rather than falling "
        "back to the default device.");
    EXPECT_TRUE(log.waitForLine(QStringLiteral("WARN ") + warning));
    EXPECT_TRUE(telemetry.waitFor(QStringLiteral("warning audio.router: ") + warning));
    EXPECT_EQ(system->outputsOpened(), 1);
    EXPECT_EQ(router->busEngines()[0].matrixIndex, 0);

    std::vector<float> levels;
    router->setOnBusLevels([&](const std::vector<float>& l) { levels = l; });
    router->scheduleChunk({constant(64, 1.0f)});
    EXPECT_EQ(output(0)->pull(64).sample(0, 0), 1.0f);
    EXPECT_EQ(levels, (std::vector<float>{1.0f, 0.0f}));
    // Not retried: no retry is waiting.
    EXPECT_EQ(retries.pendingCount(), 0u);
}

// A computer without any audio output: the default device's buses are said
// to stay silent once, as a warning, and are neither failed nor retried.
TEST_F(AudioOutputRouterTest, AComputerWithoutAudioOutputLeavesTheDefaultBusesSilentWithAWarning)
{
    auto inputsOnly = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{test::memoryOutputDevice(QStringLiteral("mic"), 0)});
    router = std::make_unique<AudioOutputRouter>(AudioOutputRouter::Options{inputsOnly, &cooldown, &retries});
    const QList<OutputBus> buses{makeBus(QStringLiteral("Out 1"), QString(), 0), makeBus(QStringLiteral("Out 2"), QString(), 1)};
    configureAndWait(buses, routes(2, {{0, 0}, {0, 1}}), {}, 0);
    EXPECT_TRUE(log.waitForLine(QStringLiteral(
        "WARN Not starting 2 output(s), this computer has no audio output: Out 1, Out 2. They stay silent until one is "
        "connected.")));
    log.settle();
    EXPECT_TRUE(log.lines().filter(QRegularExpression(QStringLiteral("^ERROR "))).isEmpty()) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(retries.pendingCount(), 0u);
    EXPECT_EQ(inputsOnly->outputsOpened(), 0);
}

// A bus whose engine never opens is tried at the build pass and three times
// more, 250 ms, 1 s and 2.5 s later, then given up.
TEST_F(AudioOutputRouterTest, RetriesAFailingBusThreeTimesThenGivesUp)
{
    configureAndWait({makeBus(QStringLiteral("Out 1"), QString(), 0),
                      makeBus(QStringLiteral("Dead"), QStringLiteral("no-outputs"), 2)},
                     routes(2, {{0, 0}}), {}, 1);
    const auto attempt = [](int a) {
        return QStringLiteral("ERROR Bus 'no-outputs' ch2 failed to start (attempt %1): No output device \"no-outputs\"")
            .arg(a);
    };
    EXPECT_TRUE(log.waitForLine(attempt(0)));
    EXPECT_TRUE(log.waitForLine(QStringLiteral("ERROR 1 bus engine(s) failed to start, retrying: no-outputs")));
    const std::chrono::milliseconds gaps[] = {250ms, 750ms, 1500ms};
    for (int a = 1; a <= 3; ++a) {
        // Each attempt logs its failure before it books the next retry.
        ASSERT_TRUE(test::waitUntil([&] { return retries.pendingCount() == 1; })) << "retry " << a;
        retries.advance(gaps[a - 1] - 1ms);
        EXPECT_EQ(retries.pendingCount(), 1u) << "early retry " << a;
        retries.advance(1ms);
        EXPECT_TRUE(log.waitForLine(attempt(a)));
    }
    const QString givingUp = QStringLiteral(
        "Giving up on 1 bus engine(s) after 3 retries, check the device is present and not in exclusive use");
    EXPECT_TRUE(log.waitForLine(QStringLiteral("ERROR ") + givingUp));
    log.settle();
    EXPECT_EQ(retries.pendingCount(), 0u);
    EXPECT_EQ(log.count(attempt(1)), 1);
    EXPECT_EQ(router->busEngines().size(), 1);
    EXPECT_TRUE(telemetry.waitFor(QStringLiteral("error audio.router: ") + givingUp));
    const QStringList events = telemetry.events();
    EXPECT_EQ(events.filter(QStringLiteral("failed to start (attempt")).size(), 4);
}

TEST_F(AudioOutputRouterTest, ARetryRecoversTheBus)
{
    system->failNextStart(makeError(QStringLiteral("audio"), AudioSystem::startFailed, QStringLiteral("busy")));
    router->configure({makeBus(QStringLiteral("Out 1"), QStringLiteral("desk-8"), 1)}, routes(1, {{0, 0}}), {});
    ASSERT_TRUE(log.waitForLine(QStringLiteral("ERROR Bus 'desk-8' ch1 failed to start (attempt 0): busy")));
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO Configured 0 bus engine(s)")));
    // The build pass logs before it books the retry: moving the clock first
    // would book the retry 250 ms after the move, never to come due.
    ASSERT_TRUE(test::waitUntil([&] { return retries.pendingCount() == 1; }));
    retries.advance(250ms);
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO Recovered 1 bus engine(s) on retry 1")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("INFO Bus 'desk-8' ch1 connected on attempt 1")));
    ASSERT_EQ(router->busEngines().size(), 1);
    // The retried engine plays with the matrices of its configure pass.
    router->scheduleChunk({constant(8, 0.5f)});
    EXPECT_EQ(output(0)->pull(8).sample(1, 7), 0.5f);
}

TEST_F(AudioOutputRouterTest, ARetryAfterANewerConfigureIsDiscarded)
{
    system->failNextStart(makeError(QStringLiteral("audio"), AudioSystem::startFailed, QStringLiteral("busy")));
    router->configure({makeBus(QStringLiteral("Out 1"), QString(), 0)}, routes(1, {{0, 0}}), {});
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO Configured 0 bus engine(s)")));
    cooldown.advance(100ms);
    configureAndWait({makeBus(QStringLiteral("Out 1"), QString(), 1)}, routes(1, {{0, 0}}), {}, 1);
    retries.advance(250ms);
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO Discarding stale bus retry (superseded by reconfigure)")));
    log.settle();
    EXPECT_EQ(router->busEngines().size(), 1);
    EXPECT_EQ(router->busEngines()[0].targetChannel, 1);
    EXPECT_EQ(system->outputsOpened(), 2);
}

// Configure requests within the 100 ms cooldown collapse into the newest:
// the one in the middle is never built.
TEST_F(AudioOutputRouterTest, ConfigureRequestsCollapseWithinTheCooldown)
{
    const auto buses = [](int count) {
        QList<OutputBus> out;
        for (int i = 0; i < count; ++i)
            out.append(makeBus(QStringLiteral("Out %1").arg(i + 1), QString(), i));
        return out;
    };
    router->configure(buses(1), routes(1, {{0, 0}}), {});
    EXPECT_TRUE(router->isReconfiguring());
    router->configure(buses(2), routes(2, {{0, 0}}), {});
    router->configure(buses(3), routes(3, {{1, 2}}), {});
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO Configured 1 bus engine(s)")));
    // The pass says what it built before it hands the engines over.
    ASSERT_TRUE(test::waitUntil([&] { return router->busEngines().size() == 1; }));
    cooldown.advance(99ms);
    log.settle();
    EXPECT_FALSE(log.lines().contains(QStringLiteral("INFO Configured 3 bus engine(s)")));
    cooldown.advance(1ms);
    EXPECT_TRUE(router->isReconfiguring());  // the pending request started a new cooldown
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO Configured 3 bus engine(s)")));
    ASSERT_TRUE(test::waitUntil([&] { return router->busEngines().size() == 3; }));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("INFO Stopping 1 old bus engine(s) before reconfigure")));
    EXPECT_EQ(router->routeMatrix(), routes(3, {{1, 2}}));
    cooldown.advance(100ms);
    EXPECT_FALSE(router->isReconfiguring());
    log.settle();
    EXPECT_FALSE(log.lines().contains(QStringLiteral("INFO Configured 2 bus engine(s)")));
    EXPECT_EQ(system->outputsOpened(), 4);
}

TEST_F(AudioOutputRouterTest, StoppedEnginesShowInStatusAndRefuseTheSeekFlush)
{
    EXPECT_FALSE(router->flushForSeek());
    EXPECT_FALSE(router->hasStoppedEngine());
    EXPECT_EQ(router->engineStatusText(), QStringLiteral("0 of 0 output engines running"));

    configureAndWait({makeBus(QStringLiteral("A"), QString(), 0), makeBus(QStringLiteral("B"), QString(), 1),
                      makeBus(QStringLiteral("C"), QStringLiteral("desk-8"), 0)},
                     routes(3, {{0, 0}, {0, 1}, {0, 2}}), {}, 3);
    EXPECT_EQ(router->engineStatusText(), QStringLiteral("3 of 3 output engines running"));
    output(1)->vanish();
    EXPECT_TRUE(router->hasStoppedEngine());
    EXPECT_EQ(router->engineStatusText(), QStringLiteral("2 of 3 output engines running"));
    router->scheduleChunk({constant(10, 0.5f)});
    EXPECT_FALSE(router->flushForSeek());
    // Nothing touched: what the running buses queued still plays.
    EXPECT_EQ(output(0)->queuedFrames(), 10);

    const auto engines = router->busEngines();
    const auto generation = router->configureGeneration();
    router->stopAllEngines();
    EXPECT_EQ(router->configureGeneration(), generation + 1);
    EXPECT_TRUE(router->busEngines().isEmpty());
    EXPECT_TRUE(router->routeMatrix().isEmpty());
    EXPECT_TRUE(router->sendMatrix().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] {
        return std::none_of(engines.cbegin(), engines.cend(), [](const auto& e) { return e.isRunning(); });
    }));
}

// The feeder mixes while the main thread reconfigures, stops and flushes and
// the engine queue builds and stops engines: every chunk works on a snapshot.
TEST_F(AudioOutputRouterTest, FeedingIsSafeAgainstReconfiguring)
{
    std::atomic<bool> done{false};
    std::atomic<int> chunks{0};
    std::thread feeder([&] {
        const AudioOutputRouter::Rows rows{constant(64, 0.1f), constant(64, 0.2f)};
        while (!done.load()) {
            router->scheduleChunk(rows);
            router->appendCallerSamples(rows[0]);
            chunks.fetch_add(1);
        }
    });
    for (int i = 0; i < 30; ++i) {
        OutputBus bus = makeBus(QStringLiteral("A"), i % 2 ? QString() : QStringLiteral("desk-8"), i % 3);
        bus.delayMs = i % 4 ? 5.0 : 0.0;
        router->configure({bus, makeBus(QStringLiteral("B"), QString(), 1, 0)}, routes(2, {{0, 0}, {1, 1}, {4, 0}}),
                          {});
        test::waitUntil([&] { return !router->busEngines().isEmpty(); }, 200ms);
        router->flushForSeek();
        if (i % 5 == 0)
            router->stopAllEngines();
        cooldown.advance(100ms);
    }
    ASSERT_TRUE(test::waitUntil([&] { return router->busEngines().size() == 2 && chunks.load() > 100; }));
    done.store(true);
    feeder.join();
    EXPECT_TRUE(router->flushForSeek());
    EXPECT_FALSE(router->hasStoppedEngine());
}

}  // namespace

}  // namespace AudioOutputRouterTest_cpp
