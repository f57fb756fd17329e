// Interval detection from a take's lighting cues: the gap rules, the three
// longest in time order, the label that names the reason, and the cues that
// do not count.
#include "project/IntervalDetector.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace IntervalDetectorTest_cpp {

using namespace corvallet;

namespace {

// One row of input. The source defaults to a lighting console, so rows that leave it out count
// towards gaps; rows for other sources must name theirs.
struct DetectorCue {
    double time;
    double number;
    QString label;
    CueSource source = CueSource::eos;
};

// The candidate a row should yield. Its id is left out because it is not predictable; the test
// checks ids separately.
struct DetectorExpected {
    double startCue;
    double endCue;
    double startTime;
    double endTime;
    QString reason;
};

// One table row. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores. The length is the running time in seconds, from which the latest
// allowed end of a gap is reckoned.
struct DetectorCase {
    const char* name;
    QList<DetectorCue> cues;
    double length;
    QList<DetectorExpected> expected;
};

// Keeps the rows in the order given and does not sort them, so that the out-of-order case really
// hands unsorted cues to the detector.
QList<CueEvent> detectorCues(const QList<DetectorCue>& rows)
{
    QList<CueEvent> cues;
    for (const DetectorCue& row : rows) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.videoTimestamp = row.time;
        cue.cueNumber = row.number;
        cue.cueLabel = row.label;
        cue.source = row.source;
        cues.append(cue);
    }
    return cues;
}

// The usual gap here is 600 to 1400, which is 800 seconds or 13.3 minutes, shown as 13. This
// string must stay above the table, because objects in one file are initialised from top to bottom
// and the table copies it.
const QString kNoLX13 = QStringLiteral("13 min with no lighting cues");

// A gap counts when it is longer than 720 seconds, starts after 480 and ends before the length
// less 480; all three limits are exclusive. With a length of 3600 the end must come before 3120,
// so 3119.9 passes and 3120 does not. In the media cue row the QLab cue at 1000 would leave two
// gaps of 400 seconds if it counted, and nothing would be found. In the equal gaps row all four
// gaps qualify, since the last ends at 3800, before 4520, so only the limit of three drops it.
const DetectorCase kDetectorCases[] = {
    {"NoCues", {}, 3600, {}},
    {"OneLightingCue", {{600, 1, {}}}, 3600, {}},
    {"RunningTimeZero", {{600, 1, {}}, {1400, 2, {}}}, 0, {}},
    {"RunningTimeNegative", {{600, 1, {}}, {1400, 2, {}}}, -5, {}},
    {"OneLongGap", {{600, 1, {}}, {1400, 2, {}}}, 3600, {{1, 2, 600, 1400, kNoLX13}}},
    {"LabelMatchIgnoresCase",
     {{600, 45, QStringLiteral("INTERVAL")}, {1400, 46, QStringLiteral("Act 2")}},
     3600,
     {{45, 46, 600, 1400, QStringLiteral("\u201CINTERVAL\u201D then 13 min with no cues")}}},
    {"LabelNeedsWholeWord",
     {{600, 45, QStringLiteral("Intervalometer")}, {1400, 46, {}}},
     3600,
     {{45, 46, 600, 1400, kNoLX13}}},
    {"OnlyThePreviousCuesLabelCounts",
     {{600, 45, {}}, {1400, 46, QStringLiteral("Interval end")}},
     3600,
     {{45, 46, 600, 1400, kNoLX13}}},
    {"MinutesDropTheFraction",
     {{600, 10, QStringLiteral("House lights up")}, {1770, 11, {}}},
     3600,
     {{10, 11, 600, 1770, QStringLiteral("\u201CHouse lights up\u201D then 19 min with no cues")}}},
    {"GapOfExactly720IsNot", {{600, 1, {}}, {1320, 2, {}}}, 3600, {}},
    {"GapJustOver720Is",
     {{600, 1, {}}, {1320.5, 2, {}}},
     3600,
     {{1, 2, 600, 1320.5, QStringLiteral("12 min with no lighting cues")}}},
    {"GapStartingAtExactly480IsNot", {{480, 1, {}}, {1400, 2, {}}}, 3600, {}},
    {"GapStartingJustAfter480Is",
     {{480.1, 1, {}}, {1400, 2, {}}},
     3600,
     {{1, 2, 480.1, 1400, QStringLiteral("15 min with no lighting cues")}}},
    {"GapEndingAtLengthLess480IsNot", {{1500, 1, {}}, {3120, 2, {}}}, 3600, {}},
    {"GapEndingJustBeforeLengthLess480Is",
     {{1500, 1, {}}, {3119.9, 2, {}}},
     3600,
     {{1, 2, 1500, 3119.9, QStringLiteral("26 min with no lighting cues")}}},
    {"AMediaCueDoesNotSplitALightingGap",
     {{600, 1, {}}, {1000, 7, QStringLiteral("Interval music"), CueSource::qlab}, {1400, 2, {}}},
     3600,
     {{1, 2, 600, 1400, kNoLX13}}},
    {"OnlyNonLightingCuesGiveNothing",
     {{600, 1, {}, CueSource::qlab},
      {1400, 2, {}, CueSource::millumin},
      {2000, 3, {}, CueSource::audioConsole},
      {2900, 4, {}, CueSource::automation}},
     3600,
     {}},
    {"UnknownAndEveryConsoleCount",
     {{600, 1, {}, CueSource::unknown},
      {1400, 2, {}, CueSource::grandMA2},
      {2200, 3, {}, CueSource::grandMA3},
      {3000, 4, {}, CueSource::eos}},
     4000,
     {{1, 2, 600, 1400, kNoLX13}, {2, 3, 1400, 2200, kNoLX13}, {3, 4, 2200, 3000, kNoLX13}}},
    // Gaps of 13, 30, 14, 25 and 20 minutes: the three longest, in time order.
    {"TheThreeLongestInTimeOrder",
     {{600, 1, {}}, {1380, 2, {}}, {3180, 3, {}}, {4020, 4, {}}, {5520, 5, {}}, {6720, 6, {}}},
     8000,
     {{2, 3, 1380, 3180, QStringLiteral("30 min with no lighting cues")},
      {4, 5, 4020, 5520, QStringLiteral("25 min with no lighting cues")},
      {5, 6, 5520, 6720, QStringLiteral("20 min with no lighting cues")}}},
    {"OutOfOrderCuesAsSorted",
     {{5520, 5, {}}, {1380, 2, {}}, {6720, 6, {}}, {600, 1, {}}, {4020, 4, {}}, {3180, 3, {}}},
     8000,
     {{2, 3, 1380, 3180, QStringLiteral("30 min with no lighting cues")},
      {4, 5, 4020, 5520, QStringLiteral("25 min with no lighting cues")},
      {5, 6, 5520, 6720, QStringLiteral("20 min with no lighting cues")}}},
    // Equal lengths keep their time order when the longest are chosen.
    {"EqualGapsKeepTheEarliest",
     {{600, 1, {}}, {1400, 2, {}}, {2200, 3, {}}, {3000, 4, {}}, {3800, 5, {}}},
     5000,
     {{1, 2, 600, 1400, kNoLX13}, {2, 3, 1400, 2200, kNoLX13}, {3, 4, 2200, 3000, kNoLX13}}},
    // A label is quoted as it stands, even with text that looks like a placeholder.
    {"LabelQuotedAsItStands",
     {{600, 9, QStringLiteral("Preset %2 %1")}, {1400, 10, {}}},
     3600,
     {{9, 10, 600, 1400, QStringLiteral("\u201CPreset %2 %1\u201D then 13 min with no cues")}}},
};

// Carries no state of its own; it only gives each table row its own test.
class IntervalDetectorTable : public ::testing::TestWithParam<DetectorCase> {};

}  // namespace

TEST_P(IntervalDetectorTable, FindsTheGapsThatLookLikeIntervals)
{
    const DetectorCase& c = GetParam();
    const QList<IntervalCandidate> found = IntervalDetector::detect(detectorCues(c.cues), c.length);
    // Stops here on a wrong count, since the loop indexes the expected list by the position in the
    // found one.
    ASSERT_EQ(found.size(), c.expected.size());
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < found.size(); ++i) {
        const IntervalCandidate& got = found.at(i);
        const DetectorExpected& want = c.expected.at(i);
        EXPECT_EQ(got.startCue, want.startCue) << i;
        EXPECT_EQ(got.endCue, want.endCue) << i;
        // Exact comparison of doubles works because the times and cue numbers are handed through
        // from the cues without arithmetic.
        EXPECT_EQ(got.startTime, want.startTime) << i;
        EXPECT_EQ(got.endTime, want.endTime) << i;
        EXPECT_EQ(got.reason, want.reason) << i;
        EXPECT_FALSE(got.id.isNull());
        // A set keeps equal ids once, so a smaller set than the found list would reveal a shared
        // id.
        ids.insert(got.id);
    }
    EXPECT_EQ(ids.size(), found.size()) << "every candidate has its own identity";
}

// Names each test after its row instead of its index, so a failure points to the rule that broke
// and rows can be reordered freely.
INSTANTIATE_TEST_SUITE_P(Cases, IntervalDetectorTable, ::testing::ValuesIn(kDetectorCases),
                         [](const ::testing::TestParamInfo<DetectorCase>& info) { return std::string(info.param.name); });

TEST(IntervalDetectorTest, CandidatesCarryBothCuesLabels)
{
    const QList<IntervalCandidate> found = IntervalDetector::detect(
        detectorCues({{600, 45.5, QStringLiteral("Tabs in")}, {1400, 46, QStringLiteral("Act 2 top")}}), 3600);
    ASSERT_EQ(found.size(), 1);
    // Both labels are carried over, although only the first one can influence the reason.
    EXPECT_EQ(found[0].startLabel, QStringLiteral("Tabs in"));
    EXPECT_EQ(found[0].endLabel, QStringLiteral("Act 2 top"));
}

TEST(IntervalDetectorTest, TheLabelPatternFindsIntervalWordsAsWholeWords)
{
    const QRegularExpression& pattern = IntervalDetector::intervalLabelPattern();
    // Spaces between the words may be missing, doubled or no-break ones, and case is ignored. A
    // digit from another script counts as an act number, as the Arabic three shows. "House" is
    // enough alone.
    for (const char* label : {"Interval", "intermission", "House", "House lights", "houseopen", "House up",
                              "Walk in", "walk-out", "Walkin", "End of act 1", "END  OF ACT", "Act 1 end", "act2out",
                              "Preset", "Tab in", "TABS IN", "LX 45 Interval", "(interval)", "House\u00A0lights",
                              "Act \u0663 end", "\u00C9clairage \u2013 interval"}) {
        // The labels hold characters beyond ASCII, so they are decoded as UTF-8; reading them as
        // Latin-1 would split each of these into several characters and spoil the match.
        EXPECT_TRUE(pattern.match(QString::fromUtf8(label)).hasMatch()) << label;
    }
    // "Act end" lacks the number that this word order needs, while "END  OF ACT" above does
    // without one. The accented rows show that é counts as a letter: it joins the word on either
    // side, so there is no word boundary next to it.
    for (const char* label : {"Intervalometer", "Housekeeping", "Walking", "Presets", "Tabsin", "Act end", "Act 1",
                              "Blackout", "", "Interval\u00E9", "\u00E9interval", "Preset\u00E9"}) {
        EXPECT_FALSE(pattern.match(QString::fromUtf8(label)).hasMatch()) << label;
    }
}

}  // namespace IntervalDetectorTest_cpp
