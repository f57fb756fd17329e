// The application's finishing steps of a finished take (its cue metadata)
// before the take is reported: each take reported once its own steps end,
// whatever an earlier take's still wait on, and the recorder's threaded stop
// holding its report, its
// finalising state and finished handler while the steps run, with the main thread
// free meanwhile.
#include "recorder/FinishedTakeReports.h"
#include "recorder/RecordingManager.h"

#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"

#include "recording/TakeMarks.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>

namespace corvallet {
namespace FinishedTakeReportsTest_cpp {

namespace {

// Holds every take's finishing steps until the test lets them go.
struct HeldFinisher {
    std::map<QString, FinishedTakeReports::Proceed> held;
    QStringList started;
    FinishedTakeReports::Finisher finisher()
    {
        return [this](const QString& path, FinishedTakeReports::Proceed proceed) {
            started << path;
            held[path] = std::move(proceed);
        };
    }
    void release(const QString& path, bool saved = true) { held.at(path)(saved); }
};

// A take whose steps wait (its folder hung) holds no other take's report.
TEST(FinishedTakeReports, EachTakeIsReportedOnceItsOwnStepsAreDone)
{
    FinishedTakeReports reports;
    HeldFinisher steps;
    reports.setFinisher(steps.finisher());
    QStringList reported;
    reports.add(QStringLiteral("a.mp4"), [&] { reported << "a"; });
    reports.add(std::nullopt, [&] { reported << "unfinished"; });
    reports.add(QStringLiteral("b.mp4"), [&] { reported << "b"; });
    EXPECT_EQ(steps.started, (QStringList{"a.mp4", "b.mp4"}));  // all started at once
    EXPECT_EQ(reports.pending(), 2);

    // Nothing to finish: reported within its add.
    EXPECT_EQ(reported, QStringList{"unfinished"});
    steps.release(QStringLiteral("b.mp4"));
    EXPECT_EQ(reported, (QStringList{"unfinished", "b"}));
    EXPECT_EQ(reports.pending(), 1);
    steps.release(QStringLiteral("a.mp4"));
    EXPECT_EQ(reported, (QStringList{"unfinished", "b", "a"}));
    EXPECT_EQ(reports.pending(), 0);

    // A second proceed of the same take reports nothing again.
    steps.release(QStringLiteral("a.mp4"));
    EXPECT_EQ(reported.size(), 3);
}

TEST(FinishedTakeReports, WithoutStepsOrAfterTheReportsAreGone)
{
    QStringList reported;
    FinishedTakeReports::Proceed late;
    {
        FinishedTakeReports reports;
        reports.add(QStringLiteral("plain.mp4"), [&] { reported << "plain"; });
        EXPECT_EQ(reported, QStringList{"plain"});  // no finisher: reported within the call

        reports.setFinisher([&](const QString&, FinishedTakeReports::Proceed proceed) { late = std::move(proceed); });
        reports.add(QStringLiteral("held.mp4"), [&] { reported << "held"; });
        // A take whose steps are done is reported past the held one; one
        // added from within a report is reported after that report.
        reports.setFinisher([](const QString&, FinishedTakeReports::Proceed proceed) { proceed(true); });
        reports.add(QStringLiteral("next.mp4"), [&] {
            reported << "next";
            reports.add(QStringLiteral("inner.mp4"), [&] { reported << "inner"; });
            reported << "next done";
        });
        EXPECT_EQ(reported, (QStringList{"plain", "next", "next done", "inner"}));
        late(true);
        EXPECT_EQ(reported, (QStringList{"plain", "next", "next done", "inner", "held"}));

        reports.setFinisher([&](const QString&, FinishedTakeReports::Proceed proceed) { late = std::move(proceed); });
        reports.add(QStringLiteral("orphan.mp4"), [&] { reported << "orphan"; });
    }
    // The recorder is gone: steps that end now report to no one.
    late(true);
    EXPECT_EQ(reported.size(), 5);
}

VideoSample reportFrame(int index)
{
    VideoSample sample;
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 48);
    for (int y = 0; y < 48; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 90, 64 * 4);
    sample.presentationTime = MediaTime{index * 24, 600};
    frame.setPresentationTime(sample.presentationTime);
    sample.image = frame;
    return sample;
}

class RecorderTakeSteps : public ::testing::Test {
protected:
    RecorderTakeSteps()
    {
        QObject::connect(&recorder, &RecordingManager::isFinalizingChanged,
                         [this](bool finalizing) { finalizingChanges.push_back(finalizing); });
        recorder.setTakeFinisher(steps.finisher());
        recorder.setOnFinished([this](const QString& path) { events << "finished " + QFileInfo(path).fileName(); });
    }

    QString record(const QString& name)
    {
        RecordingManager::TakeSettings settings;
        settings.outputPath = dir.filePath(name);
        settings.codec = VideoCodec::h264;
        recorder.start(settings);
        for (int i = 0; i < 5; ++i)
            recorder.appendVideo(reportFrame(i));
        std::atomic<bool> reached = false;
        recorder.onWriterQueue([&] { reached = true; });
        EXPECT_TRUE(test::waitUntil([&] { return reached.load(); }));
        return settings.outputPath;
    }

    void stop(const QString& name)
    {
        recorder.stop([this, name](std::optional<QString> path) {
            events << QStringLiteral("done %1 %2 finalizing=%3")
                          .arg(name, path ? QFileInfo(*path).fileName() : QStringLiteral("none"))
                          .arg(recorder.isFinalizing() ? "true" : "false");
        });
    }

    QDir dir{test::makeTempDir(QStringLiteral("take-steps"))};
    UserDefaults defaults{dir.filePath("defaults.json")};
    RecordingManager recorder{defaults, SystemClock::shared()};
    HeldFinisher steps;
    std::vector<bool> finalizingChanges;
    QStringList events;
};

TEST_F(RecorderTakeSteps, AStoppedTakeIsReportedOnlyAfterItsStepsWhileTheMainThreadRuns)
{
    const QString path = record(QStringLiteral("held.mp4"));
    stop(QStringLiteral("held"));
    ASSERT_TRUE(test::waitUntil([&] { return steps.held.count(path) == 1; }));
    // The movie is finished and on disk when its steps start; the take
    // stays marked until they saved its cues.
    EXPECT_GT(QFileInfo(path).size(), 0);
    EXPECT_TRUE(TakeMarks::isMarked(defaults, path));

    // The main thread goes on with its work while the steps run.
    for (int i = 0; i < 3; ++i) {
        bool ran = false;
        runOnMain([&] { ran = true; });
        ASSERT_TRUE(test::waitUntil([&] { return ran; }));
    }
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(recorder.isFinalizing());

    steps.release(path);
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (QStringList{"done held held.mp4 finalizing=false", "finished held.mp4"}));
    EXPECT_EQ(finalizingChanges, (std::vector<bool>{true, false}));
}

// The first take's steps wait (its folder hung as its cues were saved): the
// second take, stopped after it, is reported as soon as its own steps end.
TEST_F(RecorderTakeSteps, ATakeStoppedWhileAnEarlierOnesStepsWaitIsReportedWithoutWaitingForThem)
{
    const QString first = record(QStringLiteral("first.mp4"));
    stop(QStringLiteral("first"));
    ASSERT_TRUE(test::waitUntil([&] { return steps.held.count(first) == 1; }));
    const QString second = record(QStringLiteral("second.mp4"));
    stop(QStringLiteral("second"));
    ASSERT_TRUE(test::waitUntil([&] { return steps.held.count(second) == 1; }));

    steps.release(second);
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (QStringList{"done second second.mp4 finalizing=true", "finished second.mp4"}));
    EXPECT_TRUE(recorder.isFinalizing());
    EXPECT_TRUE(TakeMarks::isMarked(defaults, first));
    EXPECT_FALSE(TakeMarks::isMarked(defaults, second));

    steps.release(first);
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events.mid(2), (QStringList{"done first first.mp4 finalizing=false", "finished first.mp4"}));
    // Finalising from the first stop until the last take is reported.
    EXPECT_EQ(finalizingChanges, (std::vector<bool>{true, false}));
}

// The take's mark goes only once its cues were saved: a save that failed
// leaves the take marked on disk, so the next launch recovers it from the
// recovery file the save kept; the next take's own save leaves it marked.
TEST_F(RecorderTakeSteps, TheTakeStaysMarkedUntilItsCuesAreSaved)
{
    struct Case {
        const char* name;
        bool saved;
    };
    for (const Case& c : {Case{"unsaved.mp4", false}, Case{"saved.mp4", true}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        const QString path = record(QString::fromLatin1(c.name));
        stop(QString::fromLatin1(c.name));
        ASSERT_TRUE(test::waitUntil([&] { return steps.held.count(path) == 1; }));
        EXPECT_TRUE(TakeMarks::isMarked(defaults, path));

        steps.release(path, c.saved);
        ASSERT_TRUE(test::waitUntil([&] { return events.size() == 2; }));
        EXPECT_EQ(TakeMarks::isMarked(defaults, path), !c.saved);
        // As the next launch reads it.
        const UserDefaults onDisk(defaults.filePath());
        EXPECT_EQ(TakeMarks::isMarked(onDisk, path), !c.saved);
    }
}

}  // namespace

}  // namespace FinishedTakeReportsTest_cpp
}  // namespace corvallet
