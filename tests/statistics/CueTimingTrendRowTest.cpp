/*
 * Checks how cue timings are compared across performances, using hand-built cues and no files. The
 * tests follow the data: cueKey names a cue, cueTimes turns a cue list into offsets from the show
 * start under those keys, labels gives the keys readable titles, and rows sets tonight's offsets
 * against those of earlier performances. The row tests build their offsets directly, so they do
 * not depend on cueTimes. The tests share only the small cue builders and keep no state between
 * them.
 */
#include "statistics/CueTimingTrendRow.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace corvallet {
namespace CueTimingTrendRowTest_cpp {

namespace {

// Sets just the fields every case needs; the rest keep their defaults. Each call makes a new id,
// so two firings of one cue number are separate events that only the key brings together.
CueEvent cue(CueSource source, double number, double at)
{
    CueEvent c;
    c.id = QUuid::createUuid();
    c.source = source;
    c.cueNumber = number;
    c.videoTimestamp = at;
    return c;
}

// List 1 is the default, hence the "eos:1#" keys throughout. Passing nullopt gives "eos:-#"
// instead.
CueEvent eos(double number, double at, std::optional<int> list = 1)
{
    CueEvent c = cue(CueSource::eos, number, at);
    c.eosCueList = list;
    return c;
}

// Sets the number and its text separately, so a case can make them disagree.
CueEvent numbered(double number, const char* text, double at)
{
    CueEvent c = eos(number, at);
    c.cueNumberText = QString::fromUtf8(text);
    return c;
}

using Offsets = CueTimingTrendRow::Offsets;

TEST(CueTimingTrendRowKeys, NameOneCueAcrossRecordings)
{
    // The same cue number in sequences 3 and 4 must give two keys, or unrelated cues would be
    // timed against each other.
    CueEvent ma3Seq3 = cue(CueSource::grandMA3, 5, 0);
    ma3Seq3.ma3SequenceNumber = 3;
    CueEvent ma3Seq4 = ma3Seq3;
    ma3Seq4.ma3SequenceNumber = 4;
    CueEvent ma2Named = cue(CueSource::grandMA2, 7, 0);
    ma2Named.ma3SequenceName = QStringLiteral("  Main Stage ");
    // The text wins over the number once trimmed: number 0 with text " 5\n" gives 5. Blank text,
    // as in textBlank, falls back to the number, and 5.0 is written as 5.
    CueEvent textFive = eos(0, 0);
    textFive.cueNumberText = QStringLiteral(" 5\n");
    CueEvent textBlank = eos(5.0, 0);
    textBlank.cueNumberText = QStringLiteral("  ");
    CueEvent pointFive = eos(12.5, 0);

    const struct {
        CueEvent cue;
        const char* key;
    } cases[] = {
        {ma3Seq3, "ma3:3#5"},
        {ma3Seq4, "ma3:4#5"},
        {cue(CueSource::grandMA3, 5, 0), "ma3:-#5"},
        {ma2Named, "ma3name:main stage#7"},
        {eos(5, 0, std::nullopt), "eos:-#5"},
        {textFive, "eos:1#5"},
        {textBlank, "eos:1#5"},
        {pointFive, "eos:1#12.5"},
        {cue(CueSource::unknown, 9, 0), "lx:-#9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CueTimingTrendRow::cueKey(c.cue), QString::fromUtf8(c.key)) << c.key;
    }
    // CueSource::unknown is not in this list: it counts as lighting, with the "lx" prefix seen in
    // the table above.
    for (CueSource source : {CueSource::qlab, CueSource::millumin, CueSource::pixera, CueSource::disguise,
                             CueSource::mediaServer, CueSource::audioConsole, CueSource::theatreMix,
                             CueSource::automation, CueSource::psn}) {
        EXPECT_FALSE(CueTimingTrendRow::isLightingCue(cue(source, 1, 0))) << rawValue(source).toStdString();
    }
}

TEST(CueTimingTrendRowOffsets, TimeEachLightingCueFromTheFirstShowStart)
{
    // A start that cannot be found gives nullopt, not an empty map. In the restart case cue 1
    // fires at 60 and 90, so zero is 60: cue 6 lands at 70 - 60 = 10, cue 7 at 95 - 60 = 35, and
    // cue 5 at 50 is left out because it came before the start. For the tolerance, 12.00005 still
    // counts as cue 12 while 12.0002 does not.
    const struct {
        const char* name;
        QList<CueEvent> cues;
        std::optional<double> start;
        std::optional<Offsets> expected;
    } cases[] = {
        {"no start cue", {eos(1, 10), eos(2, 20)}, std::nullopt, std::nullopt},
        {"start never fired", {eos(2, 20), eos(3, 30)}, 1.0, std::nullopt},
        {"start fired only by a non-lighting source", {cue(CueSource::qlab, 1, 5), eos(2, 20)}, 1.0, std::nullopt},
        {"start within tolerance", {numbered(12.00005, "12", 95), eos(13, 100)}, 12.0,
         Offsets{{QStringLiteral("eos:1#12"), 0}, {QStringLiteral("eos:1#13"), 5}}},
        {"start just outside tolerance", {eos(12.0002, 95), eos(13, 100)}, 12.0, std::nullopt},
        {"restart: earlier firing is the show start",
         {eos(5, 50), eos(1, 60), eos(6, 70), eos(1, 90), eos(7, 95)}, 1.0,
         Offsets{{QStringLiteral("eos:1#1"), 0}, {QStringLiteral("eos:1#6"), 10}, {QStringLiteral("eos:1#7"), 35}}},
        {"start listed after a later firing",
         {eos(1, 90), eos(2, 80), eos(1, 60)}, 1.0,
         Offsets{{QStringLiteral("eos:1#1"), 0}, {QStringLiteral("eos:1#2"), 20}}},
        {"a cue fired twice keeps its earliest time",
         {eos(1, 10), eos(4, 40), eos(4, 25)}, 1.0,
         Offsets{{QStringLiteral("eos:1#1"), 0}, {QStringLiteral("eos:1#4"), 15}}},
        {"other sources are ignored",
         {eos(1, 10), cue(CueSource::qlab, 4, 20), cue(CueSource::unknown, 4, 30)}, 1.0,
         Offsets{{QStringLiteral("eos:1#1"), 0}, {QStringLiteral("lx:-#4"), 20}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CueTimingTrendRow::cueTimes(c.cues, c.start), c.expected) << c.name;
    }
}

TEST(CueTimingTrendRowLabels, FirstCueOfAKeyGivesTitleAndCleanLabel)
{
    // Both cues numbered 12 share a key, and the first in the list supplies the title, trimmed.
    // The QLab cue gets no entry even though it has a label.
    CueEvent blackout = eos(12, 0);
    blackout.cueLabel = QStringLiteral("  Blackout ");
    CueEvent later = eos(12, 5);
    later.cueLabel = QStringLiteral("Other");
    CueEvent plain = eos(13, 0);
    CueEvent sound = cue(CueSource::qlab, 14, 0);
    sound.cueLabel = QStringLiteral("Thunder");
    const auto labels = CueTimingTrendRow::labels({blackout, later, plain, sound});
    EXPECT_EQ(labels, (CueTimingTrendRow::Labels{{QStringLiteral("eos:1#12"), QStringLiteral("LX 12 \u00B7 Blackout")},
                                                 {QStringLiteral("eos:1#13"), QStringLiteral("LX 13")}}));
}

// usual and laterStreak are compared only when row is true, so cases that expect no row leave them
// at zero.
struct TrendCase {
    const char* name;
    QList<double> earlier;  // one earlier performance per value, earliest first
    double tonight;
    bool row;
    double usual = 0;
    int laterStreak = 0;
};

TEST(CueTimingTrendRowRows, MedianDeviationAndLaterStreak)
{
    const QString key = QStringLiteral("eos:1#10");
    // A row needs at least two earlier performances and a deviation of 3 s or more from their
    // median, in either direction. The streak counts back from tonight while each step is over 0.5
    // s: for 100, 100.4, 101 and then 104 the steps back are 3, 0.6 and 0.4, so it stops at 2.
    const TrendCase cases[] = {
        {"deviation exactly 3 s", {100, 104}, 105, true, 102, 2},
        {"just under 3 s", {100, 104}, 104.99, false},
        {"streak stops at a step of 0.5 s or less", {100, 100.4, 101}, 104, true, 100.4, 2},
        {"median of an odd count", {120, 91, 91.2}, 95, true, 91.2, 1},
        {"a step of exactly 0.5 s is not later", {100, 100.5}, 110, true, 100.25, 1},
        {"earlier tonight gives no later streak", {110, 112}, 101, true, 111, 0},
        {"median of an even count", {10, 30, 20, 40}, 60, true, 25, 2},
        {"only one earlier performance", {100}, 200, false},
        {"no earlier performance", {}, 200, false},
    };
    for (const auto& c : cases) {
        QList<Offsets> earlier;
        for (double value : c.earlier) {
            earlier.append(Offsets{{key, value}});
        }
        // With no labels given, the title falls back to the key, which is why the expected row
        // holds the key twice.
        const auto rows = CueTimingTrendRow::rows(Offsets{{key, c.tonight}}, CueTimingTrendRow::Labels{}, earlier);
        if (!c.row) {
            EXPECT_TRUE(rows.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(rows.size(), 1) << c.name;
        const CueTimingTrendRow expected{key, key, c.tonight, c.usual, int(c.earlier.size()), c.laterStreak};
        EXPECT_EQ(rows.first(), expected) << c.name;
    }
}

TEST(CueTimingTrendRowRows, CuesMissingFromEarlierRunsCountOnlyWhereTheyWere)
{
    const QString a = QStringLiteral("eos:1#1");
    const QString b = QStringLiteral("eos:1#2");
    const QString c = QStringLiteral("eos:1#3");
    // b is in only one earlier run; c is missing from the middle run.
    const QList<Offsets> earlier{Offsets{{a, 10}, {b, 20}, {c, 30}}, Offsets{{a, 11}}, Offsets{{a, 12}, {c, 34}}};
    CueEvent labelled = eos(3, 0);
    labelled.cueLabel = QStringLiteral("Sunset");
    const auto rows = CueTimingTrendRow::rows(Offsets{{a, 11}, {b, 90}, {c, 40}},
                                                   QList<CueEvent>{labelled}, earlier);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first(), (CueTimingTrendRow{c, QStringLiteral("LX 3 \u00B7 Sunset"), 40, 32, 2, 2}));
}

TEST(CueTimingTrendRowRows, KeepsTheFifteenLargestDeviationsLargestFirst)
{
    Offsets tonight;
    Offsets first;
    Offsets second;
    // Two identical earlier runs meet the minimum of two and keep the streak at 1, since the step
    // between them is zero.
    for (int i = 1; i <= 20; ++i) {
        const QString key = QStringLiteral("eos:1#%1").arg(i);
        tonight.insert(key, 100 + 3 * i);  // cue i is off by 3*i seconds, later
        first.insert(key, 100);
        second.insert(key, 100);
    }
    const auto rows = CueTimingTrendRow::rows(tonight, CueTimingTrendRow::Labels{}, {first, second});
    ASSERT_EQ(rows.size(), CueTimingTrendRow::maximumRows);
    // Row 0 is cue 20, off by 60 s, and the last of fifteen rows is cue 6, off by 18 s. Cues 1 to
    // 5 also reach the 3 s limit and are cut only by the maximum.
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].key, QStringLiteral("eos:1#%1").arg(20 - i));
        EXPECT_EQ(rows[i].runs, 2);
        EXPECT_EQ(rows[i].laterStreak, 1);
    }
}

}  // namespace

}  // namespace CueTimingTrendRowTest_cpp
}  // namespace corvallet
