/*
 * Checks how typed port, delay and host texts become optional values and how values become text
 * again. One table feeds each text to both number readers, so the places where port and delay
 * differ stand side by side. Host text is checked separately because it is kept without trimming.
 */
#include "osc/ProjectOSCActionFields.h"

#include <gtest/gtest.h>

namespace ProjectOSCActionFieldsTest_cpp {

using namespace corvallet;

namespace {

TEST(ProjectOSCActionFields, PortAndDelayTextsReadOneWay)
{
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
        std::optional<int> delay;
    };
    // Both readers take spaces, tabs and a plus sign around whole numbers, but refuse a newline.
    // They part on range: 65536 is no port yet a valid delay, and -3 is no port but a delay of 0.
    // A delay of 9223372036854775807 is capped at 2147483647, while one more is refused outright.
    const Case cases[] = {
        {"12 ", 12, 12},
        {" 8000\t", 8000, 8000},
        {"+7", 7, 7},
        {"0", 0, 0},
        {"65535", 65535, 65535},
        {"65536", std::nullopt, 65536},
        {"-3", std::nullopt, 0},
        {"1.5", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"9223372036854775807", std::nullopt, 2147483647},
        {"\xef\xbc\x91\xef\xbc\x92", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"80\n", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ProjectOSCActionFields::portFromText(text), c.port) << c.text;
        EXPECT_EQ(ProjectOSCActionFields::delayFromText(text), c.delay) << c.text;
    }
    EXPECT_EQ(ProjectOSCActionFields::portText(std::nullopt), QString());
    EXPECT_EQ(ProjectOSCActionFields::portText(53000), QStringLiteral("53000"));
    EXPECT_EQ(ProjectOSCActionFields::delayText(250), QStringLiteral("250"));
}

TEST(ProjectOSCActionFields, HostIsKeptAsTyped)
{
    EXPECT_EQ(ProjectOSCActionFields::hostFromText(QString()), std::nullopt);
    EXPECT_EQ(ProjectOSCActionFields::hostFromText(QStringLiteral("  ")), QStringLiteral("  "));
    EXPECT_EQ(ProjectOSCActionFields::hostFromText(QStringLiteral("10.0.0.5")), QStringLiteral("10.0.0.5"));
}

}  // namespace

}  // namespace ProjectOSCActionFieldsTest_cpp
