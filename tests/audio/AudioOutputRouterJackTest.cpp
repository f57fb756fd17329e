/*
 * Plays audio through AudioOutputRouter into a JACK server and checks the samples that arrive on
 * recording ports. The fixture opens a JACK audio system and builds a router on it; the sample
 * tests then start engines, attach a PortRecorder to their ports and feed a constant primer before
 * the signal. Priming has to come first, because afterPrimer finds the start of the signal in a
 * recording by the primer's level. The remaining test compares no samples and follows the log of a
 * device that fails to open.
 */
#include "audio/AudioOutputRouter.h"

#include "JackPortRecorder.h"
#include "OutputRouterTestSupport.h"
#include "foundation/Clock.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/JackDummyServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

namespace AudioOutputRouterJackTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using test::afterPrimer;
using test::kPrimer;
using test::PortRecorder;
using test::primeUntilHeard;

namespace {

// Without right the bus is mono on channel; with it, the two form a stereo pair.
OutputBus jackBus(const QString& name, const QString& uid, int channel, std::optional<int> right = std::nullopt)
{
    OutputBus bus;
    bus.id = QUuid::createUuid();
    bus.name = name;
    bus.deviceUID = uid;
    bus.channelIndex = channel;
    bus.rightChannelIndex = right;
    return bus;
}

// Climbs from 0.25 to 0.4975 and starts over every 100 frames. No sample is zero and neighbours
// differ, so silence or a slip of one frame fails a comparison.
std::vector<float> ramp(std::size_t frames)
{
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = 0.25f + float(i % 100) / 400.0f;
    return out;
}

class AudioOutputRouterJack : public test::JackServerSuite {
protected:
    void SetUp() override
    {
        JackServerSuite::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so it is
        // tested here before JACK is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        system = std::shared_ptr<AudioSystem>(RtAudioSystem::create(AudioBackend::jack));
        ASSERT_TRUE(system->isAvailable());
        router = std::make_unique<AudioOutputRouter>(AudioOutputRouter::Options{system, &cooldown, nullptr});
    }
    void TearDown() override
    {
        // The router was given a plain pointer to cooldown, so it goes while that member is still
        // alive.
        router.reset();
        applog::setTelemetryRecorder({});
    }

    test::LogCapture log{QStringLiteral("audio.router")};
    // Not advanced in these tests: a first configure builds at once, and only a further one within
    // the cooldown has to wait.
    ManualScheduler cooldown;
    std::shared_ptr<AudioSystem> system;
    std::unique_ptr<AudioOutputRouter> router;
};

// Buses on JACK ports play their mix sample for sample: a stereo bus split by
// pan on its pair, a mono bus on the default output's second port; a bus on
// a device the server does not have stays silent and says so.
TEST_F(AudioOutputRouterJack, PlaysRoutedChunksOnJackPorts)
{
    test::TelemetryCapture telemetry;
    OutputBus mono = jackBus(QStringLiteral("Mono"), QString(), 1);
    mono.volume = 0.5f;
    const QList<OutputBus> buses{jackBus(QStringLiteral("Main"), QStringLiteral("JACK:system"), 0, 1),
                                 jackBus(QStringLiteral("Booth"), QStringLiteral("JACK:gone"), 0), mono};
    // Indexed by source row, then bus column. Booth gets row 0 as well, so its silence comes from
    // the missing device and not from a missing route.
    AudioOutputRouter::RouteMatrix routes(5, QList<bool>(3, false));
    routes[0][0] = true;
    routes[0][1] = true;
    routes[1][2] = true;
    AudioOutputRouter::SendMatrix sends(5, QList<AudioOutputRouter::Send>(3));
    // Gain 0.8, pan 0.5. Equal-power pan turns 0.5 into an angle of (0.5 + 1) x 45 = 67.5 degrees,
    // so left gets its cosine, 0.3827, and right its sine, 0.9239.
    sends[0][0] = {0.8f, 0.5f};
    std::mutex levelLock;
    std::vector<float> lastLevels;
    router->setOnBusLevels([&](const std::vector<float>& levels) {
        std::lock_guard guard(levelLock);
        lastLevels = levels;
    });
    router->configure(buses, routes, sends);
    const QString warning = QStringLiteral(
        "Not starting 1 output(s), device not connected: Booth (JACK:gone). They stay silent rather than falling "
        "back to the default device.");
    ASSERT_TRUE(log.waitForLine(QStringLiteral("WARN ") + warning));
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO Configured 2 bus engine(s)")));
    // The log line is written before the engines are handed over, so the list needs a wait of its
    // own.
    ASSERT_TRUE(test::waitUntil([&] { return router->busEngines().size() == 2; }));
    EXPECT_TRUE(telemetry.waitFor(QStringLiteral("warning audio.router: ") + warning));
    EXPECT_FALSE(system->device(QStringLiteral("JACK:Corvallet Bus 2")));  // nothing opened for it
    // Booth has no engine and is not counted, hence 2 of 2 rather than 2 of 3.
    EXPECT_EQ(router->engineStatusText(), QStringLiteral("2 of 2 output engines running"));

    PortRecorder main(*system, QStringLiteral("Corvallet Bus 1"), QStringLiteral("record-main"));
    PortRecorder monoOut(*system, QStringLiteral("Corvallet Bus 3"), QStringLiteral("record-mono"));
    ASSERT_TRUE(main.failure().isEmpty()) << main.failure().toStdString();
    ASSERT_TRUE(monoOut.failure().isEmpty()) << monoOut.failure().toStdString();

    const auto engines = router->busEngines();
    // Both rows carry the primer because Main listens to row 0 and Mono to row 1. The engine list
    // has no entry for Booth, so indexes 0 and 1 cover both queues.
    ASSERT_TRUE(primeUntilHeard(
        [&] { router->scheduleChunk({std::vector<float>(480, kPrimer), std::vector<float>(480, kPrimer)}); },
        [&] { return engines[0].engine->queuedFrames() == 0 && engines[1].engine->queuedFrames() == 0; },
        {&main, &monoOut}));
    const std::vector<float> signal = ramp(4800);
    for (std::size_t start = 0; start < signal.size(); start += 480) {
        const std::vector<float> row0(signal.begin() + std::ptrdiff_t(start), signal.begin() + std::ptrdiff_t(start + 480));
        router->scheduleChunk({row0, std::vector<float>(480, 0.5f)});
    }
    // The primer passes through the same gains as the signal, so the level searched for is scaled
    // per port: 0.8 x 0.3827 on Main's left, the 0.5 volume on Mono.
    ASSERT_TRUE(test::waitUntil([&] {
        return afterPrimer(main.frames(), 0, kPrimer * 0.8f * 0.3826834f).size() >= 4800
            && afterPrimer(monoOut.frames(), 1, kPrimer * 0.5f).size() >= 4800;
    }, 20s));

    const auto stereo = afterPrimer(main.frames(), 0, kPrimer * 0.8f * 0.3826834f);
    ASSERT_EQ(stereo.front().size(), 2u);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        ASSERT_NEAR(stereo[i][0], signal[i] * 0.8f * 0.3826834f, 1e-6) << i;
        ASSERT_NEAR(stereo[i][1], signal[i] * 0.8f * 0.9238795f, 1e-6) << i;
    }
    const auto second = afterPrimer(monoOut.frames(), 1, kPrimer * 0.5f);
    ASSERT_EQ(second.front().size(), 2u);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        ASSERT_EQ(second[i][0], 0.0f) << i;
        // Row 1 at 0.5 times volume 0.5 is exactly 0.25 in binary, so equality holds; the panned
        // products above are rounded and need a tolerance.
        ASSERT_EQ(second[i][1], 0.25f) << i;
    }
    std::lock_guard guard(levelLock);
    // Levels are reported per bus column, not per engine, so silent Booth keeps its place with 0.
    ASSERT_EQ(lastLevels.size(), 3u);
    EXPECT_GT(lastLevels[0], 0.0f);
    EXPECT_EQ(lastLevels[1], 0.0f);
    // The scale runs from -60 dB at 0 to 0 dB at 1: 0.25 is about -12.04 dB, giving 0.799.
    EXPECT_NEAR(lastLevels[2], (20 * std::log10(0.25) + 60) / 60, 1e-5);
}

// A device the server lists but that takes no audio (a client with output
// ports only) is tried four times on the real retry timers, then given up.
TEST_F(AudioOutputRouterJack, GivesUpOnADeviceThatNeverOpens)
{
    // Playing to the system device registers this client on the server, which lists it as
    // JACK:playing-only. It stays open until the end, since a device that is not listed gets a
    // warning and no retries.
    AudioOutputConfig config;
    config.deviceUid = QStringLiteral("JACK:system");
    config.clientName = QStringLiteral("playing-only");
    auto other = system->openOutput(config);
    ASSERT_TRUE(other) << other.error().message.toStdString();
    ASSERT_TRUE((*other)->start());

    router->configure({jackBus(QStringLiteral("Odd"), QStringLiteral("JACK:playing-only"), 0)},
                      AudioOutputRouter::RouteMatrix(5, QList<bool>{true}), {});
    const QString givingUp = QStringLiteral(
        "ERROR Giving up on 1 bus engine(s) after 3 retries, check the device is present and not in exclusive use");
    ASSERT_TRUE(log.waitForLine(givingUp)) << log.lines().join('\n').toStdString();
    // Attempt 0 is the build pass and 1 to 3 are the retries; each must have failed exactly once.
    for (int attempt = 0; attempt <= 3; ++attempt)
        EXPECT_EQ(log.lines()
                      .filter(QStringLiteral("ERROR Bus 'JACK:playing-only' ch0 failed to start (attempt %1): ")
                                  .arg(attempt))
                      .size(),
                  1)
            << attempt;
    EXPECT_TRUE(router->busEngines().isEmpty());
    (*other)->stop();
}

// Scrub engines play on a JACK device even while it is captured from: the
// server mixes its clients, so there is no conflict.
TEST_F(AudioOutputRouterJack, ScrubsOnACapturedJackDevice)
{
    const QList<OutputBus> buses{jackBus(QStringLiteral("Main"), QStringLiteral("JACK:system"), 1)};
    // The last argument names the devices being captured from, here the very one the bus plays on.
    const ScrubStartOutcome result = router->startScrubEngines(
        buses, AudioOutputRouter::RouteMatrix{{true}}, {QStringLiteral("JACK:system")});
    ASSERT_EQ(result.kind, ScrubStartOutcome::Kind::started) << (result.error ? result.error->message.toStdString() : "");
    PortRecorder recorder(*system, QStringLiteral("Corvallet Scrub 1"), QStringLiteral("record-scrub"));
    ASSERT_TRUE(recorder.failure().isEmpty()) << recorder.failure().toStdString();
    const auto engines = router->scrubBusEngines();
    ASSERT_EQ(engines.size(), 1);
    ASSERT_TRUE(primeUntilHeard([&] { router->scheduleScrubChunk({std::vector<float>(480, kPrimer)}); },
                                [&] { return engines[0].engine->queuedFrames() == 0; }, {&recorder}));
    const std::vector<float> signal = ramp(960);
    router->scheduleScrubChunk({signal});
    // Bus volume and send are left at their defaults, which pass samples unchanged, so the primer
    // is looked up unscaled and the ramp must match exactly.
    ASSERT_TRUE(test::waitUntil([&] { return afterPrimer(recorder.frames(), 1, kPrimer).size() >= 960; }, 20s));
    const auto frames = afterPrimer(recorder.frames(), 1, kPrimer);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        ASSERT_EQ(frames[i][0], 0.0f) << i;
        ASSERT_EQ(frames[i][1], signal[i]) << i;
    }
    router->stopScrubEngines();
    // The list is empty as soon as the stop call returns, so no wait is needed.
    EXPECT_TRUE(router->scrubBusEngines().isEmpty());
}

}  // namespace

}  // namespace AudioOutputRouterJackTest_cpp
