/*
 * Checks how cues, notes and cuepoints become one time-ordered list of beats, and how the current
 * beat, the next one and the countdown are read from it at a playhead. Small builders make the
 * events, and built() passes them through rebuild() with a filter and a callback that gives
 * cuepoints their time; the queries then run on the result. Later tests map show timecode to video
 * seconds and match a live cue to a recorded one. They also pin down when playback chases and how
 * tall the feed pane may be.
 */
#include "director/DirectorBeats.h"
#include "director/DirectorFollow.h"
#include "director/DirectorTimecode.h"

#include <gtest/gtest.h>

namespace DirectorBeatsTest_cpp {

using namespace corvallet;

namespace {

// The default source counts as a console cue, so tests that don't care about the filter get cues
// it lets through.
CueEvent cue(double number, double time, CueSource source = CueSource::eos)
{
    CueEvent c;
    c.id = QUuid::createUuid();
    c.cueNumber = number;
    c.videoTimestamp = time;
    c.source = source;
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

// The video time matters for a video anchor; an ltc anchor gets its time from the timecode text
// through the callback given to built().
NoteEvent cuepoint(const QString& text, std::optional<MarkerAnchor> anchor, const QString& ltc, double video = 0)
{
    NoteEvent n = note(video, text);
    n.markerKind = MarkerKind::cuepoint;
    n.anchorMode = anchor;
    n.ltcTimecode = ltc;
    return n;
}

LTCSection section(double start, double end)
{
    LTCSection s;
    s.startTime = start;
    s.endTime = end;
    return s;
}

// The default filter lets console cues, notes and cuepoints through. An empty callback is enough
// as long as no cuepoint needs its timecode mapped.
DirectorBeats built(const QList<CueEvent>& cues, const QList<NoteEvent>& notes = {}, DirectorFilter filter = {},
                    DirectorBeats::CuepointTime time = {})
{
    DirectorBeats beats;
    beats.rebuild(cues, notes, filter, time);
    return beats;
}

}  // namespace

TEST(DirectorBeats, TheFilterListsConsoleCuesAndOtherCuesApart)
{
    // A cue of unknown source is listed with the console cues: 2 and 4 follow the filter's first
    // flag, while 1, 3 and 5 follow the third.
    const QList<CueEvent> cues = {cue(1, 1, CueSource::qlab), cue(2, 2, CueSource::unknown), cue(3, 3, CueSource::psn),
                                  cue(4, 4, CueSource::grandMA2), cue(5, 5, CueSource::audioConsole)};
    struct Case {
        DirectorFilter filter;
        QList<double> numbers;
    };
    const Case cases[] = {
        {{true, true, false, true}, {2, 4}},
        {{false, true, true, true}, {1, 3, 5}},
        {{true, true, true, true}, {1, 2, 3, 4, 5}},
        {{false, true, false, true}, {}},
    };
    for (const Case& c : cases) {
        QList<double> numbers;
        for (const CueEvent& e : built(cues, {}, c.filter).visibleCues())
            numbers.append(e.cueNumber);
        EXPECT_EQ(numbers, c.numbers);
    }
}

TEST(DirectorBeats, CuepointsTakeTheirVideoTimeOrTheirMappedTimecode)
{
    QList<QString> asked;
    // Stands in for the timecode mapping and records each request, so the test can also tell which
    // cuepoints asked. The known timecode is 3723 s into the day, and taking off 3700 puts it at
    // 23 s of video.
    const auto time = [&asked](const NoteEvent& n) -> std::optional<double> {
        asked.append(n.ltcTimecode);
        if (n.ltcTimecode == QLatin1String("01:02:03:10"))
            return 3723.0 - 3700.0;
        return std::nullopt;
    };
    // "bad" asks and gets no time, so it is left out. "video" keeps its own 12.0 whatever its
    // timecode says. "empty" has neither anchor nor timecode and is dropped without asking.
    const QList<NoteEvent> notes = {
        cuepoint(QStringLiteral("ltc"), MarkerAnchor::ltc, QStringLiteral("01:02:03:10")),
        cuepoint(QStringLiteral("bad"), MarkerAnchor::ltc, QStringLiteral("1:75:00")),
        cuepoint(QStringLiteral("video"), MarkerAnchor::video, QStringLiteral("99:99:99:99"), 12.0),
        cuepoint(QStringLiteral("empty"), std::nullopt, QString()),
        note(5.0),
    };
    const DirectorBeats beats = built({}, notes, {}, time);
    // The list keeps the order of the notes, not of time: 23.0 stands before 12.0. Sorting shows
    // only in beats().
    ASSERT_EQ(beats.timedCuepoints().size(), 2);
    EXPECT_EQ(beats.timedCuepoints()[0].first.text, QStringLiteral("ltc"));
    EXPECT_DOUBLE_EQ(beats.timedCuepoints()[0].second, 23.0);
    EXPECT_EQ(beats.timedCuepoints()[1].first.text, QStringLiteral("video"));
    EXPECT_DOUBLE_EQ(beats.timedCuepoints()[1].second, 12.0);
    // The video-anchored and text-less ones never ask for a mapping.
    EXPECT_EQ(asked, (QList<QString>{QStringLiteral("01:02:03:10"), QStringLiteral("1:75:00")}));
    // Only the plain note is left here; cuepoints are not listed a second time as notes.
    ASSERT_EQ(beats.visibleNotes().size(), 1);
    EXPECT_TRUE(built({}, notes, {true, false, false, false}, time).beats().isEmpty());
}

TEST(DirectorBeats, BeatsAreInTimeOrderWithCuesBeforeCuepointsOfTheSameTime)
{
    // The cues are passed in reverse, so the order checked below must come from sorting. Cue 7 and
    // "Fly" share 30.0, where the cue goes first.
    const DirectorBeats beats =
        built({cue(7, 30.0), cue(3, 10.0)}, {cuepoint(QStringLiteral("Fly"), MarkerAnchor::video, QString(), 30.0)});
    ASSERT_EQ(beats.beats().size(), 3);
    EXPECT_DOUBLE_EQ(beats.beats()[0].time, 10.0);
    EXPECT_FALSE(beats.beats()[1].isCuepoint);
    EXPECT_TRUE(beats.beats()[2].isCuepoint);
    EXPECT_EQ(beats.beats()[2].sublabel, QStringLiteral("cuepoint"));
    EXPECT_EQ(beats.beats()[2].label, QStringLiteral("Fly"));
}

TEST(DirectorBeats, NowAndNextUseTheToleranceAndTheLTCSectionBound)
{
    // A beat slightly ahead already counts as current: at 10.0 the one at 10.04 is reached, while
    // 10.06 is still next. The tolerance therefore lies between 0.04 and 0.06 s.
    const DirectorBeats near = built({cue(1, 10.04), cue(2, 10.06)});
    EXPECT_EQ(near.currentBeatIndex(10.0), 0);
    EXPECT_DOUBLE_EQ(near.nextBeat(10.0, {})->time, 10.06);
    EXPECT_FALSE(near.currentBeatIndex(9.0).has_value());

    const DirectorBeats gap = built({cue(1, 50), cue(2, 150), cue(3, 250)});
    // The sections leave a break from 100 to 200, with cue 2 inside it.
    const QList<LTCSection> sections = {section(0, 100), section(200, 300)};
    struct Case {
        double playhead;
        std::optional<double> next;
        QString idle;
    };
    // From 99 the next beat, 150, lies past the section's end at 100, so there is no countdown. At
    // 150 the playhead is in no section, so 250 is not offered either. The idle text gets no
    // sections and depends only on whether a later beat exists, which is why 10 and 210 have both
    // a next beat and the break text.
    const Case cases[] = {
        {99, std::nullopt, QStringLiteral("No countdown across a timecode break")},
        {150, std::nullopt, QStringLiteral("No countdown across a timecode break")},
        {10, 50.0, QStringLiteral("No countdown across a timecode break")},
        {210, 250.0, QStringLiteral("No countdown across a timecode break")},
        {260, std::nullopt, QStringLiteral("No upcoming cue")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playhead);
        const std::optional<DirBeat> next = gap.nextBeat(c.playhead, sections);
        EXPECT_EQ(next.has_value(), c.next.has_value());
        if (next && c.next) {
            EXPECT_DOUBLE_EQ(next->time, *c.next);
        }
        EXPECT_EQ(gap.idleText(c.playhead), c.idle);
    }
    // Without sections the next beat is simply the first one after.
    EXPECT_DOUBLE_EQ(gap.nextBeat(99, {})->time, 150);
}

TEST(DirectorBeats, NextCueAndCountdownText)
{
    const DirectorBeats beats = built({cue(2, 80.0), cue(1, 75.4), cue(9, 75.4)}, {note(40), note(20)});
    EXPECT_DOUBLE_EQ(beats.nextCue(10.0)->cueNumber, 1);  // equal times: list order
    // 75.4 - 10.0 leaves 65.4 s, and fractions are cut: 1:05. By the same rule 0.3 s reads 0:00.
    EXPECT_EQ(beats.nextCountdownText(10.0, {}), QStringLiteral("in 1:05"));
    EXPECT_EQ(beats.nextCountdownText(75.1, {}), QStringLiteral("in 0:00"));
    // The section ends at 50, before the beat at 75.4, so there is no text at all.
    EXPECT_FALSE(beats.nextCountdownText(10.0, {section(0, 50)}).has_value());
    EXPECT_FALSE(beats.nextCountdownText(90.0, {}).has_value());
    // The earliest later note wins although 40 was passed first. A note exactly at the playhead is
    // no longer next, so 40.0 finds none.
    EXPECT_DOUBLE_EQ(beats.nextNote(10.0)->videoTimestamp, 20);
    EXPECT_FALSE(beats.nextNote(40.0).has_value());
}

TEST(DirectorTimecodeMap, MapsShowTimecodeIntoTheSegmentThatHoldsIt)
{
    TimecodeSegment segment;
    segment.startTime = 3.0;
    segment.startLTC = QStringLiteral("10:00:00:00");
    segment.endLTC = QStringLiteral("10:01:00:00");
    // Placed first in the map, so the lookup has to pass over a segment whose start can't be read
    // and go on to the next.
    TimecodeSegment broken;
    broken.startLTC = QStringLiteral("nonsense");
    broken.endLTC = QStringLiteral("10:01:00:00");
    const DirectorTimecodeMap map{{broken, segment}, 25, false};
    // Five seconds into a segment that starts at video second 3.0 gives 8.0.
    EXPECT_DOUBLE_EQ(*map.videoTimeForTimecodeText(u"10:00:05:00"), 8.0);
    EXPECT_FALSE(map.videoTimeForTimecodeText(u"11:00:05:00").has_value());
    EXPECT_FALSE(map.videoTimeForTimecodeText(u"garbage").has_value());

    TimecodeSection forward;
    forward.startSeconds = 36010;
    forward.endSeconds = 36020;
    // Section bounds are seconds of the day: 36010 is 10:00:10, ten seconds into the segment, so 3
    // + 10 = 13. An end before the start yields no range.
    EXPECT_EQ(map.sectionVideoRange(forward), (std::pair<double, double>{13.0, 23.0}));
    TimecodeSection backward;
    backward.startSeconds = 36020;
    backward.endSeconds = 36010;
    EXPECT_FALSE(map.sectionVideoRange(backward).has_value());

    const DirectorTimecodeMap drop{{}, 29.97, true};
    // Drop-frame counting skips two frame numbers each minute except every tenth: 10 * 1800 - 9 *
    // 2 = 17982 frames.
    EXPECT_DOUBLE_EQ(*drop.secondsOf(u"00:10:00;00"), 17982 / 29.97);
}

TEST(DirectorFollow, ALiveCueFindsTheRecordedConsoleCueOfItsNumber)
{
    // All three share a number. The first is not from a console and is passed over, and of the two
    // that remain the first in the list wins.
    const QList<CueEvent> cues = {cue(12.5, 1, CueSource::qlab), cue(12.5, 2, CueSource::eos), cue(12.5, 3)};
    struct Case {
        double live;
        std::optional<double> time;
    };
    // Numbers match within a small tolerance: a difference of 0.00001 is accepted, 0.0002 is not.
    const Case cases[] = {{12.5, 2.0}, {12.50001, 2.0}, {12.5002, std::nullopt}, {3, std::nullopt}};
    for (const Case& c : cases) {
        LXCue live;
        live.cueNumber = c.live;
        const std::optional<CueEvent> found = DirectorFollow::recordedCueFor(live, cues);
        EXPECT_EQ(found.has_value(), c.time.has_value()) << c.live;
        if (found && c.time) {
            EXPECT_DOUBLE_EQ(found->videoTimestamp, *c.time);
        }
    }
    // A gap of 0.5 s is left alone, while 0.8 s makes playback chase.
    EXPECT_FALSE(DirectorFollow::shouldChase(10.5, 10.0));
    EXPECT_TRUE(DirectorFollow::shouldChase(10.8, 10.0));
    // The height is the start plus the drag, held between 140 and 620: 250 - 300 gives 140, 250 +
    // 500 gives 620. A drag that is not a number falls back to 140.
    EXPECT_DOUBLE_EQ(DirectorFollow::feedPaneHeight(250, -300), 140);
    EXPECT_DOUBLE_EQ(DirectorFollow::feedPaneHeight(250, 500), 620);
    EXPECT_DOUBLE_EQ(DirectorFollow::feedPaneHeight(250, std::nan("")), 140);
    EXPECT_DOUBLE_EQ(DirectorFollow::feedPaneHeight(250, 20), 270);
}

}  // namespace DirectorBeatsTest_cpp
