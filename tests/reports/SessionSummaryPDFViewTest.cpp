/*
 * Checks the figures, texts and page breaks of the session summary without drawing a page. Most
 * cases fill a View's public fields with cues, segments or options and compare what its methods
 * derive from them; viewCue and viewSegment build that input. Two free functions are tested on
 * plain numbers: paginateSummaryBlocks spreads blocks over pages, and sliceSummaryBlock cuts a
 * block that is taller than a page. The views share no state, but one case changes the
 * process-wide default locale and has to put it back.
 */
#include "reports/SessionSummaryPDFView.h"

#include <gtest/gtest.h>

namespace SessionSummaryPDFViewTest_cpp {

using namespace corvallet;

namespace {

using View = SessionSummaryPDFView;

// The wall clock is 19:30 plus the whole seconds of the video time, so a cue at 70 is stamped
// 19:31:10. A list number is kept for eos cues alone; for other sources the argument is ignored.
CueEvent viewCue(double number, double at, CueSource source = CueSource::eos, std::optional<int> list = 1)
{
    CueEvent cue;
    cue.cueNumber = number;
    cue.videoTimestamp = at;
    cue.source = source;
    cue.eosCueList = source == CueSource::eos ? list : std::nullopt;
    cue.wallClockTime = QDateTime(QDate(2025, 3, 7), QTime(19, 30)).addSecs(static_cast<qint64>(at));
    return cue;
}

ShowDurationSegment viewSegment(ShowDurationSegment::Kind kind, double duration, std::optional<double> planned = {})
{
    return {QUuid::createUuid(), kind == ShowDurationSegment::Kind::act ? QStringLiteral("ACT") : QStringLiteral("INTERVAL"),
            duration, kind, planned};
}

TEST(SessionSummaryPagination, BlocksFillPagesWithoutSplittingAndTitlesMoveOnWithTheirFirstRow)
{
    // The keep flag ties a block to the one after it, as a title to its first row. The pages hold
    // block indexes, not heights.
    struct Row {
        const char* name;
        QList<double> heights;
        QList<bool> keep;
        QList<QList<int>> pages;
    };
    // In the title row, 600 + 30 would fit in 722, but adding the first row's 100 gives 730, so
    // block 1 moves on together with block 2. Before an 800-point block the title still leaves the
    // page, then stands alone because nothing fits beside the tall block.
    const std::vector<Row> rows{
        {"no blocks: one empty page", {}, {}, {{}}},
        {"exactly 722 points share a page", {700, 22}, {false, false}, {{0, 1}}},
        {"one point more starts a page", {700, 23}, {false, false}, {{0}, {1}}},
        {"a title whose first row does not fit moves with it", {600, 30, 100, 50}, {false, true, false, false},
         {{0}, {1, 2, 3}}},
        {"a block taller than a page stands alone", {100, 800, 10}, {false, false, false}, {{0}, {1}, {2}}},
        {"a title before a tall block starts a page, then the tall block stands alone", {100, 30, 800},
         {false, true, false}, {{0}, {1}, {2}}},
        {"the last block's flag has no effect", {700, 22}, {false, true}, {{0, 1}}},
        {"flags shorter than the heights count as not set", {700, 20, 2}, {false, true}, {{0, 1, 2}}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(paginateSummaryBlocks(row.heights, row.keep, 722), row.pages) << row.name;
}

TEST(SessionSummaryPDFView, LightingCueListsAreCountedPerListAndOrderedByCountThenKey)
{
    View view;
    CueEvent named = viewCue(5, 70, CueSource::grandMA3);
    named.ma3SequenceNumber = 5;
    named.ma3SequenceName = QStringLiteral(" Main Stage ");
    // The cues of list 2 are stored out of time order (10, 130, 70), so first cue, last cue and
    // gaps come out right only after sorting. The qlab cue belongs to no lighting list and is not
    // counted.
    view.cues = {viewCue(1, 10, CueSource::eos, 2), viewCue(3, 130, CueSource::eos, 2), viewCue(2, 70, CueSource::eos, 2),
                 named, viewCue(9, 5, CueSource::qlab), viewCue(7, 200, CueSource::eos, 1)};
    const QList<View::LXTrackStat> stats = view.lxTrackStats();
    ASSERT_EQ(stats.size(), 3);
    EXPECT_EQ(stats.at(0).key, QStringLiteral("eos:2"));
    EXPECT_EQ(stats.at(0).displayName, QStringLiteral("List 2"));
    EXPECT_EQ(stats.at(0).cueCount, 3);
    EXPECT_EQ(stats.at(0).firstCue, QStringLiteral("LX 1"));
    EXPECT_EQ(stats.at(0).lastCue, QStringLiteral("LX 3"));
    // 10 s, 70 s, 130 s: the first of two equal gaps wins.
    EXPECT_EQ(stats.at(0).longestGap, 60);
    EXPECT_EQ(stats.at(0).longestGapStart, QDateTime(QDate(2025, 3, 7), QTime(19, 30, 10)));
    // Equal counts: the smaller key first; one cue has no gap.
    EXPECT_EQ(stats.at(1).key, QStringLiteral("eos:1"));
    EXPECT_FALSE(stats.at(1).longestGap);
    // The key uses the sequence number; the name's outer blanks are trimmed for display.
    EXPECT_EQ(stats.at(2).key, QStringLiteral("ma3:5"));
    EXPECT_EQ(stats.at(2).displayName, QStringLiteral("Seq 5, Main Stage"));

    // One list only: no section.
    view.cues = {viewCue(1, 10), viewCue(2, 10), viewCue(3, 20, CueSource::qlab)};
    EXPECT_TRUE(view.lxTrackStats().isEmpty());
    // Two cues at the same time never make a gap.
    EXPECT_FALSE(View::makeLXTrackStat(QStringLiteral("eos:1"), {viewCue(1, 10), viewCue(2, 10)}).longestGap);
}

TEST(SessionSummaryPDFView, CueClassesKeepTimeOrderAndEqualTimesKeepStoredOrder)
{
    View view;
    // Three cues share time 10, so their stored order shows whether the sort is stable. An unknown
    // source counts as lighting, automation and psn count as position, and qlab is in neither but
    // still leads the full time order.
    view.cues = {viewCue(3, 30), viewCue(1, 10, CueSource::automation), viewCue(2, 10, CueSource::unknown),
                 viewCue(4, 10, CueSource::psn), viewCue(5, 5, CueSource::qlab)};
    QList<double> lighting;
    for (const CueEvent& cue : view.lightingCues())
        lighting.append(cue.cueNumber);
    EXPECT_EQ(lighting, QList<double>({2, 3}));
    QList<double> position;
    for (const CueEvent& cue : view.positionCues())
        position.append(cue.cueNumber);
    EXPECT_EQ(position, QList<double>({1, 4}));
    EXPECT_EQ(view.timeOrderedCues().constFirst().cueNumber, 5);
}

TEST(SessionSummaryPDFView, TimingChipsCompareIntervalsWithThePlanAndActsWithThePreviousShow)
{
    using Kind = ShowDurationSegment::Kind;
    View view;
    // Acts are matched by their place among the acts: the segment with id 2 is the second act, so
    // 2000 is compared with 2100 and gives 1:40 less. The third act has no earlier partner and
    // gets no footer. For intervals, one second off the plan is still on time and two seconds are
    // not.
    view.runTimes.segments = {viewSegment(Kind::act, 1800.5), viewSegment(Kind::interval, 1030, 900),
                              viewSegment(Kind::act, 2000), viewSegment(Kind::interval, 898, 900),
                              viewSegment(Kind::interval, 901, 900), viewSegment(Kind::act, 100)};
    // The running time is compared with the sum of the previous acts, 1800 + 2100 = 3900, and
    // curtain to curtain with the previous total: 9065 - 8940 = 125 seconds, or 2:05.
    view.runTimes.total = 3900.5;
    view.runTimes.curtainToCurtain = 9065;
    ShowRunTimes previous;
    previous.actSeconds = {1800, 2100};
    previous.totalSeconds = 8940;
    view.previousRunTimes = previous;

    QStringList texts;
    for (const View::TimingChipModel& chip : view.timingChips())
        texts.append(QString::number(chip.id) + QLatin1Char(' ') + chip.label + QLatin1Char(' ') + chip.value
                     + QLatin1Char('|') + (chip.footer ? chip.footer->text : QStringLiteral("-")));
    EXPECT_EQ(texts, QStringList({
                         "0 ACT 30:00|same as last",
                         "1 INTERVAL 17:10|+2:10 over 15:00",
                         "2 ACT 33:20|\u22121:40 vs last",
                         "3 INTERVAL 14:58|\u22120:02 under 15:00",
                         "4 INTERVAL 15:01|on time (planned 15:00)",
                         "5 ACT 1:40|-",
                         "6 RUNNING 1:05:00|same as last",
                         "7 CURTAIN TO CURTAIN 2:31:05|+2:05 vs last",
                     }));
    const auto chips = view.timingChips();
    EXPECT_EQ(chips.at(1).footer->colour, View::lateRed());
    EXPECT_EQ(chips.at(3).footer->colour, View::earlyGreen());

    // Without a previous record only the plan speaks.
    view.previousRunTimes.reset();
    EXPECT_FALSE(view.timingChips().at(0).footer);
    EXPECT_FALSE(view.timingChips().at(7).footer);
}

TEST(SessionSummaryPDFView, TheShowStartIsMeasuredAgainstTheScheduledCurtainByTimeOfDay)
{
    View view;
    // The date differs from the marker's on purpose: just the time of day may count. Up to 30
    // seconds either way is on time.
    view.options.scheduledCurtain = QDateTime(QDate(2025, 1, 1), QTime(19, 30));
    const auto deviation = [&view](QTime started) {
        ShowTimingMarker marker;
        marker.wallClockTime = QDateTime(QDate(2025, 3, 7), started);
        const auto text = view.startDeviation(marker);
        return text ? text->text : QStringLiteral("none");
    };
    EXPECT_EQ(deviation(QTime(19, 30, 30)), QStringLiteral("on time"));
    EXPECT_EQ(deviation(QTime(19, 29, 30)), QStringLiteral("on time"));
    EXPECT_EQ(deviation(QTime(19, 30, 31)), QStringLiteral("0:31 late"));
    EXPECT_EQ(deviation(QTime(19, 28, 30)), QStringLiteral("1:30 early"));
    EXPECT_FALSE(view.startDeviation(ShowTimingMarker{}));

    // Across midnight the nearer way round counts.
    view.options.scheduledCurtain = QDateTime(QDate(2025, 1, 1), QTime(23, 55));
    EXPECT_EQ(deviation(QTime(0, 10)), QStringLiteral("15:00 late"));
    view.options.scheduledCurtain = QDateTime(QDate(2025, 1, 1), QTime(0, 5));
    EXPECT_EQ(deviation(QTime(23, 50)), QStringLiteral("15:00 early"));
}

TEST(SessionSummaryPDFView, HeaderAndSectionTexts)
{
    View view;
    EXPECT_EQ(view.wordmarkText(), QStringLiteral("CORVALLET \u00B7 SESSION REPORT"));
    view.options.companyName = QStringLiteral("Harbour Players");
    EXPECT_EQ(view.wordmarkText(), QStringLiteral("HARBOUR PLAYERS \u00B7 SESSION REPORT"));
    EXPECT_EQ(view.titleText(), QStringLiteral("Session Summary"));

    EXPECT_FALSE(view.missedCuesText());
    view.missingCues = {3, 3.5, 10};
    EXPECT_EQ(view.missedCuesText(), QStringLiteral("Cues not fired this session (fired last session): Q3, Q3.5, Q10"));

    // Fractions are cut off, not rounded, and minutes run past 60 without turning into hours.
    for (const auto& [seconds, text] : std::vector<std::pair<double, QString>>{
             {7, "7s"}, {59.9, "59s"}, {60, "1:00"}, {75, "1:15"}, {3700, "61:40"}})
        EXPECT_EQ(View::trendDeltaText(seconds), text) << seconds;

    // A line holding just a blank and a tab separates paragraphs like an empty one. Blanks and
    // tabs around a paragraph are trimmed, while the carriage return stays.
    view.options.aiSummary = QStringLiteral("  First part.\t\n\n \t\nSecond\r\n   ");
    EXPECT_EQ(view.summaryParagraphs(), QStringList({"First part.", "Second\r"}));
    view.options.aiSummary = QStringLiteral(" \n \n");
    EXPECT_TRUE(view.summaryParagraphs().isEmpty());

    // A logo that is no image falls through to none.
    view.options.logoPNGData = QByteArray("not a picture");
    EXPECT_FALSE(view.logoImage());
}

TEST(SessionSummaryPDFView, TheShowDayIsTakenSixHoursBack)
{
    // The expected texts need US English. The checks below do not abort the case, so the old
    // default is restored even when one fails.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    View view;
    // Six hours before 2:00 is 20:00 the day before, while 6:00 goes back to midnight and stays on
    // the same day.
    view.date = QDateTime(QDate(2025, 3, 5), QTime(2, 0));
    EXPECT_EQ(view.showDayText(), QStringLiteral("Tuesday, March 4, 2025"));
    view.date = QDateTime(QDate(2025, 3, 5), QTime(6, 0));
    EXPECT_EQ(view.showDayText(), QStringLiteral("Wednesday, March 5, 2025"));
    QLocale::setDefault(saved);
}

TEST(SessionSummaryPDFView, ACueFindsItsSnapshotByThePrefixOfItsName)
{
    View view;
    QImage first(4, 4, QImage::Format_RGB32);
    first.fill(Qt::red);
    QImage second(4, 4, QImage::Format_RGB32);
    second.fill(Qt::blue);
    // The later name goes in first, so the red image is found by name order and not by insertion
    // order. The entry for cue 12 must not match cue 12.5.
    view.snapshots.insert(QStringLiteral("cue_1_12.5_01.00.00.10.jpg"), second);
    view.snapshots.insert(QStringLiteral("cue_1_12.5_01.00.00.05.jpg"), first);
    view.snapshots.insert(QStringLiteral("cue_1_12_01.00.00.00.jpg"), second);
    CueEvent cue = viewCue(12.5, 10);
    cue.pageNumber = 1;
    ASSERT_TRUE(view.cueSnapshot(cue));
    EXPECT_EQ(view.cueSnapshot(cue)->pixelColor(0, 0), QColor(Qt::red)) << "the smallest name of a cue fired twice";
    cue.pageNumber = 2;
    EXPECT_FALSE(view.cueSnapshot(cue));
}

}  // namespace

TEST(SessionSummaryPDFView, ATallBlockIsSlicedAtItsLastLineEndThatFits)
{
    // Fits: whole.
    EXPECT_EQ(sliceSummaryBlock(3, 500, {}, 722), (QList<SummaryBlockSlice>{{3, 0, 500}}));
    // Line ends every 100 points: each page takes seven lines (700 points).
    QList<double> lines;
    for (double at = 100; at < 1600; at += 100)
        lines << at;
    EXPECT_EQ(sliceSummaryBlock(1, 1600, lines, 722),
              (QList<SummaryBlockSlice>{{1, 0, 700}, {1, 700, 700}, {1, 1400, 200}}));
    // No line ends: cut at the page's height.
    EXPECT_EQ(sliceSummaryBlock(0, 1500, {}, 722), (QList<SummaryBlockSlice>{{0, 0, 722}, {0, 722, 722}, {0, 1444, 56}}));
}

}  // namespace SessionSummaryPDFViewTest_cpp
