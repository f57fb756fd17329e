#include "timeshift/PreviewSegmentWriter.h"

#include "foundation/RealtimeThreadPriority.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "timeshift/TimeshiftTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

#include <sys/time.h>
#include <unistd.h>

namespace corvallet {
namespace PreviewSegmentWriterTest_cpp {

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

TEST(PreviewSegmentWriterTest, AStalledEncoderHoldsAFewFramesAndDropsTheRest)
{
    RingRig rig;
    rig.writer.start(RingRig::smallConfig(600));
    drainTimeshiftWriter(rig.writer);
    // The writer queue stalls (a slow disk, a busy encoder) while the
    // capture side goes on handing frames over: none of them waits.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    rig.writer.enqueue([released] { released.wait(); });
    for (int i = 0; i < 50; ++i, ++rig.next)
        rig.writer.enqueueFrame(timeshiftPatternFrame(rig.next, 160, 90), MediaTime{rig.next, 25});
    release.set_value();
    drainTimeshiftWriter(rig.writer);
    // The next segment's first frame publishes the one that held them.
    rig.clock.advance(std::chrono::milliseconds(1200));
    rig.feed(1);
    ASSERT_EQ(rig.writer.segments().size(), 1);
    EXPECT_EQ(rig.writer.segments().front().frameCount, PreviewSegmentWriter::kMaxQueuedFrames);
}

// The threads of this process, but for the keeper that watches an encoder's
// threads as they begin.
int threadCount()
{
    return int(test::threadIds().size()
               - test::threadIdsNamed(QString::fromLatin1(RealtimeThreadPriority::kKeeperThreadName)).size());
}

// A segment of the size the application writes runs its encoder on a few
// threads: before, each segment's encoder started one and a half threads per
// core, each holding pictures of its own, beside the take's encoder.
TEST(PreviewSegmentWriterTest, EachSegmentsEncoderRunsOnAFewThreads)
{
    RingRig rig;
    PreviewSegmentWriter::Config config = RingRig::smallConfig(600);
    config.width = 1280;
    config.height = 720;
    drainTimeshiftWriter(rig.writer);
    const int before = threadCount();
    rig.writer.start(config);
    drainTimeshiftWriter(rig.writer);
    int most = 0;
    for (int i = 0; i < 10; ++i, ++rig.next) {
        rig.writer.enqueueFrame(timeshiftPatternFrame(rig.next, 1280, 720), MediaTime{rig.next, 25});
        drainTimeshiftWriter(rig.writer);
        most = std::max(most, threadCount());
        rig.clock.advance(kTimeshiftFrameStep);
    }
    EXPECT_LE(most - before, PreviewSegmentWriter::kEncoderThreads + 2) << "threads before: " << before;
}

// "W x H" of a picture size.
std::string sizeText(QSize size)
{
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

// The picture size a finished segment holds, as a player reads it.
std::string segmentPictureSize(const QString& url)
{
    const std::optional<MovieTrack> track = MovieReader::pictureTrack(url);
    auto reader = MovieReader::open(url);
    if (!track || !reader)
        return "no picture track";
    const MediaFormatDescription format = (*reader)->formatDescription(track->index);
    return sizeText(QSize(format.width(), format.height()));
}

struct PictureSizeCase {
    const char* name;
    QSize fed;
    QSize written;
};

class PreviewRingPictureSizeTest : public ::testing::TestWithParam<PictureSizeCase> {};

// A ring of 320 x 180 fed pictures of one size: its segments, the first
// (opened before any picture came) and the next, hold the ring's size for a
// picture as large or larger, and for a smaller one (a zoomed take's crop)
// its shape no larger than it takes to keep the picture's rows and columns.
TEST_P(PreviewRingPictureSizeTest, EverySegmentIsWrittenAtTheRingsShapeNoLargerThanThePictureNeeds)
{
    const PictureSizeCase& c = GetParam();
    RingRig rig;
    PreviewSegmentWriter::Config config = RingRig::smallConfig(600);
    config.width = 320;
    config.height = 180;
    rig.writer.start(config);
    drainTimeshiftWriter(rig.writer);
    for (int i = 0; i < 25 * 2 + 1; ++i, ++rig.next) {
        rig.writer.enqueueFrame(timeshiftPatternFrame(rig.next, c.fed.width(), c.fed.height()), MediaTime{rig.next, 25});
        drainTimeshiftWriter(rig.writer);
        rig.clock.advance(kTimeshiftFrameStep);
    }
    const QList<PreviewSegmentWriter::Segment>& segments = rig.writer.segments();
    ASSERT_EQ(segments.size(), 2);
    for (const PreviewSegmentWriter::Segment& segment : segments) {
        EXPECT_EQ(segment.frameCount, 25);
        EXPECT_EQ(segmentPictureSize(segment.url), sizeText(c.written)) << segment.url.toStdString();
    }
    // Only the open segment is in the ring's folder: the first one opened
    // again at the picture's size left no file behind.
    EXPECT_EQ(QDir(rig.writer.directory()).entryList({QStringLiteral("seg-*")}, QDir::Files).size(), 3);
}

INSTANTIATE_TEST_SUITE_P(Table, PreviewRingPictureSizeTest,
                         ::testing::Values(PictureSizeCase{"theRingsSize", {320, 180}, {320, 180}},
                                           PictureSizeCase{"larger", {640, 360}, {320, 180}},
                                           PictureSizeCase{"aQuarterOfIt", {160, 90}, {160, 90}},
                                           PictureSizeCase{"fourByThreeKeepsItsRows", {120, 90}, {160, 90}},
                                           PictureSizeCase{"tallKeepsItsRows", {96, 128}, {228, 128}}),
                         [](const auto& info) { return std::string(info.param.name); });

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

TEST(PreviewSegmentWriterTest, TheSweepLeavesAnotherUsersFolders)
{
    if (::geteuid() != 0)
        CORVALLET_MISSING() << "giving a folder to another user needs root";
    const QString temp = test::makeTempDir(QStringLiteral("sweep-users"));
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    // Two folders of the same ended run: one this user's, one another's.
    const QString mine = temp + QStringLiteral("/CorvalletTimeshift-%1-%2")
                                    .arg(endedPid)
                                    .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString theirs = temp + QStringLiteral("/CorvalletTimeshift-%1-%2")
                                      .arg(endedPid)
                                      .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    ASSERT_TRUE(QDir().mkpath(mine));
    ASSERT_TRUE(QDir().mkpath(theirs));
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), kNobody, kNobody), 0);
    EXPECT_EQ(PreviewSegmentWriter::sweepStaleTempFolders(temp), 1);
    EXPECT_FALSE(QFileInfo::exists(mine));
    EXPECT_TRUE(QFileInfo::exists(theirs));
}

}  // namespace

}  // namespace PreviewSegmentWriterTest_cpp
}  // namespace corvallet

namespace corvallet {
namespace PreviewSegmentWriterTest_cpp {

namespace {

// A full disk under the ring: every segment after the first is opened on
// /dev/full (links where the next segments' files go), so its writes fail
// with "no space". The ring takes its own drop paths and log lines, keeps
// taking frames without holding them, and a take written at the same time
// beside it finishes whole.
TEST(PreviewSegmentWriterTest, AFullDiskDropsTheRingsSegmentsAndNeverReachesTheTake)
{
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        CORVALLET_MISSING() << "this system has no /dev/full";
    test::LogCapture log(QStringLiteral("timeshift.writer"));
    RingRig rig;
    rig.writer.start(RingRig::smallConfig(600));
    drainTimeshiftWriter(rig.writer);
    const QString folder = rig.writer.directory();
    ASSERT_FALSE(folder.isEmpty());
    // The first segment is open on a real file. The next ones open at the
    // media clock's milliseconds, which the test moves 40 ms a frame.
    const qint64 nowMillis = static_cast<qint64>(std::floor(rig.clock.nowSeconds() * 1000));
    for (qint64 step = 1; step <= 400; ++step)
        for (qint64 slack : {-1, 0, 1}) {
            const QString name = folder + QStringLiteral("/seg-%1.mp4").arg(nowMillis + 40 * step + slack);
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), name));
        }

    const QString takeFolder = test::makeTempDir(QStringLiteral("take-beside-ring"));
    auto created = MovieWriter::create(takeFolder + QStringLiteral("/take.mp4"), MovieFileType::mpeg4);
    ASSERT_TRUE(created);
    std::unique_ptr<MovieWriter> take = std::move(created.value());
    MovieWriter::VideoSettings video;
    video.codec = MovieWriter::VideoSettings::Codec::h264;
    video.width = 160;
    video.height = 90;
    video.averageBitRate = 500'000;
    video.timeScale = 600;
    video.nominalFrameRate = 25;
    auto takeInput = take->addVideoInput(video);
    ASSERT_TRUE(takeInput);
    ASSERT_TRUE(take->startWriting());
    take->startSession(MediaTime{0, 600});

    // Four seconds of frames, the take fed the same pictures.
    for (int i = 0; i < 100; ++i) {
        const VideoFrame frame = timeshiftPatternFrame(rig.next, 160, 90);
        ASSERT_TRUE(take->appendVideo(*takeInput, frame, MediaTime{rig.next * 24, 600}));
        rig.feed(1);
    }
    (void)take->markAsFinished(*takeInput);
    ASSERT_TRUE(take->finishWriting());
    EXPECT_EQ(take->status(), MovieWriter::Status::completed);
    EXPECT_GT(QFileInfo(takeFolder + QStringLiteral("/take.mp4")).size(), 0);

    // Only the first segment, on the real file, was published; the others
    // went down one of the ring's drop paths with its line.
    log.settle();
    EXPECT_EQ(rig.writer.segments().size(), 1);
    const auto dropped = [&] {
        for (const QString& line : log.lines())
            if (line.startsWith(QStringLiteral("ERROR Dropped a failed preview segment: "))
                || line.startsWith(QStringLiteral("ERROR Preview segment failed to finish: "))
                || line.startsWith(QStringLiteral("ERROR Preview frame append failed: "))
                || line.startsWith(QStringLiteral("INFO AVAssetWriter create failed: ")))
                return true;
        return false;
    };
    EXPECT_TRUE(test::waitUntil(dropped)) << log.lines().join(QLatin1Char('\n')).toStdString();
    // Still a running ring that takes frames (and drops them, never queues them).
    EXPECT_TRUE(rig.writer.isRunning());
    EXPECT_TRUE(rig.writer.acceptingFrames());
    for (int i = 0; i < 50; ++i)
        rig.writer.enqueueFrame(timeshiftPatternFrame(i, 160, 90), MediaTime{rig.next + i, 25});
    drainTimeshiftWriter(rig.writer);

    // The stop removes the folder with its links, never what they point to.
    rig.writer.stop();
    drainTimeshiftWriter(rig.writer);
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(folder); }));
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/full")).exists());
}

}  // namespace

}  // namespace PreviewSegmentWriterTest_cpp
}  // namespace corvallet
