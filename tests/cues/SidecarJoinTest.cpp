/*
 * Checks how sidecars of several takes are joined into one and how a time range is cut out of one.
 * The error functions return the message that forbids a join, or nothing when it may go ahead.
 * Merge adds a part's offset to its video times, while slice subtracts the range start and clips
 * what reaches over the edges. Both also have to keep wall clock anchors, show cues and timing
 * intervals consistent with the new time line. The helpers at the top build small records whose
 * times are in seconds.
 */
#include "cues/SidecarJoin.h"

#include <gtest/gtest.h>

namespace SidecarJoinTest_cpp {

using namespace corvallet;

namespace {

// A fixed moment in UTC, so that the addSecs offsets in the expectations do not depend on the
// machine's time zone.
const QDateTime kDate = QDateTime(QDate(2025, 3, 1), QTime(19, 0, 0), Qt::UTC);

// Gives the cue a fresh id, which lets the merge test tell that a cue keeps its identity. Without
// an end argument the cue has no end time.
CueEvent cue(double time, double number, std::optional<double> end = std::nullopt)
{
    CueEvent c;
    c.id = QUuid::createUuid();
    c.videoTimestamp = time;
    c.cueNumber = number;
    c.endVideoTimestamp = end;
    return c;
}

NoteEvent note(double time, const QString& text = QStringLiteral("note"))
{
    NoteEvent n;
    n.id = QUuid::createUuid();
    n.videoTimestamp = time;
    n.text = text;
    return n;
}

// Fills the label, both waveforms and the token on purpose: merge has to drop all four, while
// slice drops the waveforms and keeps the label and token. Tests that compare whole records rely
// on these being set.
SidecarData take(double rate = 25, bool drop = false)
{
    SidecarData meta;
    meta.showName = QStringLiteral("Hamlet");
    meta.frameRate = rate;
    meta.dropFrame = drop;
    meta.recordingDate = kDate;
    meta.takeLabel = QStringLiteral("Run 1");
    meta.waveformBins = QList<float>{0.1f, 0.2f};
    meta.trackWaveformBins = QMap<QString, QList<float>>{{QStringLiteral("1"), {0.5f}}};
    meta.trainerToken = QStringLiteral("token");
    return meta;
}

ShowIntervalTiming interval(std::optional<double> start, std::optional<double> end)
{
    ShowIntervalTiming i;
    i.id = QUuid::createUuid();
    i.observedStart = start;
    i.observedEnd = end;
    return i;
}

}  // namespace

TEST(SidecarJoin, CompatibilityTable)
{
    const auto withTracks = [](QStringList tracks) {
        SidecarData meta = take();
        meta.audioTracks = tracks;
        return meta;
    };
    // Takes an optional so that a missing map and an empty one can be told apart. They count as
    // different routings, unlike track lists, where missing equals empty.
    const auto withMap = [](std::optional<QList<AudioChannelRoute>> map) {
        SidecarData meta = take();
        meta.audioChannelMap = map;
        return meta;
    };
    const QString rates = QStringLiteral("The recordings use different frame rates or timecode types.");
    const QString tracks = QStringLiteral("The recordings have different audio track layouts.");
    const QString routes = QStringLiteral("The recordings route their audio channels differently.");
    const QList<AudioChannelRoute> mapA{{1, 1, 0}, {1, 2, 1}};
    // Differs from mapA only in the last number of the second route, which is enough to refuse the
    // join.
    const QList<AudioChannelRoute> mapB{{1, 1, 0}, {1, 2, 2}};
    // Each refused row with several sidecars differs in one respect, so its message is
    // unambiguous. The same rate of 29.97 with and without drop-frame is refused, a third take is
    // compared too, and equal track counts with other names do not pass.
    const struct {
        QList<SidecarData> sidecars;
        std::optional<QString> problem;
    } cases[] = {
        {{}, QStringLiteral("No recordings to join.")},
        {{take(29.97, true)}, std::nullopt},
        {{take(25), take(25)}, std::nullopt},
        {{take(25), take(29.97, true)}, rates},
        {{take(29.97, false), take(29.97, true)}, rates},
        {{take(), take(), take(30)}, rates},
        {{withTracks({QStringLiteral("A")}), withTracks({QStringLiteral("A"), QStringLiteral("B")})}, tracks},
        {{withTracks({QStringLiteral("A")}), withTracks({QStringLiteral("B")})}, tracks},
        {{take(), withTracks({})}, std::nullopt},  // a missing list counts as empty
        {{withMap(std::nullopt), withMap(mapA)}, routes},
        {{withMap(mapA), withMap(mapB)}, routes},
        {{withMap(mapA), withMap(mapA)}, std::nullopt},
        {{withMap(QList<AudioChannelRoute>{}), withMap(std::nullopt)}, routes},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SidecarJoin::compatibilityError(c.sidecars), c.problem);
}

TEST(SidecarJoin, ReadinessNamesTheFirstTakeWithoutSidecar)
{
    // Two takes lack a sidecar, but only the first of them, Run 2, is named.
    EXPECT_EQ(SidecarJoin::readinessError({take(), std::nullopt, std::nullopt},
                                          {QStringLiteral("Run 1"), QStringLiteral("Run 2"), QStringLiteral("Run 3")}),
              QStringLiteral("Run 2 has no readable cue data (its sidecar is missing or corrupt). Every take needs "
                             "one to be joined."));
    // Once every take has a sidecar, the answer is that of the compatibility check, and the take
    // names play no part in it.
    EXPECT_EQ(SidecarJoin::readinessError({take(), take(30)}, {QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("The recordings use different frame rates or timecode types."));
    EXPECT_EQ(SidecarJoin::readinessError({take(), take()}, {QStringLiteral("a"), QStringLiteral("b")}), std::nullopt);
}

TEST(SidecarJoin, MergeShiftsEveryItemByItsPartOffset)
{
    SidecarData first = take();
    // With the first date unknown, the joined record takes the second take's date as it stands,
    // without subtracting the 600 s offset, and counts as known.
    first.recordingDateUnknown = true;
    first.cues = {cue(5, 1)};
    first.notes = QList<NoteEvent>{note(7)};
    // Cue 101 exists in neither take, so the joined record loses its show start cue. Cue 2 exists
    // only in the second take, yet the show end cue set here survives: the lookup runs over the
    // joined cues, not over the take that named it.
    first.showStartCue = 101;
    first.showEndCue = 2;
    first.timingIntervals = QList<ShowIntervalTiming>{interval(std::nullopt, std::nullopt), interval(1, 2)};
    TimecodeSegment seg;
    seg.startTime = 0;
    seg.duration = 600;
    seg.startLTC = QStringLiteral("10:00:00:00");
    first.timecodeSegments = QList<TimecodeSegment>{seg};

    SidecarData second = take();
    second.recordingDate = kDate.addSecs(900);
    second.cues = {cue(12.5, 2, 20)};
    ShowEvent event;
    event.videoTimestamp = 3;
    second.showEvents = QList<ShowEvent>{event};
    // The first interval lacks an observed start and comes from a later take, so it is left out;
    // the second moves to 610. Together with the two of the first take that makes three.
    second.timingIntervals = QList<ShowIntervalTiming>{interval(std::nullopt, 5), interval(10, 20)};
    second.timecodeSections = QList<TimecodeSection>{{QUuid::createUuid(), QStringLiteral("Act"), 1, 2, {}}};
    second.clockSegments = QList<ClockSegment>{{0, kDate.addSecs(900)}, {100, std::nullopt}};

    // Each part is a sidecar with its offset in the joined video. The second starts at 600, where
    // the first take's timecode segment ends.
    const auto merged = SidecarJoin::merge({{first, 0}, {second, 600}});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->recordingDate, kDate.addSecs(900));
    EXPECT_FALSE(merged->recordingDateUnknown);
    ASSERT_EQ(merged->cues.size(), 2);
    EXPECT_EQ(merged->cues[0].videoTimestamp, 5);
    EXPECT_EQ(merged->cues[1].videoTimestamp, 612.5);
    // End times move along with start times: 20 + 600.
    EXPECT_EQ(merged->cues[1].endVideoTimestamp, 620);
    EXPECT_EQ(merged->cues[1].id, second.cues[0].id);
    EXPECT_EQ(merged->notes->at(0).videoTimestamp, 7);
    EXPECT_EQ(merged->showEvents->at(0).videoTimestamp, 603);
    EXPECT_EQ(merged->timecodeSegments->at(0).startLTC, QStringLiteral("10:00:00:00"));
    EXPECT_EQ(merged->timecodeSections->at(0).startSeconds, 601);
    EXPECT_EQ(merged->timecodeSections->at(0).endSeconds, 602);
    // Intervals missing an observed time stay only when they come from the first take.
    ASSERT_EQ(merged->timingIntervals->size(), 3);
    EXPECT_FALSE(merged->timingIntervals->at(0).observedStart);
    EXPECT_EQ(merged->timingIntervals->at(1).observedStart, 1);
    EXPECT_EQ(merged->timingIntervals->at(2).observedStart, 610);
    // Clock: the first take (date unknown) contributes an anchor without start.
    const QList<ClockSegment> clock{{0, std::nullopt}, {600, kDate.addSecs(900)}, {700, std::nullopt}};
    // Only the positions move, 0 to 600 and 100 to 700. The wall clock times stay as recorded.
    EXPECT_EQ(merged->clockSegments, clock);
    EXPECT_FALSE(merged->showStartCue);  // no cue 101 anywhere
    EXPECT_EQ(merged->showEndCue, 2);
    // These optional fields belong to a single take, and the condition is true as soon as one of
    // them is still present.
    EXPECT_FALSE(merged->takeLabel || merged->waveformBins || merged->trackWaveformBins || merged->trainerToken);
    EXPECT_EQ(merged->showName, QStringLiteral("Hamlet"));

    // Joining no parts gives no record at all, not an empty one.
    EXPECT_EQ(SidecarJoin::merge({}), std::nullopt);
}

TEST(SidecarJoin, MergeOfOneTakeGainsAClockAnchor)
{
    SidecarData only = take();
    only.cues = {cue(1, 1)};
    const auto merged = SidecarJoin::merge({{only, 0}});
    ASSERT_TRUE(merged);
    // Comparing the whole record means that a change to a field not listed here fails the test.
    // The label, waveforms and token go even when there is just one take, and its known recording
    // date becomes the clock anchor at 0.
    SidecarData expected = only;
    expected.takeLabel.reset();
    expected.waveformBins.reset();
    expected.trackWaveformBins.reset();
    expected.trainerToken.reset();
    expected.clockSegments = QList<ClockSegment>{{0, kDate}};
    EXPECT_EQ(*merged, expected);
}

TEST(SidecarJoin, SliceKeepsTheRangeMeasuredFromItsStart)
{
    SidecarData meta = take();
    // The range 60 to 120 includes its start and excludes its end: cues 2, 3 and 4 stay, while the
    // ones at 59.9 and 120 go.
    meta.cues = {cue(59.9, 1), cue(60, 2), cue(100, 3, 150), cue(119.99, 4), cue(120, 5)};
    meta.notes = QList<NoteEvent>{note(10), note(61)};
    meta.showStartCue = 2;
    // Cue 5 stands at 120 and is cut away, so the show end cue must vanish with it, while start
    // cue 2 remains.
    meta.showEndCue = 5;
    TimecodeSegment seg;
    seg.startTime = 0;
    seg.duration = 300;
    seg.startLTC = QStringLiteral("10:00:00:00");
    seg.endLTC = QStringLiteral("10:05:00:00");
    TimecodeSegment late;
    late.startTime = 500;
    late.duration = 10;
    meta.timecodeSegments = QList<TimecodeSegment>{seg, late};
    // Sections are clipped, so A from 50 to 70 becomes 0 to 10. B only begins where the range ends
    // and is dropped.
    meta.timecodeSections = QList<TimecodeSection>{{QUuid::createUuid(), QStringLiteral("A"), 50, 70, {}},
                                                   {QUuid::createUuid(), QStringLiteral("B"), 120, 130, {}}};
    // Intervals are not clipped. The first fits exactly, since an end at 120 is still allowed; the
    // second starts one second too early and the third has no end, so both go.
    meta.timingIntervals = QList<ShowIntervalTiming>{interval(60, 120), interval(59, 70), interval(70, std::nullopt)};
    // At 60 the first anchor is in force, so the cut begins with its time plus 60 s. The anchor at
    // 90 moves to 30 and keeps its time; the one at 130 lies beyond the range.
    meta.clockSegments = QList<ClockSegment>{{0, kDate}, {90, kDate.addSecs(1000)}, {130, kDate.addSecs(2000)}};

    const SidecarData cut = SidecarJoin::slice(meta, false, 60, 120, 25);
    ASSERT_EQ(cut.cues.size(), 3);
    EXPECT_EQ(cut.cues[0].cueNumber, 2);
    EXPECT_EQ(cut.cues[0].videoTimestamp, 0);
    EXPECT_EQ(cut.cues[1].videoTimestamp, 40);
    EXPECT_EQ(cut.cues[1].endVideoTimestamp, 60);  // 150 - 60, capped at the range length
    EXPECT_EQ(cut.cues[2].cueNumber, 4);
    ASSERT_TRUE(cut.notes);
    ASSERT_EQ(cut.notes->size(), 1);
    EXPECT_EQ(cut.notes->at(0).videoTimestamp, 1);
    ASSERT_TRUE(cut.timecodeSegments);
    ASSERT_EQ(cut.timecodeSegments->size(), 1);
    EXPECT_EQ(cut.timecodeSegments->at(0).startTime, 0);
    EXPECT_EQ(cut.timecodeSegments->at(0).duration, 60);
    // Both labels are counted anew: the cut begins 60 s into the segment, and its end label lies
    // another 60 s later.
    EXPECT_EQ(cut.timecodeSegments->at(0).startLTC, QStringLiteral("10:01:00:00"));
    EXPECT_EQ(cut.timecodeSegments->at(0).endLTC, QStringLiteral("10:02:00:00"));
    ASSERT_TRUE(cut.timecodeSections);
    ASSERT_EQ(cut.timecodeSections->size(), 1);
    EXPECT_EQ(cut.timecodeSections->at(0).startSeconds, 0);
    EXPECT_EQ(cut.timecodeSections->at(0).endSeconds, 10);
    ASSERT_TRUE(cut.timingIntervals);
    ASSERT_EQ(cut.timingIntervals->size(), 1);
    EXPECT_EQ(cut.timingIntervals->at(0).observedEnd, 60);
    EXPECT_EQ(cut.showStartCue, 2);
    EXPECT_FALSE(cut.showEndCue);
    // The recording date moves on by the 60 s cut from the front, in step with the first clock
    // anchor.
    EXPECT_EQ(cut.recordingDate, kDate.addSecs(60));
    EXPECT_FALSE(cut.waveformBins || cut.trackWaveformBins);
    EXPECT_EQ(cut.takeLabel, meta.takeLabel);
    EXPECT_EQ(cut.trainerToken, meta.trainerToken);
    // The anchor standing at the range start moves to 0; later ones shift.
    const QList<ClockSegment> clock{{0, kDate.addSecs(60)}, {30, kDate.addSecs(1000)}};
    EXPECT_EQ(cut.clockSegments, clock);
}

TEST(SidecarJoin, SliceEdgesAndTimecodeRewriting)
{
    SidecarData meta = take();
    meta.cues = {cue(5, 1)};
    TimecodeSegment seg;
    seg.startTime = 10;
    seg.duration = 20;
    seg.startLTC = QStringLiteral("00:00:00:10");
    seg.endLTC = QStringLiteral("00:00:20:10");
    meta.timecodeSegments = QList<TimecodeSegment>{seg};

    // Nothing in range: lists that can be absent become absent; cues stays a list.
    const SidecarData empty = SidecarJoin::slice(meta, false, 100, 200, 25);
    EXPECT_TRUE(empty.cues.isEmpty());
    EXPECT_FALSE(empty.notes);
    EXPECT_FALSE(empty.timecodeSegments);

    // Range starting before the segment: the start label stays the segment's own.
    const SidecarData before = SidecarJoin::slice(meta, false, 5, 15, 25);
    ASSERT_TRUE(before.timecodeSegments);
    // The segment covers 10 to 30, so 10 to 15 remains; measured from 5, that is start 5 and
    // duration 5.
    EXPECT_EQ(before.timecodeSegments->at(0).startTime, 5);
    EXPECT_EQ(before.timecodeSegments->at(0).duration, 5);
    EXPECT_EQ(before.timecodeSegments->at(0).startLTC, QStringLiteral("00:00:00:10"));
    // The end label follows from the start label and the kept 5 s: at 25 frames per second,
    // 00:00:00:10 plus 125 frames.
    EXPECT_EQ(before.timecodeSegments->at(0).endLTC, QStringLiteral("00:00:05:10"));

    // A rate of 0 or an unreadable start keeps both labels.
    EXPECT_EQ(SidecarJoin::slice(meta, false, 12, 15, 0).timecodeSegments->at(0).startLTC, seg.startLTC);
    // Changes the list's own copy, so seg keeps its labels for the comparisons. The slices above
    // need a readable start and have to come first.
    meta.timecodeSegments->first().startLTC = QStringLiteral("garbage");
    const SidecarData unreadable = SidecarJoin::slice(meta, false, 12, 15, 25);
    EXPECT_EQ(unreadable.timecodeSegments->at(0).startLTC, QStringLiteral("garbage"));
    EXPECT_EQ(unreadable.timecodeSegments->at(0).endLTC, seg.endLTC);

    // Drop-frame labels are counted with dropped frame numbers.
    SidecarData df = take(29.97, true);
    TimecodeSegment dfSeg;
    dfSeg.startTime = 0;
    dfSeg.duration = 120;
    dfSeg.startLTC = QStringLiteral("00:00:59;29");
    df.timecodeSegments = QList<TimecodeSegment>{dfSeg};
    // The cut starts one frame in. The frame after 00:00:59;29 is 00:01:00;02, because drop-frame
    // counting skips numbers 00 and 01 at the start of a minute, except in every tenth minute.
    const SidecarData dfCut = SidecarJoin::slice(df, true, 1.0 / 29.97, 10, 29.97);
    EXPECT_EQ(dfCut.timecodeSegments->at(0).startLTC, QStringLiteral("00:01:00;02"));
}

}  // namespace SidecarJoinTest_cpp
