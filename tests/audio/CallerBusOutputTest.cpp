#include "audio/CallerBusOutput.h"

#include "platform/audio/MemoryAudioSystem.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace CallerBusOutputTest_cpp {

using namespace corvallet;

namespace {

OutputBus callerBus(const QString& uid, int channel, std::optional<int> right = std::nullopt, float volume = 1.0f)
{
    OutputBus bus;
    bus.id = QUuid::createUuid();
    bus.name = QStringLiteral("Comms");
    bus.deviceUID = uid;
    bus.channelIndex = channel;
    bus.rightChannelIndex = right;
    bus.volume = volume;
    return bus;
}

std::shared_ptr<MemoryAudioSystem> callerDevices()
{
    AudioDeviceInfo desk;
    desk.uid = QStringLiteral("desk-8");
    desk.name = QStringLiteral("Desk");
    desk.outputChannels = 8;
    QList<AudioDeviceInfo> devices = MemoryAudioSystem::defaultDevices();
    devices.append(desk);
    return std::make_shared<MemoryAudioSystem>(devices);
}

TEST(CallerBusOutputRoute, TheCallerRowsFirstBusWithItsSendAndVolume)
{
    const QList<OutputBus> buses{callerBus(QString(), 0, std::nullopt, 0.5f), callerBus(QString(), 1, std::nullopt, 0.8f)};
    QList<QList<bool>> matrix(5, QList<bool>{false, false});
    QList<QList<BusSend>> sends(5, QList<BusSend>{BusSend{}, BusSend{}});
    EXPECT_FALSE(CallerBusOutput::route(matrix, sends, buses));           // on no bus
    EXPECT_FALSE(CallerBusOutput::route(matrix.mid(0, 4), sends, buses));  // no Caller row
    matrix[4] = {false, true};
    sends[4][1].gain = 0.5f;
    const auto route = CallerBusOutput::route(matrix, sends, buses);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->bus.id, buses[1].id);
    EXPECT_FLOAT_EQ(route->level, 0.4f);
    // No send at that place: unity gain; a column beyond the buses: no route.
    EXPECT_FLOAT_EQ(CallerBusOutput::route(matrix, sends.mid(0, 4), buses)->level, 0.8f);
    matrix[4] = {false, false, true};
    EXPECT_FALSE(CallerBusOutput::route(matrix, sends, buses));

    EXPECT_EQ(CallerBusOutput::channelCount(callerBus(QString(), 3)), 4);
    EXPECT_EQ(CallerBusOutput::channelCount(callerBus(QString(), 0, 1)), 2);
    EXPECT_EQ(CallerBusOutput::channelCount(callerBus(QString(), 0)), 2);
    EXPECT_EQ(CallerBusOutput::channelCount(callerBus(QString(), 1, 5)), 6);
}

// The output opens off the main thread: a play that opens it is answered once
// the opening's outcome is back.
bool opened(const CallerBusOutput& output)
{
    return test::waitUntil([&] { return !output.isOpening(); });
}

TEST(CallerBusOutputPlay, CallsLandOnTheBusChannelsAndTheOutputIsKeptUntilTheBusMoves)
{
    auto system = callerDevices();
    CallerBusOutput output(system);
    const std::vector<float> call(480, 0.5f);

    // Channel 3 of the desk, no right channel: four channels, only 3 sounds.
    CallerBusOutput::Route route{callerBus(QStringLiteral("desk-8"), 3), 0.5f};
    ASSERT_TRUE(output.play(call, route));
    EXPECT_TRUE(output.isOpening());
    ASSERT_TRUE(opened(output));
    auto stream = system->lastOutput();
    ASSERT_TRUE(stream);
    EXPECT_EQ(output.stream(), stream);
    EXPECT_EQ(stream->deviceUid(), QStringLiteral("desk-8"));
    EXPECT_EQ(stream->channelCount(), 4);
    AudioBuffer heard = stream->pull(480);
    EXPECT_EQ(heard.channel(3), std::vector<float>(480, 0.25f));
    for (int silent : {0, 1, 2})
        EXPECT_EQ(heard.channel(silent), std::vector<float>(480, 0.0f));
    ASSERT_TRUE(output.play(call, route));
    EXPECT_FALSE(output.isOpening());
    EXPECT_EQ(output.openedCount(), 1);

    // Channels 0 and 1: two channels, both carry the call; a new output.
    // A call played while it opens waits for it and follows in order.
    route.bus = callerBus(QStringLiteral("desk-8"), 0, 1);
    route.level = 1.0f;
    const std::vector<float> second(480, 0.125f);
    ASSERT_TRUE(output.play(call, route));
    ASSERT_TRUE(output.play(second, route));
    ASSERT_TRUE(opened(output));
    EXPECT_EQ(output.openedCount(), 2);
    heard = system->lastOutput()->pull(960);
    std::vector<float> both = call;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(heard.channel(0), both);
    EXPECT_EQ(heard.channel(1), both);

    // A device that is gone: nothing is said and the log says why; no
    // device at all is the default output.
    test::LogCapture log(QStringLiteral("caller"));
    const int outputs = system->outputsOpened();
    route.bus = callerBus(QStringLiteral("unplugged"), 0);
    EXPECT_TRUE(output.play(call, route));
    ASSERT_TRUE(opened(output));
    EXPECT_EQ(system->outputsOpened(), outputs);
    EXPECT_FALSE(output.stream());
    ASSERT_TRUE(log.waitForLine(QStringLiteral("WARN The caller bus's output device is not connected; nothing said")));
    route.bus = callerBus(QString(), 0);
    ASSERT_TRUE(output.play(call, route));
    ASSERT_TRUE(opened(output));
    ASSERT_TRUE(system->defaultOutputDevice());
    EXPECT_EQ(system->lastOutput()->deviceUid(), system->defaultOutputDevice()->uid);
}

TEST(CallerBusOutputPlay, AnUnroutedCallerRowOrAFailedStartIsLoggedAndNotHeard)
{
    test::LogCapture log(QStringLiteral("caller"));
    auto system = callerDevices();
    CallerBusOutput output(system);
    EXPECT_FALSE(output.play({0.1f}, std::nullopt));
    ASSERT_TRUE(log.waitForLine(QStringLiteral("WARN Caller row is not routed to any output bus; nothing said")));
    system->failNextStart(Error{QStringLiteral("audio"), AudioSystem::startFailed, QStringLiteral("device busy")});
    EXPECT_TRUE(output.play({0.1f}, CallerBusOutput::Route{callerBus(QString(), 0), 1.0f}));
    ASSERT_TRUE(log.waitForLine(QStringLiteral("ERROR Caller engine start failed: device busy")));
    EXPECT_FALSE(output.isOpening());
    EXPECT_FALSE(output.stream());
    EXPECT_EQ(system->outputsOpened(), 1);
}

// An opening overtaken before its outcome is back: by the output's own end,
// when the output that opens is closed again; by the bus moving, when the
// calls that waited for it are not said (the log says so) and the new bus's
// output is the one kept.
TEST(CallerBusOutputPlay, AnOutputThatOpensAfterItsEndOrItsBusMovedIsClosed)
{
    const std::vector<float> call(480, 0.5f);
    {
        auto system = callerDevices();
        auto output = std::make_unique<CallerBusOutput>(system);
        ASSERT_TRUE(output->play(call, CallerBusOutput::Route{callerBus(QStringLiteral("desk-8"), 3), 1.0f}));
        output.reset();
        EXPECT_TRUE(test::waitUntil([&] { return system->outputsOpened() == 1 && !system->lastOutput(); }));
    }
    test::LogCapture log(QStringLiteral("caller"));
    auto system = callerDevices();
    CallerBusOutput output(system);
    ASSERT_TRUE(output.play(call, CallerBusOutput::Route{callerBus(QStringLiteral("desk-8"), 3), 1.0f}));
    ASSERT_TRUE(output.play(call, CallerBusOutput::Route{callerBus(QString(), 0), 1.0f}));
    ASSERT_TRUE(opened(output));
    ASSERT_TRUE(log.waitForLine(QStringLiteral(
        "WARN The caller bus moved while its output was opening; the calls waiting for it are not said")));
    EXPECT_TRUE(test::waitUntil([&] { return system->outputsOpened() == 2; }));
    EXPECT_EQ(output.openedCount(), 1);
    ASSERT_TRUE(output.stream());
    EXPECT_EQ(output.stream()->deviceUid(), system->defaultOutputDevice()->uid);
    const auto kept = std::dynamic_pointer_cast<MemoryAudioSystem::Output>(output.stream());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pull(480).channel(0), call);
}

}  // namespace

}  // namespace CallerBusOutputTest_cpp
