/*
 * Checks how a recording's byte rate is worked out, first as plain arithmetic and then against a
 * real file. The table cases hand samples, a size and an age straight to the static estimate, so
 * neither disk nor clock takes part. The fixture cases grow a temporary file and pass chosen
 * moments to one meter, which carries its samples from call to call. A resize therefore has to
 * come before the call that is meant to see it.
 */
#include "recording/RecordingRateMeter.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace RecordingRateMeterTest_cpp {

using namespace corvallet;

namespace {

using Sample = RecordingRateMeter::Sample;

struct EstimateCase {
    const char* name;
    QList<Sample> samples;
    std::int64_t bytes;
    std::optional<double> age;
    std::optional<double> expected;
};

class RateEstimate : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(RateEstimate, Answers)
{
    const EstimateCase& c = GetParam();
    const std::optional<double> rate = RecordingRateMeter::estimate(c.samples, c.bytes, c.age);
    // Both sides must agree on having an answer before either is dereferenced; the ASSERT leaves
    // the test otherwise.
    ASSERT_EQ(rate.has_value(), c.expected.has_value());
    if (c.expected) {
        EXPECT_DOUBLE_EQ(*rate, *c.expected);
    }
}

// Two sources compete: growth between samples at least a minute apart, and size divided by age.
// 120 MB over 120 s gives 1,000,000 even though the whole file averages less over its 600 s. With
// no growth, 90 MB over an age of 300 s gives 300,000. A window of 59 s without an age gives
// nothing, while exactly 60 s gives 6,000 / 60 = 100.
INSTANTIATE_TEST_SUITE_P(
    Windows, RateEstimate,
    ::testing::Values(
        EstimateCase{"YoungFileShortWindow", {{0, 50'000'000}}, 50'000'000, 20, std::nullopt},
        EstimateCase{"AverageSinceCreation", {{0, 10'000'000}, {38, 60'000'000}}, 60'000'000, 40, 1'500'000},
        EstimateCase{"GrowthOverTheWindow", {{0, 100'000'000}, {60, 160'000'000}, {120, 220'000'000}}, 220'000'000,
                     600, 1'000'000},
        EstimateCase{"StoppedGrowingFallsBackToTheAverage", {{0, 90'000'000}, {90, 90'000'000}}, 90'000'000, 300,
                     300'000},
        EstimateCase{"NoAgeNoShortcut", {{0, 10}, {59, 20}}, 20, std::nullopt, std::nullopt},
        EstimateCase{"EmptyFile", {}, 0, 100, std::nullopt},
        EstimateCase{"ExactlyAMinuteOfGrowth", {{0, 0}, {60, 6'000}}, 6'000, std::nullopt, 100}),
    [](const ::testing::TestParamInfo<EstimateCase>& info) { return info.param.name; });

class RateMeterFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file has to exist before its birth time is read, so the order here matters.
        folder = test::makeTempDir(QStringLiteral("rate"));
        take = folder + QStringLiteral("/Take.mp4");
        resize(take, 1'000);
        born = QFileInfo(take).birthTime();
    }
    static void resize(const QString& path, qint64 bytes)
    {
        // ReadWrite creates a missing file and keeps an existing one, so the same file can grow in
        // steps. A failed ASSERT returns from this helper only, and its caller carries on.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(bytes));
    }
    QDateTime at(double seconds) const
    {
        // Where the file system gives no birth time, a fixed moment stands in, so the tests that
        // only need distances between calls still run.
        const QDateTime start = born.isValid() ? born : QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        return start.addMSecs(qint64(seconds * 1000));
    }

    QString folder;
    QString take;
    QDateTime born;
    RecordingRateMeter meter;
};

TEST_F(RateMeterFile, KeepsOneSampleEveryTwoSecondsWithinTenMinutes)
{
    const QUrl url = QUrl::fromLocalFile(take);
    meter.bytesPerSecond(url, at(0));
    meter.bytesPerSecond(url, at(1));  // merged into the latest
    ASSERT_EQ(meter.samples().size(), 1);
    EXPECT_DOUBLE_EQ(meter.samples().last().time, at(1).toMSecsSinceEpoch() / 1000.0);
    meter.bytesPerSecond(url, at(4));  // 3 s after: kept apart
    EXPECT_EQ(meter.samples().size(), 2);

    // Ten minutes on, the first samples fall out of the window.
    meter.bytesPerSecond(url, at(602));
    // At 602 s the sample from 1 s is 601 s old and goes, while the one from 4 s is 598 s old and
    // stays beside the new one.
    ASSERT_EQ(meter.samples().size(), 2);
    EXPECT_DOUBLE_EQ(meter.samples().first().time, at(4).toMSecsSinceEpoch() / 1000.0);
}

TEST_F(RateMeterFile, MeasuresTheGrowthOfTheFileOnDisk)
{
    const QUrl url = QUrl::fromLocalFile(take);
    resize(take, 100'000'000);
    meter.bytesPerSecond(url, at(200));
    resize(take, 160'000'000);
    meter.bytesPerSecond(url, at(260));
    resize(take, 220'000'000);
    const std::optional<double> rate = meter.bytesPerSecond(url, at(320));
    ASSERT_TRUE(rate);
    // 120 MB of growth from 200 s to 320 s is 1,000,000 a second; size over age would give 687,500
    // instead.
    EXPECT_DOUBLE_EQ(*rate, 1'000'000);
    EXPECT_EQ(meter.samples().last().bytes, 220'000'000);
}

TEST_F(RateMeterFile, TheFirstMinuteUsesTheAverageSinceCreation)
{
    // Without a birth time, at() counts from a moment unrelated to the file, so an average since
    // creation cannot be checked.
    if (!born.isValid())
        CORVALLET_MISSING() << "this file system records no creation time";
    const QUrl url = QUrl::fromLocalFile(take);
    resize(take, 50'000'000);
    EXPECT_FALSE(meter.bytesPerSecond(url, at(20)));
    resize(take, 60'000'000);
    // The samples span only 20 s, so the answer is 60 MB over an age of 40 s.
    const std::optional<double> rate = meter.bytesPerSecond(url, at(40));
    ASSERT_TRUE(rate);
    EXPECT_NEAR(*rate, 1'500'000, 1'500'000 * 0.01);  // the birth time has sub-second precision
}

TEST_F(RateMeterFile, AnotherFileOrNoneOrAMissingOneDropsTheWindow)
{
    const QUrl url = QUrl::fromLocalFile(take);
    meter.bytesPerSecond(url, at(0));
    meter.bytesPerSecond(url, at(10));
    ASSERT_EQ(meter.samples().size(), 2);

    const QString other = folder + QStringLiteral("/Other.mp4");
    resize(other, 5);
    meter.bytesPerSecond(QUrl::fromLocalFile(other), at(20));
    EXPECT_EQ(meter.url(), QUrl::fromLocalFile(other));
    ASSERT_EQ(meter.samples().size(), 1);
    EXPECT_EQ(meter.samples().first().bytes, 5);

    EXPECT_FALSE(meter.bytesPerSecond(std::nullopt, at(30)));
    EXPECT_FALSE(meter.url());
    EXPECT_TRUE(meter.samples().isEmpty());

    // Fills the window again, so that the missing file has something to drop.
    meter.bytesPerSecond(url, at(40));
    EXPECT_FALSE(meter.bytesPerSecond(QUrl::fromLocalFile(folder + QStringLiteral("/Gone.mp4")), at(50)));
    EXPECT_FALSE(meter.url());
    EXPECT_TRUE(meter.samples().isEmpty());
}

}  // namespace

}  // namespace RecordingRateMeterTest_cpp
