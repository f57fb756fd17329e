/*
 * Drives the RTMP manager without a network, through connections that a fake factory makes and
 * keeps. A test sets the factory, calls start, then plays the server's part by answering the
 * pending request or reporting a failure, and reads what the manager handed over from the
 * connection's record. When answers are immediate the manager is live as soon as start returns;
 * when they are held back, it stays off until the test answers. Each start that is let through
 * makes a new connection, so the position in the list tells which start a check is about.
 */
#include "streaming/RTMPStreamingManager.h"

#include "support/FakeStreamConnections.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace corvallet {
namespace RTMPStreamingManagerTest_cpp {

namespace {

// A factory that hands out fakes and keeps them for the test to look at.
struct FakeServer {
    // Read each time the factory runs, so it has to be set before start. When true, the test gives
    // the answer itself through pending: nullopt accepts, a text refuses with that reason.
    bool answerLater = false;
    // In order of creation. The shared pointers keep a connection readable after the manager has
    // let go of it, which the checks on closes rely on.
    QList<std::shared_ptr<test::FakeRTMPConnection>> made;

    // The returned function refers to this object, so it may run only while the FakeServer exists.
    RTMPStreamingManager::ConnectionFactory factory()
    {
        return [this] {
            auto connection = std::make_shared<test::FakeRTMPConnection>(answerLater);
            made.append(connection);
            return connection;
        };
    }
};

// Fills row by row from bytesPerLine, since a row in memory may be longer than its pixels. A 64 by
// 36 frame gets 64 * 4 = 256 bytes in each of 36 rows, alpha included.
VideoFrame solidFrame(int width, int height)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int row = 0; row < height; ++row)
        std::fill_n(frame.mutableData(0) + row * frame.bytesPerLine(0), width * 4, std::uint8_t(0x80));
    return frame;
}

// A constant level at 48 kHz; 1,024 frames last about 21.3 ms.
AudioBuffer monoBuffer(int frames)
{
    return AudioBuffer::mono(std::vector<float>(std::size_t(frames), 0.25f), 48'000);
}

TEST(RTMPStreamingManager, StreamsOnceTheServerAcceptsAndStopsAtOnce)
{
    RTMPStreamingManager manager;
    FakeServer server;
    server.answerLater = true;
    manager.setConnectionFactory(server.factory());
    QSignalSpy streaming(&manager, &RTMPStreamingManager::isStreamingChanged);

    manager.start(QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("key-1"));
    EXPECT_FALSE(manager.isStreaming());
    // A second start while the first waits does nothing.
    manager.start(QStringLiteral("rtmp://127.0.0.1/other"), QStringLiteral("key-1"));
    // One connection, bearing the first address, shows that the second start neither made another
    // nor replaced the waiting one.
    ASSERT_EQ(server.made.size(), 1);
    EXPECT_EQ(server.made[0]->url, QStringLiteral("rtmp://127.0.0.1/live"));
    EXPECT_EQ(server.made[0]->streamName, QStringLiteral("key-1"));
    // The audio settings go over before connecting: AAC at 128 kbit/s.
    ASSERT_EQ(server.made[0]->record->audioSettings.size(), 1);
    EXPECT_EQ(server.made[0]->record->audioSettings[0].bitRate, 128'000);
    server.made[0]->pending(std::nullopt);
    EXPECT_TRUE(manager.isStreaming());
    EXPECT_FALSE(manager.streamError().has_value());

    manager.stop();
    EXPECT_FALSE(manager.isStreaming());
    EXPECT_FALSE(manager.hasConnection());
    EXPECT_FALSE(manager.framePath().hasStream());
    EXPECT_EQ(server.made[0]->record->closes, 1);
    // One signal for going live and one for the stop; the ignored second start sent none.
    ASSERT_EQ(streaming.size(), 2);
    // A stop while idle changes nothing and closes nothing.
    manager.stop();
    EXPECT_EQ(server.made[0]->record->closes, 1);
    EXPECT_TRUE(manager.framePath().converter().poolSize().isEmpty());
}

TEST(RTMPStreamingManager, AFailedStartKeepsTheReasonAndANewStartClearsIt)
{
    RTMPStreamingManager manager;
    FakeServer server;
    server.answerLater = true;
    manager.setConnectionFactory(server.factory());
    manager.start(QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("key"));
    // A refusal has to clean up as a stop does: the connection is dropped and closed exactly once,
    // but the reason stays readable until the next start.
    server.made[0]->pending(QStringLiteral("Connection refused"));
    EXPECT_EQ(manager.streamError(), QStringLiteral("Connection refused"));
    EXPECT_FALSE(manager.isStreaming());
    EXPECT_FALSE(manager.hasConnection());
    EXPECT_EQ(server.made[0]->record->closes, 1);

    manager.start(QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("key"));
    EXPECT_FALSE(manager.streamError().has_value());
    // An answer after stop is dropped.
    manager.stop();
    // The test still holds the second connection and can answer for it after the stop. Acting on
    // that answer would show a stream as live that the user has already ended.
    server.made[1]->pending(std::nullopt);
    EXPECT_FALSE(manager.isStreaming());
}

TEST(RTMPStreamingManager, VideoSettingsGoOverOnTheFirstFrameOnASizeChangeAndAfterASettingsChange)
{
    RTMPStreamingManager manager;
    FakeServer server;
    manager.setConnectionFactory(server.factory());
    // Frames before a stream are dropped without any effect.
    manager.appendVideoFrame(solidFrame(64, 36), MediaTime{0, 30});
    EXPECT_TRUE(manager.framePath().lastPixelBufferSize().isEmpty());

    manager.start(QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("key"));
    ASSERT_TRUE(manager.isStreaming());
    auto record = server.made[0]->record;
    manager.appendVideoFrame(solidFrame(64, 36), MediaTime{1, 30});
    manager.appendVideoFrame(solidFrame(64, 36), MediaTime{2, 30});
    // Two frames of one size give one handover, so the settings are not sent again for each
    // picture.
    ASSERT_EQ(record->videoSettings.size(), 1);
    EXPECT_EQ(record->videoSettings[0].width, 64);
    EXPECT_EQ(record->videoSettings[0].averageBitRate, 4'000'000);
    EXPECT_EQ(record->videoSettings[0].maxKeyFrameIntervalSeconds, 2);
    EXPECT_EQ(record->videoSettings[0].profile, QStringLiteral("high"));
    EXPECT_FALSE(record->videoSettings[0].allowFrameReordering);
    EXPECT_EQ(manager.framePath().converter().poolSize(), QSize(64, 36));
    EXPECT_EQ(manager.framePath().converter().poolsCreated(), 1);
    // Converted to pooled NV12, at the engine's times.
    EXPECT_EQ(record->videoFormats.last(), VideoFrame::PixelFormat::nv12);
    // The extra parentheses are needed: the preprocessor would take the comma inside the braces as
    // separating macro arguments.
    EXPECT_EQ(record->videoTimes.last(), (MediaTime{2, 30}));

    // Another size: settings with the new size once, a new pool, the same session.
    manager.appendVideoFrame(solidFrame(32, 18), MediaTime{3, 30});
    manager.appendVideoFrame(solidFrame(32, 18), MediaTime{4, 30});
    ASSERT_EQ(record->videoSettings.size(), 2);
    EXPECT_EQ(record->videoSettings[1].width, 32);
    // The pool is tied to the picture size and is made anew, while the conversion session carries
    // on across the change.
    EXPECT_EQ(manager.framePath().converter().poolsCreated(), 2);
    EXPECT_EQ(manager.framePath().converter().sessionsCreated(), 1);

    // A new bit rate during the stream: the next frame hands it over.
    RTMPVideoConfig config = manager.videoConfig();
    config.bitrate = 6'000'000;
    manager.setVideoConfig(config);
    EXPECT_EQ(manager.videoConfig(), config);
    // The handover happens on a frame, not inside setVideoConfig, so the third entry appears only
    // now. It carries the new rate together with the current width of 32.
    manager.appendVideoFrame(solidFrame(32, 18), MediaTime{5, 30});
    ASSERT_EQ(record->videoSettings.size(), 3);
    EXPECT_EQ(record->videoSettings[2].averageBitRate, 6'000'000);
    EXPECT_EQ(record->videoSettings[2].width, 32);
}

TEST(RTMPStreamingManager, AudioIsStampedFromTheSampleCounterFromEveryStart)
{
    RTMPStreamingManager manager;
    FakeServer server;
    manager.setConnectionFactory(server.factory());
    // The second round repeats the same expectations on the same manager, so a counter that went
    // on from 2,048 instead of returning to 0 would fail.
    for (int round = 0; round < 2; ++round) {
        manager.start(QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("key"));
        auto record = server.made.last()->record;
        manager.appendAudio(monoBuffer(1024));
        manager.appendAudio(monoBuffer(1024));
        ASSERT_EQ(record->audioTimes.size(), 2);
        EXPECT_EQ(record->audioTimes[0].sampleTime, 0);
        EXPECT_DOUBLE_EQ(record->audioTimes[0].hostSeconds, 0.001);
        EXPECT_EQ(record->audioTimes[1].sampleTime, 1024);
        // The time follows from the samples already sent, not from a clock: 1024 / 48,000 is about
        // 0.02133 s, and the fixed 0.001 s makes it 0.02233 s.
        EXPECT_DOUBLE_EQ(record->audioTimes[1].hostSeconds, 1024.0 / 48'000 + 0.001);
        manager.stop();
    }
}

TEST(RTMPStreamingManager, AWriteThatFailsEndsTheStreamWithItsReason)
{
    RTMPStreamingManager manager;
    FakeServer server;
    manager.setConnectionFactory(server.factory());
    manager.start(QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("key"));
    ASSERT_TRUE(manager.isStreaming());
    server.made[0]->onFailure(QStringLiteral("The stream's connection was lost: Broken pipe"));
    // Waits with events running, which leaves the manager free to handle the failure on a later
    // turn of the event loop.
    ASSERT_TRUE(test::waitUntil([&] { return !manager.isStreaming(); }));
    EXPECT_EQ(manager.streamError(), QStringLiteral("The stream's connection was lost: Broken pipe"));
    EXPECT_FALSE(manager.framePath().hasStream());
}

TEST(RTMPStreamingManager, ProfileChoicesAndDefaults)
{
    const QList<StreamProfileChoice> choices = RTMPStreamingManager::profileChoices();
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices[0].label, QStringLiteral("H.264 High"));
    EXPECT_EQ(choices[2].profileLevel, QStringLiteral("kVTProfileLevel_HEVC_Main_AutoLevel"));
    const RTMPVideoConfig config = RTMPStreamingManager::defaultVideoConfig();
    // The settings test above expects this rate and key frame interval without setting them, so a
    // changed default has to be changed there too.
    EXPECT_EQ(config.bitrate, 4'000'000);
    EXPECT_EQ(config.keyframeInterval, 2);
    EXPECT_TRUE(config.hardwareAccel);
}

}  // namespace

}  // namespace RTMPStreamingManagerTest_cpp
}  // namespace corvallet
