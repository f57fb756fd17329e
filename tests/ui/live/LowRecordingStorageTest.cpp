// The recording time left: its text and the running take's verdicts.
#include "ui/live/LowRecordingStorage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace LowRecordingStorageTest_cpp {

using namespace corvallet;

namespace {

TEST(LowRecordingStorageText, MinutesBelowAnHourAndHoursFromAnHour)
{
    EXPECT_EQ(LowRecordingStorage::formatRecordingTime(1799), QStringLiteral("30 minutes"));
    EXPECT_EQ(LowRecordingStorage::formatRecordingTime(0), QStringLiteral("0 minutes"));
    EXPECT_EQ(LowRecordingStorage::formatRecordingTime(-5), QStringLiteral("0 minutes"));
    EXPECT_EQ(LowRecordingStorage::formatRecordingTime(std::nan("")), QStringLiteral("0 minutes"));
    EXPECT_EQ(LowRecordingStorage::formatRecordingTime(3599), QStringLiteral("60 minutes"));
    EXPECT_EQ(LowRecordingStorage::formatRecordingTime(3600), QStringLiteral("1.0 hours"));
    EXPECT_EQ(LowRecordingStorage::formatRecordingTime(9000), QStringLiteral("2.5 hours"));
}

TEST(LowRecordingStorageRate, AMeasuredRateWinsOverTheEstimateAndZeroFallsBack)
{
    const RecordingFolderReading reading{true, 1000 * 100};
    // 100 s at the measured 1000 B/s: a warning.
    EXPECT_EQ(LowRecordingStorage::judgeRunningTake(reading, 1000.0, 1.0, false).verdict,
              LowRecordingStorage::Verdict::warn);
    // A measured 0 falls back to the estimate: 100,000 s, nothing to say.
    EXPECT_EQ(LowRecordingStorage::judgeRunningTake(reading, 0.0, 1.0, false).verdict,
              LowRecordingStorage::Verdict::none);
    // An estimate of 0 gives no finite time: neither warns nor stops.
    EXPECT_EQ(LowRecordingStorage::judgeRunningTake(reading, std::nullopt, 0.0, false).verdict,
              LowRecordingStorage::Verdict::none);
}

}  // namespace

}  // namespace LowRecordingStorageTest_cpp
