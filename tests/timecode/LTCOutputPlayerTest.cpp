/*
 * Runs the LTC output player against an in-memory audio system, where the test itself pulls frames
 * from the opened output, so queue depth and channel contents can be checked exactly. A start is
 * only a request: its outcome arrives later, so the tests wait on the main loop before they look
 * at the player or fetch the system's last output. Chunks then go in through the player and come
 * out of the output, either compared sample by sample or decoded back to labels. Further tests
 * cover muting, replacing and releasing streams, failed starts, and a second thread that schedules
 * during restarts. The last one swaps in a JACK server, where the device clock rather than the
 * test drives playback.
 */
#include "timecode/LTCOutputPlayer.h"

#include "LTCTestSignals.h"
#include "support/JackDummyServer.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace LTCOutputPlayerTest_cpp {

using namespace corvallet;

namespace {

// The eight-channel device goes at the end of the list, and the routing cases still expect
// memory-out as the default output with it present.
QList<AudioDeviceInfo> devicesWithStereoAndEight()
{
    QList<AudioDeviceInfo> devices = MemoryAudioSystem::defaultDevices();
    AudioDeviceInfo eight;
    eight.uid = QStringLiteral("desk-8");
    eight.name = QStringLiteral("Desk Interface");
    eight.outputChannels = 8;
    devices.append(eight);
    return devices;
}

std::vector<float> constantChunk(std::size_t count, float value)
{
    return std::vector<float>(count, value);
}

// Starts the output and waits on the main loop for its opening: true when
// the LTC plays; lastError() says why when it does not.
bool startAndWait(LTCOutputPlayer& player, const QString& deviceUid, int channelIndex)
{
    // False here means the request was refused outright, so there is no opening to wait for.
    if (!player.start(deviceUid, channelIndex))
        return false;
    // The wait's own result is not used: after a timeout the answer still comes from isRunning().
    test::waitUntil([&] { return !player.isStarting(); }, std::chrono::seconds(60));
    return player.isRunning();
}

// The first three fields after the name are the request, the expected ones what the player must
// make of it. Channel numbers are indexes from 0.
struct RoutingCase {
    const char* name;
    QString deviceUid;
    int channelIndex;
    QString expectedDevice;
    int expectedChannels;
    int expectedLTCChannel;
};

void PrintTo(const RoutingCase& c, std::ostream* os)
{
    *os << c.name;
}

class LTCOutputRouting : public ::testing::TestWithParam<RoutingCase> {};

// Where the LTC goes: the chosen channel of the chosen device, silence on
// every other channel, the default output where no device is named.
TEST_P(LTCOutputRouting, PutsTheChunkOnTheChosenChannel)
{
    const RoutingCase& c = GetParam();
    auto system = std::make_shared<MemoryAudioSystem>(devicesWithStereoAndEight());
    LTCOutputPlayer player(system);
    ASSERT_TRUE(startAndWait(player, c.deviceUid, c.channelIndex)) << player.lastError()->toStdString();
    EXPECT_FALSE(player.lastError());
    EXPECT_EQ(player.outputChannelCount(), c.expectedChannels);
    EXPECT_EQ(player.outputChannelIndex(), c.expectedLTCChannel);
    auto output = system->lastOutput();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->deviceUid(), c.expectedDevice);
    EXPECT_EQ(output->sampleRate(), 48000);

    player.schedule(constantChunk(480, 0.5f));
    // Nothing plays until the test pulls. The 480 frames asked for are exactly the one chunk
    // scheduled, 10 ms at 48 kHz.
    const AudioBuffer played = output->pull(480);
    ASSERT_EQ(played.channelCount(), c.expectedChannels);
    // The chunk holds one constant value, so its first and last frames show that it starts at once
    // and fills the whole pull.
    for (int channel = 0; channel < played.channelCount(); ++channel) {
        const float expected = channel == c.expectedLTCChannel ? 0.5f : 0.0f;
        EXPECT_EQ(played.sample(channel, 0), expected) << channel;
        EXPECT_EQ(played.sample(channel, 479), expected) << channel;
    }
}

// The output gets as many channels as the device has, or more when the chosen index needs them:
// index 5 on the two-channel memory-out gives 5 + 1 = 6, while index 3 on desk-8 stays at 8. A
// negative index becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LTCOutputRouting,
    ::testing::Values(RoutingCase{"StereoChannelFiveWidensTheFormat", "memory-out", 5, "memory-out", 6, 5},
                      RoutingCase{"NegativeChannelPlaysOnTheFirst", "desk-8", -1, "desk-8", 8, 0},
                      RoutingCase{"EmptyDeviceIsTheDefaultOutput", "", 1, "memory-out", 2, 1},
                      RoutingCase{"UnknownDeviceIsTheDefaultOutput", "gone-device", 0, "memory-out", 2, 0},
                      RoutingCase{"EightChannelDevice", "desk-8", 3, "desk-8", 8, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The output queue is bounded: a producer that outruns the device loses
// chunks (counted), memory does not grow, and room comes back as it plays.
TEST(LTCOutputPlayerTest, TheOutputQueueIsBounded)
{
    auto system = std::make_shared<MemoryAudioSystem>();
    LTCOutputPlayer player(system);
    ASSERT_TRUE(startAndWait(player, QString(), 0));
    auto output = system->lastOutput();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->capacityFrames(), LTCOutputPlayer::kQueueCapacityFrames);

    const std::size_t chunk = 480;
    // Whole chunks that fit. The check for a queue filled to the last frame also relies on the
    // capacity being a multiple of 480; the ten chunks beyond it are then the ones dropped.
    const auto fitting = static_cast<int>(LTCOutputPlayer::kQueueCapacityFrames / std::int64_t(chunk));
    for (int i = 0; i < fitting + 10; ++i)
        player.schedule(constantChunk(chunk, 0.25f));
    EXPECT_EQ(output->queuedFrames(), LTCOutputPlayer::kQueueCapacityFrames);
    EXPECT_EQ(player.droppedChunks(), 10u);

    // Pulling four chunks makes room for four, so of the next five the last is dropped and the
    // count goes from 10 to 11.
    output->pull(std::int64_t(chunk) * 4);
    for (int i = 0; i < 5; ++i)
        player.schedule(constantChunk(chunk, 0.25f));
    EXPECT_EQ(player.droppedChunks(), 11u);
    EXPECT_EQ(output->queuedFrames(), LTCOutputPlayer::kQueueCapacityFrames);
}

// Chunks play back to back in the order scheduled: LTC synthesised for
// playback, played through the player, decodes to the same labels.
TEST(LTCOutputPlayerTest, ScheduledLTCPlaysBackToBack)
{
    auto system = std::make_shared<MemoryAudioSystem>(devicesWithStereoAndEight());
    LTCOutputPlayer player(system);
    ASSERT_TRUE(startAndWait(player, QStringLiteral("desk-8"), 3));
    auto output = system->lastOutput();

    LTCSection section;
    section.startTime = 0;
    section.endTime = 60;
    section.startLTC = QStringLiteral("01:00:00:00");
    // At 25 fps a frame lasts 48000 / 25 = 1920 samples, so a 960-sample chunk is half a frame.
    // Labels therefore decode only if neighbouring chunks join without a gap or a swap.
    auto synth = LTCSynth::create({section}, 25);
    ASSERT_TRUE(synth);
    test::CollectingDecoder decoder;
    for (int chunk = 0; chunk < 100; ++chunk) {  // 2 s in 20 ms chunks
        player.schedule(synth->render(960, chunk * 0.02));
        const AudioBuffer played = output->pull(960);
        decoder.feed(played.channel(3));
        EXPECT_EQ(played.channel(2), std::vector<float>(960, 0.0f));
    }
    EXPECT_EQ(player.droppedChunks(), 0u);
    const QStringList texts = decoder.texts();
    // Two seconds hold 50 frames; 40 leaves room for those the decoder does not report while it
    // locks on.
    ASSERT_GE(texts.size(), 40);
    // The expected run is counted up from the first label decoded, so a late start passes here but
    // a label missing later on does not. The check below limits how late that start may be.
    const QStringList expected = test::labelsFrom(texts.first(), 25, int(texts.size()));
    EXPECT_EQ(texts.join(' ').toStdString(), expected.join(' ').toStdString());
    EXPECT_LE(Timecode::parse(texts.first(), false, 25)->totalFrames(),
              Timecode::parse(QStringLiteral("01:00:00:02"), false, 25)->totalFrames());
}

// Mute and kill act when a chunk is scheduled, not when it plays: of the five chunks of 100 frames
// only the first and last are queued, which gives 200. An empty chunk adds nothing. None of these
// refusals count as dropped chunks, a number kept for a full queue.
TEST(LTCOutputPlayerTest, MutedOrKilledDropsChunksWithoutStopping)
{
    auto system = std::make_shared<MemoryAudioSystem>();
    LTCOutputPlayer player(system);
    ASSERT_TRUE(startAndWait(player, QString(), 0));
    auto output = system->lastOutput();

    player.schedule(constantChunk(100, 0.5f));
    player.setMuted(true);
    player.schedule(constantChunk(100, 0.5f));
    EXPECT_EQ(output->queuedFrames(), 100);  // what was queued still plays
    player.setMuted(false);
    player.setKilled(true);
    player.schedule(constantChunk(100, 0.5f));
    EXPECT_EQ(output->queuedFrames(), 100);
    EXPECT_TRUE(player.isRunning());
    player.setKilled(false);
    player.schedule(constantChunk(100, 0.5f));
    EXPECT_EQ(output->queuedFrames(), 200);
    player.schedule({});
    EXPECT_EQ(output->queuedFrames(), 200);
    EXPECT_EQ(player.droppedChunks(), 0u);
}

// Starting on another device while one plays needs no stop in between: the player opens the second
// output and lets the first go. Both releases finish later, so they are waited for instead of
// checked straight after the call.
TEST(LTCOutputPlayerTest, StartReplacesAndStopReleases)
{
    auto system = std::make_shared<MemoryAudioSystem>(devicesWithStereoAndEight());
    LTCOutputPlayer player(system);
    ASSERT_TRUE(startAndWait(player, QStringLiteral("memory-out"), 0));
    auto first = system->lastOutput();
    ASSERT_TRUE(startAndWait(player, QStringLiteral("desk-8"), 2));
    // Outputs stop and close as calls of their device, off the main thread.
    EXPECT_TRUE(test::waitUntil([&] { return !first->isRunning(); }));
    EXPECT_EQ(system->outputsOpened(), 2);
    auto second = system->lastOutput();
    EXPECT_TRUE(second->isRunning());

    player.setMuted(true);
    player.stop();
    EXPECT_FALSE(player.isRunning());
    EXPECT_TRUE(test::waitUntil([&] { return !second->isRunning(); }));
    EXPECT_TRUE(player.muted());  // the switches outlive a stop
    // The weak pointer watches the stream without keeping it alive. The test's own two references
    // must go first, or the expiry waited for below could not happen.
    const std::weak_ptr<MemoryAudioSystem::Output> released = second;
    first.reset();
    second.reset();
    EXPECT_TRUE(test::waitUntil([&] { return released.expired(); }));  // the player holds the stream no more
    player.setMuted(false);
    // With no stream left, scheduling must simply return, even unmuted.
    player.schedule(constantChunk(10, 1.0f));  // dropped silently
}

// The playback feed asks for the output at every chunk while it is not
// running: asking again for what is opening opens nothing more.
TEST(LTCOutputPlayerTest, AStartForWhatIsOpeningLeavesItBe)
{
    auto system = std::make_shared<MemoryAudioSystem>(devicesWithStereoAndEight());
    LTCOutputPlayer player(system);
    ASSERT_TRUE(player.start(QStringLiteral("desk-8"), 2));
    // The second request comes before the main loop has been given a turn, which is why
    // startAndWait is not used here: it would wait for the first opening to finish.
    EXPECT_TRUE(player.start(QStringLiteral("desk-8"), 2));
    EXPECT_TRUE(player.isStarting());
    ASSERT_TRUE(test::waitUntil([&] { return !player.isStarting(); }));
    EXPECT_TRUE(player.isRunning());
    EXPECT_EQ(system->outputsOpened(), 1);
    EXPECT_EQ(player.outputChannelIndex(), 2);
}

// One player goes through each failure in turn and must then start normally, so no failure may
// leave it stuck. An armed failure is used up by one attempt: the second start gets past the
// opening and fails at its own step.
TEST(LTCOutputPlayerTest, FailedStartsSayWhy)
{
    auto system = std::make_shared<MemoryAudioSystem>();
    LTCOutputPlayer player(system);
    // Starts with a text the player does not produce, so a match with lastError() proves the
    // callback ran.
    std::optional<QString> said = QStringLiteral("nothing yet");
    player.setOnStarted([&](const std::optional<QString>& error) { said = error; });

    system->failNextOpen(makeError(QStringLiteral("audio"), AudioSystem::openFailed, QStringLiteral("busy")));
    EXPECT_FALSE(startAndWait(player, QString(), 0));
    // A failed opening is reported by number, without the "busy" text, whereas a failed start
    // carries the system's own message.
    EXPECT_EQ(player.lastError(), QStringLiteral("LTC device attach failed (4)"));
    EXPECT_EQ(said, player.lastError());
    EXPECT_FALSE(player.isRunning());

    system->failNextStart(makeError(QStringLiteral("audio"), AudioSystem::startFailed, QStringLiteral("no clock")));
    EXPECT_FALSE(startAndWait(player, QString(), 0));
    EXPECT_EQ(player.lastError(), QStringLiteral("LTC engine start failed: no clock"));

    // Index 5000 would need 5001 channels, which is refused as a format.
    EXPECT_FALSE(startAndWait(player, QString(), 5000));
    EXPECT_EQ(player.lastError(), QStringLiteral("Could not build LTC output format"));

    system->setAvailable(false);
    EXPECT_FALSE(startAndWait(player, QString(), 0));
    EXPECT_EQ(player.lastError(), QStringLiteral("LTC device attach failed (1)"));

    // A player without an audio system must report an error from start, not crash.
    LTCOutputPlayer withoutAudio(nullptr);
    EXPECT_FALSE(startAndWait(withoutAudio, QString(), 0));
    EXPECT_TRUE(withoutAudio.lastError());

    system->setAvailable(true);
    EXPECT_TRUE(startAndWait(player, QString(), 0));
    EXPECT_FALSE(player.lastError());
    // An earlier failure left a text here, so an empty value means the callback was called again,
    // for the success.
    EXPECT_FALSE(said);
}

// The playback thread schedules while the main thread stops and restarts:
// every call works on a stream it holds, none on a released one.
TEST(LTCOutputPlayerTest, ScheduleIsSafeAgainstConcurrentStartAndStop)
{
    auto system = std::make_shared<MemoryAudioSystem>();
    LTCOutputPlayer player(system);
    ASSERT_TRUE(startAndWait(player, QString(), 0));
    std::atomic<bool> done{false};
    std::thread playback([&] {
        const auto chunk = constantChunk(480, 0.1f);
        while (!done.load())
            player.schedule(chunk);
    });
    // Even turns stop and odd turns start, on channels 1, 0, 2 and so on. The check is an EXPECT
    // because a failed ASSERT would return with the thread still joinable, and destroying it then
    // ends the program. Turn 199 leaves the player running, hence the stop after the join.
    for (int i = 0; i < 200; ++i) {
        if (i % 2 == 0)
            player.stop();
        else
            EXPECT_TRUE(startAndWait(player, QString(), i % 3));
    }
    done.store(true);
    playback.join();
    player.stop();
    EXPECT_FALSE(player.isRunning());
}

// A real output: the player's LTC goes out through a JACK server and comes
// back through a capture of the player's own ports, still decodable.
TEST(LTCOutputPlayerTest, PlaysThroughJack)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    auto system = std::shared_ptr<AudioSystem>(RtAudioSystem::create(AudioBackend::jack));
    ASSERT_TRUE(system->isAvailable());
    LTCOutputPlayer player(system);
    ASSERT_TRUE(startAndWait(player, QStringLiteral("JACK:system"), 1)) << player.lastError()->toStdString();
    EXPECT_EQ(player.outputChannelCount(), 2);

    // The capture callback adds to the decoder and the frame count while the test reads them, so
    // both are touched only under this lock. They are declared before the input, which is
    // therefore destroyed first.
    std::mutex lock;
    test::CollectingDecoder decoder;
    std::int64_t capturedFrames = 0;
    AudioInputConfig capture;
    // The capture source is the player's own JACK client, so it hears what the player sends and
    // not what the server's device records.
    capture.deviceUid = QStringLiteral("JACK:Corvallet LTC Out");
    capture.clientName = QStringLiteral("ltc-capture");
    auto input = system->openInput(capture, [&](const AudioBuffer& buffer) {
        std::lock_guard guard(lock);
        capturedFrames += buffer.frameCount();
        decoder.feed(buffer.channel(1));
    });
    ASSERT_TRUE(input) << input.error().message.toStdString();
    ASSERT_TRUE((*input)->start());

    LTCSection section;
    section.endTime = 60;
    section.startLTC = QStringLiteral("02:00:00:00");
    auto synth = LTCSynth::create({section}, 25);
    // Two seconds in 20 ms chunks, kept a quarter second ahead of what the
    // capture has heard, as a playback engine keeps ahead of its output.
    std::int64_t baseline = 0;
    {
        // Frames captured before the first chunk are subtracted, or the feed would believe
        // playback was already further on and schedule too much.
        std::lock_guard guard(lock);
        baseline = capturedFrames;
    }
    int scheduled = 0;
    ASSERT_TRUE(test::waitUntil([&] {
        std::int64_t heard = 0;
        std::size_t reports = 0;
        {
            // The lock is held only to copy the numbers, so rendering and scheduling below do not
            // keep the capture callback waiting.
            std::lock_guard guard(lock);
            heard = capturedFrames - baseline;
            reports = decoder.reports.size();
        }
        // 12000 frames are a quarter second at 48 kHz. With nothing heard yet, 12 chunks make
        // 11520 and a 13th is still added; at 12480 the loop stops until the capture moves on.
        while (scheduled < 100 && std::int64_t(scheduled) * 960 - heard < 12000) {
            player.schedule(synth->render(960, scheduled * 0.02));
            ++scheduled;
        }
        // The 100 chunks hold 50 frames, so 30 reports leave room for labels lost at the start or
        // still on their way. They also guarantee that the list read below is not empty.
        return scheduled == 100 && reports >= 30;
    }, std::chrono::seconds(20)));
    EXPECT_EQ(player.droppedChunks(), 0u);
    (*input)->stop();
    player.stop();

    std::lock_guard guard(lock);
    const QStringList texts = decoder.texts();
    EXPECT_EQ(texts.join(' ').toStdString(), test::labelsFrom(texts.first(), 25, int(texts.size())).join(' ').toStdString());
    // Any label in the first ten seconds passes, since the first frames may be missed before the
    // decoder locks.
    EXPECT_TRUE(texts.first().startsWith(QStringLiteral("02:00:0")));
}

}  // namespace

}  // namespace LTCOutputPlayerTest_cpp
