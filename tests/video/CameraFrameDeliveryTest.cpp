#include "video/CameraFrameDelivery.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace CameraFrameDeliveryTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

struct DeliveryHarness {
    ManualClock clock{100s};
    std::vector<QString> logLines;
    std::vector<double> rates;
    std::vector<std::pair<int, QString>> drops;
    CameraFrameDelivery delivery{clock, nullptr, [this](const QString&, const QString& message) { logLines.push_back(message); },
                                 CameraFrameDelivery::Reports{[this](double rate) { rates.push_back(rate); },
                                                              [this](int count, const QString& reason) { drops.emplace_back(count, reason); }}};
};

VideoSample sampleAt(std::int64_t nanoseconds)
{
    VideoSample sample;
    sample.image = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 4, 4);
    sample.image->setPresentationTime(MediaTime{nanoseconds, MediaTime::kNanosecondScale});
    sample.presentationTime = MediaTime{nanoseconds, MediaTime::kNanosecondScale};
    sample.duration = MediaTime{1, 25};
    return sample;
}

}  // namespace

TEST(CameraFrameDeliveryTest, RateMeterMeasures25FromFramesFortyMillisecondsApart)
{
    DeliveryHarness h;
    for (int i = 0; i < 76; ++i) {  // three full windows
        h.delivery.deliverVideo(sampleAt(i), nullptr, std::nullopt);
        h.clock.advance(40ms);
    }
    ASSERT_EQ(h.rates.size(), 3u);
    for (double rate : h.rates)
        EXPECT_DOUBLE_EQ(rate, 25.0);
    EXPECT_EQ(h.delivery.lastVideoFrameWallTime(), 100.0 + 75 * 0.04);

    // A rebuild opens a new window with an uncounted frame; the newest frame's
    // time stays.
    h.delivery.resetStatistics();
    EXPECT_EQ(h.delivery.lastVideoFrameWallTime(), 100.0 + 75 * 0.04);
    for (int i = 0; i < 25; ++i) {
        h.delivery.deliverVideo(sampleAt(i), nullptr, std::nullopt);
        h.clock.advance(40ms);
    }
    EXPECT_EQ(h.rates.size(), 3u);
    h.delivery.deliverVideo(sampleAt(0), nullptr, std::nullopt);
    EXPECT_EQ(h.rates.size(), 4u);
}

TEST(CameraFrameDeliveryTest, DropsAreReportedByTheDropThatClosesTheSecondWithItsReason)
{
    DeliveryHarness h;
    for (int i = 0; i < 10; ++i) {  // ten drops within 0.8 s
        h.delivery.dropVideo(QStringLiteral("FrameWasLate"));
        h.clock.advance(80ms);
    }
    EXPECT_TRUE(h.drops.empty());
    h.clock.advance(5s);
    h.delivery.dropVideo(QString());
    ASSERT_EQ(h.drops.size(), 1u);
    EXPECT_EQ(h.drops[0], (std::pair<int, QString>{11, QStringLiteral("Unknown")}));
    ASSERT_EQ(h.logLines.size(), 1u);
    EXPECT_EQ(h.logLines[0], QStringLiteral("Dropped 11 video frame(s) in the last second, reason: Unknown"));
}

TEST(CameraFrameDeliveryTest, ConsumersReceiveEachFrameInOrderAndCanBeReplaced)
{
    DeliveryHarness h;
    std::vector<std::string> calls;
    h.delivery.setOnVideoFramePiP([&](const VideoSample&) { calls.push_back("pip"); });
    h.delivery.setOnVideoFrame([&](const VideoSample&) { calls.push_back("main"); });
    h.delivery.setOnVideoFrameAux([&](const VideoSample&) { calls.push_back("aux"); });
    h.delivery.deliverVideo(sampleAt(1), nullptr, std::nullopt);
    EXPECT_EQ(calls, (std::vector<std::string>{"main", "aux", "pip"}));
    h.delivery.setOnVideoFrameAux(nullptr);
    h.delivery.deliverVideo(sampleAt(2), nullptr, std::nullopt);
    EXPECT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls.back(), "pip");
}

TEST(CameraFrameDeliveryTest, ClockRebaseMovesTimesFromHalfAMillisecondAndLogsOncePerSession)
{
    DeliveryHarness h;
    int sessionA = 0;
    int sessionB = 0;
    std::vector<std::int64_t> seen;
    h.delivery.setOnVideoFrame([&](const VideoSample& s) {
        seen.push_back(s.presentationTime.value);
        EXPECT_EQ(s.image->presentationTime(), s.presentationTime);
    });
    h.delivery.deliverVideo(sampleAt(1'000'000'000), &sessionA, std::chrono::microseconds(200));
    EXPECT_TRUE(h.logLines.empty());
    h.delivery.deliverVideo(sampleAt(1'000'000'000), &sessionA, 40ms);
    h.delivery.deliverVideo(sampleAt(2'000'000'000), &sessionA, 40ms);
    h.delivery.deliverVideo(sampleAt(2'000'000'000), &sessionB, -1500ms);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1'000'000'000, 1'040'000'000, 2'040'000'000, 500'000'000}));
    EXPECT_EQ(h.logLines, (std::vector<QString>{QStringLiteral("Capture session clock is +0.040 s from the host clock, rebasing its buffers."),
                                                QStringLiteral("Capture session clock is -1.500 s from the host clock, rebasing its buffers.")}));
}

TEST(CameraFrameDeliveryTest, SessionAudioReachesBufferTapAndEveryChannel)
{
    DeliveryHarness h;
    std::vector<QString> uids;
    int taps = 0;
    std::vector<std::vector<float>> channels;
    double rate = 0;
    h.delivery.setOnAudioBuffer([&](const AudioBuffer&, const QString& uid) { uids.push_back(uid); });
    h.delivery.setOnAudioBufferTap([&](const AudioBuffer&) { ++taps; });
    MediaTime time;
    h.delivery.setOnAllChannelBuffers([&](const std::vector<std::vector<float>>& c, double r, const QString&, MediaTime t) {
        channels = c;
        rate = r;
        time = t;
    });
    const AudioBuffer stereo = AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, 2, {0.1f, -0.1f, 0.2f, -0.2f}, 48000,
                                                        MediaTime{5, 1});
    h.delivery.deliverAudio(stereo, QStringLiteral("JACK:system"), true, nullptr, std::nullopt);
    h.delivery.deliverAudio(stereo, QStringLiteral("JACK:aux"), false, nullptr, std::nullopt);
    EXPECT_EQ(uids, (std::vector<QString>{QStringLiteral("JACK:system"), QStringLiteral("JACK:aux")}));
    EXPECT_EQ(taps, 1);  // the tap hears the programme input only
    EXPECT_EQ(channels, (std::vector<std::vector<float>>{{0.1f, 0.2f}, {-0.1f, -0.2f}}));
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(time, (MediaTime{5, 1}));  // when the first frame was captured, for the LTC input
}

TEST(CameraFrameDeliveryTest, PreviewTapsSeeEveryFrameAfterTheConsumersUntilRemoved)
{
    DeliveryHarness h;
    std::vector<std::string> calls;
    h.delivery.setOnVideoFrame([&](const VideoSample&) { calls.push_back("main"); });
    int tile = 0;
    int pad = 0;
    const int tileOwner = 0;
    const int padOwner = 0;
    h.delivery.addPreviewTap(&tileOwner, [&](const VideoSample& sample) {
        ++tile;
        calls.push_back("tap");
        EXPECT_TRUE(sample.image.has_value());
    });
    h.delivery.addPreviewTap(&padOwner, [&](const VideoSample&) { ++pad; });
    h.delivery.deliverVideo(sampleAt(1), nullptr, std::nullopt);
    EXPECT_EQ(calls, (std::vector<std::string>{"main", "tap"}));

    h.delivery.removePreviewTap(&tileOwner);
    h.delivery.deliverVideo(sampleAt(2), nullptr, std::nullopt);
    EXPECT_EQ(tile, 1);
    EXPECT_EQ(pad, 2);
    // An empty handler is a removal too.
    h.delivery.addPreviewTap(&padOwner, {});
    h.delivery.deliverVideo(sampleAt(3), nullptr, std::nullopt);
    EXPECT_EQ(pad, 2);
}

}  // namespace CameraFrameDeliveryTest_cpp
