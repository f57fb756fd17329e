/*
 * Checks the rules that turn numbers from the disk check and the settings into the texts and
 * warnings of the recording preferences. The rules are static functions called with plain values,
 * so no widget, clock or real disk is involved. The cases sit mostly on the edges, where a unit, a
 * warning or a rounding changes.
 */
#include "platform/diagnostics/MachineCapability.h"
#include "ui/preferences/RecordingSettingsRules.h"

#include <gtest/gtest.h>

namespace RecordingSettingsRulesTest_cpp {

using namespace corvallet;
using Rules = RecordingSettingsRules;

TEST(RecordingSettingsRules, ByteCountsInDecimalUnits)
{
    // Bytes and KB are whole numbers, MB has up to one decimal and GB up to two, without trailing
    // zeros. 999,500 is 999.5 KB, which would round to 1000 KB, so it moves up to "1 MB".
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {{0, "0 bytes"},
                 {999, "999 bytes"},
                 {1000, "1 KB"},
                 {12'345, "12 KB"},
                 {999'499, "999 KB"},
                 {999'500, "1 MB"},
                 {4'560'000, "4.6 MB"},
                 {5'000'000'000, "5 GB"},
                 {4'999'999'999, "5 GB"},
                 {4'990'000'000, "4.99 GB"},
                 {100'000'000'000, "100 GB"},
                 {2'500'000'000'000, "2.5 TB"}};
    for (const auto& c : cases)
        EXPECT_EQ(Rules::byteCountText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(RecordingSettingsRules, RecordingTimeOfTheFreeSpace)
{
    // ProRes LT; H.264 at Medium and at Low, all for 1920 × 1080.
    const double proRes = 9'759'000;
    // Twelve megabits a second are 1,500,000 bytes; with 384,000 more the rate is 1,884,000 bytes
    // a second.
    const double medium = 12 * 1'000'000.0 * 0.125 + 384'000;
    const double low = 8 * 1'000'000.0 * 0.125 + 384'000;
    EXPECT_EQ(Rules::freeSpaceLine(10'000'000'000, proRes), QStringLiteral("10 GB free · ~17m recording"));
    // 100,000,000,000 / 1,884,000 is about 53,079 seconds, or 14.74 hours, shown with one decimal.
    EXPECT_EQ(Rules::freeSpaceLine(100'000'000'000, medium), QStringLiteral("100 GB free · ~14.7h recording"));
    EXPECT_EQ(Rules::freeSpaceLine(5'000'000'000, low), QStringLiteral("5 GB free · ~1.0h recording"));
    EXPECT_EQ(Rules::freeSpaceLine(0, low), QStringLiteral("0 bytes free · ~0m recording"));

    // The limit itself is not low; one byte less is, although both read "5 GB".
    EXPECT_FALSE(Rules::isLowFreeSpace(5'000'000'000));
    EXPECT_TRUE(Rules::isLowFreeSpace(4'999'999'999));
    EXPECT_TRUE(Rules::isLowFreeSpace(0));

    // The unit is picked from the unrounded seconds: 3599.9 is still under an hour and rounds to
    // 60 minutes, while 3600 switches to hours.
    EXPECT_EQ(Rules::recordingTimeText(3599.9), QStringLiteral("~60m"));
    EXPECT_EQ(Rules::recordingTimeText(3600), QStringLiteral("~1.0h"));
}

TEST(RecordingSettingsRules, MirrorWarnings)
{
    using MirrorFolder = RecordingDiskCheck::MirrorFolder;
    RecordingDiskCheck::Report report;
    report.mirror = MirrorFolder::ready;
    report.mirrorFreeBytes = 500'000'000'000;
    EXPECT_TRUE(Rules::mirrorWarning(true, report, 1'884'000).isEmpty());
    // Without a report, as before the first check has finished, there is nothing to warn about.
    EXPECT_TRUE(Rules::mirrorWarning(true, std::nullopt, 1'884'000).isEmpty());

    report.mirrorOnOutputDisk = true;
    EXPECT_TRUE(Rules::mirrorWarning(true, report, 1'884'000).contains(QStringLiteral("same disk")));
    // The same report stays silent when the mirror is off.
    EXPECT_TRUE(Rules::mirrorWarning(false, report, 1'884'000).isEmpty());

    report.mirrorOnOutputDisk = false;
    report.mirrorFreeBytes = 4'999'999'999;
    // Little room also warns and names the time left: 4,999,999,999 / 1,384,000 is about 3,613
    // seconds, just over an hour.
    EXPECT_TRUE(Rules::mirrorWarning(true, report, 1'384'000).contains(QStringLiteral("~1.0h")));

    const struct {
        MirrorFolder state;
        const char* words;
    } states[] = {{MirrorFolder::missing, "not there"}, {MirrorFolder::notAFolder, "not a folder"},
                  {MirrorFolder::notWritable, "cannot write"}};
    // The report still carries the low free space from above, so the words about the folder must
    // appear even then.
    for (const auto& s : states) {
        report.mirror = s.state;
        EXPECT_TRUE(Rules::mirrorWarning(true, report, 1'884'000).contains(QString::fromUtf8(s.words))) << s.words;
    }
}

TEST(RecordingSettingsRules, TimeWarpRingOnDisk)
{
    // The estimate is 1 GB an hour: 15 minutes give 250 MB and 150 minutes give 2.5 GB.
    const struct {
        int minutes;
        const char* disk;
    } cases[] = {{15, "250 MB"}, {45, "750 MB"}, {60, "1 GB"}, {90, "1.5 GB"}, {150, "2.5 GB"}, {240, "4 GB"}};
    for (const auto& c : cases)
        EXPECT_EQ(Rules::timeWarpDiskEstimate(c.minutes), QString::fromUtf8(c.disk)) << c.minutes;
    EXPECT_EQ(Rules::timeWarpHelp(true, 240),
              QStringLiteral("Rolling DVR buffer kept while recording, ≈ 4 GB on disk (~1 GB/hour). Deleted automatically when "
                             "the recording stops."));
    EXPECT_TRUE(Rules::timeWarpHelp(false, 240).startsWith(QStringLiteral("TimeWarp is off.")));
}

TEST(RecordingSettingsRules, SliderValuesRoundToQuarterHoursHalvesAway)
{
    // 97.5 / 15 is 6.5 and must become 7 quarter hours, 105 minutes; rounding halves to even would
    // give 90.
    const struct {
        double value;
        int minutes;
    } cases[] = {{15, 15}, {22.4, 15}, {22.5, 30}, {97, 90}, {97.5, 105}, {240, 240}};
    for (const auto& c : cases)
        EXPECT_EQ(Rules::timeWarpSliderMinutes(c.value), c.minutes) << c.value;
}

// The buffer's least need (no audio tracks) against what the disk has: two
// billion bytes are kept free and video takes 266,000 bytes a second.
TEST(RecordingSettingsRules, TimeWarpWarnsWhenTheTemporaryDiskIsShort)
{
    // An unknown amount of free space gives no warning.
    EXPECT_TRUE(Rules::timeWarpSpaceWarning(true, 240, std::nullopt).isEmpty());
    // Exactly enough is enough: 240 minutes need 3,830,400,000 bytes on top of the two billion
    // kept free.
    EXPECT_TRUE(Rules::timeWarpSpaceWarning(true, 240, 2'000'000'000 + 240LL * 60 * 266'000).isEmpty());
    // 2,394,000,000 bytes above the reserve last 150 minutes, so the text names 2 hr 30 min
    // instead of the 240 minutes asked for.
    EXPECT_EQ(Rules::timeWarpSpaceWarning(true, 240, 2'000'000'000 + 150LL * 60 * 266'000),
              QStringLiteral("The temporary folder's disk has room for about 2 hr 30 min of buffer now: TimeWarp will be "
                             "shortened."));
    // With only the reserve left there is no room for any buffer, and the text changes from
    // shortened to staying off.
    EXPECT_TRUE(Rules::timeWarpSpaceWarning(true, 240, 2'000'000'000).contains(QStringLiteral("stay off")));
    EXPECT_TRUE(Rules::timeWarpSpaceWarning(false, 240, 0).isEmpty());
}

TEST(RecordingSettingsRules, DeinterlaceStatusTexts)
{
    EXPECT_EQ(Rules::deinterlaceStatus(DeinterlaceMode::autoDetect, true), QStringLiteral("Interlaced source detected, de-interlacing."));
    EXPECT_EQ(Rules::deinterlaceStatus(DeinterlaceMode::autoDetect, false),
              QStringLiteral("Filters only when the source is interlaced. None seen right now."));
    // When the filter is forced on, the text does not depend on what the source looks like.
    EXPECT_EQ(Rules::deinterlaceStatus(DeinterlaceMode::on, false), Rules::deinterlaceStatus(DeinterlaceMode::on, true));
    EXPECT_EQ(Rules::deinterlaceStatus(DeinterlaceMode::off, true),
              QStringLiteral("Video is used as it arrives. Interlaced sources show combing on movement."));
}

}  // namespace RecordingSettingsRulesTest_cpp
