/*
 * Pins down how Timecode turns label text into a frame number and back, at whole, fractional and
 * drop-frame rates. The table-driven suite runs each label through parse, totalFrames,
 * fromFrameCount and description, and expects the same text at the end. The plain tests cover the
 * edges: rounded and clamped rates, odd separators and fields, equality, and extreme values. No
 * state is shared between tests, so they can run in any order.
 */
#include "model/Timecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace TimecodeTest_cpp {

using corvallet::Timecode;

namespace {

// The text is both the input and the expected output, so it must be spelled as description()
// writes it, with a semicolon for drop-frame.
struct CountCase {
    const char* text;
    double fps;
    bool dropFrame;
    std::int64_t frames;
};

class TimecodeCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(TimecodeCount, CountsAndBuildsTheLabelBack)
{
    const CountCase& c = GetParam();
    const auto label = Timecode::parse(QString::fromLatin1(c.text), c.dropFrame, c.fps);
    ASSERT_TRUE(label.has_value());
    EXPECT_EQ(label->totalFrames(), c.frames);
    // The flag comes from the parsed label, since a semicolon in the text can switch drop-frame on
    // by itself.
    const Timecode back = Timecode::fromFrameCount(c.frames, label->dropFrame, c.fps);
    EXPECT_EQ(back.description(), QString::fromLatin1(c.text));
    EXPECT_EQ(back, *label);
}

// Drop-frame skips numbers, not pictures: at 29.97 two numbers go each minute except every tenth.
// So 00:10:00;00 is 10 * 60 * 30 - 9 * 2 = 17982, and 00:01:00;02 is 1802 - 2 = 1800, right after
// 00:00:59;29 at 1799.
INSTANTIATE_TEST_SUITE_P(Rates, TimecodeCount,
                         ::testing::Values(
                             // 29.97 drop-frame at minute and ten-minute boundaries.
                             CountCase{"00:01:00;02", 29.97, true, 1800},
                             CountCase{"00:10:00;00", 29.97, true, 17982},
                             CountCase{"01:00:00;00", 29.97, true, 107892},
                             CountCase{"23:59:59;29", 29.97, true, 2589407},
                             CountCase{"00:00:59;28", 29.97, true, 1798},
                             CountCase{"00:00:59;29", 29.97, true, 1799},
                             CountCase{"00:01:12;00", 29.97, true, 2158},
                             CountCase{"00:09:59;29", 29.97, true, 17981},
                             CountCase{"00:11:00;02", 29.97, true, 19782},
                             CountCase{"00:01:00;04", 59.94, true, 3600},
                             CountCase{"00:01:00;02", 25, true, 1500},
                             CountCase{"01:00:00:00", 25, false, 90000},
                             CountCase{"25:00:00:00", 25, false, 2250000},
                             CountCase{"00:00:01:00", 23.976, false, 24}));

TEST(Timecode, DroppedNumberCountsLikeTheLabelTwoFramesEarlier)
{
    // Number 00 does not exist in this minute, yet it parses. It counts 1800 - 2 = 1798, the same
    // as 00:00:59;28.
    const auto label = Timecode::parse(u"00:01:00;00", true, 29.97);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->totalFrames(), 1798);
}

TEST(Timecode, RateHelpers)
{
    EXPECT_EQ(Timecode::nominalFrameRate(29.97), 30);
    EXPECT_EQ(Timecode::nominalFrameRate(23.976), 24);
    EXPECT_EQ(Timecode::nominalFrameRate(2.5), 3);
    // NaN falls back to 25, while 0.4 and negative rates are raised to 1, so the result can serve
    // as a divisor.
    EXPECT_EQ(Timecode::nominalFrameRate(std::nan("")), 25);
    EXPECT_EQ(Timecode::nominalFrameRate(0.4), 1);
    EXPECT_EQ(Timecode::nominalFrameRate(-3), 1);
    EXPECT_EQ(Timecode::usableFrameRate(29.97), 29.97);
    EXPECT_EQ(Timecode::usableFrameRate(std::nan("")), 25.0);
    // Infinity counts as unusable and gives 25, but a finite rate is clamped to 1 through 240.
    EXPECT_EQ(Timecode::usableFrameRate(-HUGE_VAL), 25.0);
    EXPECT_EQ(Timecode::usableFrameRate(0.5), 1.0);
    EXPECT_EQ(Timecode::usableFrameRate(1000), 240.0);
    // NaN drops nothing here, although the other helpers replace it with 25. The remaining rows
    // fit a fifteenth of the rate, rounded: 25 / 15 = 1.67 gives 2, and 50 / 15 = 3.33 gives 3.
    EXPECT_EQ(Timecode::droppedFramesPerMinute(std::nan("")), 0);
    EXPECT_EQ(Timecode::droppedFramesPerMinute(7.5), 0);
    EXPECT_EQ(Timecode::droppedFramesPerMinute(15), 1);
    EXPECT_EQ(Timecode::droppedFramesPerMinute(25), 2);
    EXPECT_EQ(Timecode::droppedFramesPerMinute(50), 3);
    EXPECT_EQ(Timecode::droppedFramesPerMinute(59.94), 4);
    EXPECT_EQ(Timecode::droppedFramesPerMinute(119.88), 8);
}

TEST(Timecode, ParseRules)
{
    struct Case {
        const char* text;
        bool ok;
        const char* description;
    };
    // Fields that are empty or not a whole number drop out, and exactly four numbers must remain.
    // So "xx" among four good fields does no harm, while "04 " with its trailing space leaves
    // three and fails, as does a number too big for 64 bits. Ranges are not checked: 99:75:80:99
    // stays as typed.
    const Case cases[] = {
        {"1.2.3.4", true, "01:02:03:04"},
        {"01::02:03:04", true, "01:02:03:04"},
        {"01:02:03", false, ""},
        {"01:02:03:04:05", false, ""},
        {"01:02:03:04 ", false, ""},
        {"01:02:xx:03:04", true, "01:02:03:04"},
        {"99:75:80:99", true, "99:75:80:99"},
        {"+1:02:03:04", true, "01:02:03:04"},
        {"-1:00:00:00", true, "-1:00:00:00"},
        {"+-1:00:00:00", false, ""},
        {"99999999999999999999:00:00:00", false, ""},
    };
    for (const Case& c : cases) {
        const auto label = Timecode::parse(QString::fromLatin1(c.text), false, 25);
        EXPECT_EQ(label.has_value(), c.ok) << c.text;
        if (label && c.ok) {
            EXPECT_EQ(label->description(), QString::fromLatin1(c.description)) << c.text;
        }
    }
}

TEST(Timecode, SemicolonOrFlagMakesDropFrame)
{
    EXPECT_TRUE(Timecode::parse(u"01:02:03;04", false, 29.97)->dropFrame);
    EXPECT_TRUE(Timecode::parse(u"01:02:03:04", true, 29.97)->dropFrame);
    EXPECT_FALSE(Timecode::parse(u"01:02:03:04", false, 29.97)->dropFrame);
    EXPECT_EQ(Timecode::parse(u"10:00:00;02", false, 29.97)->description(), QStringLiteral("10:00:00;02"));
}

TEST(Timecode, EqualityTakesRateAndDropFlag)
{
    // 29.97 and 30 share the nominal rate 30 and the same label, and still must differ.
    const auto a = Timecode::parse(u"01:00:00:00", false, 29.97);
    const auto b = Timecode::parse(u"01:00:00:00", false, 30);
    const auto c = Timecode::parse(u"01:00:00:00", true, 29.97);
    EXPECT_NE(*a, *b);
    EXPECT_NE(*a, *c);
    Timecode nanRate;
    nanRate.fps = std::nan("");
    // NaN never equals itself, so a label with that rate is unequal even to its own copy. The test
    // calls == directly.
    EXPECT_FALSE(nanRate == nanRate);
}

TEST(Timecode, EdgesNeverCrash)
{
    EXPECT_EQ(Timecode::fromFrameCount(-5, false, 25).description(), QStringLiteral("00:00:00:00"));
    // An hour at 25 fps is 90000 frames, so 9000000 frames are 100 hours: hours neither wrap at 24
    // nor stop at two digits.
    EXPECT_EQ(Timecode::fromFrameCount(9000000, false, 25).description(), QStringLiteral("100:00:00:00"));
    Timecode huge;
    huge.hours = std::numeric_limits<std::int64_t>::max();
    // The extreme values below only have to return; their results are discarded.
    huge.dropFrame = true;
    (void)huge.totalFrames();
    (void)Timecode::fromFrameCount(std::numeric_limits<std::int64_t>::max(), true, 29.97);
}

}  // namespace

}  // namespace TimecodeTest_cpp
