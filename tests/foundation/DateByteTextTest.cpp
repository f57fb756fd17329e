// Dates and sizes of the library views, one set of texts.
#include "foundation/DateByteText.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace DateByteTextTest_cpp {

using namespace corvallet;

TEST(DateByteText, SizesDatesAndScanTimes)
{
    // Units step by 1000, and the unit is chosen after rounding: 999499 stays 999 KB, while 999500
    // would round to 1000 KB and so reads 1.0 MB. KB has no decimals, MB one and GB two; a
    // negative count reads as zero.
    const struct {
        qint64 bytes;
        const char* text;
    } sizes[] = {{0, "0 bytes"},       {999, "999 bytes"},    {150000, "150 KB"},     {199999, "200 KB"},
                 {999499, "999 KB"},   {999500, "1.0 MB"},    {1500000, "1.5 MB"},    {2250000000, "2.25 GB"},
                 {-5, "0 bytes"}};
    for (const auto& s : sizes)
        EXPECT_EQ(fileByteCountText(s.bytes), QString::fromLatin1(s.text)) << s.bytes;
    // The same counts with the zeros at the end of the decimals dropped.
    const struct {
        // Dropping comes after rounding: 4999999999 rounds to 5.00 GB and reads 5 GB, while 4.99
        // GB has no zeros to lose.
        qint64 bytes;
        const char* text;
    } trimmed[] = {{999500, "1 MB"}, {4999999999, "5 GB"}, {4990000000, "4.99 GB"}, {2500000000000, "2.5 TB"},
                   {12345, "12 KB"}, {0, "0 bytes"}};
    for (const auto& s : trimmed)
        EXPECT_EQ(fileByteCountText(s.bytes, ByteCountZeros::dropped), QString::fromLatin1(s.text)) << s.bytes;

    // The default locale belongs to the whole process, so it is kept here and put back at the end;
    // other tests would otherwise see British texts.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QDateTime evening(QDate(2026, 12, 1), QTime(20, 5));
    EXPECT_EQ(takeDateText(evening), QStringLiteral("Tue 1 Dec 2026, 20:05"));
    EXPECT_EQ(lastScannedText(std::nullopt, evening), QStringLiteral("Not yet scanned"));
    EXPECT_EQ(lastScannedText(evening.addSecs(-12), evening), QStringLiteral("Last scanned: 12s ago"));
    EXPECT_EQ(lastScannedText(evening.addSecs(-12 * 60), evening), QStringLiteral("Last scanned: 12m ago"));
    // 1 December 2026 is a Tuesday, so three days earlier is a Saturday. Seven days earlier would
    // be a Tuesday again, which a weekday alone can't tell from today, so there is no text.
    EXPECT_EQ(relativeDayText(evening.addDays(-3), evening), QStringLiteral("Last Saturday"));
    EXPECT_FALSE(relativeDayText(evening.addDays(-7), evening));
    QLocale::setDefault(saved);
}

TEST(DateByteText, RelativeDaysReadAsPeopleSayThem)
{
    // Three in the afternoon leaves room for the steps back of up to 125 minutes without crossing
    // midnight into yesterday.
    const QDateTime now(QDate(2026, 12, 17), QTime(15, 0), Qt::LocalTime);
    EXPECT_EQ(relativeDayText(now.addSecs(-30), now), QStringLiteral("Just now"));
    // A time slightly ahead, here ten minutes, reads as now; two days ahead gives no text at all.
    EXPECT_EQ(relativeDayText(now.addSecs(600), now), QStringLiteral("Just now"));
    EXPECT_EQ(relativeDayText(now.addSecs(-60), now), QStringLiteral("1 min ago"));
    EXPECT_EQ(relativeDayText(now.addSecs(-12 * 60), now), QStringLiteral("12 mins ago"));
    // Whole hours are counted and the rest is dropped: 61 minutes give 1 hour, 125 give 2.
    EXPECT_EQ(relativeDayText(now.addSecs(-61 * 60), now), QStringLiteral("1 hour ago"));
    EXPECT_EQ(relativeDayText(now.addSecs(-125 * 60), now), QStringLiteral("2 hours ago"));
    EXPECT_EQ(relativeDayText(now.addDays(-1), now), QStringLiteral("Yesterday"));
    // This test leaves the default locale alone, so the weekday's name is taken from it and not
    // spelled out.
    EXPECT_EQ(relativeDayText(now.addDays(-3), now),
              QStringLiteral("Last ") + QLocale().toString(now.addDays(-3).date(), QStringLiteral("dddd")));
    EXPECT_FALSE(relativeDayText(now.addDays(-7), now));
    EXPECT_FALSE(relativeDayText(now.addDays(2), now));
}

// The abbreviated date style names the month, in the locale's order, without
// the weekday; the session text adds the locale's short time.
TEST(DateByteText, AbbreviatedDatesNameTheMonthInTheLocalesOrder)
{
    const QDate day(2026, 12, 18);
    const struct {
        QLocale locale;
        const char* date;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Dec 18, 2026"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "18 Dec 2026"},
        {QLocale(QLocale::German, QLocale::Germany), "18. Dez. 2026"},
    };
    for (const auto& c : cases) {
        const QString text = abbreviatedDateText(day, c.locale);
        EXPECT_EQ(text, QString::fromUtf8(c.date)) << c.locale.name().toStdString();
        // Looks for the full name of the weekday in the case's own language, Friday or Freitag for
        // this date.
        EXPECT_FALSE(text.contains(c.locale.dayName(day.dayOfWeek(), QLocale::LongFormat)));
    }

    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime evening(day, QTime(20, 5));
    // The American short time comes from QLocale because the space before PM differs between
    // versions of the locale data. The British one below has no such space and can be spelled out.
    EXPECT_EQ(sessionDateText(evening), QStringLiteral("Dec 18, 2026, ") + QLocale().toString(QTime(20, 5), QLocale::ShortFormat));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(sessionDateText(evening), QStringLiteral("18 Dec 2026, 20:05"));
    QLocale::setDefault(saved);
}

}  // namespace DateByteTextTest_cpp
