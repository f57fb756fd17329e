#include "timeshift/TimeshiftBuffer.h"
#include "timeshift/TimeshiftCoordinator.h"
#include "timeshift/TimeshiftQueuePlayer.h"

#include "support/TestSupport.h"
#include "timeshift/TimeshiftTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvallet {
namespace TimeshiftScrubTest_cpp {

namespace {

using test::drainTimeshiftWriter;
using test::kTimeshiftFrameStep;
using test::timeshiftPatternFrame;
using test::timeshiftPatternIndex;
using Segment = PreviewSegmentWriter::Segment;

// ---- The two time scales -----------------------------------------------------------

Segment segmentAt(double startWall, std::optional<double> recording, double duration = 4)
{
    Segment segment;
    segment.startWall = startWall;
    segment.duration = duration;
    segment.startRecordingSeconds = recording;
    return segment;
}

TEST(TimeshiftBufferTest, WallAndRecordingTimesMapThroughTheNewestAnchorSegment)
{
    const QList<Segment> segments = {segmentAt(100, 0), segmentAt(104, 4.5), segmentAt(108, std::nullopt),
                                     segmentAt(112, 12.5)};
    struct Row {
        double wall;
        double recording;
    };
    // Before the oldest anchor and past the newest the mapping extrapolates.
    const Row rows[] = {{99, -1}, {100, 0}, {103, 3}, {104, 4.5}, {109, 9.5}, {112, 12.5}, {130, 30.5}};
    for (const Row& row : rows) {
        EXPECT_DOUBLE_EQ(TimeshiftBuffer::recordingTimeForWall(row.wall, segments, 50), row.recording) << row.wall;
        EXPECT_DOUBLE_EQ(TimeshiftBuffer::wallForRecordingTime(row.recording, segments, 50), row.wall) << row.recording;
    }
    // Without any recording time the ring's start is the reference.
    const QList<Segment> bare = {segmentAt(100, std::nullopt)};
    EXPECT_DOUBLE_EQ(TimeshiftBuffer::recordingTimeForWall(107, bare, 95), 12);
    EXPECT_DOUBLE_EQ(TimeshiftBuffer::wallForRecordingTime(12, bare, 95), 107);
}

// ---- The coordinator with a real ring ---------------------------------------------------

using test::ScrubRig;

TEST(TimeshiftScrubTest, ScrubBackStepsThroughRealFramesAcrossASegmentBoundaryAndReturnsToLive)
{
    ScrubRig rig;
    rig.startTake();
    ASSERT_TRUE(rig.coordinator.writer().isRunning());
    rig.feedSeconds(20);
    // Four-second segments: 0...3 finished, the fifth still open.
    ASSERT_EQ(rig.coordinator.writer().segments().size(), 4);
    for (const Segment& segment : rig.coordinator.writer().segments())
        EXPECT_EQ(segment.frameCount, 100);

    ASSERT_EQ(rig.coordinator.beginScrub(), std::nullopt);
    EXPECT_TRUE(rig.state.timeshiftScrubbing());
    EXPECT_TRUE(rig.coordinator.writer().evictionPaused());
    TimeshiftBuffer& buffer = rig.buffer();
    EXPECT_TRUE(buffer.isScrubbing());
    EXPECT_TRUE(buffer.userMuted());
    // Ten seconds behind live: 10 s into the take, frame 250 of segment 2.
    EXPECT_NEAR(buffer.currentRecordingTime(), 10.0, 1e-6);
    ASSERT_TRUE(rig.shows(250));

    struct Step {
        FrameStepSize size;
        int direction;
        int segment;
        int frame;  // in the segment
    };
    // One frame back, ten back, then a second back over the boundary into
    // segment 1 and a second forward back into segment 2.
    const Step steps[] = {{FrameStepSize::frame, -1, 2, 49},
                          {FrameStepSize::tenFrames, -1, 2, 39},
                          {FrameStepSize::second, -1, 2, 14},
                          {FrameStepSize::second, -1, 1, 89},
                          {FrameStepSize::frame, +1, 1, 90},
                          {FrameStepSize::second, +1, 2, 15}};
    int shownSegment = 2;
    for (const Step& step : steps) {
        // The player holds the next item open: a step into it changes players
        // instead of opening the file.
        const MoviePlayer* prerolled = &buffer.player().nextMoviePlayer();
        const QString prerolledItem = buffer.player().prerolledItem();
        buffer.stepFrames(step.size, step.direction);
        if (step.segment == shownSegment + 1) {
            EXPECT_EQ(prerolledItem, rig.coordinator.writer().segments()[step.segment].url);
            EXPECT_EQ(&buffer.player().moviePlayer(), prerolled);
        }
        shownSegment = step.segment;
        ASSERT_TRUE(buffer.stepTarget());
        EXPECT_EQ(*buffer.stepTarget(), (TimeWarpFrameStep::Position{step.segment, step.frame}));
        const int takeFrame = (step.segment * 100) + step.frame;
        ASSERT_TRUE(rig.shows(takeFrame)) << "frame " << takeFrame << " shows " << rig.shownIndex();
        EXPECT_EQ(buffer.player().currentItem(), rig.coordinator.writer().segments()[step.segment].url);
        // The picture stands mid-frame: a tick may read half a frame on.
        EXPECT_NEAR(buffer.currentRecordingTime(), takeFrame / 25.0, 0.021);
        EXPECT_EQ(buffer.player().rate(), 0);
    }
    // The player lands on the target: the next tick forgets it.
    ASSERT_TRUE(test::waitUntil([&] { return !buffer.stepTarget(); }));

    // A cue jump lands a quarter second after the cue.
    buffer.jumpToRecordingTime(6.0);
    EXPECT_NEAR(buffer.currentRecordingTime(), 6.25, 1e-6);
    ASSERT_TRUE(rig.shows(156));

    // A jump into the next segment goes on to the pre-rolled item, and shows
    // the frame asked for: 9 s and a quarter, frame 31 of segment 2.
    ASSERT_EQ(buffer.player().prerolledItem(), rig.coordinator.writer().segments()[2].url);
    const MoviePlayer* next = &buffer.player().nextMoviePlayer();
    buffer.jumpToRecordingTime(9.0);
    EXPECT_EQ(buffer.player().currentItem(), rig.coordinator.writer().segments()[2].url);
    EXPECT_EQ(&buffer.player().moviePlayer(), next);
    ASSERT_TRUE(rig.shows(231)) << "shows " << rig.shownIndex();
    buffer.jumpToRecordingTime(6.0);
    ASSERT_TRUE(rig.shows(156));

    // Cue by cue: the previous cue right after landing on one is the one
    // before it; the next is the first more than a quarter second ahead.
    const auto cueAt = [](double time) {
        CueEvent cue;
        cue.videoTimestamp = time;
        return cue;
    };
    const QList<CueEvent> cues = {cueAt(9), cueAt(2), cueAt(6), cueAt(5)};
    struct Jump {
        int direction;
        double lands;
    };
    const Jump jumps[] = {{-1, 5.25}, {+1, 6.25}, {+1, 9.25}, {+1, 9.25}, {-1, 6.25}, {-1, 5.25}, {-1, 2.25}, {-1, 2.25}};
    for (const Jump& jump : jumps) {
        buffer.jumpToCue(jump.direction, cues);
        EXPECT_NEAR(buffer.currentRecordingTime(), jump.lands, 1e-6) << jump.direction;
    }
    buffer.jumpToCue(+1, {});
    EXPECT_NEAR(buffer.currentRecordingTime(), 2.25, 1e-6);
    ASSERT_TRUE(rig.shows(56));

    // Times that are no real time, from a remote or the cloud, move nothing.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 1e300}) {
        buffer.nudge(bad);
        buffer.jumpToRecordingTime(bad);
        EXPECT_NEAR(buffer.currentRecordingTime(), 2.25, 1e-6) << bad;
    }

    rig.coordinator.endScrub();
    EXPECT_FALSE(rig.state.timeshiftScrubbing());
    EXPECT_FALSE(buffer.isScrubbing());
    EXPECT_FALSE(rig.coordinator.writer().evictionPaused());
    EXPECT_FALSE(buffer.player().hasCurrentItem());
    EXPECT_EQ(buffer.scrubWallTime(), 0);

    // The take ends: the ring goes with it.
    const QString folder = rig.coordinator.writer().directory();
    rig.state.setRecording(false);
    drainTimeshiftWriter(rig.coordinator.writer());
    EXPECT_FALSE(rig.coordinator.writer().isRunning());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(TimeshiftScrubTest, PlaybackWaitsAtTheLiveEdgeAndGoesOnWithTheNextSegment)
{
    ScrubRig rig;
    rig.startTake();
    rig.feedSeconds(5);
    ASSERT_EQ(rig.coordinator.beginScrub(), std::nullopt);
    TimeshiftBuffer& buffer = rig.buffer();
    ASSERT_EQ(buffer.queuedSegments().size(), 1);
    int parked = 0;
    QObject::connect(&buffer, &TimeshiftBuffer::reachedLiveEdge, [&] { ++parked; });
    buffer.player().play();
    // Four seconds of picture play out; then the newest picture holds.
    ASSERT_TRUE(test::waitUntil([&] { return buffer.parkedAtLiveEdge(); }, std::chrono::seconds(30)));
    EXPECT_EQ(parked, 1);
    EXPECT_EQ(buffer.player().rate(), 0);
    // The next segment arrives: it is queued and playback goes on with it.
    rig.feedSeconds(4);
    ASSERT_EQ(buffer.queuedSegments().size(), 2);
    EXPECT_FALSE(buffer.parkedAtLiveEdge());
    EXPECT_EQ(buffer.player().rate(), 1);
    const QString second = rig.coordinator.writer().segments()[1].url;
    ASSERT_TRUE(test::waitUntil([&] { return buffer.player().currentItem() == second; }));
    rig.coordinator.endScrub();
    // Not scrubbing: a new segment is not queued.
    rig.feedSeconds(4);
    EXPECT_TRUE(buffer.queuedSegments().isEmpty());
    EXPECT_FALSE(buffer.player().hasCurrentItem());
}

TEST(TimeshiftScrubTest, ScrubBeforeTheFirstSegmentIsRefusedAndChangesNothing)
{
    ScrubRig rig;
    rig.startTake();
    rig.feedSeconds(2);
    const std::optional<ScrubEntryRefusal> refusal = rig.coordinator.beginScrub();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, ScrubEntryRefusal::Kind::noFootageYet);
    EXPECT_EQ(TimeshiftCoordinator::entryRefusalMessage(*refusal),
              QStringLiteral("No preview footage buffered yet, wait a few seconds after recording starts."));
    EXPECT_FALSE(rig.state.timeshiftScrubbing());
    EXPECT_FALSE(rig.coordinator.writer().evictionPaused());
    EXPECT_FALSE(rig.buffer().isScrubbing());
}

TEST(TimeshiftScrubTest, StartingFiveSecondsInPlaysFromTheFirstFrameOfTheRing)
{
    ScrubRig rig;
    rig.startTake();
    rig.feedSeconds(5);
    ASSERT_EQ(rig.coordinator.beginScrub(), std::nullopt);
    EXPECT_DOUBLE_EQ(rig.buffer().scrubWallTime(), rig.buffer().oldestWall());
    EXPECT_NEAR(rig.buffer().currentRecordingTime(), 0.0, 1e-6);
    ASSERT_TRUE(rig.shows(0));
    rig.coordinator.endScrub();
}

TEST(TimeshiftScrubTest, AStopWhileScrubbingReturnsToLiveFirst)
{
    ScrubRig rig;
    rig.startTake();
    rig.feedSeconds(5);
    ASSERT_EQ(rig.coordinator.beginScrub(), std::nullopt);
    rig.state.setRecording(false);
    EXPECT_FALSE(rig.state.timeshiftScrubbing());
    EXPECT_FALSE(rig.buffer().isScrubbing());
    drainTimeshiftWriter(rig.coordinator.writer());
    EXPECT_FALSE(rig.coordinator.writer().isRunning());
    EXPECT_FALSE(rig.coordinator.diskDecidedThisTake());
}

TEST(TimeshiftScrubTest, RefusalTexts)
{
    EXPECT_EQ(TimeshiftCoordinator::entryRefusalMessage({ScrubEntryRefusal::Kind::offForThisTake, {}}),
              QStringLiteral("TimeWarp is off for this take because there was not enough free disk space for it."));
    EXPECT_EQ(TimeshiftCoordinator::entryRefusalMessage({ScrubEntryRefusal::Kind::scrubEngineFailed,
                                                         QStringLiteral("device busy")}),
              QStringLiteral("Couldn't start scrub audio engine: device busy"));
}

// ---- The disk decision ----------------------------------------------------------------------

struct DiskCase {
    const char* name;
    std::optional<std::int64_t> freeBytes;
    int ringMinutes;
    bool ringRuns;
    double ringSeconds;  // when it runs
    QString banner;      // empty: none
};

class TimeshiftDiskDecisionTest : public ::testing::TestWithParam<DiskCase> {};

TEST_P(TimeshiftDiskDecisionTest, DecidesTheRingOncePerTake)
{
    const DiskCase& c = GetParam();
    ScrubRig rig;
    const std::optional<std::int64_t> free = c.freeBytes;
    rig.coordinator.setFreeSpaceProbe([free] { return free; });
    rig.state.setTimeWarpRingMinutes(c.ringMinutes);
    rig.startTake();
    EXPECT_TRUE(rig.coordinator.diskDecidedThisTake());
    EXPECT_EQ(rig.coordinator.writer().isRunning(), c.ringRuns);
    EXPECT_EQ(rig.coordinator.offForThisTake(), !c.ringRuns);
    const std::optional<TopBanner> banner = rig.state.topBanner();
    if (c.banner.isEmpty())
        EXPECT_FALSE(banner);
    else {
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->message, c.banner);
    }
    if (c.ringRuns) {
        // The ring keeps what lies inside its minutes: a segment that ended
        // just inside stays, one just outside goes.
        rig.feedSeconds(5);
        ASSERT_EQ(rig.coordinator.writer().segments().size(), 1);
        rig.clock.advance(std::chrono::milliseconds(static_cast<std::int64_t>(c.ringSeconds * 1000) - 2000));
        rig.feedSeconds(4);
        EXPECT_EQ(rig.coordinator.writer().segments().size(), 2);
        rig.clock.advance(std::chrono::seconds(6));
        rig.feedSeconds(4);
        EXPECT_EQ(rig.coordinator.writer().segments().front().startRecordingSeconds, 4.0);
    } else {
        const std::optional<ScrubEntryRefusal> refusal = rig.coordinator.beginScrub();
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind, ScrubEntryRefusal::Kind::offForThisTake);
        EXPECT_FALSE(rig.state.timeshiftScrubbing());
    }
    // The next take decides afresh.
    rig.state.setRecording(false);
    drainTimeshiftWriter(rig.coordinator.writer());
    EXPECT_FALSE(rig.coordinator.diskDecidedThisTake());
    EXPECT_FALSE(rig.coordinator.offForThisTake());
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeshiftDiskDecisionTest,
    ::testing::Values(
        DiskCase{"unknownSpaceGivesTheFullRing", std::nullopt, 60, true, 3600, {}},
        DiskCase{"fiveMinutesAskedGivesFifteen", std::nullopt, 5, true, 900, {}},
        DiskCase{"plentyOfSpace", 500'000'000'000LL, 240, true, 14400, {}},
        DiskCase{"cutToWhatFits", 2'000'000'000LL + 266'000LL * 1800, 240, true, 1800,
                 QStringLiteral("TimeWarp has 2.5 GB free to work with, so its buffer is limited to 30 minutes this "
                                "take. Free up space on the system disk for the full 240.")},
        DiskCase{"tooLittleTurnsItOff", 2'100'000'000LL, 240, false, 0,
                 QStringLiteral("TimeWarp is off for this take: only 2.1 GB free on the system disk, it needs about "
                                "2.2 GB. The recording is not affected.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeshiftCoordinatorTest, TimeWarpDisabledStartsNoRingAndMakesNoDecision)
{
    ScrubRig rig;
    rig.state.setTimeWarpEnabled(false);
    rig.startTake();
    EXPECT_FALSE(rig.coordinator.writer().isRunning());
    EXPECT_FALSE(rig.coordinator.diskDecidedThisTake());
    EXPECT_FALSE(rig.state.topBanner());
    const std::optional<ScrubEntryRefusal> refusal = rig.coordinator.beginScrub();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, ScrubEntryRefusal::Kind::noFootageYet);
}

}  // namespace

}  // namespace TimeshiftScrubTest_cpp
}  // namespace corvallet
