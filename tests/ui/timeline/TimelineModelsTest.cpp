/*
 * Checks the timeline's models without building a widget: lighting rows, time texts, waveform
 * detail, note windows, lane heights, hover state and the show event list. Small builders make
 * cues and notes with fresh ids, and each test feeds them straight into a model and compares the
 * result with literal values. Timecodes and detail requests run from parameter tables, where one
 * row is one test. The fold test writes to a settings store in its own temporary directory, and
 * the hover test holds back thumbnail answers so that it can deliver them late.
 */
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/timeline/LXLaneModel.h"
#include "ui/timeline/NotesLaneModel.h"
#include "ui/timeline/ShowEventsModel.h"
#include "ui/timeline/TimelineHover.h"
#include "ui/timeline/TimelineLaneLayout.h"
#include "ui/timeline/TimelineSettingsKeys.h"
#include "ui/timeline/TimelineText.h"
#include "ui/timeline/WaveformLane.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace TimelineModelsTest_cpp {

using namespace corvallet;

namespace {

// Each call makes a new id, so a test that compares ids has to keep the cue it built. Sequence,
// list and name stay unset unless given, and they decide which track a lighting cue falls into.
CueEvent cue(double t, double number, CueSource source = CueSource::grandMA3, std::optional<int> seq = std::nullopt,
             std::optional<int> list = std::nullopt, std::optional<QString> name = std::nullopt)
{
    CueEvent c;
    c.id = QUuid::createUuid();
    c.videoTimestamp = t;
    c.cueNumber = number;
    c.source = source;
    c.ma3SequenceNumber = seq;
    c.eosCueList = list;
    c.ma3SequenceName = name;
    return c;
}

// ---- Lighting rows --------------------------------------------------------------

TEST(LXLaneModel, RowsAreKeyedByTrackBusiestFirstUnlessTheMainTrackIsNamed)
{
    // Six cues make four rows. Sequence 12 holds two of them, while eos:3, the named sequence and
    // lx:- hold one each. The qlab cue gets no row: had it joined lx:-, that row would hold two
    // cues and stand ahead of eos:3.
    const QList<CueEvent> cues{cue(1, 1, CueSource::eos, {}, 3),      cue(2, 1, CueSource::grandMA3, 12),
                               cue(3, 2, CueSource::grandMA3, 12),    cue(4, 1, CueSource::grandMA2, {}, {}, QStringLiteral(" Main ")),
                               cue(5, 1, CueSource::qlab),            cue(6, 1, CueSource::unknown)};
    const auto rows = LXLaneModel::rows(cues, std::nullopt, {});
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].key, QStringLiteral("ma3:12"));
    EXPECT_EQ(rows[0].label, QStringLiteral("Seq 12"));
    EXPECT_EQ(rows[1].key, QStringLiteral("eos:3"));
    EXPECT_EQ(rows[1].label, QStringLiteral("List 3"));
    // The key is built from the trimmed, lower-cased name, so spelling variants of one name would
    // meet in the same row.
    EXPECT_EQ(rows[2].key, QStringLiteral("ma3name:main"));
    EXPECT_EQ(rows[2].label, QStringLiteral(" Main "));  // the name as sent
    EXPECT_EQ(rows[3].key, QStringLiteral("lx:-"));
    EXPECT_EQ(rows[3].label, QStringLiteral("LX"));

    // Naming a main track lifts eos:3 with its single cue over the busier ma3:12, and the custom
    // name replaces the derived "List 3".
    const auto main = LXLaneModel::rows(cues, QStringLiteral("eos:3"), {{QStringLiteral("eos:3"), QStringLiteral("Front")}});
    EXPECT_EQ(main[0].key, QStringLiteral("eos:3"));
    EXPECT_EQ(main[0].label, QStringLiteral("Front"));
    // A main key that names no track changes nothing.
    EXPECT_EQ(LXLaneModel::rows(cues, QStringLiteral("eos:9"), {})[0].key, QStringLiteral("ma3:12"));
    EXPECT_TRUE(LXLaneModel::rows({}, std::nullopt, {}).isEmpty());
}

TEST(LXLaneModel, BackwardCuesAreCountedPerTrack)
{
    // Numbers 1, 2, 1.5 on one sequence: the third is lower than the one before it, so its id is
    // the one reported.
    const QList<CueEvent> a{cue(1, 1, CueSource::grandMA3, 1), cue(2, 2, CueSource::grandMA3, 1),
                            cue(3, 1.5, CueSource::grandMA3, 1)};
    const auto back = LXLaneModel::backwardCueIDs(a);
    EXPECT_EQ(back, QSet<QUuid>{a[2].id});
    // A repeated number is not a step back; the comparison is strict.
    EXPECT_TRUE(LXLaneModel::backwardCueIDs({cue(1, 1), cue(2, 1), cue(3, 2)}).isEmpty());
    // 5 followed by 1 would count as backward on one track, but sequences 1 and 2 are judged
    // apart.
    EXPECT_TRUE(LXLaneModel::backwardCueIDs({cue(1, 5, CueSource::grandMA3, 1), cue(2, 1, CueSource::grandMA3, 2)}).isEmpty());
}

TEST(LXLaneModel, LabelsFitGreedilyAndFoldTextsName)
{
    // Two cues 10 points apart at width 56: block then tick; exactly at x + w + 2: full.
    EXPECT_EQ(LXLaneModel::labelFit({0, 10, 58}, {56, 56, 56}), (QList<bool>{true, false, true}));
    EXPECT_DOUBLE_EQ(LXLaneModel::blockWidth(4, 0), 56);
    EXPECT_DOUBLE_EQ(LXLaneModel::blockWidth(10, 0), 82);
    EXPECT_DOUBLE_EQ(LXLaneModel::blockWidth(100, 0), 220);
    // The second argument can widen a block past the 220 points that a first argument of 100
    // gives.
    EXPECT_DOUBLE_EQ(LXLaneModel::blockWidth(4, 240), 240);
    // The noun follows the kinds of the folded keys: one ma3 key is enough for "sequence", and
    // "cue list" appears when the keys are all eos, including the unnumbered eos:-. The plural
    // starts at two.
    EXPECT_EQ(LXLaneModel::foldSummaryText({QStringLiteral("ma3:1")}), QStringLiteral("+1 sequence"));
    EXPECT_EQ(LXLaneModel::foldSummaryText({QStringLiteral("ma3:1"), QStringLiteral("eos:2")}), QStringLiteral("+2 sequences"));
    EXPECT_EQ(LXLaneModel::foldSummaryText({QStringLiteral("eos:2")}), QStringLiteral("+1 cue list"));
    EXPECT_EQ(LXLaneModel::foldSummaryText({QStringLiteral("eos:1"), QStringLiteral("eos:-"), QStringLiteral("eos:4")}),
              QStringLiteral("+3 cue lists"));
    // With no tracks the stack still takes one lane. Folded, three tracks take two lanes, the
    // first track and the summary; unfolded, each has its own.
    EXPECT_EQ(LXLaneModel::laneCount(0, true), 1);
    EXPECT_EQ(LXLaneModel::laneCount(3, true), 2);
    EXPECT_EQ(LXLaneModel::laneCount(3, false), 3);
}

TEST(LXLaneModel, FoldStateIsStoredPerScopeOnlyWhenFolded)
{
    UserDefaults d(QDir(test::makeTempDir(QStringLiteral("lxfold"))).filePath(QStringLiteral("d.json")));
    const QString a = QStringLiteral("/a.qvshow"), b = QStringLiteral("/b.qvshow");
    EXPECT_FALSE(LXLaneModel::loadFold(a, d));
    LXLaneModel::storeFold(true, a, d);
    // The second scope stays folded throughout, so that unfolding the first can be seen to leave
    // it alone.
    LXLaneModel::storeFold(true, b, d);
    LXLaneModel::storeFold(true, std::nullopt, d);  // no project: nothing stored
    EXPECT_TRUE(LXLaneModel::loadFold(a, d));
    LXLaneModel::storeFold(false, a, d);
    // Unfolding removes the entry instead of storing false. The other scope is still stored here,
    // so there is a dictionary to dereference.
    EXPECT_FALSE(d.dictionaryValue(QString::fromLatin1(TimelineSettingsKeys::lxSecondaryCollapsed))->contains(a));
    EXPECT_TRUE(LXLaneModel::loadFold(b, d));
    // A value of another kind reads as nothing stored and is replaced.
    d.set(QString::fromLatin1(TimelineSettingsKeys::lxSecondaryCollapsed), QStringLiteral("junk"));
    EXPECT_FALSE(LXLaneModel::loadFold(b, d));
    LXLaneModel::storeFold(true, a, d);
    EXPECT_TRUE(LXLaneModel::loadFold(a, d));
    // Without a scope the answer is unfolded, even though another project's fold is stored at this
    // moment.
    EXPECT_FALSE(LXLaneModel::loadFold(std::nullopt, d));
}

// ---- Texts ----------------------------------------------------------------------

struct TimecodeCase {
    double t;
    // May be a value that is no usable rate, such as infinity; the table covers that too.
    double fps;
    const char* text;
};

// Carries no state of its own; it ties the parameter type to the table below.
class RecordingTimecodeTable : public ::testing::TestWithParam<TimecodeCase> {};

TEST_P(RecordingTimecodeTable, ElapsedTimecode)
{
    const auto& c = GetParam();
    // The time is streamed into the message because the table's rows have no names to tell a
    // failing one by.
    EXPECT_EQ(TimelineText::recordingTimecodeText(c.t, c.fps), QString::fromUtf8(c.text)) << c.t;
}

// Frames are cut, not rounded: 3661.5 s at 25 is 1 h 1 min 1 s and 12.5 frames, shown as 12. A
// rate of 29.97 counts as 30, so 1.5 s ends in frame 15. An infinite rate falls back to 25, where
// 0.4 s is frame 10. Hours run on past 24 and may take three digits. Negative and NaN times give
// dashes, but negative zero is still zero.
INSTANTIATE_TEST_SUITE_P(Table, RecordingTimecodeTable,
                         ::testing::Values(TimecodeCase{3661.5, 25, "01:01:01:12"}, TimecodeCase{-2, 25, "--:--:--:--"},
                                           TimecodeCase{0, 25, "00:00:00:00"}, TimecodeCase{-0.0, 25, "00:00:00:00"},
                                           TimecodeCase{90000, 25, "25:00:00:00"}, TimecodeCase{1.5, 29.97, "00:00:01:15"},
                                           TimecodeCase{62.5, 25, "00:01:02:12"}, TimecodeCase{360000, 25, "100:00:00:00"},
                                           TimecodeCase{std::nan(""), 25, "--:--:--:--"},
                                           TimecodeCase{75.4, std::numeric_limits<double>::infinity(), "00:01:15:10"}));

TEST(TimelineText, TimeLabelsReadTheClockWhenAsked)
{
    // 19:30:00 plus 75.4 s is 19:31:15.4, and the clock label drops the fraction.
    const QDateTime start(QDate(2026, 5, 2), QTime(19, 30, 0), Qt::LocalTime);
    EXPECT_EQ(TimelineText::timeLabelText(75.4, PlaybackTimelineLabelMode::wallClock, start, 25), QStringLiteral("19:31:15"));
    // With no start time there is no clock to read, so wall clock mode falls back to the elapsed
    // timecode: 1 min 15 s and 0.4 * 25 = 10 frames.
    EXPECT_EQ(TimelineText::timeLabelText(75.4, PlaybackTimelineLabelMode::wallClock, std::nullopt, 25),
              QStringLiteral("00:01:15:10"));
    EXPECT_EQ(TimelineText::timeLabelText(75.4, PlaybackTimelineLabelMode::elapsed, start, 25), QStringLiteral("00:01:15:10"));
}

TEST(TimelineText, SectionLengthsRulerLabelsAndBadges)
{
    // Lengths are cut to whole seconds, so 59.9 does not become a minute. From 3600 s on the
    // seconds are left out: 7380 s is 2 h and 180 s, giving "2h 03m".
    EXPECT_EQ(TimelineText::formatSectionLength(59.9), QStringLiteral("59s"));
    EXPECT_EQ(TimelineText::formatSectionLength(60), QStringLiteral("1m 00s"));
    EXPECT_EQ(TimelineText::formatSectionLength(65), QStringLiteral("1m 05s"));
    EXPECT_EQ(TimelineText::formatSectionLength(3599), QStringLiteral("59m 59s"));
    EXPECT_EQ(TimelineText::formatSectionLength(3600), QStringLiteral("1h 00m"));
    EXPECT_EQ(TimelineText::formatSectionLength(7380), QStringLiteral("2h 03m"));

    using P = TimelineText::Placed;
    // A label starts 3 points right of its tick and is 76 wide. The first covers 3 to 79, so the
    // one for tick 40 would start at 43 and is hidden, while tick 80 starts at 83 and fits. A
    // hidden label keeps its place in the list, so results still match the ticks by index.
    EXPECT_EQ(TimelineText::placeRulerLabels({0, 40, 80, 200}, 500, 76),
              (QList<P>{{3, false}, {0, true}, {83, false}, {203, false}}));
    // Starting at 98 the label would run out of the 100 points, so it is pulled back to 100 - 76 =
    // 24.
    EXPECT_EQ(TimelineText::placeRulerLabels({95}, 100, 76), (QList<P>{{24, false}}));
    EXPECT_TRUE(TimelineText::placeRulerLabels({}, 100, 76).isEmpty());

    EXPECT_EQ(TimelineText::zoomBadgeText(1.5625), QStringLiteral("1.6×"));
    EXPECT_EQ(TimelineText::wholeNumberText(12.9), QStringLiteral("12"));
    // Cutting goes toward zero, so -3.7 gives -3 and not -4.
    EXPECT_EQ(TimelineText::wholeNumberText(-3.7), QStringLiteral("-3"));
    // The value is limited before it becomes an integer. Converting a double that does not fit the
    // integer type, or NaN, is undefined in C++, so huge and NaN inputs need answers of their own.
    EXPECT_EQ(TimelineText::wholeNumberText(5e12), QStringLiteral("1000000000"));
    EXPECT_EQ(TimelineText::wholeNumberText(std::nan("")), QStringLiteral("0"));
}

TEST(TimelineText, HoverReadout)
{
    CueEvent c = cue(75, 12);
    EXPECT_EQ(TimelineText::hoverReadoutText(c, 75.4, QStringLiteral("10:02:03:04")),
              QStringLiteral("Q12 · 1:15 · 10:02:03:04"));
    EXPECT_EQ(TimelineText::hoverReadoutText(std::nullopt, 3725, std::nullopt), QStringLiteral("1:02:05"));
    // A timecode made of dashes is treated like a missing one and leaves no trailing separator.
    EXPECT_EQ(TimelineText::hoverReadoutText(std::nullopt, 3725, QStringLiteral("--:--:--:--")), QStringLiteral("1:02:05"));
}

TEST(TimelineText, SpanCardsCountFramesAtTheTakesRate)
{
    CueEvent move = cue(65.5, 4, CueSource::psn);
    // The length of 2.46 s is shown with one decimal as 2.5. The start of 65.5 s at 25 frames a
    // second falls on frame 12.
    move.endVideoTimestamp = 65.5 + 2.46;
    EXPECT_EQ(TimelineText::psnCardTimeText(move, 25), QStringLiteral("Start 00:01:05:12  ·  2.5s move"));
    // At 30 frames a second the half second is frame 15, not 12.
    EXPECT_EQ(TimelineText::mediaCardTimeText(move, 30), QStringLiteral("Start 00:01:05:15"));
    // A negative start has no timecode, so the card shows dashes and keeps its "Start" prefix.
    move.videoTimestamp = -1;
    EXPECT_EQ(TimelineText::mediaCardTimeText(move, 25), QStringLiteral("Start --:--:--:--"));
    EXPECT_EQ(TimelineText::mediaBadge(CueSource::pixera), QStringLiteral("PIXERA CUE"));
    EXPECT_EQ(TimelineText::mediaBadge(CueSource::mediaServer), QStringLiteral("MEDIA CUE"));
}

TEST(TimelineText, LTCCardsTakeTheirSectionsColour)
{
    // As clock times the sections run from 10:00:00 to 11:00:00 and from 11:06:40 to 11:40:00.
    // Their names differ in case alone, which is what the equal keys below rely on.
    const QList<TimecodeSection> sections{{QUuid::createUuid(), QStringLiteral("Act 1"), 36000, 39600, {}},
                                          {QUuid::createUuid(), QStringLiteral("act 1"), 40000, 42000, {}}};
    const LTCSection inFirst{QUuid::createUuid(), 0, 60, QStringLiteral("10:00:10:00"), QStringLiteral("10:01:10:00")};
    const LTCSection inSecond{QUuid::createUuid(), 0, 60, QStringLiteral("11:06:50:00"), QStringLiteral("11:07:50:00")};
    const LTCSection outside{QUuid::createUuid(), 0, 60, QStringLiteral("20:00:00:00"), QStringLiteral("20:01:00:00")};
    const LTCSection unreadable{QUuid::createUuid(), 0, 60, QStringLiteral("garbage"), QString()};
    const auto a = TimelineText::ltcCardColour(inFirst, 0, sections);
    const auto b = TimelineText::ltcCardColour(inSecond, 3, sections);
    // The indexes passed in are 0 and 3, yet the keys agree: once a section matches, its
    // lower-cased name decides the colour and the index plays no part.
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.key, TimelineText::stableStringHash(0, QStringLiteral("act 1")));
    // Without a matching section the key comes from the index. Comparing modulo 6 accepts both 7
    // and an already reduced 1.
    EXPECT_EQ(TimelineText::ltcCardColour(outside, 7, sections).key % 6, 1);
    EXPECT_EQ(TimelineText::ltcCardColour(unreadable, 4, sections).key, 4);
    // h = u + h * 31 over "ab": 97 * 31 + 98.
    EXPECT_EQ(TimelineText::stableStringHash(0, QStringLiteral("ab")), 97 * 31 + 98);
}

// ---- Waveform -------------------------------------------------------------------

struct DetailCase {
    const char* name;
    // Length of the whole take in seconds; the start and end after it bound the window in view.
    double duration;
    double start;
    double end;
    // Bins in the overview of the whole take, so the seconds one bin covers are the duration
    // divided by this.
    int bins;
    double width;
    std::optional<std::array<int, 4>> expected;  // range lo, hi, visible lo, hi
};

class WaveformDetailTable : public ::testing::TestWithParam<DetailCase> {};

TEST_P(WaveformDetailTable, DetailIsAskedForOnlyWhereItAddsSomething)
{
    const auto& c = GetParam();
    const auto r = WaveformLane::detailRequest(QList<float>(c.bins, 0.5f), c.duration, c.start, c.end, c.width);
    // Must stop the test on a mismatch, since the checks that follow dereference the expected
    // value whenever a request came back.
    ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.name;
    if (r) {
        EXPECT_EQ(r->rangeLo, (*c.expected)[0]) << c.name;
        EXPECT_EQ(r->rangeHi, (*c.expected)[1]) << c.name;
        EXPECT_EQ(r->visibleLo, (*c.expected)[2]) << c.name;
        EXPECT_EQ(r->visibleHi, (*c.expected)[3]) << c.name;
        EXPECT_EQ(r->binCount, c.bins);
    }
}

// The indexes fit tiles of 30 s. A window of 95 to 170 s touches tiles 3 to 5, and one more on
// either side gives 2 to 6. The end is exclusive, so 40 to 60 s touches tile 1 alone. The extra
// tiles stop at tile 0 and at the last one, which is 3 for a take of 100 s. Windows beyond 600 s
// ask for nothing, nor does an overview with 400000 bins, which already puts over 66000 bins into
// 900 points.
INSTANTIATE_TEST_SUITE_P(
    Table, WaveformDetailTable,
    ::testing::Values(DetailCase{"example", 3600, 95, 170, 400, 900, std::array<int, 4>{2, 6, 3, 5}},
                      DetailCase{"600 s", 3600, 0, 600, 400, 900, std::array<int, 4>{0, 20, 0, 19}},
                      DetailCase{"600.5 s", 3600, 0, 600.5, 400, 900, std::nullopt},
                      DetailCase{"dense overview", 3600, 0, 600, 400000, 900, std::nullopt},
                      DetailCase{"first tiles", 100, 0, 20, 10, 900, std::array<int, 4>{0, 1, 0, 0}},
                      DetailCase{"ends at 60", 100, 40, 60, 10, 900, std::array<int, 4>{0, 2, 1, 1}},
                      DetailCase{"near the end", 100, 80, 100, 10, 900, std::array<int, 4>{1, 3, 2, 3}},
                      DetailCase{"no bins", 100, 0, 20, 0, 900, std::nullopt},
                      DetailCase{"no width", 100, 0, 20, 10, 0, std::nullopt}),
    [](const auto& info) {
        // GoogleTest accepts letters, digits and underscores in these names, so "600.5 s" becomes
        // "600_5_s". Two rows must still differ after the replacement.
        std::string n = info.param.name;
        // The cast in the loop matters where char is signed: isalnum is undefined for negative
        // values other than EOF.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(WaveformLane, DetailReplacesOnlyColumnsItCoversWhole)
{
    // 10 s over 10 points: one column a second; overview 10 bins of 0.5.
    const QList<float> bins(10, 0.5f);
    WaveformDetailStore::Window w;
    w.start = 2.5;
    w.rate = 200;
    // 200 peaks a second for 5 s are 1000 values. Whole columns inside that stretch are 3 to 6,
    // while columns 2 and 7 are each half covered.
    w.peaks = QList<float>(200 * 5, 0.1f);  // 2.5 ... 7.5 s
    const auto cols = WaveformLane::columnValues(bins, w, 10, 0, 10, 10);
    ASSERT_EQ(cols.size(), 10u);
    EXPECT_FLOAT_EQ(cols[2], 0.5f);  // starts inside the column: overview
    EXPECT_FLOAT_EQ(cols[3], 0.1f);
    EXPECT_FLOAT_EQ(cols[6], 0.1f);
    EXPECT_FLOAT_EQ(cols[7], 0.5f);  // ends inside the column: overview
    // The envelope stops at the end of the take.
    EXPECT_EQ(WaveformLane::drawnColumns(10, 5, 15, 10), 5);
    // The window starts 2 s after the take has ended, and the count stops at 0 instead of going
    // negative.
    EXPECT_EQ(WaveformLane::drawnColumns(10, 12, 15, 10), 0);
    EXPECT_TRUE(WaveformLane::columnValues({}, std::nullopt, 10, 0, 10, 10).empty());
}

// ---- Notes ----------------------------------------------------------------------

NoteEvent note(double t, std::optional<MarkerKind> kind = std::nullopt)
{
    // Without a kind the result is a plain note; a kind of cuepoint moves it out of the notes lane
    // and into the cuepoint functions.
    NoteEvent n;
    n.id = QUuid::createUuid();
    n.videoTimestamp = t;
    n.markerKind = kind;
    return n;
}

TEST(NotesLaneModel, TheWindowIsWidenedByItsMargin)
{
    // The margin is 8 % of the span but at least 1 s: a span of 2 s would give just 0.16.
    EXPECT_DOUBLE_EQ(NotesLaneModel::margin(100), 8);
    EXPECT_DOUBLE_EQ(NotesLaneModel::margin(2), 1);
    // Window 40 ... 60 at span 20: margin 1.6.
    const auto sorted = NotesLaneModel::sortedByTime({note(61.6), note(38.4), note(50), note(50, MarkerKind::cuepoint)});
    // The result holds indexes into the sorted list, so they are valid for that order alone. Of
    // the two entries at 50 s the cuepoint is left out.
    const auto visible = NotesLaneModel::visibleNotes(sorted, 40, 60, 20);
    ASSERT_EQ(visible.size(), 2);
    EXPECT_DOUBLE_EQ(sorted[visible[0]].videoTimestamp, 38.4);  // exactly at start - margin: built
    EXPECT_DOUBLE_EQ(sorted[visible[1]].videoTimestamp, 50);    // at end + margin: not
}

TEST(NotesLaneModel, CuepointsStandWhereTheyResolve)
{
    // The stored times are chosen to mislead: this one lies outside the window of 40 to 60 s but
    // resolves to 55, while the other is stored inside it and resolves to nothing, so it is not
    // placed.
    const NoteEvent anchored = note(10, MarkerKind::cuepoint);
    const NoteEvent missing = note(50, MarkerKind::cuepoint);
    const auto sorted = NotesLaneModel::sortedByTime({anchored, missing});
    const NotesLaneModel::CuepointTime resolve = [&](const NoteEvent& n) -> std::optional<double> {
        if (n.id == anchored.id)
            return 55;
        return std::nullopt;
    };
    const auto placed = NotesLaneModel::visibleCuepoints(sorted, resolve, 40, 60, 20);
    ASSERT_EQ(placed.size(), 1);
    EXPECT_EQ(sorted[placed[0].index].id, anchored.id);
    EXPECT_DOUBLE_EQ(placed[0].time, 55);
    // Without a resolver the stored time counts.
    EXPECT_EQ(NotesLaneModel::visibleCuepoints(sorted, {}, 40, 60, 20).size(), 1);
    // The cuepoint has no text, hence the two spaces between the colon and the dash.
    EXPECT_EQ(NotesLaneModel::cuepointHelpText(anchored, true), QStringLiteral("Cuepoint:  — drag to move"));
}

// ---- Lane stack heights ------------------------------------------------------------

TEST(TimelineLaneLayout, HeightsAddUpRowByRow)
{
    TimelineLaneLayout::Metrics m;
    TimelineLaneLayout::Content c;
    // The bare stack already contains one lighting lane, which is why two lanes add 28 further
    // down and not 56.
    EXPECT_DOUBLE_EQ(TimelineLaneLayout::build(m, c).height, 136);
    c.showSpans = true;    // 12
    c.ltcSections = true;  // 1 + 28
    c.media = true;
    // A lane takes 18 points and the group 4 more: 5 * 18 + 4 = 94, and for the two PSN lanes 2 *
    // 18 + 4 = 40. The extra 1 comes with each added row.
    c.mediaLaneCount = 5;  // 1 + 94
    c.audioCues = true;    // 1 + 20
    c.psn = true;
    c.psnLaneCount = 2;  // 1 + 40
    c.shownTrackLanes = 2;  // 52
    c.lxLaneCount = 2;      // + 28
    const auto l = TimelineLaneLayout::build(m, c);
    // The sum is 414, which makes the track area 414 - 18 - 34 = 362.
    EXPECT_DOUBLE_EQ(l.height, 136 + 12 + 29 + 95 + 21 + 41 + 52 + 28);
    EXPECT_DOUBLE_EQ(l.trackAreaHeight, l.height - 18 - 34);
    EXPECT_EQ(TimelineLaneLayout::mediaLaneCount(5, true, 3), 3);
    // No spans still count as one lane; the limit of 3 applies while folded, so the unfolded case
    // keeps all 5.
    EXPECT_EQ(TimelineLaneLayout::mediaLaneCount(0, true, 3), 1);
    EXPECT_EQ(TimelineLaneLayout::mediaLaneCount(5, false, 3), 5);
}

// ---- Hover -----------------------------------------------------------------------

TEST(TimelineHover, OneFrameRequestPerSecondAndStaleFramesDropped)
{
    // Keeps each request's callback unanswered, so the test can choose when, and in which order,
    // the frames arrive.
    std::vector<std::pair<double, std::function<void(std::optional<QImage>)>>> asked;
    const TimelineThumbnailProvider provider = [&](double t, std::function<void(std::optional<QImage>)> done) {
        asked.emplace_back(t, std::move(done));
    };
    QImage frame(4, 4, QImage::Format_RGB32);
    TimelineHover h;
    // A 100-point track showing 0 ... 100 s: x is seconds.
    h.moved(12.2, 100, 0, 100, 100, {}, provider);
    // 12.2 and 12.9 share second 12, so the second move asks for nothing; 13.0 starts a new
    // second.
    h.moved(12.9, 100, 0, 100, 100, {}, provider);
    EXPECT_EQ(asked.size(), 1u);
    h.moved(13.0, 100, 0, 100, 100, {}, provider);
    ASSERT_EQ(asked.size(), 2u);
    asked[0].second(frame);  // the answer for 12 arrives late
    EXPECT_FALSE(h.hoverThumb.has_value());
    // The answer that matches the second now under the pointer is the one that is shown.
    asked[1].second(frame);
    EXPECT_TRUE(h.hoverThumb.has_value());
    // Leaving and coming back at the same second asks again; a late answer
    // of the request before the leave is dropped.
    h.ended();
    h.moved(13.2, 100, 0, 100, 100, {}, provider);
    EXPECT_EQ(asked.size(), 3u);
    // Leaving makes the open request stale, although its second is the last one hovered.
    h.ended();
    asked[2].second(frame);
    EXPECT_FALSE(h.hoverThumb.has_value());
    // Entering exactly at 0 asks for second 0.
    h.moved(0, 100, 0, 100, 100, {}, provider);
    EXPECT_EQ(asked.size(), 4u);
    // Second 0 has to differ from the state of having no key, or a pointer entering at the very
    // start would never get a frame.
    EXPECT_EQ(h.hoverThumbKey, 0);
}

TEST(TimelineHover, TheNearestCueWithin1Point8Percent)
{
    const QList<CueEvent> cues{cue(50, 12)};
    TimelineHover h;
    // The reach is 1.8 % of the 100 s in view. From 51.7 the cue at 50 is 1.7 s away and found; at
    // 51.8 it is let go. The empty provider also shows that hovering works without thumbnails.
    h.moved(51.7, 100, 0, 100, 100, cues, {});
    ASSERT_TRUE(h.hoverCue.has_value());
    h.moved(51.8, 100, 0, 100, 100, cues, {});
    EXPECT_FALSE(h.hoverCue.has_value());
    EXPECT_DOUBLE_EQ(h.hoverThumbTime, 51.8);
}

// ---- Show events ------------------------------------------------------------------

TEST(ShowEventsModel, RowsByStoredTimeEventsFirstAndUnrecordedCuepointsApart)
{
    ShowEvent e;
    e.id = QUuid::createUuid();
    e.videoTimestamp = 10;
    NoteEvent marker = note(10, MarkerKind::marker);
    NoteEvent cpEarly = note(5, MarkerKind::cuepoint);
    cpEarly.ltcTimecode = QStringLiteral("10:30:00:00");
    NoteEvent cpLate = note(20, MarkerKind::cuepoint);
    cpLate.ltcTimecode = QStringLiteral("10:10:00:00");
    NoteEvent cpHere = note(30, MarkerKind::cuepoint);
    // One cuepoint resolves, to 31 s; the other two have no place in the recording and so leave
    // the visible rows while staying in the full list.
    const ShowEventsModel m({e}, {marker, cpEarly, cpLate, cpHere}, [&](const NoteEvent& n) -> std::optional<double> {
        if (n.id == cpHere.id)
            return 31;
        return std::nullopt;
    });
    ASSERT_EQ(m.allRows.size(), 5);
    ASSERT_EQ(m.visibleRows.size(), 3);
    EXPECT_TRUE(m.visibleRows[0].isEvent);  // same time: the event first
    EXPECT_EQ(m.visibleRows[0].id, QStringLiteral("e-") + e.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(m.visibleRows[1].isEvent);
    ASSERT_EQ(m.unrecordedCuepoints.size(), 2);
    // This is an index into the notes as passed in, where the later cuepoint stands third. The
    // order comes from the timecodes, not from the stored times of 5 and 20 s.
    EXPECT_EQ(m.unrecordedCuepoints[0], 2);  // 10:10 before 10:30
    // Numbers follow the stored times 5, 20 and 30 s, so they differ from the timecode order and
    // count unrecorded cuepoints too.
    EXPECT_EQ(m.cuepointNumbers.value(cpEarly.id), 1);
    EXPECT_EQ(m.cuepointNumbers.value(cpLate.id), 2);
    EXPECT_EQ(m.cuepointNumbers.value(cpHere.id), 3);
}

TEST(ShowEventsModel, ColoursAndTitles)
{
    EXPECT_EQ(ShowEventsModel::eventColor(QStringLiteral("GREEN")), ShowEventsModel::eventColor(QStringLiteral("green")));
    // Shows that green is not the default colour, without which the next check would prove nothing
    // about the leading space.
    EXPECT_NE(ShowEventsModel::eventColor(QStringLiteral("green")), ShowEventsModel::eventColor(std::nullopt));
    EXPECT_EQ(ShowEventsModel::eventColor(QStringLiteral(" green")), ShowEventsModel::eventColor(std::nullopt));
    ShowEvent e;
    e.source = QStringLiteral("TheatreMix");
    // A title of nothing but whitespace counts as empty and the source stands in; other titles are
    // trimmed at both ends.
    e.title = QStringLiteral(" \t ");
    EXPECT_EQ(ShowEventsModel::eventTitle(e), QStringLiteral("TheatreMix"));
    e.title = QStringLiteral("  Scene 4\t");
    EXPECT_EQ(ShowEventsModel::eventTitle(e), QStringLiteral("Scene 4"));
}

}  // namespace

}  // namespace TimelineModelsTest_cpp
