/*
 * Checks the engines that play scrub audio: which capture devices they must keep clear of, when a
 * start is refused or fails, and what a scrub chunk sounds like on each bus. The router runs on an
 * in-memory audio system, and the tests pull the queued frames out of its streams to compare
 * samples. A start ends as started, conflict or failed. A conflict leaves the running engines
 * alone, while a failed start leaves none.
 */
#include "audio/AudioOutputRouter.h"

#include "OutputRouterTestSupport.h"
#include "audio/AudioOutputRouterError.h"
#include "foundation/Clock.h"

#include <gtest/gtest.h>

namespace ScrubOutputEnginesTest_cpp {

using namespace corvallet;

namespace {

// An empty uid stands for the default output. Without right the bus is mono on channel; volume and
// delay keep their defaults unless the test sets them.
OutputBus scrubBus(const QString& uid, int channel, std::optional<int> right = std::nullopt)
{
    OutputBus bus;
    bus.id = QUuid::createUuid();
    bus.name = uid.isEmpty() ? QStringLiteral("Default") : uid;
    bus.deviceUID = uid;
    bus.channelIndex = channel;
    bus.rightChannelIndex = right;
    return bus;
}

TEST(ScrubCaptureDevices, NamesEveryDeviceInUseForCapture)
{
    QList<AudioTrack> tracks = AudioTrack::defaultTracks();
    tracks[1].deviceUID = QStringLiteral("comms-in");
    tracks[1].isEnabled = false;  // counted all the same
    tracks[2].deviceUID = QString();
    const auto pgm = std::optional<QString>(QStringLiteral("pgm-in"));
    // Empty and absent UIDs never enter the result. Without an LTC device the programme device
    // covers it and, the result being a set, appears once.
    const struct {
        const char* name;
        std::optional<QString> programme;
        std::optional<QString> ltc;
        QSet<QString> expected;
    } cases[] = {
        {"all set", pgm, QStringLiteral("ltc-in"), {"pgm-in", "ltc-in", "comms-in"}},
        {"programme stands in for LTC", pgm, std::nullopt, {"pgm-in", "comms-in"}},
        {"empty LTC UID", pgm, QString(), {"pgm-in", "comms-in"}},
        {"no programme device", std::nullopt, QStringLiteral("ltc-in"), {"ltc-in", "comms-in"}},
        {"nothing set", std::nullopt, std::nullopt, {"comms-in"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScrubOutputEngines::captureDeviceUIDs(c.programme, c.ltc, tracks), c.expected) << c.name;
}

// Each test gets its own router and devices. Members are destroyed in reverse order, so the router
// goes first, while the system, scheduler and log it works with still exist. Keep router declared
// last.
class ScrubOutputEnginesTest : public ::testing::Test {
protected:
    ScrubOutputEnginesTest()
    {
        QList<AudioDeviceInfo> devices = MemoryAudioSystem::defaultDevices();
        devices.append(test::memoryOutputDevice(QStringLiteral("desk-8"), 8));
        system = std::make_shared<MemoryAudioSystem>(devices);
        router = std::make_unique<AudioOutputRouter>(AudioOutputRouter::Options{system, &scheduler, &scheduler});
    }

    // The cast holds because the router opens its streams on the MemoryAudioSystem. The pointer is
    // borrowed, so the engine passed in must stay alive while it is used.
    static MemoryAudioSystem::Output* stream(const OutputBusEngine& engine)
    {
        return static_cast<MemoryAudioSystem::Output*>(engine.engine.get());
    }

    test::LogCapture log{QStringLiteral("audio.router.scrub")};
    ManualScheduler scheduler;
    std::shared_ptr<MemoryAudioSystem> system;
    std::unique_ptr<AudioOutputRouter> router;
};

// A bus on a device that is being captured from refuses the start and
// changes nothing; each conflicting device is named once in the result and
// once per bus in the log line.
TEST_F(ScrubOutputEnginesTest, RefusesBusesOnCapturedHardware)
{
    const AudioOutputRouter::RouteMatrix matrix{{true, true, true}};
    ASSERT_EQ(router->startScrubEngines({scrubBus(QString(), 0)}, matrix, {}).kind, ScrubStartOutcome::Kind::started);
    const auto running = router->scrubBusEngines();

    // Two buses share the captured desk, one uses the default output and one a device that is not
    // captured. One conflicting device is enough to refuse all four.
    const QList<OutputBus> buses{scrubBus(QStringLiteral("desk-8"), 0), scrubBus(QStringLiteral("desk-8"), 1),
                                 scrubBus(QString(), 0), scrubBus(QStringLiteral("memory-out"), 1)};
    const ScrubStartOutcome result =
        router->startScrubEngines(buses, matrix, {QStringLiteral("desk-8"), QStringLiteral("memory-in"), QString()});
    EXPECT_EQ(result.kind, ScrubStartOutcome::Kind::conflict);
    EXPECT_EQ(result.conflictUIDs, QStringList{QStringLiteral("desk-8")});
    EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO Refusing scrub start. HAL conflict on UIDs: desk-8,desk-8")));
    ASSERT_EQ(router->scrubBusEngines().size(), 1);
    // The same engine object, still running, shows that the conflict was found before anything was
    // torn down or replaced.
    EXPECT_EQ(router->scrubBusEngines()[0].engine, running[0].engine);
    EXPECT_TRUE(running[0].isRunning());

    // The default output (empty UID) is never a conflict, nor is anything
    // when no capture device is in use.
    EXPECT_EQ(router->startScrubEngines({scrubBus(QString(), 0)}, matrix, {QString(), QStringLiteral("memory-out")}).kind,
              ScrubStartOutcome::Kind::started);
    // These are the four buses refused above; only the capture set differs.
    EXPECT_EQ(router->startScrubEngines(buses, matrix, {}).kind, ScrubStartOutcome::Kind::started);
    EXPECT_EQ(router->scrubBusEngines().size(), 4);
    EXPECT_FALSE(running[0].isRunning());  // replaced
    EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO Started 4 scrub engine(s)")));
}

TEST_F(ScrubOutputEnginesTest, AMissingDeviceFailsTheStartAndLeavesNoEngine)
{
    const AudioOutputRouter::RouteMatrix matrix{{true, true, true}};
    ASSERT_EQ(router->startScrubEngines({scrubBus(QString(), 1)}, matrix, {}).kind, ScrubStartOutcome::Kind::started);
    // A copy of the list, so the old engine can still be asked whether it runs after the router
    // has dropped it.
    const auto previous = router->scrubBusEngines();

    // The missing device comes last on purpose: two engines are already built when the start
    // fails, and those must be taken down as well.
    const QList<OutputBus> buses{scrubBus(QStringLiteral("desk-8"), 0), scrubBus(QString(), 0),
                                 scrubBus(QStringLiteral("unplugged"), 0)};
    const ScrubStartOutcome result = router->startScrubEngines(buses, matrix, {});
    ASSERT_EQ(result.kind, ScrubStartOutcome::Kind::failed);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain, QStringLiteral("audio.router"));
    EXPECT_EQ(result.error->message, QStringLiteral("Output device unplugged is not connected."));
    EXPECT_TRUE(router->scrubBusEngines().isEmpty());
    EXPECT_FALSE(previous[0].isRunning());
    EXPECT_EQ(system->outputsOpened(), 3);  // the previous one and the two built before the failure
    EXPECT_FALSE(system->lastOutput());  // stopped and released

    router->stopScrubEngines();  // nothing left: silent
    // Settling first lets a late line arrive; otherwise the check that nothing was logged could
    // pass too early.
    log.settle();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Stopped")).isEmpty());
}

// The scrub mix: routes and the shared sends, no mute, solo, levels or delay.
TEST_F(ScrubOutputEnginesTest, MixesScrubChunksWithThePlaybackSends)
{
    OutputBus delayed = scrubBus(QStringLiteral("desk-8"), 2);
    // At 48 kHz a delay of 500 ms would be 24000 frames of silence ahead of the sound, so the 32
    // queued frames checked below show that scrubbing ignores it.
    delayed.delayMs = 500;
    delayed.volume = 0.5f;
    const QList<OutputBus> buses{delayed, scrubBus(QString(), 0, 1)};
    AudioOutputRouter::RouteMatrix matrix{{true, false}, {false, true}, {false, false}};
    ASSERT_EQ(router->startScrubEngines(buses, matrix, {}).kind, ScrubStartOutcome::Kind::started);
    // Outer entries are track rows, inner ones buses, each a gain and a pan. Row 1 goes to the
    // second bus at half gain, panned hard left.
    AudioOutputRouter::SendMatrix sends{{{1.0f, 0.0f}, {1.0f, 0.0f}}, {{1.0f, 0.0f}, {0.5f, -1.0f}}};
    router->setSendMatrix(sends);
    // Rows 0 and 1 are the ones that feed the buses. Muting them and soloing row 2 would silence
    // both if scrubbing obeyed the playback state.
    router->setPlaybackMutedRows({0, 1});
    router->setPlaybackSoloRows({2});
    int levelReports = 0;
    router->setOnBusLevels([&](const std::vector<float>&) { ++levelReports; });

    router->scheduleScrubChunk({std::vector<float>(32, 0.5f), std::vector<float>(32, 0.8f), {}});
    const auto engines = router->scrubBusEngines();
    ASSERT_EQ(engines.size(), 2);
    EXPECT_EQ(engines[1].matrixIndex, 1);
    EXPECT_EQ(stream(engines[0])->queuedFrames(), 32);  // no lead-in silence
    // Row 0 at 0.5, times send gain 1.0, times bus volume 0.5, gives 0.25 on the desk's channel 2.
    EXPECT_FLOAT_EQ(stream(engines[0])->pull(32).sample(2, 0), 0.25f);
    const AudioBuffer stereo = stream(engines[1])->pull(32);
    // Row 1 at 0.8 times send gain 0.5 gives 0.4. Frame 31 is the last of the chunk.
    EXPECT_FLOAT_EQ(stereo.sample(0, 31), 0.4f);  // pan -1: left only
    EXPECT_FLOAT_EQ(stereo.sample(1, 31), 0.0f);
    EXPECT_EQ(levelReports, 0);

    // Unrouted rows schedule nothing; stopping drops the engines.
    router->scheduleScrubChunk({{}, {}, std::vector<float>(32, 1.0f)});
    // The pull above emptied this queue, so 0 means that not even a block of silence was added for
    // the unrouted row.
    EXPECT_EQ(stream(engines[0])->queuedFrames(), 0);
    router->stopScrubEngines();
    EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO Stopped 2 scrub engine(s)")));
    EXPECT_FALSE(engines[0].isRunning());
    // The copied engines list still holds the stopped stream, which lets the test see that a chunk
    // sent after the stop does not reach it.
    router->scheduleScrubChunk({std::vector<float>(32, 0.5f)});
    EXPECT_EQ(stream(engines[0])->queuedFrames(), 0);
}

}  // namespace

}  // namespace ScrubOutputEnginesTest_cpp
