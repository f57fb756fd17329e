// The comparison views' texts and colours by tables.
#include "ui/compare/CompareFormat.h"

#include "model/CueSourceDescriptor.h"
#include "ui/kit/Palette.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace corvallet {
namespace CompareFormatTest_cpp {

namespace {

TEST(CompareFormat, DurationTextRoundsHalvesAwayFromZero)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // The rounding comes before the split into hours and minutes, so 59.5 carries to 1:00 and
    // 3599.5 gains an hours part, while 3599.4 stays at 59:59. The 2.5 case tells rounding away
    // from zero (3) from rounding to even (2). Negative and NaN input both read as 0:00.
    for (const Case& c : {Case{75, "1:15"}, Case{0, "0:00"}, Case{59.5, "1:00"}, Case{3599.4, "59:59"},
                          Case{3599.5, "1:00:00"}, Case{3725, "1:02:05"}, Case{36000, "10:00:00"}, Case{-3, "0:00"},
                          Case{2.5, "0:03"}, Case{25 * 3600 + 61, "25:01:01"}, Case{std::nan(""), "0:00"}})
        EXPECT_EQ(CompareFormat::durationText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(CompareFormat, DateTextIsWeekdayDayMonth)
{
    // The default locale belongs to the whole process, so it is set for the English day and month
    // names and put back to the C locale at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QDateTime date(QDate(2025, 3, 4), QTime(12, 0), Qt::LocalTime);
    EXPECT_EQ(CompareFormat::dateText(date), "Tue 4 Mar");
    EXPECT_EQ(CompareFormat::dateText(date), CompareFormat::dateText(date));
    EXPECT_EQ(CompareFormat::dateText(std::nullopt), QString::fromUtf16(u"\u2014"));
    QLocale::setDefault(QLocale::c());
}

TEST(CompareFormat, HexColorAcceptsSixDigitsOnly)
{
    EXPECT_EQ(CompareFormat::hexColor(" \t#3B6EF6 "), QColor(59, 110, 246));
    EXPECT_EQ(CompareFormat::hexColor("3b6ef6"), QColor(59, 110, 246));
    // One leading hash may be left out, but a second one is refused, as are the three digit short
    // form and a letter beyond F.
    for (const char* bad : {"#FFF", "#1234567", "12345G", "", "#", "##123456"})
        EXPECT_FALSE(CompareFormat::hexColor(QString::fromLatin1(bad))) << bad;
}

TEST(CompareFormat, DepartmentColorFallsBackToThePalette)
{
    EXPECT_EQ(CompareFormat::departmentColor(NoteCategory::lighting, {{"lighting", "#00FF00"}}), QColor(0, 255, 0));
    // Qt itself knows "green" as a colour name, so this case shows that names are refused and the
    // fallback is used.
    EXPECT_EQ(CompareFormat::departmentColor(NoteCategory::lighting, {{"lighting", "green"}}),
              QColor::fromRgbF(0.85f, 0.65f, 0.15f));
    EXPECT_EQ(CompareFormat::departmentColor(NoteCategory::general, {}), Palette::secondary());
}

TEST(CompareFormat, DeltaColorBandIsInclusive)
{
    EXPECT_EQ(CompareFormat::deltaColor(-1), Palette::secondary());
    EXPECT_EQ(CompareFormat::deltaColor(1), Palette::secondary());
    // A negative delta is green and a positive one red, but only beyond one second; exactly 1
    // either way stays neutral.
    EXPECT_EQ(CompareFormat::deltaColor(-1.01), CompareFormat::green());
    EXPECT_EQ(CompareFormat::deltaColor(1.01), CompareFormat::red());
    EXPECT_EQ(CompareFormat::sideAColor(), QColor(59, 110, 246));
}

TEST(CompareFormat, SourceBadges)
{
    EXPECT_EQ(CompareFormat::sourceBadge(CueSource::unknown).text, QString::fromUtf16(u"\u2014"));
    EXPECT_EQ(CompareFormat::sourceBadge(CueSource::unknown).color, Palette::secondary());
    // Two sources may share a colour, so a colour alone does not identify a source.
    EXPECT_EQ(CompareFormat::sourceBadge(CueSource::theatreMix).color, CompareFormat::sourceBadge(CueSource::audioConsole).color);
    EXPECT_EQ(CompareFormat::sourceBadge(CueSource::mediaServer).text, "MEDIA");
    // The compare tab shows each source as the cue list does: one badge and one colour per source.
    for (CueSource source : allCueSources()) {
        const CueSourceDescriptor& d = descriptorOf(source);
        // Sources without a badge have no descriptor text to compare with.
        if (!d.hasBadge())
            continue;
        EXPECT_EQ(CompareFormat::sourceBadge(source).text, d.badgeText()) << d.name;
        EXPECT_EQ(CompareFormat::sourceBadge(source).color, QColor::fromRgb(d.rgb)) << d.name;
    }
}

}  // namespace

}  // namespace CompareFormatTest_cpp
}  // namespace corvallet
