// Clock-style durations: two digits a field, rounded to the second.

#include "foundation/ClockDurationText.h"

#include <gtest/gtest.h>

#include <limits>

namespace ClockDurationTextTest_cpp {

using namespace corvallet;

// Rounding comes before the split into fields, so it carries over: 59.5 becomes 60 and reads
// 01:00, 3599.5 becomes 3600 and gains an hour field. Negative, NaN and infinite values read
// 00:00.
TEST(ClockDurationText, TwoDigitFieldsRoundedToTheNearestSecond)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},          {59.4, "00:59"},       {59.5, "01:00"},      {247, "04:07"},
        {3599.4, "59:59"},     {3599.5, "01:00:00"},  {36247, "10:04:07"},  {-3, "00:00"},
        {-0.4, "00:00"},       {std::numeric_limits<double>::quiet_NaN(), "00:00"},
        {std::numeric_limits<double>::infinity(), "00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clockDurationText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

}  // namespace ClockDurationTextTest_cpp
