// Stopping a take through the recorder's threaded path: the finished file is
// flushed to disk before the take is reported, failures are reported as
// such, the published finalising state, the take-in-progress marker, and a
// start that never waits for the writer queue.
#include "recorder/RecordingManager.h"

#include "foundation/UserDefaults.h"
#include "platform/media/MovieReader.h"

#include "recording/TakeMarks.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace corvallet {
namespace TakeFinalisationTest_cpp {

namespace {

VideoSample finalisationFrame(int index)
{
    VideoSample sample;
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 48);
    // The grey is filled row by row because a row's stride, bytesPerLine, may be wider than the 64
    // * 4 = 256 bytes of its pixels.
    for (int y = 0; y < 48; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 120, 64 * 4);
    sample.presentationTime = MediaTime{index * 24, 600};
    frame.setPresentationTime(sample.presentationTime);
    sample.image = frame;
    return sample;
}

// Shared set-up for the stop tests. Members are built in the order they are declared: the folder
// first, then the defaults file inside it, then the recorder that uses those defaults, so keep
// dir, defaults and recorder in that order. The constructor body connects the signal once all of
// them exist.
class TakeFinalisationTest : public ::testing::Test {
protected:
    TakeFinalisationTest()
    {
        QObject::connect(&recorder, &RecordingManager::isFinalizingChanged,
                         [this](bool finalizing) { finalizingChanges.push_back(finalizing); });
    }

    RecordingManager::TakeSettings take(const QString& name)
    {
        RecordingManager::TakeSettings settings;
        settings.outputPath = dir.filePath(name);
        settings.codec = VideoCodec::h264;
        return settings;
    }

    // A take with a few frames, all of them through the writer.
    void record(const RecordingManager::TakeSettings& settings)
    {
        recorder.start(settings);
        for (int i = 0; i < 5; ++i)
            recorder.appendVideo(finalisationFrame(i));
        std::atomic<bool> reached = false;
        // An empty task queued behind the frames marks the point where the writer queue has got
        // past them. The ASSERT leaves only this helper when it fails, not the test that called
        // it.
        recorder.onWriterQueue([&] { reached = true; });
        ASSERT_TRUE(test::waitUntil([&] { return reached.load(); }));
    }

    // Called from the stop callback and also from the file syncer, which runs on another thread
    // than the test's, so the list is touched only under the lock.
    void note(const QString& event)
    {
        std::lock_guard guard(lock);
        events.append(event);
    }

    QStringList eventsSoFar()
    {
        std::lock_guard guard(lock);
        return events;
    }

    // The two optionals tell two things apart: an empty outer one means the callback never ran
    // within 30 s, while an inner nullopt means it ran and reported a failed take. Tests therefore
    // check the outer one before they dereference it.
    std::optional<std::optional<QString>> stopAndWait()
    {
        std::optional<std::optional<QString>> result;
        recorder.stop([&](std::optional<QString> path) {
            note(QStringLiteral("done"));
            // The marker and the finalising state are sampled inside the callback, since what
            // counts is their value at the moment the take is reported. The marker is read through
            // a second UserDefaults opened on the same path, not through the fixture's own object.
            markerAtDone = !TakeMarks::markedTakes(UserDefaults(dir.filePath("defaults.json"))).isEmpty();
            finalizingAtDone = recorder.isFinalizing();
            result = path;
        });
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void. After a timeout the empty result goes back to the caller.
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        return result;
    }

    test::LogCapture log{QStringLiteral("recording")};
    QDir dir{test::makeTempDir(QStringLiteral("finalise"))};
    UserDefaults defaults{dir.filePath("defaults.json")};
    RecordingManager recorder{defaults, SystemClock::shared()};
    std::vector<bool> finalizingChanges;
    std::mutex lock;
    QStringList events;
    // Both flags start as true, so a test that expects false passes only if the callback ran and
    // stored false.
    bool markerAtDone = true;
    bool finalizingAtDone = true;
};

TEST_F(TakeFinalisationTest, StopWithoutATakeReportsNothingAtOnce)
{
    bool called = false;
    // Starts with a value, so that nullopt afterwards can only have come from the callback.
    std::optional<QString> path = QStringLiteral("unset");
    recorder.stop([&](std::optional<QString> finished) {
        called = true;
        path = finished;
    });
    // No events are processed between stop and this check: the callback has to run inside the stop
    // call itself.
    EXPECT_TRUE(called);
    EXPECT_EQ(path, std::nullopt);
    // Gives a signal that was queued the chance to arrive before the list is expected to be empty.
    test::processEvents();
    EXPECT_TRUE(finalizingChanges.empty());
}

TEST_F(TakeFinalisationTest, ATakeIsReportedOnlyAfterItsFileIsFlushedToDisk)
{
    const auto settings = take(QStringLiteral("flushed.mp4"));
    // A syncer answers nullopt for success or an error text for failure. This one also notes the
    // file's size, which shows that the movie already has content when the flush is asked for.
    recorder.setFileSyncer([this](const QString& path) -> std::optional<QString> {
        note(QStringLiteral("sync %1 bytes>0=%2").arg(QFileInfo(path).fileName()).arg(QFileInfo(path).size() > 0 ? "true" : "false"));
        return std::nullopt;
    });
    recorder.setOnFinished([this](const QString& path) { note(QStringLiteral("finished ") + QFileInfo(path).fileName()); });
    record(settings);
    const auto result = stopAndWait();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, settings.outputPath);
    EXPECT_FALSE(markerAtDone);
    EXPECT_FALSE(finalizingAtDone);
    // stopAndWait returns once "done" is noted, and the finished handler comes after that, so the
    // third event has to be waited for before the order is compared.
    ASSERT_TRUE(test::waitUntil([&] { return eventsSoFar().size() == 3; }));
    EXPECT_EQ(eventsSoFar(), (QStringList{"sync flushed.mp4 bytes>0=true", "done", "finished flushed.mp4"}));
    EXPECT_EQ(finalizingChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO Recording finalized successfully")));
}

TEST_F(TakeFinalisationTest, AFlushThatFailsIsAFailedTake)
{
    const auto settings = take(QStringLiteral("unflushed.mp4"));
    // The returned text ends up in the log after the fixed prefix, which is why the path is part
    // of it.
    recorder.setFileSyncer([](const QString& path) -> std::optional<QString> {
        return path + QStringLiteral(": Input/output error");
    });
    bool finished = false;
    recorder.setOnFinished([&](const QString&) { finished = true; });
    record(settings);
    const auto result = stopAndWait();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_TRUE(log.waitForLine(QStringLiteral("ERROR The finished take could not be flushed to disk: ")
                                + settings.outputPath + QStringLiteral(": Input/output error")));
    // Lets any late call of the finished handler happen before its absence is checked.
    test::processEvents();
    EXPECT_FALSE(finished);
    EXPECT_FALSE(markerAtDone);
    EXPECT_EQ(finalizingChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(log.lines().contains(QStringLiteral("INFO Recording finalized successfully")));
}

TEST_F(TakeFinalisationTest, ATakeWhoseFolderWasRemovedIsNotReportedFinished)
{
    const QDir folder(dir.filePath("show"));
    ASSERT_TRUE(dir.mkpath("show"));
    const auto settings = take(QStringLiteral("show/gone.mp4"));
    record(settings);
    // record has returned, so the writer has already been through the frames: the folder
    // disappears under a take in progress, not before it begins.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const auto result = stopAndWait();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_TRUE(log.waitForLine(QStringLiteral("ERROR Writer reported completed but the file is not on disk: ")
                                + settings.outputPath
                                + QStringLiteral(" (exists=false, size=0), the destination was removed during the "
                                                 "take.")));
    // The mark is cleared for a failed take as well as for a finished one.
    EXPECT_FALSE(markerAtDone);
}

TEST_F(TakeFinalisationTest, StartDoesNotWaitForTheWriterQueueAndANewTakeSurvivesTheLastOnesEnd)
{
    const auto first = take(QStringLiteral("first.mp4"));
    record(first);
    // The writer queue is busy (as with a slow disk) while the take stops
    // and the next one starts: the main thread goes on regardless.
    std::atomic<bool> release = false;
    std::atomic<bool> busyDone = false;
    // Keeps the writer queue occupied until release is set, with a limit of 2000 sleeps of 10 ms,
    // about 20 s, so a test that goes wrong does not block the queue for good.
    recorder.onWriterQueue([&] {
        for (int i = 0; i < 2000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        busyDone = true;
    });
    std::optional<std::optional<QString>> firstResult;
    recorder.stop([&](std::optional<QString> path) { firstResult = path; });
    const auto second = take(QStringLiteral("second.mp4"));
    recorder.start(second);
    // Still false here, which proves that stop and start both returned while the queue was
    // occupied.
    EXPECT_FALSE(busyDone.load());
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(recorder.outputURL(), second.outputPath);
    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return firstResult.has_value(); }));
    EXPECT_EQ(*firstResult, first.outputPath);
    // The first take's end leaves the second one's mark and settings alone.
    EXPECT_EQ(TakeMarks::markedTakes(defaults), QStringList{second.outputPath});
    EXPECT_TRUE(recorder.isRecording());
    for (int i = 0; i < 5; ++i)
        recorder.appendVideo(finalisationFrame(i));
    std::atomic<bool> reached = false;
    recorder.onWriterQueue([&] { reached = true; });
    ASSERT_TRUE(test::waitUntil([&] { return reached.load(); }));
    const auto secondResult = stopAndWait();
    ASSERT_TRUE(secondResult);
    EXPECT_EQ(*secondResult, second.outputPath);
    EXPECT_TRUE(TakeMarks::markedTakes(defaults).isEmpty());
}

// A take whose finish waits on its folder (its flush holds, as on a share
// that takes no writes) and the next take started at once after its stop:
// the next take's pictures reach its file and it stops, finished and whole,
// while the first take's finish still waits.
TEST_F(TakeFinalisationTest, TheNextTakeRecordsAndStopsWhileTheLastTakesFinishWaitsOnItsFolder)
{
    std::mutex held;
    std::condition_variable letGo;
    bool released = false;
    std::atomic<bool> firstWaiting = false;
    // Only first.mp4 is held; the second take's flush returns at once. The flag is raised before
    // the wait so that the test can tell the flush has been reached.
    recorder.setFileSyncer([&](const QString& path) -> std::optional<QString> {
        if (QFileInfo(path).fileName() == QStringLiteral("first.mp4")) {
            firstWaiting = true;
            std::unique_lock guard(held);
            letGo.wait(guard, [&] { return released; });
        }
        return std::nullopt;
    });
    // Lets the first flush go on every way out, including a failed ASSERT; without it the syncer
    // would wait forever. It is declared after the mutex, condition and flag it uses, so it runs
    // before they are destroyed. On the normal path it merely repeats the release made further
    // down.
    const auto releaseFirst = qScopeGuard([&] {
        {
            std::lock_guard guard(held);
            released = true;
        }
        letGo.notify_all();
    });
    const auto first = take(QStringLiteral("first.mp4"));
    record(first);
    std::optional<std::optional<QString>> firstResult;
    recorder.stop([&](std::optional<QString> path) { firstResult = path; });

    const auto second = take(QStringLiteral("second.mp4"));
    int secondPictures = 0;
    QObject::connect(&recorder, &RecordingManager::timestampAccepted, [&](double) { ++secondPictures; });
    recorder.start(second);
    // At a camera's pace: what an encoder cannot take at once is lost.
    constexpr int kPictures = 50;
    for (int i = 0; i < kPictures; ++i) {
        recorder.appendVideo(finalisationFrame(i));
        // The same 40 ms as the spacing of the frame times, so 50 pictures take about 2 s to send.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // Makes sure the first take really is stuck in its flush; otherwise the checks below would
    // prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return firstWaiting.load(); }));
    // The second take's writer takes its pictures while the first one waits.
    ASSERT_TRUE(test::waitUntil([&] { return secondPictures == kPictures; }, std::chrono::seconds(120)));
    EXPECT_FALSE(firstResult.has_value()) << "the second take's pictures waited for the first take's finish";
    const auto secondResult = stopAndWait();
    ASSERT_TRUE(secondResult);
    EXPECT_EQ(*secondResult, second.outputPath);
    EXPECT_FALSE(firstResult.has_value()) << "the second take's stop waited for the first take's finish";
    EXPECT_FALSE(recorder.pictureLoss().any()) << recorder.pictureLoss().statusText().toStdString();
    // Every picture of the second take, from its first, as its file holds them.
    const std::optional<MovieTrack> track = MovieReader::pictureTrack(second.outputPath);
    ASSERT_TRUE(track);
    // 50 * 0.04 = 2.0 s: the last picture starts at 1.96 s and lasts 0.04 s. The 1 ms tolerance is
    // far below one picture's length, so a movie one picture short fails.
    EXPECT_NEAR(track->duration.seconds(), kPictures * 0.04, 0.001);

    // The first take's folder takes its writes again: it is finished too.
    {
        std::lock_guard guard(held);
        released = true;
    }
    letGo.notify_all();
    ASSERT_TRUE(test::waitUntil([&] { return firstResult.has_value(); }, std::chrono::seconds(120)));
    EXPECT_EQ(*firstResult, first.outputPath);
    // Both takes have ended by now, in the reverse of the order they started, and neither leaves a
    // mark behind.
    EXPECT_TRUE(TakeMarks::markedTakes(defaults).isEmpty());
}

}  // namespace

}  // namespace TakeFinalisationTest_cpp
}  // namespace corvallet
