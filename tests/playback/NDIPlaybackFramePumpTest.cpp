/*
 * Tests a pump that, on each tick of a clock queue, either asks a video output for a new picture
 * or falls back to a placeholder, and hands the result to one frame handler. The fixture drives it
 * with a hand-advanced scheduler, so tick counts are exact and frames collect in a vector. The
 * last test swaps in a real queue and follows the placeholder through the NDI sender to a fake
 * runtime, where the bytes are compared.
 */
#include "playback/NDIPlaybackFramePump.h"

#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "video/NDISendManager.h"
#include "video/NDITestSupport.h"
#include "foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvallet {
namespace NDIPlaybackFramePumpTest_cpp {


namespace {

using namespace std::chrono_literals;

// A BGRA picture whose first byte tells it apart.
VideoFrame markedPicture(std::uint8_t marker)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 36);
    std::fill_n(frame.mutableData(0), std::size_t(frame.bytesPerLine(0)) * 36, marker);
    return frame;
}

// A player's video output: a picture only when the media clock moved to a
// time it has not shown yet (paused: nothing new).
struct ScriptedPlayer {
    double time = 0;
    std::optional<double> shown;
    int asked = 0;

    // The returned closure keeps a pointer to this object, so the player must stay in place for as
    // long as the pump can still tick.
    NDIPlaybackFramePump::VideoOutput output()
    {
        return [this]() -> std::optional<VideoFrame> {
            ++asked;
            // An empty optional never equals a number, so the first request yields a picture even
            // at time 0.
            if (shown == time)
                return std::nullopt;
            shown = time;
            // The added 1 keeps the marker within 1 to 200; time 0.5 gives 5 % 200 + 1 = 6.
            return markedPicture(std::uint8_t(int(time * 10) % 200 + 1));
        };
    }
};

class NDIPlaybackPumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pump.setOnNDIPlaybackFrame([this](const VideoFrame& frame) { sent.push_back(frame); });
    }

    // Declared before the pump because the pump's initializer takes this queue; members are built
    // in declaration order and destroyed in reverse.
    ManualScheduler clockQueue;
    NDIPlaybackFramePump pump{clockQueue};
    std::vector<VideoFrame> sent;
};

TEST_F(NDIPlaybackPumpTest, WithoutARecordingEveryTickSendsThePlaceholder)
{
    pump.setNDIPlaybackPump(true);
    pump.setNDIPlaybackPump(true);  // still one timer
    EXPECT_TRUE(pump.isPumping());
    clockQueue.runDue();            // first due at once
    clockQueue.advance(1s);
    // One tick due at once plus 30 during the second; a second timer would push the count past
    // this.
    ASSERT_EQ(sent.size(), 31u);
    for (const VideoFrame& frame : sent) {
        EXPECT_EQ(frame.width(), 1280);
        EXPECT_EQ(frame.height(), 720);
        EXPECT_EQ(frame.pixelFormat(), VideoFrame::PixelFormat::bgra);
        // The same kept picture every time.
        EXPECT_EQ(frame.constData(0), sent.front().constData(0));
    }
    // Grey at 0.08 white, with the light text in the middle band.
    const VideoFrame& picture = sent.front();
    const std::uint8_t* corner = picture.constData(0);
    // 0.08 of 255 is 20.4, hence 20 give or take rounding.
    EXPECT_NEAR(corner[0], 20, 1);
    EXPECT_EQ(corner[0], corner[1]);
    EXPECT_EQ(corner[1], corner[2]);
    EXPECT_EQ(corner[3], 255);
    int light = 0;
    int lightOutside = 0;
    for (int y = 0; y < 720; ++y) {
        const std::uint8_t* row = picture.constData(0) + std::size_t(y) * picture.bytesPerLine(0);
        for (int x = 0; x < 1280; ++x) {
            // The first byte of each four-byte pixel is enough, since the background is near 20
            // and the text far brighter. The band covers rows 321 to 399 and columns 321 to 959.
            if (row[x * 4] > 120)
                (std::abs(y - 360) < 40 && std::abs(x - 640) < 320 ? light : lightOutside) += 1;
        }
    }
    EXPECT_GT(light, 2000);
    EXPECT_EQ(lightOutside, 0);

    pump.setNDIPlaybackPump(false);
    EXPECT_FALSE(pump.isPumping());
    clockQueue.advance(1s);
    EXPECT_EQ(sent.size(), 31u);
}

TEST_F(NDIPlaybackPumpTest, ALoadedRecordingSendsOnlyNewPictures)
{
    ScriptedPlayer player;
    pump.setVideoOutput(player.output());
    EXPECT_TRUE(pump.hasItem());
    pump.setNDIPlaybackPump(true);
    clockQueue.runDue();
    // Paused: after the first picture at the paused position, nothing more.
    clockQueue.advance(500ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().width(), 64);
    // The immediate tick plus 15 in half a second: the output is asked on each one, though only
    // the first answer held a picture.
    EXPECT_EQ(player.asked, 16);

    // Playing: each tick finds a new picture.
    for (int i = 1; i <= 10; ++i) {
        player.time = i / 30.0;
        // Time moves before the clock does, so the single tick in this step finds an unseen
        // position; ten steps bring the total from 1 to 11.
        clockQueue.advance(std::chrono::nanoseconds(1s) / 30);
    }
    EXPECT_EQ(sent.size(), 11u);

    // Unloaded: the placeholder again.
    pump.setVideoOutput({});
    EXPECT_FALSE(pump.hasItem());
    clockQueue.advance(std::chrono::nanoseconds(1s) / 30);
    ASSERT_EQ(sent.size(), 12u);
    EXPECT_EQ(sent.back().width(), 1280);
}

TEST_F(NDIPlaybackPumpTest, NothingIsMadeWithoutAReceiver)
{
    pump.setOnNDIPlaybackFrame({});
    ScriptedPlayer player;
    pump.setVideoOutput(player.output());
    pump.setNDIPlaybackPump(true);
    clockQueue.advance(1s);
    // With no handler set, the output isn't even asked, so no picture is made just to be dropped.
    EXPECT_EQ(player.asked, 0);
    EXPECT_TRUE(sent.empty());
}

// The pump on the real clock queue feeding the NDI sender over the tests'
// FAKE NDI runtime (tests/support/fakendi records what is sent; not NDI).
TEST(NDIPlaybackPumpSending, ThePlaceholderLeavesThroughTheNDISender)
{
    test::FakeNDI fake;
    ASSERT_TRUE(fake.loaded()) << fake.path().toStdString();
    const QString folder = test::makeTempDir(QStringLiteral("ndipump"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    NDISendManager::Options options;
    options.defaults = &defaults;
    options.libraryCandidates = {fake.path()};
    auto sender = std::make_unique<NDISendManager>(options);
    ASSERT_TRUE(test::waitUntil([&] { return sender->isAvailable(); }));
    sender->start(QStringLiteral("Corvallet Output"));
    ASSERT_TRUE(test::waitUntil([&] { return sender->isSending(); }));

    SerialQueue clockQueue(QStringLiteral("com.corvallet.playback-clock"));
    {
        NDIPlaybackFramePump pump(clockQueue);
        // The closure owns the feed object it got from the sender, not a reference to the local
        // sender pointer.
        pump.setOnNDIPlaybackFrame([feed = sender->feed()](const VideoFrame& frame) { feed.sendVideo(frame); });
        pump.setNDIPlaybackPump(true);
        ASSERT_TRUE(test::waitUntil([&] { return fake.sendStats().videoFramesSent >= 3; }));
        pump.setNDIPlaybackPump(false);
        // Waits behind work already on the clock queue, so a tick under way ends before the pump
        // leaves scope and the statistics are read.
        clockQueue.sync([] {});
    }
    const FakeNDISendStats stats = fake.sendStats();
    EXPECT_EQ(stats.xres, 1280);
    EXPECT_EQ(stats.yres, 720);
    const std::vector<std::uint8_t> bytes = fake.lastSentPicture();
    ASSERT_GE(bytes.size(), std::size_t(1280 * 720 * 4));
    // Row by row the placeholder, text included.
    const auto placeholder = NDIPlaybackFramePump::ndiPlaceholderFrame();
    ASSERT_TRUE(placeholder);
    const int stride = stats.stride > 0 ? stats.stride : 1280 * 4;
    // The first and last rows hold plain background, the middle three cross the text band. Only
    // the 5120 picture bytes of a row are compared, which leaves out any padding.
    for (int y : {0, 350, 360, 370, 719}) {
        const std::uint8_t* expected = placeholder->constData(0) + std::size_t(y) * placeholder->bytesPerLine(0);
        EXPECT_TRUE(std::equal(expected, expected + 1280 * 4, bytes.begin() + std::ptrdiff_t(y) * stride)) << y;
    }

    // Destroyed by hand while the fake runtime and the defaults still exist, so that the teardown
    // can be counted.
    sender.reset();
    EXPECT_TRUE(test::waitUntil([&] {
        const FakeNDISendStats after = fake.sendStats();
        return after.sendersDestroyed == after.sendersCreated;
    }));
}

}  // namespace


}  // namespace NDIPlaybackFramePumpTest_cpp
}  // namespace corvallet
