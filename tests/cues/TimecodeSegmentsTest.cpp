#include "CueTestSupport.h"

#include "support/LTCTakeSupport.h"
#include "model/Timecode.h"
#include "support/TestSupport.h"
#include "timecode/TimecodeRecovery.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>

namespace TimecodeSegmentsTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

struct Sample {
    const char* ltc;
    double time;
    LTCStatus status = LTCStatus::locked;
    const char* detail = "in 1";
};

struct Run {
    double start;
    double duration;
    const char* startLTC;
    const char* endLTC;
};

struct TrackerCase {
    const char* name;
    double fps;
    std::vector<Sample> samples;
    std::vector<Run> stored;                 // closed runs in the take's record
    std::optional<Run> active;               // the run still open
    const char* pending = nullptr;           // the suspected jump still waiting
    std::optional<double> closeAt = {};      // the take ends here
};

void PrintTo(const TrackerCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimecodeTracker : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(TimecodeTracker, FollowsRunsAndConfirmsJumps)
{
    const TrackerCase& c = GetParam();
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.sidecarMeta = takeRecord();
    for (const Sample& s : c.samples)
        manager.recordTimecodeSample(QString::fromLatin1(s.ltc), s.status, TimecodeSource::ltcAudio,
                                     QString::fromLatin1(s.detail), s.time, c.fps);
    if (c.closeAt)
        manager.closeTimecodeSegment(*c.closeAt, c.fps);

    const QList<TimecodeSegment> stored = manager.sidecarMeta->timecodeSegments.value_or(QList<TimecodeSegment>{});
    ASSERT_EQ(stored.size(), qsizetype(c.stored.size()));
    for (size_t i = 0; i < c.stored.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(stored[i].startTime, c.stored[i].start, 1e-9);
        EXPECT_NEAR(stored[i].duration, c.stored[i].duration, 1e-9);
        EXPECT_EQ(stored[i].startLTC, QString::fromLatin1(c.stored[i].startLTC));
        EXPECT_EQ(stored[i].endLTC, QString::fromLatin1(c.stored[i].endLTC));
    }
    ASSERT_EQ(manager.activeTimecodeSegment().has_value(), c.active.has_value());
    if (c.active) {
        EXPECT_NEAR(manager.activeTimecodeSegment()->startTime, c.active->start, 1e-9);
        EXPECT_NEAR(manager.activeTimecodeSegment()->duration, c.active->duration, 1e-9);
        EXPECT_EQ(manager.activeTimecodeSegment()->startLTC, QString::fromLatin1(c.active->startLTC));
        EXPECT_EQ(manager.activeTimecodeSegment()->endLTC, QString::fromLatin1(c.active->endLTC));
    }
    EXPECT_EQ(manager.pendingTimecodeJump().has_value(), c.pending != nullptr);
    if (c.pending && manager.pendingTimecodeJump()) {
        EXPECT_EQ(manager.pendingTimecodeJump()->ltc, QString::fromLatin1(c.pending));
    }
}

const LTCStatus lost = LTCStatus::noSignal;

INSTANTIATE_TEST_SUITE_P(
    Samples, TimecodeTracker,
    ::testing::Values(
        TrackerCase{"OneRunGrows", 25, {{"10:00:00:00", 0.0}, {"10:00:01:00", 1.0}}, {},
                    Run{0.0, 1.0, "10:00:00:00", "10:00:01:00"}},
        TrackerCase{"SuspectedJumpChangesNothing", 25,
                    {{"10:00:00:00", 0.0}, {"10:00:01:00", 1.0}, {"10:00:04:00", 1.04}}, {},
                    Run{0.0, 1.0, "10:00:00:00", "10:00:01:00"}, "10:00:04:00"},
        TrackerCase{"ConfirmedJumpSplitsAtThePendingSample", 25,
                    {{"10:00:00:00", 0.0}, {"10:00:01:00", 1.0}, {"10:00:04:00", 1.04}, {"10:00:04:01", 1.08}},
                    {{0.0, 1.04, "10:00:00:00", "10:00:01:00"}}, Run{1.04, 0.04, "10:00:04:00", "10:00:04:01"}},
        TrackerCase{"WildSampleThenTheOldRunLeavesOneRun", 25,
                    {{"10:00:00:00", 0.0}, {"10:00:01:00", 1.0}, {"11:30:00:00", 1.04}, {"10:00:01:02", 1.08}},
                    {}, Run{0.0, 1.08, "10:00:00:00", "10:00:01:02"}},
        TrackerCase{"TwoWildSamplesReplaceThePendingOne", 25,
                    {{"10:00:00:00", 0.0}, {"11:30:00:00", 0.04}, {"02:00:00:00", 0.08}}, {},
                    Run{0.0, 0.0, "10:00:00:00", "10:00:00:00"}, "02:00:00:00"},
        TrackerCase{"FrozenTimecodeIsNoJump", 25, {{"10:00:00:00", 0.0}, {"10:00:00:00", 5.0}}, {},
                    Run{0.0, 5.0, "10:00:00:00", "10:00:00:00"}},
        TrackerCase{"BackByTwiceTheRateIsNoJump", 25, {{"10:00:10:00", 0.0}, {"10:00:08:00", 0.04}}, {},
                    Run{0.0, 0.04, "10:00:10:00", "10:00:08:00"}},
        TrackerCase{"BackByOneFrameMoreIsAJump", 25, {{"10:00:10:00", 0.0}, {"10:00:07:24", 0.04}}, {},
                    Run{0.0, 0.0, "10:00:10:00", "10:00:10:00"}, "10:00:07:24"},
        TrackerCase{"UnreadableTextExtendsTheRun", 25, {{"10:00:00:00", 0.0}, {"no timecode", 0.5}}, {},
                    Run{0.0, 0.5, "10:00:00:00", "no timecode"}},
        TrackerCase{"LostSignalClosesTheRun", 25,
                    {{"10:00:00:00", 0.0}, {"10:00:02:00", 2.0}, {"10:00:02:00", 2.5, lost}},
                    {{0.0, 2.5, "10:00:00:00", "10:00:02:00"}}, std::nullopt},
        TrackerCase{"PlaceholderClosesTheRunEvenWhenLocked", 25,
                    {{"10:00:00:00", 0.0}, {"10:00:01:00", 1.0}, {"--:--:--:--", 1.5}},
                    {{0.0, 1.5, "10:00:00:00", "10:00:01:00"}}, std::nullopt},
        TrackerCase{"UnderOneFrameAt30IsDropped", 30, {{"10:00:00:00", 0.0}}, {}, std::nullopt, nullptr, 0.02},
        TrackerCase{"OneFrameAt25IsStored", 25, {{"10:00:00:00", 0.0}}, {{0.0, 0.04, "10:00:00:00", "10:00:00:00"}},
                    std::nullopt, nullptr, 0.04},
        TrackerCase{"RunsThatTouchJoin", 25,
                    {{"01:00:00:00", 0.0}, {"01:00:10:00", 10.0}, {"01:00:10:00", 10.0, lost}, {"01:00:10:00", 10.1}, {"01:00:12:00", 12.1}},
                    {{0.0, 12.1, "01:00:00:00", "01:00:12:00"}}, std::nullopt, nullptr, 12.1},
        TrackerCase{"RunsWithAGapStayApart", 25,
                    {{"01:00:00:00", 0.0}, {"01:00:10:00", 10.0}, {"01:00:10:00", 10.0, lost}, {"01:00:10:00", 10.2}, {"01:00:12:00", 12.2}},
                    {{0.0, 10.0, "01:00:00:00", "01:00:10:00"}, {10.2, 2.0, "01:00:10:00", "01:00:12:00"}},
                    std::nullopt, nullptr, 12.2},
        TrackerCase{"OtherInputsStayApart", 25,
                    {{"01:00:00:00", 0.0}, {"01:00:10:00", 10.0}, {"01:00:10:00", 10.0, lost}, {"01:00:10:00", 10.1, LTCStatus::locked, "in 2"},
                     {"01:00:12:00", 12.1, LTCStatus::locked, "in 2"}},
                    {{0.0, 10.0, "01:00:00:00", "01:00:10:00"}, {10.1, 2.0, "01:00:10:00", "01:00:12:00"}},
                    std::nullopt, nullptr, 12.1},
        TrackerCase{"EarlierVideoTimeSplitsThere", 25,
                    {{"10:00:00:00", 5.0}, {"10:00:01:00", 6.0}, {"10:00:01:01", 4.0}},
                    {{5.0, 1.0, "10:00:00:00", "10:00:01:00"}}, Run{4.0, 0.0, "10:00:01:01", "10:00:01:01"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A reading is the label of a frame that has ended, read a little later on
// the main thread: here 70 ms after the sound of its frame began. With the
// take's own sound to ask (labelAt), runs start on the label the sound
// carries where they start, and a run open at the take's first reading
// starts at its first picture; the open run ends on the label the sound
// carries at the last reading, not on the reading's (which trails it).
TEST(TimecodeTrackerStartLabel, RunsStartOnTheLabelTheTakesSoundCarries)
{
    struct Case {
        const char* name;
        double soundStart;            // video time the LTC (10:00:00:00 at 25 fps) begins
        std::vector<double> readings; // video times of the readings
        int unknownCalls = 0;         // labelAt cannot tell for its first calls (no picture yet)
        bool otherSignal = false;     // labelAt answers with another signal's label
        TimecodeSegmentsTest_cpp::Run expected;
    };
    const Case cases[] = {
        {"running at the first picture: the run starts there", -0.5, {0.09, 0.13, 0.17}, 0, false,
         {0.0, 0.17, "10:00:00:12", "10:00:00:16"}},
        {"the first reading before the first picture: aligned by the next", -0.5, {0.0, 0.05, 0.09}, 1, false,
         {0.0, 0.09, "10:00:00:12", "10:00:00:14"}},
        {"starting within the take: the label at the first reading", 2.0, {2.11, 2.15, 2.19}, 0, false,
         {2.11, 0.08, "10:00:00:02", "10:00:00:04"}},
        {"another signal's label is not taken", -0.5, {0.09, 0.13}, 0, true, {0.09, 0.04, "10:00:00:13", "10:00:00:14"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualScheduler scheduler;
        CueManager manager(scheduler);
        manager.sidecarMeta = takeRecord();
        const auto labelOf = [&c](double videoTime) {
            const auto frames = static_cast<std::int64_t>(std::floor((videoTime - c.soundStart) * 25 + 1e-9));
            return Timecode::fromFrameCount(Timecode::parse(u"10:00:00:00", false, 25)->totalFrames() + frames, false,
                                            25)
                .description();
        };
        int calls = 0;
        const TimecodeRunTracker::LabelAt labelAt = [&](double videoTime) -> std::optional<QString> {
            if (calls++ < c.unknownCalls || videoTime < c.soundStart)
                return std::nullopt;
            return c.otherSignal ? QStringLiteral("01:00:00:00") : labelOf(videoTime);
        };
        for (const double time : c.readings)
            manager.recordTimecodeSample(labelOf(time - 0.07), LTCStatus::locked, TimecodeSource::ltcAudio,
                                         QStringLiteral("in 1"), time, 25, labelAt);
        const auto run = manager.activeTimecodeSegment();
        ASSERT_TRUE(run);
        EXPECT_NEAR(run->startTime, c.expected.start, 1e-9);
        EXPECT_NEAR(run->duration, c.expected.duration, 1e-9);
        EXPECT_EQ(run->startLTC, QString::fromLatin1(c.expected.startLTC));
        EXPECT_EQ(run->endLTC, QString::fromLatin1(c.expected.endLTC));
    }

    // A confirmed jump starts the new run on the label at the jump.
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.sidecarMeta = takeRecord();
    const TimecodeRunTracker::LabelAt labelAt = [](double videoTime) -> std::optional<QString> {
        return videoTime < 1 ? QStringLiteral("10:00:00:00") : QStringLiteral("10:00:30:05");
    };
    for (const auto& [ltc, time] : {std::pair{"10:00:00:00", 0.0}, {"10:00:00:24", 0.96}, {"10:00:30:04", 1.04},
                                    {"10:00:30:05", 1.08}})
        manager.recordTimecodeSample(QString::fromLatin1(ltc), LTCStatus::locked, TimecodeSource::ltcAudio,
                                     QStringLiteral("in 1"), time, 25, labelAt);
    ASSERT_TRUE(manager.activeTimecodeSegment());
    EXPECT_NEAR(manager.activeTimecodeSegment()->startTime, 1.04, 1e-9);
    EXPECT_EQ(manager.activeTimecodeSegment()->startLTC, QStringLiteral("10:00:30:05"));
}

// The take's first reading can come before the sound at its first picture
// has been heard: the label told then is counted on from the frames heard
// before, and may be a frame off. The readings of the run's first second ask
// again, and the run keeps, and its START line names, the label told once
// the sound there is heard.
TEST(TimecodeTrackerStartLabel, AStartLabelToldBeforeItsSoundWasHeardGivesWayToTheHeardOne)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.sidecarMeta = takeRecord();
    // LTC from 10:00:00:00 half a second before the first picture, 25 fps.
    const auto labelOf = [](double videoTime, int off = 0) {
        const auto frames = static_cast<std::int64_t>(std::floor((videoTime + 0.5) * 25 + 1e-9)) + off;
        return Timecode::fromFrameCount(Timecode::parse(u"10:00:00:00", false, 25)->totalFrames() + frames, false, 25)
            .description();
    };
    int calls = 0;
    const TimecodeRunTracker::LabelAt labelAt = [&](double videoTime) -> std::optional<QString> {
        return labelOf(videoTime, calls++ == 0 ? 1 : 0);
    };
    for (int i = 0; i < 30; ++i) {
        const double time = 0.09 + i * 0.04;
        manager.recordTimecodeSample(labelOf(time - 0.07), LTCStatus::locked, TimecodeSource::ltcAudio,
                                     QStringLiteral("in 1"), time, 25, labelAt);
    }
    const auto run = manager.activeTimecodeSegment();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->startTime, 0.0);
    EXPECT_EQ(run->startLTC, QStringLiteral("10:00:00:12"));
    EXPECT_EQ(loggedLines(QStringLiteral("ltc"), QStringLiteral("TC segment START 10:00:00:12 @ +0.0s")).size(), 1);
    EXPECT_TRUE(loggedLines(QStringLiteral("ltc"), QStringLiteral("TC segment START 10:00:00:13")).isEmpty());
}

// The take ends while its readings trail the sound (each the label of a
// frame that has ended, read later): with the take's own sound to ask, the
// run it ends carries the label at its end, not the last one read. Where the
// sound cannot tell, or tells another signal's label, the last reading stays.
TEST(TimecodeTrackerEndLabel, TheRunATakeEndsCarriesTheLabelAtItsEnd)
{
    struct Case {
        const char* name;
        bool tells;
        bool otherSignal;
        const char* endLTC;
    };
    const Case cases[] = {
        {"the sound tells: the label at the end", true, false, "10:00:04:00"},
        {"the sound cannot tell: the last reading", false, false, "10:00:03:02"},
        {"another signal: the last reading", true, true, "10:00:03:02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualScheduler scheduler;
        CueManager manager(scheduler);
        manager.sidecarMeta = takeRecord();
        // LTC from 10:00:00:00 at video time 0, 25 fps.
        const auto labelOf = [](double videoTime) {
            const auto frames = static_cast<std::int64_t>(std::floor(videoTime * 25 + 1e-9));
            return Timecode::fromFrameCount(Timecode::parse(u"10:00:00:00", false, 25)->totalFrames() + frames, false,
                                            25)
                .description();
        };
        const TimecodeRunTracker::LabelAt labelAt = [&](double videoTime) -> std::optional<QString> {
            if (!c.tells)
                return std::nullopt;
            return c.otherSignal ? QStringLiteral("01:00:00:00") : labelOf(videoTime);
        };
        // Readings 0.88 s behind their sound, as a loaded machine delivers them.
        for (int i = 0; i < 78; ++i) {
            const double time = 0.9 + i * 0.04;
            manager.recordTimecodeSample(labelOf(time - 0.88), LTCStatus::locked, TimecodeSource::ltcAudio,
                                         QStringLiteral("in 1"), time, 25, labelAt);
        }
        manager.closeTimecodeSegment(4.0, 30);
        ASSERT_TRUE(manager.sidecarMeta->timecodeSegments);
        ASSERT_EQ(manager.sidecarMeta->timecodeSegments->size(), 1);
        const TimecodeSegment& run = manager.sidecarMeta->timecodeSegments->first();
        EXPECT_NEAR(run.startTime + run.duration, 4.0, 1e-9);
        EXPECT_EQ(run.endLTC, QString::fromLatin1(c.endLTC));
    }
}

TEST(TimecodeTrackerLog, LinesNameTheRunAndItsEnd)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.recordTimecodeSample(QStringLiteral("10:00:00:00"), LTCStatus::locked, {}, {}, 0, 25);
    EXPECT_FALSE(manager.activeTimecodeSegment());  // without metadata, samples are ignored
    manager.sidecarMeta = takeRecord();
    manager.recordTimecodeSample(QStringLiteral("10:00:00:00"), LTCStatus::locked, {}, {}, 0.3, 25);
    manager.closeTimecodeSegment(0.31, 30);
    EXPECT_EQ(loggedLines(QStringLiteral("ltc"), QStringLiteral("TC segment START 10:00:00:00 @ +0.3s")).size(), 1);
    EXPECT_EQ(loggedLines(QStringLiteral("ltc"),
                          QStringLiteral("TC segment DROPPED (under one frame) 10:00:00:00, 0.0s (started 10:00:00:00)"))
                  .size(),
              1);
}

// The start label settles after the first reading (the sound's label at the
// run's start is placed a moment later): the START line names the label the
// run stores, once, not the reading's.
TEST(TimecodeTrackerLog, TheStartLineNamesTheStoredStart)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.sidecarMeta = takeRecord();
    bool placed = false;
    const TimecodeRunTracker::LabelAt labelAt = [&](double videoTime) -> std::optional<QString> {
        if (!placed)
            return std::nullopt;
        const auto frames = static_cast<std::int64_t>(std::floor(videoTime * 25 + 1e-9));
        return Timecode::fromFrameCount(Timecode::parse(u"12:00:00:00", false, 25)->totalFrames() + frames, false, 25)
            .description();
    };
    // Readings two frames behind their sound.
    manager.recordTimecodeSample(QStringLiteral("12:00:00:10"), LTCStatus::locked, TimecodeSource::ltcAudio,
                                 QStringLiteral("in 2"), 0.48, 25, labelAt);
    placed = true;
    for (int i = 1; i < 10; ++i)
        manager.recordTimecodeSample(Timecode::fromFrameCount(Timecode::parse(u"12:00:00:10", false, 25)->totalFrames() + i,
                                                              false, 25)
                                         .description(),
                                     LTCStatus::locked, TimecodeSource::ltcAudio, QStringLiteral("in 2"), 0.48 + i * 0.04,
                                     25, labelAt);
    manager.closeTimecodeSegment(1.0, 25);
    ASSERT_TRUE(manager.sidecarMeta->timecodeSegments);
    ASSERT_EQ(manager.sidecarMeta->timecodeSegments->size(), 1);
    const QString stored = manager.sidecarMeta->timecodeSegments->first().startLTC;
    EXPECT_EQ(stored, QStringLiteral("12:00:00:12"));
    EXPECT_EQ(loggedLines(QStringLiteral("ltc"), QStringLiteral("TC segment START ") + stored + QStringLiteral(" @ +0.5s"))
                  .size(),
              1);
    EXPECT_TRUE(loggedLines(QStringLiteral("ltc"), QStringLiteral("TC segment START 12:00:00:10")).isEmpty());
}

// While capture runs and a library recording is reviewed, the take's runs
// must stay out of the reviewed recording.
TEST(TimecodeTrackerReview, RunsOfTheLiveTakeStayWithTheLiveTake)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    const QString folder = makeTempDir();
    manager.beginTake(takeRecord(), folder + QStringLiteral("/.live.json"));
    manager.recordTimecodeSample(QStringLiteral("10:00:00:00"), LTCStatus::locked, TimecodeSource::ltcAudio, {}, 0, 25);
    manager.stashLiveTake();
    SidecarData reviewed = takeRecord(99);
    manager.sidecarMeta = reviewed;
    manager.timecodeRuns().forget();
    manager.recordTimecodeSample(QStringLiteral("10:00:02:00"), LTCStatus::locked, TimecodeSource::ltcAudio, {}, 2, 25);
    manager.recordTimecodeSample(QStringLiteral("10:00:02:00"), LTCStatus::noSignal, TimecodeSource::ltcAudio, {}, 2.5,
                                 25);
    EXPECT_EQ(manager.sidecarMeta->timecodeSegments, reviewed.timecodeSegments);
    EXPECT_FALSE(manager.activeTimecodeSegment());
    manager.restoreStashedLiveTake();
    ASSERT_TRUE(manager.sidecarMeta->timecodeSegments);
    ASSERT_EQ(manager.sidecarMeta->timecodeSegments->size(), 1);
    EXPECT_EQ(manager.sidecarMeta->timecodeSegments->first().duration, 2.5);
}

TEST(TimecodeRecoveryFile, TheVerifiedFinalSaveLeavesNoRecoveryFileBehind)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.setCueBackupStore(CueBackupStore(makeTempDir()));
    const QString folder = makeTempDir();
    const QString mov = makeMovie(folder, QStringLiteral("Take.mov"));
    const QString recovery = CueManager::recoveryURLForTake(mov);
    manager.liveTakeURL = mov;
    manager.beginTake(takeRecord(), recovery);
    manager.addCue({.cue = lxCue(1, 1), .timecode = QStringLiteral("10:00:00:00"), .source = CueSource::eos});
    scheduler.advance(std::chrono::seconds(31));
    ASSERT_TRUE(settleRecoverySaves(manager));
    ASSERT_TRUE(QFile::exists(recovery));
    const auto result = finalizeAndWait(manager, mov, std::nullopt, std::nullopt);
    ASSERT_EQ(result.kind, CueManager::MetadataSaveResult::Kind::sidecar);
    EXPECT_FALSE(QFile::exists(recovery));
    // Neither the autosave nor a flush brings it back.
    manager.setNotes({noteWith(QStringLiteral("after"))});
    scheduler.advance(std::chrono::seconds(120));
    EXPECT_FALSE(QFile::exists(recovery));
}

// Timecode found in the audio of a real take stamps its cues and is saved
// with it.
TEST(TimecodeRecoveryTake, RecoveredTimecodeStampsTheCuesOfARealTake)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        CORVALLET_MISSING() << "ffmpeg is not installed";
    const QString folder = makeTempDir();
    LTCSection run;
    run.id = QUuid::createUuid();
    run.startTime = 0.48;  // on a frame boundary at 25 fps
    run.endTime = 4.0;
    run.startLTC = QStringLiteral("10:00:00:00");
    ASSERT_TRUE(writeLTCWav(folder + QStringLiteral("/ltc.wav"), {run}, 25, 6.0));
    const QString take = folder + QStringLiteral("/Act2.mov");
    ASSERT_TRUE(makeLTCTake(take, folder + QStringLiteral("/ltc.wav"), 6.0));

    // The take's sidecar: three cues recorded without timecode.
    SidecarData meta = takeRecord();
    const CueEvent first = cueAt(1.004, CueSource::eos, 1);  // inside the run
    const CueEvent second = cueAt(3.004, CueSource::eos, 2);  // inside the run
    const CueEvent outside = cueAt(5.5, CueSource::eos, 3);   // well after it
    meta.cues = {first, second, outside};
    for (CueEvent& cue : meta.cues)
        cue.ltcTimecode = QStringLiteral("--:--:--:--");
    ASSERT_TRUE(writeSidecarFile(meta, CueManager::sidecarURL(take)));

    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.setCueBackupStore(CueBackupStore(makeTempDir()));
    ASSERT_EQ(manager.loadMetadata(take).size(), 3);
    const QUuid revision = manager.cueLoadRevision();

    QList<std::pair<QUuid, double>> cues;
    for (const CueEvent& cue : manager.cues())
        cues.append({cue.id, cue.videoTimestamp});
    const auto found = TimecodeRecovery::recover(take, cues, 25);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->segments.size(), 1);
    ASSERT_EQ(found->stampedLTC.size(), 2);
    EXPECT_TRUE(manager.applyRecoveredTimecode(found->segments, found->stampedLTC, take));
    EXPECT_NE(manager.cueLoadRevision(), revision);
    ASSERT_TRUE(settleSaves(manager));

    const auto stampOf = [](const QList<CueEvent>& list, const QUuid& id) {
        for (const CueEvent& cue : list) {
            if (cue.id == id)
                return cue.ltcTimecode;
        }
        return QString();
    };
    // The manager takes the recovery's stamps as they are; they name the
    // frame each cue fell in (13 and 63 frames into the run).
    const auto framesIntoRun = [](const QString& label) {
        const auto tc = Timecode::parse(label, false, 25);
        return tc ? tc->totalFrames() - Timecode::parse(u"10:00:00:00", false, 25)->totalFrames() : -1000;
    };
    EXPECT_EQ(stampOf(manager.cues(), first.id), found->stampedLTC.value(first.id));
    EXPECT_EQ(stampOf(manager.cues(), second.id), found->stampedLTC.value(second.id));
    EXPECT_NEAR(double(framesIntoRun(stampOf(manager.cues(), first.id))), 13, 1);
    EXPECT_NEAR(double(framesIntoRun(stampOf(manager.cues(), second.id))), 63, 1);
    EXPECT_EQ(stampOf(manager.cues(), outside.id), QStringLiteral("--:--:--:--"));

    const Expected<SidecarData> saved = SidecarData::decode(readAll(CueManager::sidecarURL(take)));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->cues, manager.cues());
    ASSERT_TRUE(saved->timecodeSegments);
    ASSERT_EQ(saved->timecodeSegments->size(), 1);
    EXPECT_NEAR(saved->timecodeSegments->first().startTime, 0.48, 0.1);
    EXPECT_EQ(loggedLines(QStringLiteral("ltc"), QStringLiteral("recovered timecode: 1 segment(s), 2 cue(s) stamped, persisted=true"))
                  .size(),
              1);

    // The sections the player shows come from the same runs.
    const QList<LTCSection> sections = manager.ltcSections();
    ASSERT_EQ(sections.size(), 1);
    EXPECT_NEAR(sections.first().endTime, 4.0, 0.1);

    // A scan passes no stamps: cues stay, the runs are replaced, and it saves.
    const QList<CueEvent> before = manager.cues();
    TimecodeSegment other = found->segments.first();
    other.startLTC = QStringLiteral("11:00:00:00");
    EXPECT_TRUE(manager.applyRecoveredTimecode({other}, {}, take));
    EXPECT_EQ(manager.cues(), before);
    ASSERT_TRUE(settleSaves(manager));
    const Expected<SidecarData> rescanned = SidecarData::decode(readAll(CueManager::sidecarURL(take)));
    ASSERT_TRUE(rescanned);
    EXPECT_EQ(rescanned->timecodeSegments->first().startLTC, QStringLiteral("11:00:00:00"));
}

TEST(TimecodeRecoveryTake, WithoutMetadataOrRecordingNothingIsSaved)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    EXPECT_FALSE(manager.applyRecoveredTimecode({}, {}, std::nullopt));
    EXPECT_EQ(loggedLines(QStringLiteral("ltc"), QStringLiteral("recovered timecode")).size(), 0);
}

}  // namespace

}  // namespace TimecodeSegmentsTest_cpp
