#include "timeshift/PreviewSegmentWriter.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "timeshift/TimeshiftTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <limits>

#include <sys/time.h>

namespace corvallet {
namespace {

using test::drainTimeshiftWriter;
using test::kTimeshiftFrameStep;
using test::timeshiftPatternFrame;

// A ring of small, one-second segments written from the test pattern at 25
// frames a second, the media clock moved by the test.
struct RingRig {
    QString temp = test::makeTempDir(QStringLiteral("ring"));
    ManualClock clock;
    PreviewSegmentWriter writer{clock, temp};
    int next = 0;

    static PreviewSegmentWriter::Config smallConfig(double ringSeconds)
    {
        PreviewSegmentWriter::Config config;
        config.width = 160;
        config.height = 90;
        config.fps = 25;
        config.segmentSeconds = 1;
        config.ringSeconds = ringSeconds;
        return config;
    }

    // Feeds `count` frames, each as the capture thread would, one frame
    // time apart on the media clock.
    void feed(int count)
    {
        for (int i = 0; i < count; ++i, ++next) {
            writer.enqueueFrame(timeshiftPatternFrame(next, 160, 90), MediaTime{next, 25});
            // The main thread publishes at this moment of the media clock.
            drainTimeshiftWriter(writer);
            clock.advance(kTimeshiftFrameStep);
        }
        drainTimeshiftWriter(writer);
    }
};

struct RetentionCase {
    const char* name;
    double ringSeconds;
    bool evictionPaused;
    int firstKept;  // of the eight published segments 0...7
};

class PreviewRingRetentionTest : public ::testing::TestWithParam<RetentionCase> {};

TEST_P(PreviewRingRetentionTest, KeepsTheSegmentsInsideTheRingAndDeletesTheRest)
{
    const RetentionCase& c = GetParam();
    RingRig rig;
    rig.writer.start(RingRig::smallConfig(c.ringSeconds));
    drainTimeshiftWriter(rig.writer);
    ASSERT_TRUE(rig.writer.isRunning());
    rig.writer.setEvictionPaused(c.evictionPaused);
    QStringList published;
    QObject::connect(&rig.writer, &PreviewSegmentWriter::segmentsChanged, [&] {
        if (!rig.writer.segments().isEmpty() && !published.contains(rig.writer.segments().back().url))
            published.append(rig.writer.segments().back().url);
    });
    // Frame 25 × (k + 1) closes segment k: eight segments, the ninth open.
    rig.feed(25 * 9);
    ASSERT_EQ(published.size(), 8);
    const QList<PreviewSegmentWriter::Segment>& kept = rig.writer.segments();
    ASSERT_EQ(kept.size(), 8 - c.firstKept);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(QFile::exists(published[k]), k >= c.firstKept) << "segment " << k;
    for (int i = 0; i < kept.size(); ++i) {
        const PreviewSegmentWriter::Segment& segment = kept[i];
        const int k = c.firstKept + i;
        EXPECT_EQ(segment.url, published[k]);
        EXPECT_EQ(segment.frameCount, 25);
        ASSERT_TRUE(segment.startRecordingSeconds);
        EXPECT_DOUBLE_EQ(*segment.startRecordingSeconds, k);
        EXPECT_NEAR(segment.duration, 1.0, 1e-6);
        ASSERT_TRUE(segment.frameDuration);
        EXPECT_EQ(*segment.frameDuration, (MediaTime{1, 25}));
        EXPECT_TRUE(QFileInfo(segment.url).fileName().startsWith(QStringLiteral("seg-")));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PreviewRingRetentionTest,
                         ::testing::Values(RetentionCase{"longRingKeepsAll", 600, false, 0},
                                           RetentionCase{"threeAndAHalfSeconds", 3.5, false, 4},
                                           RetentionCase{"oneAndAHalfSeconds", 1.5, false, 6},
                                           RetentionCase{"halfASecondKeepsTheNewest", 0.5, false, 7},
                                           RetentionCase{"pausedKeepsEverything", 1.5, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PreviewSegmentWriterTest, ThePausedRingShrinksAtTheFirstPublicationAfterThePause)
{
    RingRig rig;
    rig.writer.start(RingRig::smallConfig(1.5));
    drainTimeshiftWriter(rig.writer);
    rig.writer.setEvictionPaused(true);
    rig.feed(25 * 6);
    EXPECT_EQ(rig.writer.segments().size(), 5);
    rig.writer.setEvictionPaused(false);
    rig.feed(25);
    // Segment 5 published at 6 s: only segments ending after 4.5 s stay.
    ASSERT_EQ(rig.writer.segments().size(), 2);
    EXPECT_DOUBLE_EQ(*rig.writer.segments().front().startRecordingSeconds, 4);
}

TEST(PreviewSegmentWriterTest, StopDropsTheOpenSegmentAndDeletesTheFolder)
{
    RingRig rig;
    rig.writer.start(RingRig::smallConfig(600));
    drainTimeshiftWriter(rig.writer);
    const QString folder = rig.writer.directory();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(
        QStringLiteral("CorvalletTimeshift-%1-").arg(QCoreApplication::applicationPid())));
    EXPECT_EQ(rig.writer.take(), 1);
    rig.feed(25 * 2 + 10);
    EXPECT_EQ(rig.writer.segments().size(), 2);
    rig.writer.stop();
    EXPECT_FALSE(rig.writer.acceptingFrames());
    drainTimeshiftWriter(rig.writer);
    EXPECT_FALSE(rig.writer.isRunning());
    EXPECT_TRUE(rig.writer.segments().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
    // A frame queued after the stop writes nothing.
    rig.feed(5);
    EXPECT_TRUE(rig.writer.segments().isEmpty());
}

TEST(PreviewSegmentWriterTest, ASegmentWithoutFramesIsDroppedWithItsFile)
{
    test::LogCapture log(QStringLiteral("timeshift.writer"));
    RingRig rig;
    rig.writer.start(RingRig::smallConfig(600));
    drainTimeshiftWriter(rig.writer);
    const QString folder = rig.writer.directory();
    ASSERT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);  // the open segment
    rig.writer.stop();
    drainTimeshiftWriter(rig.writer);
    ASSERT_TRUE(log.waitForLine(QStringLiteral("ERROR Dropped a preview segment that got no frames (status 1)")));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(PreviewSegmentWriterTest, StartingWhileWritingKeepsTheRunningRingButTakesTheFrameRate)
{
    RingRig rig;
    rig.writer.start(RingRig::smallConfig(600));
    drainTimeshiftWriter(rig.writer);
    PreviewSegmentWriter::Config other = RingRig::smallConfig(600);
    other.segmentSeconds = 10;
    other.fps = 50;
    rig.writer.start(other);
    drainTimeshiftWriter(rig.writer);
    EXPECT_EQ(rig.writer.take(), 1);
    EXPECT_DOUBLE_EQ(rig.writer.nominalFrameRate(), 50);
    rig.feed(25 * 2 + 1);
    EXPECT_EQ(rig.writer.segments().size(), 2);  // still one-second segments
}

TEST(PreviewSegmentWriterTest, AFolderThatCannotBeMadeLeavesTheWriterIdle)
{
    const QString temp = test::makeTempDir(QStringLiteral("ring"));
    const QString blocker = temp + QStringLiteral("/file");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ManualClock clock;
    PreviewSegmentWriter writer(clock, blocker);
    writer.start(RingRig::smallConfig(600));
    drainTimeshiftWriter(writer);
    EXPECT_FALSE(writer.isRunning());
    EXPECT_FALSE(writer.acceptingFrames());
    EXPECT_EQ(writer.take(), 0);
}

TEST(PreviewSegmentWriterTest, NominalFrameRateIsClamped)
{
    EXPECT_DOUBLE_EQ(PreviewSegmentWriter::clampedFrameRate(0), 1);
    EXPECT_DOUBLE_EQ(PreviewSegmentWriter::clampedFrameRate(1000), 240);
    EXPECT_DOUBLE_EQ(PreviewSegmentWriter::clampedFrameRate(std::numeric_limits<double>::infinity()), 25);
    EXPECT_DOUBLE_EQ(PreviewSegmentWriter::clampedFrameRate(29.97), 29.97);
}

TEST(PreviewSegmentWriterTest, TheSweepRemovesOnlyFoldersOfEndedRunsAndOldIdLessOnes)
{
    const QString temp = test::makeTempDir(QStringLiteral("sweep"));
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const qint64 own = QCoreApplication::applicationPid();
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    struct Row {
        QString name;
        bool stays;
        bool old = false;
    };
    const QList<Row> rows = {
        {QStringLiteral("CorvalletTimeshift-%1-%2").arg(own).arg(uuid), true},
        {QStringLiteral("CorvalletTimeshift-%1-%2").arg(endedPid).arg(uuid), false},
        {QStringLiteral("CorvalletTimeshift-1-%1").arg(uuid), true},  // a live process
        {QStringLiteral("CorvalletTimeshift-%1").arg(uuid), true},
        {QStringLiteral("CorvalletTimeshift-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)), false, true},
        {QStringLiteral("CorvalletTimeshift-abc"), true, true},
        {QStringLiteral("CorvalletTimeshift-123"), true, true},
        {QStringLiteral("CorvalletTimeshift-99999999999-%1").arg(uuid), true, true},
        {QStringLiteral("Other-%1").arg(uuid), true, true},
    };
    for (const Row& row : rows) {
        const QString path = temp + QLatin1Char('/') + row.name;
        ASSERT_TRUE(QDir().mkpath(path));
        if (row.old) {
            const QDateTime twoDaysAgo = QDateTime::currentDateTimeUtc().addDays(-2);
            struct timeval times[2];
            times[0].tv_sec = times[1].tv_sec = twoDaysAgo.toSecsSinceEpoch();
            times[0].tv_usec = times[1].tv_usec = 0;
            ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
        }
    }
    EXPECT_EQ(PreviewSegmentWriter::sweepStaleTempFolders(temp), 2);
    for (const Row& row : rows)
        EXPECT_EQ(QFileInfo::exists(temp + QLatin1Char('/') + row.name), row.stays) << row.name.toStdString();
}

TEST(PreviewSegmentWriterTest, TheSweepFollowsNoLink)
{
    // A link named like the folder of an ended run, pointing at someone's files.
    const QString temp = test::makeTempDir(QStringLiteral("sweep-links"));
    const QString target = test::makeTempDir(QStringLiteral("sweep-link-target"));
    QFile keep(target + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("data");
    keep.close();
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString link = temp + QStringLiteral("/CorvalletTimeshift-%1-%2").arg(endedPid).arg(uuid);
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_EQ(PreviewSegmentWriter::sweepStaleTempFolders(temp), 0);
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

}  // namespace
}  // namespace corvallet
