// The take's clock through the recorder's threaded path: an instant of the
// host clock reads as the movie time of the picture captured then, from the
// moment the first frame reaches the recorder, while the frames still wait on
// the writer queue; 0 while a take waits for its first frame; held at the end.
#include "recorder/RecordingManager.h"

#include "foundation/UserDefaults.h"
#include "recording/TakeClock.h"

#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace corvallet {
namespace TakeClockTest_cpp {

namespace {

using namespace std::chrono_literals;

// A small grey frame captured at host time `capture` (the manual clock's).
VideoSample takeClockSample(std::chrono::nanoseconds capture)
{
    VideoSample sample;
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 48);
    for (int y = 0; y < 48; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 90, 64 * 4);
    sample.presentationTime = MediaTime{capture.count(), MediaTime::kNanosecondScale};
    frame.setPresentationTime(sample.presentationTime);
    sample.image = frame;
    return sample;
}

// Holds the writer queue until released.
struct TakeClockWriterHold {
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;

    void hold(RecordingManager& recorder)
    {
        recorder.onWriterQueue([this] {
            std::unique_lock guard(lock);
            holding = true;
            changed.notify_all();
            changed.wait(guard, [this] { return released; });
        });
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return holding; });
    }
    void release()
    {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
};

TEST(TakeClock, ReadsTheMovieTimeOfAnInstantWhileFramesWaitAndHoldsItAtTheEnd)
{
    const QDir dir(test::makeTempDir(QStringLiteral("takeclock")));
    UserDefaults defaults(dir.filePath("defaults.json"));
    ManualClock clock;
    RecordingManager recorder(defaults, clock);
    const std::shared_ptr<const TakeClock> takeClock = recorder.takeClock();
    EXPECT_EQ(takeClock->now(), std::nullopt);

    RecordingManager::TakeSettings settings;
    settings.outputPath = dir.filePath("clock.mp4");
    settings.codec = VideoCodec::h264;
    recorder.start(settings);
    // Armed, no frame yet: the take's time is 0.
    clock.advance(300ms);
    EXPECT_EQ(takeClock->now(), 0.0);
    // No picture to place a movie time on yet.
    EXPECT_EQ(takeClock->hostTimeAt(0), std::nullopt);

    // The writer is busy (opening the movie, or behind): frames wait on its
    // queue. The first, captured 100 ms before it arrives, is movie time 0
    // from the moment it arrives, and the time read is that of the instant
    // read.
    TakeClockWriterHold hold;
    hold.hold(recorder);
    const std::chrono::nanoseconds first = clock.now() - 100ms;
    recorder.appendVideo(takeClockSample(first));
    EXPECT_TRUE(takeClock->isRunning());
    EXPECT_DOUBLE_EQ(*takeClock->now(), 0.1);
    for (int i = 1; i <= 50; ++i) {
        clock.advance(40ms);
        recorder.appendVideo(takeClockSample(first + i * 40ms));
    }
    EXPECT_NEAR(*takeClock->now(), 2.1, 1e-9);
    EXPECT_NEAR(*takeClock->secondsAt(first + 1234ms), 1.234, 1e-9);
    // An instant before the first frame is the movie's start.
    EXPECT_EQ(takeClock->secondsAt(first - 2s), 0.0);
    // The way back: the capture instant of a movie time.
    EXPECT_EQ(takeClock->hostTimeAt(0), first);
    EXPECT_EQ(takeClock->hostTimeAt(1.234), first + 1234ms);
    hold.release();

    // Written frames leave the relation as it was.
    std::atomic<bool> drained = false;
    recorder.onWriterQueue([&] { drained = true; });
    ASSERT_TRUE(test::waitUntil([&] { return drained.load(); }));
    EXPECT_NEAR(*takeClock->secondsAt(first + 1234ms), 1.234, 1e-9);

    // Stopped: the time of the stop holds.
    clock.advance(500ms);
    bool done = false;
    recorder.stop([&](std::optional<QString> path) { done = path.has_value(); });
    EXPECT_FALSE(takeClock->isRunning());
    EXPECT_EQ(takeClock->hostTimeAt(1), std::nullopt);
    clock.advance(10s);
    EXPECT_NEAR(*takeClock->now(), 2.6, 1e-9);
    ASSERT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(30)));

    // The next take starts from 0 again.
    settings.outputPath = dir.filePath("next.mp4");
    recorder.start(settings);
    EXPECT_EQ(takeClock->now(), 0.0);
    const std::chrono::nanoseconds next = clock.now();
    recorder.appendVideo(takeClockSample(next));
    EXPECT_TRUE(takeClock->isRunning());
    clock.advance(1s);
    EXPECT_NEAR(*takeClock->now(), 1.0, 1e-9);
    drained = false;
    recorder.onWriterQueue([&] { drained = true; });
    ASSERT_TRUE(test::waitUntil([&] { return drained.load(); }));
    done = false;
    recorder.stop([&](std::optional<QString> path) { done = path.has_value(); });
    ASSERT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(30)));
}

// A writer behind at the stop (a busy machine): the pictures captured before
// the stop that still wait on its queue go into the take, so the movie lasts
// as long as the take's clock ran; a picture captured after the stop does not.
TEST(TakeClock, PicturesCapturedBeforeTheStopStillGoIntoTheMovie)
{
    const QDir dir(test::makeTempDir(QStringLiteral("takeclock-stop")));
    UserDefaults defaults(dir.filePath("defaults.json"));
    ManualClock clock;
    RecordingManager recorder(defaults, clock);
    std::vector<double> written;
    QObject::connect(&recorder, &RecordingManager::timestampAccepted, [&](double seconds) { written.push_back(seconds); });
    RecordingManager::TakeSettings settings;
    settings.outputPath = dir.filePath("behind.mp4");
    settings.codec = VideoCodec::h264;
    recorder.start(settings);

    const std::chrono::nanoseconds first = clock.now();
    recorder.appendVideo(takeClockSample(first));
    TakeClockWriterHold hold;
    hold.hold(recorder);
    for (int i = 1; i <= 50; ++i) {
        clock.advance(40ms);
        recorder.appendVideo(takeClockSample(first + i * 40ms));
    }
    clock.advance(20ms);
    std::optional<std::optional<QString>> finished;
    recorder.stop([&](std::optional<QString> path) { finished = path; });
    clock.advance(20ms);
    recorder.appendVideo(takeClockSample(clock.now()));
    hold.release();
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(30)));
    ASSERT_EQ(*finished, std::optional<QString>(settings.outputPath));
    test::processEvents();
    ASSERT_EQ(written.size(), 51u);
    EXPECT_NEAR(written.back(), 2.0, 1e-6);
}

}  // namespace

}  // namespace TakeClockTest_cpp
}  // namespace corvallet
