// The project statistics' totals by tables.
#include "statistics/ProjectStatistics.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace ProjectStatisticsTest_cpp {

namespace {

// Sets only the identity and whether the file was found. The optional figures stay unset, which
// the totals treat as not read, unlike a zero or an empty map.
TakeStatsInput statsTake(const QString& name, bool found = true)
{
    TakeStatsInput t;
    t.id = QUuid::createUuid();
    t.name = name;
    t.found = found;
    return t;
}

TEST(ProjectStatistics, AnEmptyListGivesNothing)
{
    const ProjectStatistics s = ProjectStatistics::compute({});
    EXPECT_EQ(s.recordingCount, 0);
    // With no takes these stay unset instead of turning into a zero date or an empty name.
    EXPECT_FALSE(s.firstDate || s.lastDate || s.longestName || s.busiestName);
    EXPECT_TRUE(s.cuesByBucket.isEmpty() && s.notesByDepartment.isEmpty() && s.takesBySessionType.isEmpty());
}

TEST(ProjectStatistics, SumsCountsTiesAndPendingTakes)
{
    const QDateTime d1 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    TakeStatsInput a = statsTake("A");
    // A's date is later than C's though A comes first in the list, so the first and last dates
    // must be found by comparing.
    a.date = d1.addDays(2);
    a.durationSeconds = 100;
    a.bytes = 1000;
    // Five cues in two different buckets: they are summed for the busiest take but kept apart in
    // the bucket counts.
    a.cuesBySource = QMap<CueSource, int>{{CueSource::qlab, 3}, {CueSource::disguise, 2}};
    a.sessionType = QStringLiteral("Show");
    TakeStatsInput b = statsTake("B");
    b.durationSeconds = 100;  // ties the longest: A stays
    b.cuesBySource = QMap<CueSource, int>{{CueSource::eos, 5}};  // ties the busiest: A stays
    b.notesByDepartment = QMap<QString, int>{{"Lighting", 2}, {QString::fromUtf16(u"Cafe\u0301"), 1}};
    // A session type that is present but null counts as "Unknown", the same as one never set.
    b.sessionType = QString();
    TakeStatsInput c = statsTake("C", false);  // not found: its bytes, date and session still count
    c.date = d1;
    c.bytes = 500;
    c.flaggedHasNotes = true;
    TakeStatsInput d = statsTake("D");  // found, nothing read yet: pending
    d.notesByDepartment = QMap<QString, int>{{QString::fromUtf16(u"Caf\u00E9"), 4}};
    d.durationSeconds.reset();
    TakeStatsInput e = statsTake("E");  // zero running time: neither timed nor pending
    e.durationSeconds = 0;
    e.cuesBySource = QMap<CueSource, int>{};
    e.notesByDepartment = QMap<QString, int>{};
    e.flaggedHasNotes = true;  // a present map that sums to 0 wins over the flag
    e.sessionType = QStringLiteral(" ");

    const ProjectStatistics s = ProjectStatistics::compute({a, b, c, d, e});
    EXPECT_EQ(s.recordingCount, 5);
    EXPECT_EQ(s.foundCount, 4);
    EXPECT_EQ(s.notFoundCount, 1);
    EXPECT_EQ(s.firstDate, d1);
    EXPECT_EQ(s.lastDate, d1.addDays(2));
    // A and B give 100 each. E adds 0 seconds and is left out of the timed count, which takes only
    // running times above zero.
    EXPECT_EQ(s.totalSeconds, 200);
    EXPECT_EQ(s.timedCount, 2);
    EXPECT_EQ(s.longestName, "A");
    EXPECT_EQ(s.totalCues, 10);
    EXPECT_EQ(s.cuesByBucket.value(StatsCueBucket::qlab), 3);
    EXPECT_EQ(s.cuesByBucket.value(StatsCueBucket::media), 2);
    EXPECT_EQ(s.cuesByBucket.value(StatsCueBucket::lighting), 5);
    // A, B and E have a cue map. E's is empty but was read, so it counts; C and D have none.
    EXPECT_EQ(s.cueReadCount, 3);
    EXPECT_EQ(s.busiestName, "A");
    EXPECT_EQ(s.busiestCues, 5);
    // B brings 2 + 1 and D brings 4.
    EXPECT_EQ(s.totalNotes, 7);
    // The composed and decomposed spellings are one department.
    EXPECT_EQ(s.notesByDepartment.value(QString::fromUtf16(u"Caf\u00E9")), 5);
    EXPECT_EQ(s.notesByDepartment.size(), 2);
    EXPECT_EQ(s.takesWithNotes, 3);  // B and D by their maps, C by its flag; E's empty map does not count
    EXPECT_EQ(s.totalBytes, 1500);
    // Only D: it was found but has no running time and no cue map. C lacks them too, but a take
    // that was not found is not waited for.
    EXPECT_EQ(s.pendingCount, 1);
    // "Unknown" gathers B, C and D. E's single space is kept as a type of its own, and at an equal
    // count it sorts before "Show" because a space has the lower code point.
    const QList<QPair<QString, int>> sessions{{"Unknown", 3}, {" ", 1}, {"Show", 1}};
    EXPECT_EQ(s.takesBySessionType, sessions);
}

TEST(ProjectStatistics, SessionTypesByCountThenCodePoint)
{
    QList<TakeStatsInput> takes;
    for (const auto& [type, n] : {std::pair<const char16_t*, int>{u"Tech", 2}, {u"dress", 2}, {u"Dress", 2},
                                  {u"Show", 5}, {u"\uFF21", 1}, {u"\U0001F3AD", 1}})
        for (int i = 0; i < n; ++i) {
            TakeStatsInput t = statsTake("t");
            t.sessionType = QString::fromUtf16(type);
            takes.append(t);
        }
    QStringList order;
    // Looping over a data member of the temporary result keeps the whole result alive until the
    // loop ends. Calling a function on it that returned a reference would not do so before C++23.
    for (const auto& [type, count] : ProjectStatistics::compute(takes).takesBySessionType)
        order.append(type);
    // U+FF21 before U+1F3AD by code point (UTF-16 units would put the emoji first).
    EXPECT_EQ(order, (QStringList{"Show", "Dress", "Tech", "dress", QString::fromUtf16(u"\uFF21"),
                                  QString::fromUtf16(u"\U0001F3AD")}));
}

TEST(ProjectStatistics, EqualityLooksAtTheSevenHeadlineFigures)
{
    TakeStatsInput a = statsTake("A");
    a.date = QDateTime::fromSecsSinceEpoch(1, Qt::UTC);
    // The copy shares A's id, and only the date and name change, so the first comparison shows
    // that neither counts towards equality.
    TakeStatsInput b = a;
    b.date = QDateTime::fromSecsSinceEpoch(2, Qt::UTC);
    b.name = "B";
    EXPECT_EQ(ProjectStatistics::compute({a}), ProjectStatistics::compute({b}));
    // Bytes do count: 1 against 0 makes the two results differ.
    b.bytes = 1;
    EXPECT_NE(ProjectStatistics::compute({a}), ProjectStatistics::compute({b}));
}

// The seconds are rounded first and split afterwards, so 59.5 becomes 60 and carries into the
// minutes as 0:01:00. Hours are not wrapped at a day: 25 hours and 61 seconds give 25:01:01.
TEST(ProjectStatistics, DurationTextRoundsHalvesAwayFromZero)
{
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {Case{3725.4, "1:02:05"}, Case{59.5, "0:01:00"}, Case{25 * 3600 + 61, "25:01:01"},
                          Case{0.49, "0:00:00"}, Case{0, "0:00:00"}})
        EXPECT_EQ(ProjectStatistics::durationText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(StatsCueBucket, SourcesAndRawValues)
{
    EXPECT_EQ(StatsCueBuckets::forSource(CueSource::theatreMix), StatsCueBucket::audio);
    EXPECT_EQ(StatsCueBuckets::forSource(CueSource::psn), StatsCueBucket::other);
    EXPECT_EQ(StatsCueBuckets::forSource(CueSource::pixera), StatsCueBucket::media);
    EXPECT_EQ(StatsCueBuckets::forSource(CueSource::grandMA2), StatsCueBucket::lighting);
    EXPECT_EQ(StatsCueBuckets::fromRawValue("Media servers"), StatsCueBucket::media);
    // Raw values must match exactly: another case or a trailing space gives no bucket.
    EXPECT_FALSE(StatsCueBuckets::fromRawValue("media servers"));
    EXPECT_FALSE(StatsCueBuckets::fromRawValue("QLab "));
}

}  // namespace

}  // namespace ProjectStatisticsTest_cpp
}  // namespace corvallet
