// The rack display's text rules as tables.
#include "ui/stagedisplay/RackDisplayTexts.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace RackDisplayTextsTest_cpp {

using namespace corvallet;
using namespace corvallet::RackDisplayTexts;

// Checks the rack display's text functions by calling them directly: times, byte counts and names
// go in, and the exact string comes out. Times are passed as arguments, so nothing here waits or
// depends on the machine's clock. Most checks look at edges such as missing values, zero, blank
// names, future times and the points where a unit changes. The crew link test fills one link step
// by step, so its expectations depend on the fields set above them.
TEST(RackDisplayTexts, ClockAndDiskFigures)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(20, 0), QTimeZone::utc());
    EXPECT_EQ(elapsedText(false, now.addSecs(-60), now), QStringLiteral("00:00:00"));
    EXPECT_EQ(elapsedText(true, std::nullopt, now), QStringLiteral("00:00:00"));
    // The start lies 10927 s back, which splits into 3 h, 2 min and 7 s, each padded to two
    // digits.
    EXPECT_EQ(elapsedText(true, now.addSecs(-(3 * 3600 + 2 * 60 + 7)), now), QStringLiteral("03:02:07"));
    // A start 30 s ahead of now gives zero, not a negative time.
    EXPECT_EQ(elapsedText(true, now.addSecs(30), now), QStringLiteral("00:00:00"));
    // Hours do not wrap into days: 101 hours need a third digit.
    EXPECT_EQ(elapsedText(true, now.addSecs(-101 * 3600), now), QStringLiteral("101:00:00"));

    struct Left {
        std::optional<qint64> free;
        double rate;
        QString text;
    };
    // Free space over rate gives seconds, cut down to whole minutes: 59 / 1 is 0m, and 7380 / 1 is
    // 2h 3m. A zero rate, no space left, an unknown amount or a NaN rate gives an empty text.
    for (const Left& c : {Left{59, 1, QString::fromUtf8("\u2248 0m left")}, Left{3600, 1, QString::fromUtf8("\u2248 1h 0m left")},
                          Left{7380, 1, QString::fromUtf8("\u2248 2h 3m left")}, Left{1000, 0, QString()},
                          Left{0, 5, QString()}, Left{std::nullopt, 5, QString()},
                          Left{100, std::numeric_limits<double>::quiet_NaN(), QString()}}) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(timeLeftText(c.free, c.rate), c.text);
    }
    EXPECT_EQ(diskFreeText(std::nullopt), QStringLiteral("\u2014"));
    EXPECT_EQ(diskFreeText(118'400'000'000), QStringLiteral("118 GB"));
    // The unit is picked from the raw bytes before rounding, so 999.6 GB reads 1000 GB, and TB
    // starts at exactly 10^12 bytes.
    EXPECT_EQ(diskFreeText(999'600'000'000), QStringLiteral("1000 GB"));
    EXPECT_EQ(diskFreeText(1'000'000'000'000), QStringLiteral("1.0 TB"));
}

TEST(RackDisplayTexts, CueAndRunTexts)
{
    EXPECT_EQ(cueNumberText(std::nullopt), QStringLiteral("LX --"));
    EXPECT_EQ(cueNumberText(12), QStringLiteral("LX 12"));
    EXPECT_EQ(cueNumberText(12.5), QStringLiteral("LX 12.5"));
    // Large numbers are capped at 1000000000, and infinity becomes 0.
    EXPECT_EQ(cueNumberText(5e12), QStringLiteral("LX 1000000000"));
    EXPECT_EQ(cueNumberText(std::numeric_limits<double>::infinity()), QStringLiteral("LX 0"));

    const QDateTime t(QDate(2026, 3, 1), QTime(20, 0), QTimeZone::utc());
    struct Run {
        qint64 apart;
        std::optional<QString> text;
    };
    // Seconds are padded after minutes (61 is 1m01s) and dropped when zero (120 is 2m). Fires out
    // of order, 30 s backwards here, count as 0s.
    for (const Run& c : {Run{59, QStringLiteral("59s")}, Run{61, QStringLiteral("1m01s")}, Run{120, QStringLiteral("2m")},
                         Run{125, QStringLiteral("2m05s")}, Run{-30, QStringLiteral("0s")}}) {
        SCOPED_TRACE(c.apart);
        EXPECT_EQ(previousCueRunText({{1, t}, {2, t.addSecs(c.apart)}}), c.text);
    }
    EXPECT_EQ(previousCueRunText({{1, t}}), std::nullopt);

    EXPECT_EQ(joinedCueTitle(QStringLiteral("12"), QString()), QStringLiteral("12"));
    EXPECT_EQ(joinedCueTitle(QString(), QStringLiteral("Storm")), QStringLiteral("Storm"));
    EXPECT_EQ(joinedCueTitle(QStringLiteral("3"), QStringLiteral("Storm")), QStringLiteral("3 Storm"));
    EXPECT_EQ(joinedCueTitle(QString(), QString()), QString());
    EXPECT_EQ(cloudNoteLine(QStringLiteral("Ann"), QStringLiteral("Check the wash")), QStringLiteral("Ann: Check the wash"));
    EXPECT_EQ(cloudNoteLine(QString(), QString()), QStringLiteral("New note"));
    EXPECT_EQ(cloudNoteLine(QString(), QStringLiteral("Late")), QStringLiteral("New note: Late"));
    // A blank name falls back to the one-based position, so index 2 gives T3.
    EXPECT_EQ(trackLabel(QStringLiteral("   "), 2), QStringLiteral("T3"));
    EXPECT_EQ(trackLabel(QStringLiteral(" Band "), 0), QStringLiteral("Band"));
}

TEST(RackDisplayTexts, CrewLinkViewersAndTheDrift)
{
    // Names that differ only in case count as one viewer across both lists.
    EXPECT_EQ(viewerCount({QStringLiteral("Ann")}, {QStringLiteral("ann")}), 1);
    EXPECT_EQ(viewerCount({}, {}), 0);
    EXPECT_EQ(viewerCount({QStringLiteral("Ann"), QStringLiteral("Bo")}, {QStringLiteral("Cy")}), 3);

    LiveNotesLink link;
    link.cloudPagePrefix = QStringLiteral("https://example.test/livenotes/");
    EXPECT_EQ(liveNotesURL(link), std::nullopt);
    link.cloudEnabled = true;
    EXPECT_EQ(liveNotesURL(link), std::nullopt);  // no session code yet
    link.lanEnabled = true;
    link.lanPort = 8080;
    EXPECT_EQ(liveNotesURL(link), QStringLiteral("http://localhost:8080"));
    link.lanHost = QStringLiteral("10.0.0.5");
    EXPECT_EQ(liveNotesURL(link), QStringLiteral("http://10.0.0.5:8080"));
    link.cloudSessionCode = QStringLiteral("ab-12");
    EXPECT_TRUE(cloudLiveNotesActive(link));
    // LAN is still enabled here, so an active cloud link takes precedence. The code is appended
    // straight to the prefix, which has to bring its own slash.
    EXPECT_EQ(liveNotesURL(link), QStringLiteral("https://example.test/livenotes/ab-12"));

    EXPECT_EQ(cpuText(60.4), QStringLiteral("60%"));
    // Drift time is counted in seconds from the start of 2001 in UTC, so one minute past midnight
    // is 60.
    EXPECT_DOUBLE_EQ(pixelShiftTime(QDateTime(QDate(2001, 1, 1), QTime(0, 1), QTimeZone::utc())), 60.0);
    // Neighbouring samples 5 s apart stay under half a unit on each axis, so the offset moves by
    // at most one pixel per step once rounded.
    for (double t = 0; t < 20000; t += 5) {
        const QPointF a = pixelShift(t);
        const QPointF b = pixelShift(t + 5);
        EXPECT_LE(std::abs(a.x()), 4.0);
        EXPECT_LE(std::abs(a.y()), 3.0);
        EXPECT_LT(std::abs(b.x() - a.x()), 0.5);
        EXPECT_LT(std::abs(b.y() - a.y()), 0.5);
    }
}

}  // namespace RackDisplayTextsTest_cpp
