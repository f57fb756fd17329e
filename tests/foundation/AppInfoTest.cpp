#include "foundation/AppInfo.h"

#include <gtest/gtest.h>

#include <QSysInfo>

namespace AppInfoTest_cpp {

using namespace corvallet;

// The name others read for this computer: its host name, or "This computer"
// when the system has none worth showing.
TEST(AppInfo, TheComputersNameIsItsHostNameOrThisComputer)
{
    const struct {
        const char* host;
        const char* name;
    } cases[] = {
        {"stage-left", "stage-left"},
        {"  booth-pc\n", "booth-pc"},
        {"", "This computer"},
        {"   ", "This computer"},
        {"localhost", "This computer"},
        {"LocalHost", "This computer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppInfo::computerName(QString::fromLatin1(c.host)), QString::fromLatin1(c.name)) << c.host;
    EXPECT_EQ(AppInfo::computerName(), AppInfo::computerName(QSysInfo::machineHostName()));
}

}  // namespace AppInfoTest_cpp
