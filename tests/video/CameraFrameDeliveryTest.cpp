#include "video/CameraFrameDelivery.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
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
                                                              [this](int count, const QString& reason, double, double) { drops.emplace_back(count, reason); }}};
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

// Each run of drops is said with its count, its span and its newest reason:
// a run shorter than a second as the next picture ends it (it was counted
// and never said while no further drop came a second later), a long one once
// a second while it goes on, and never more than a line a second (the runs
// that end sooner are said together with the next line).
TEST(CameraFrameDeliveryTest, EveryRunOfDropsIsSaidOnceItEndsAtMostALineASecond)
{
    struct Case {
        const char* name;
        // Drops (reason, or "" for none given) and pictures ("+"), each
        // 40 ms after the one before; then pictures for over a second.
        std::vector<std::string> events;
        std::vector<std::pair<int, QString>> said;
    };
    const std::vector<Case> cases{
        {"one drop", {"+", "FrameWasLate"}, {{1, QStringLiteral("FrameWasLate")}}},
        {"a short run", {"+", "OutOfBuffers", "OutOfBuffers", ""}, {{1, QStringLiteral("OutOfBuffers")}, {2, QStringLiteral("Unknown")}}},
        {"two runs within a second, the second said after it",
         {"FrameWasLate", "+", "FrameWasLate", "+", "FrameWasLate", "+"},
         {{1, QStringLiteral("FrameWasLate")}, {2, QStringLiteral("FrameWasLate")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryHarness h;
        for (const std::string& event : c.events) {
            if (event == "+")
                h.delivery.deliverVideo(sampleAt(1), nullptr, std::nullopt);
            else
                h.delivery.dropVideo(QString::fromStdString(event));
            h.clock.advance(40ms);
        }
        for (int i = 0; i < 30; ++i) {
            h.delivery.deliverVideo(sampleAt(1), nullptr, std::nullopt);
            h.clock.advance(40ms);
        }
        EXPECT_EQ(h.drops, c.said);
        EXPECT_EQ(h.logLines.size(), c.said.size());
    }

    // A storm of drops with no picture between is said once a second while
    // it lasts, and its end with a picture after it.
    DeliveryHarness h;
    for (int i = 0; i < 50; ++i) {
        h.delivery.dropVideo(QStringLiteral("FrameWasLate"));
        h.clock.advance(40ms);
    }
    for (int i = 0; i < 30; ++i) {
        h.delivery.deliverVideo(sampleAt(1), nullptr, std::nullopt);
        h.clock.advance(40ms);
    }
    int counted = 0;
    for (const auto& [count, reason] : h.drops)
        counted += count;
    EXPECT_EQ(counted, 50) << "every drop is said";
    EXPECT_EQ(h.drops.size(), 3u);
    ASSERT_FALSE(h.logLines.empty());
    EXPECT_EQ(h.logLines.front(),
              QStringLiteral("The camera dropped 1 picture(s) over 0.00 s from 100.00 s (this computer's clock), reason: "
                             "FrameWasLate"));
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

// A consumer that keeps every picture it is handed (a backlog behind a tap
// that has stopped) holds its own share of them and misses its own pictures
// beyond it, said once as it fills and once as it takes pictures again; the
// recorder's feed beside it is handed every picture.
TEST(CameraFrameDeliveryTest, AConsumerKeepingItsPicturesMissesOnlyItsOwnBeyondItsShare)
{
    DeliveryHarness h;
    std::deque<VideoSample> recorderQueue;
    int recorderHanded = 0;
    h.delivery.setOnVideoFrame([&](const VideoSample& sample) {
        ++recorderHanded;
        recorderQueue.push_back(sample);
        // The recorder's own bound, below its share.
        while (recorderQueue.size() > 100)
            recorderQueue.pop_front();
    });
    std::vector<VideoSample> backlog;
    h.delivery.setOnVideoFramePiP([&](const VideoSample& sample) { backlog.push_back(sample); });
    constexpr int kPictures = 200;
    for (int i = 0; i < kPictures; ++i)
        h.delivery.deliverVideo(sampleAt(i), nullptr, std::nullopt);
    EXPECT_EQ(recorderHanded, kPictures);
    EXPECT_EQ(int(backlog.size()), CameraFrameDelivery::kTapShare);
    const auto linesWith = [&](const char* text) {
        return std::count_if(h.logLines.begin(), h.logLines.end(),
                             [&](const QString& line) { return line.contains(QString::fromUtf8(text)); });
    };
    EXPECT_EQ(linesWith("The picture in picture holds its whole share of the camera's pictures (8)"), 1);
    std::int64_t missedCounted = 0;
    for (const VideoFramePool::Share::Counted& share : VideoFramePool::Share::inProcess())
        if (std::string(share.name) == "the picture in picture" && share.held == CameraFrameDelivery::kTapShare)
            missedCounted = std::max(missedCounted, share.refused);
    EXPECT_EQ(missedCounted, kPictures - CameraFrameDelivery::kTapShare);
    // It lets its backlog go: handed pictures again, its miss said with its count.
    backlog.clear();
    h.delivery.deliverVideo(sampleAt(kPictures), nullptr, std::nullopt);
    EXPECT_EQ(backlog.size(), 1u);
    EXPECT_EQ(linesWith("The picture in picture takes the camera's pictures again: it missed 192 of them"), 1);
    EXPECT_EQ(recorderHanded, kPictures + 1);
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

// The taps get the newest frame on a thread of their own: a tap still busy
// with one frame never holds the delivery, and of the frames that came
// meanwhile only the newest reaches it; a removed tap gets none after.
TEST(CameraFrameDeliveryTest, PreviewTapsGetTheNewestFrameOffTheDeliveryThreadUntilRemoved)
{
    DeliveryHarness h;
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    std::vector<std::int64_t> tile;
    std::vector<std::int64_t> pad;
    std::set<std::thread::id> tapThreads;
    int consumed = 0;
    h.delivery.setOnVideoFrame([&](const VideoSample&) { ++consumed; });
    const int tileOwner = 0;
    const int padOwner = 0;
    h.delivery.addPreviewTap(&tileOwner, [&](const VideoSample& sample) {
        std::unique_lock guard(lock);
        tile.push_back(sample.presentationTime.value);
        tapThreads.insert(std::this_thread::get_id());
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
    });
    h.delivery.addPreviewTap(&padOwner, [&](const VideoSample& sample) {
        std::lock_guard guard(lock);
        pad.push_back(sample.presentationTime.value);
        changed.notify_all();
    });
    const auto waitFor = [&](const std::function<bool()>& done) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 60s, done);
    };
    h.delivery.deliverVideo(sampleAt(1), nullptr, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return tile.size() == 1; }));
    // The tile holds the preview's turn: the delivery goes on, every frame
    // to the consumer, the newest waiting for the taps.
    for (int i = 2; i <= 5; ++i)
        h.delivery.deliverVideo(sampleAt(i), nullptr, std::nullopt);
    EXPECT_EQ(consumed, 5);
    {
        std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    // The taps of a frame run one after the other in no set order.
    ASSERT_TRUE(waitFor([&] { return tile.size() >= 2 && pad.size() >= 2; }));
    EXPECT_EQ(tile, (std::vector<std::int64_t>{1, 5}));
    EXPECT_EQ(pad, (std::vector<std::int64_t>{1, 5}));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(tapThreads.size(), 1u);
        EXPECT_FALSE(tapThreads.count(std::this_thread::get_id()));
    }

    h.delivery.removePreviewTap(&tileOwner);
    h.delivery.deliverVideo(sampleAt(6), nullptr, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return pad.size() == 3; }));
    EXPECT_EQ(tile.size(), 2u);
    // An empty handler is a removal too; a tap added later gets the next
    // frame, the removed one nothing.
    h.delivery.addPreviewTap(&padOwner, {});
    std::vector<std::int64_t> later;
    const int laterOwner = 0;
    h.delivery.addPreviewTap(&laterOwner, [&](const VideoSample& sample) {
        std::lock_guard guard(lock);
        later.push_back(sample.presentationTime.value);
        changed.notify_all();
    });
    h.delivery.deliverVideo(sampleAt(7), nullptr, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return later.size() == 1; }));
    EXPECT_EQ(later.front(), 7);
    EXPECT_EQ(pad.size(), 3u);
    EXPECT_EQ(tile.size(), 2u);
}

}  // namespace CameraFrameDeliveryTest_cpp
