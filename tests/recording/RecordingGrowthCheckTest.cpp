#include "recording/RecordingGrowthCheck.h"

#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace RecordingGrowthCheckTest_cpp {

using namespace corvallet;

namespace {

const char* const kFlat = "the recording file has not grown for a minute";
const char* const kMissing = "there is no recording file on disk";

// One check: the size handed in, and the alarm expected from it (null: none).
struct Step {
    std::int64_t size;
    const char* alarm;
};

struct GrowthCase {
    const char* name;
    std::vector<Step> steps;
};

class GrowthSequence : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(GrowthSequence, RingsOnlyAfterTwoFlatChecks)
{
    RecordingGrowthCheck check;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        const std::optional<QString> alarm = check.check(step.size);
        if (step.alarm)
            EXPECT_EQ(alarm, std::optional<QString>(QString::fromUtf8(step.alarm))) << "check " << index;
        else
            EXPECT_EQ(alarm, std::nullopt) << "check " << index;
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RecordingGrowthCheck, GrowthSequence,
    ::testing::Values(
        // The first check only remembers: the alarm comes at the third.
        GrowthCase{"FlatFromTheStart", {{100, nullptr}, {100, nullptr}, {100, kFlat}}},
        GrowthCase{"GrowingNeverRings", {{100, nullptr}, {200, nullptr}, {300, nullptr}, {400, nullptr}}},
        GrowthCase{"ShrinkingCountsAsFlat", {{500, nullptr}, {400, nullptr}, {300, kFlat}}},
        GrowthCase{"MissingFile", {{-1, nullptr}, {-1, nullptr}, {-1, kMissing}}},
        // A file that vanishes after growing is flat too, and named as missing.
        GrowthCase{"VanishedFile", {{500, nullptr}, {-1, nullptr}, {-1, kMissing}}},
        // After an alarm the count starts again: every second flat check rings.
        GrowthCase{"RepeatsEveryMinute",
                   {{100, nullptr}, {100, nullptr}, {100, kFlat}, {100, nullptr}, {100, kFlat}}},
        // Growth in between clears the count.
        GrowthCase{"GrowthClearsTheCount", {{100, nullptr}, {100, nullptr}, {150, nullptr}, {150, nullptr}, {150, kFlat}}}),
    [](const ::testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

TEST(RecordingGrowthCheck, ResetForgetsTheTake)
{
    RecordingGrowthCheck check;
    check.check(100);
    check.check(100);
    ASSERT_EQ(check.flatChecks(), 1);
    check.reset();
    EXPECT_EQ(check.lastSize(), std::nullopt);
    EXPECT_EQ(check.flatChecks(), 0);
    // A new take: its first check remembers again instead of comparing.
    EXPECT_EQ(check.check(100), std::nullopt);
    EXPECT_EQ(check.check(100), std::nullopt);
    EXPECT_EQ(check.check(100), std::optional<QString>(QString::fromUtf8(kFlat)));
}

TEST(RecordingGrowthCheck, MeasuresTheFileOrAnswersMinusOne)
{
    const QString folder = test::makeTempDir(QStringLiteral("growth"));
    const QString path = folder + QStringLiteral("/take.mp4");
    EXPECT_EQ(RecordingGrowthCheck::measure(QString()), -1);
    EXPECT_EQ(RecordingGrowthCheck::measure(path), -1);
    EXPECT_EQ(RecordingGrowthCheck::measure(folder), -1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    file.close();
    EXPECT_EQ(RecordingGrowthCheck::measure(path), 1234);
}

}  // namespace

}  // namespace RecordingGrowthCheckTest_cpp
