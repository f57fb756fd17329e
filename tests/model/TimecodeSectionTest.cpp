/*
 * Covers TimecodeSection and the text conversions it is used with: JSON with all keys required,
 * lookup of a section by a point or by a range, markers for a list of timecodes, and parsing and
 * formatting of times. Sections are given in seconds, while the markers take timecode text.
 */
#include "model/TimecodeSection.h"

#include <QJsonDocument>

#include <cmath>

#include <gtest/gtest.h>

namespace TimecodeSectionTest_cpp {

using namespace corvallet;

namespace {

// The id is random, so two sections built from the same arguments are not interchangeable. Tests
// keep the object and compare with that.
TimecodeSection section(const char* name, double start, double end)
{
    return TimecodeSection{QUuid::createUuid(), QString::fromLatin1(name), start, end, QStringLiteral("#ff0000")};
}

TEST(TimecodeSection, JsonRoundTripAndAllKeysRequired)
{
    const TimecodeSection original = section("Act 1", 3600, 7200);
    const QJsonObject json = original.toJson();
    EXPECT_EQ(json.keys(), (QStringList{"colorHex", "endSeconds", "id", "name", "startSeconds"}));
    JsonReader reader(json);
    EXPECT_EQ(TimecodeSection::readJson(reader), original);
    EXPECT_TRUE(reader.ok());

    // A fresh reader is made for each key, so that a failure noted for one missing key cannot
    // carry over to the next.
    for (const QString& key : json.keys()) {
        QJsonObject missing = json;
        missing.remove(key);
        JsonReader r(missing);
        (void)TimecodeSection::readJson(r);
        EXPECT_FALSE(r.ok()) << key.toStdString();
    }
    QJsonObject wrong = json;
    wrong.insert(QStringLiteral("startSeconds"), QStringLiteral("3600"));
    JsonReader r(wrong);
    (void)TimecodeSection::readJson(r);
    EXPECT_FALSE(r.ok());
}

TEST(TimecodeSection, ContainingIsHalfOpenAndFirstWins)
{
    const QList<TimecodeSection> list{section("A", 10, 20), section("B", 15, 30)};
    // A covers 10 up to but not including 20. At 17 both sections match and the earlier in the
    // list wins; at 20 only B is left.
    EXPECT_EQ(TimecodeSection::sectionContaining(list, 10)->name, QStringLiteral("A"));
    EXPECT_EQ(TimecodeSection::sectionContaining(list, 17)->name, QStringLiteral("A"));
    EXPECT_EQ(TimecodeSection::sectionContaining(list, 20)->name, QStringLiteral("B"));
    EXPECT_FALSE(TimecodeSection::sectionContaining(list, 30));
}

TEST(TimecodeSection, BestOverlap)
{
    const QList<TimecodeSection> list{section("A", 0, 10), section("B", 10, 20), section("C", 12, 22)};
    auto best = [&](double start, double end) {
        const auto found = TimecodeSection::bestOverlap(list, start, end);
        return found ? found->name : QStringLiteral("none");
    };
    EXPECT_EQ(best(8, 15), QStringLiteral("B"));     // 2 s of A, 5 of B, 3 of C
    EXPECT_EQ(best(10, 11), QStringLiteral("B"));
    EXPECT_EQ(best(14, 20), QStringLiteral("B"));    // equal overlaps: the earlier one
    // From 14 to 22, B covers 6 s and C covers 8 s, so the longer overlap beats list order.
    EXPECT_EQ(best(14, 22), QStringLiteral("C"));
    EXPECT_EQ(best(22, 30), QStringLiteral("none"));  // touching C's end only
    EXPECT_EQ(best(-5, 0), QStringLiteral("none"));   // touching A's start only
    EXPECT_EQ(best(5, 5), QStringLiteral("A"));       // empty range: the point lookup
    EXPECT_EQ(best(15, 3), QStringLiteral("B"));      // inverted: the point at its start
    // A NaN start matches no section, neither by range nor as a point.
    EXPECT_EQ(best(std::nan(""), 5), QStringLiteral("none"));
}

TEST(TimecodeSection, MarkersOpenEachRun)
{
    const TimecodeSection a = section("A", 3600, 3700);
    const TimecodeSection b = section("B", 3700, 3800);
    const QList<TimecodeSection> list{a, b};
    const auto markers = TimecodeSection::sectionMarkers(
        {"01:00:10:00", "01:00:20:00", "01:01:50:00", "02:00:00:00", "01:01:51:00", "garbage", "01:01:52:00",
         "01:00:30:00"},
        list);
    ASSERT_EQ(markers.size(), 8);
    // In seconds, the readable texts are 3610, 3620, 3710, 7200, 3711, 3712 and 3630. A marker
    // opens when its section differs from the one before it. The 7200 lies in no section and ends
    // B's run, so 3711 opens B anew; the unreadable text gets no section but leaves the run
    // intact, so 3712 does not open.
    const std::pair<const TimecodeSection*, bool> expected[] = {{&a, true},       {&a, false}, {&b, true},
                                                                {nullptr, false}, {&b, true},  {nullptr, false},
                                                                {&b, false},      {&a, true}};
    for (int i = 0; i < 8; ++i) {
        const auto& [want, open] = expected[i];
        EXPECT_EQ(markers[i].section.has_value(), want != nullptr) << i;
        if (want && markers[i].section) {
            EXPECT_EQ(markers[i].section->id, want->id) << i;
        }
        EXPECT_EQ(markers[i].open, open) << i;
    }
}

TEST(TimecodeSection, TextConversions)
{
    // Three or four fields are accepted, split at a colon, full stop or semicolon. Frames are
    // ignored, so 01:00:00:12 is 3600. Minutes and seconds must stay below 60, while hours have no
    // upper limit.
    const std::pair<const char*, std::optional<double>> parses[] = {
        {"01:00:00:12", 3600},   {"01:02:03", 3723},      {"10.00.00", 36000},      {"01:60:00:00", std::nullopt},
        {"01:00:60:00", std::nullopt}, {"01:00:xx:00", std::nullopt}, {"01:00", std::nullopt},
        {"100:00:00:00", 360000}, {"01:00:00;29", 3600},  {"-1:00:00", -3600},      {"01:00:00:00:00", std::nullopt},
        {"", std::nullopt},      {"99999999999999999:00:00", 99999999999999999.0 * 3600},
    };
    for (const auto& [text, seconds] : parses)
        EXPECT_EQ(parseTimecodeComponents(QString::fromLatin1(text)), seconds) << text;

    EXPECT_EQ(formatSecondsHMS(3723.4), QStringLiteral("01:02:03"));
    // Rounds to the nearest second with halves going up, so 3723.5 becomes 3724.
    EXPECT_EQ(formatSecondsHMS(3723.5), QStringLiteral("01:02:04"));
    EXPECT_EQ(formatSecondsHMS(360000), QStringLiteral("100:00:00"));
    EXPECT_EQ(formatSecondsHMS(0), QStringLiteral("00:00:00"));
    // A negative time is split into hours, minutes and seconds that each carry their own minus
    // sign.
    EXPECT_EQ(formatSecondsHMS(-3723), QStringLiteral("-1:-2:-3"));
    EXPECT_EQ(formatSecondsHMS(std::nan("")), QStringLiteral("00:00:00"));
    // A value too large to be counted in seconds gives the same zero text as NaN.
    EXPECT_EQ(formatSecondsHMS(1e300), QStringLiteral("00:00:00"));
}

}  // namespace

}  // namespace TimecodeSectionTest_cpp
