// The web engine's start as root: Chromium ends the process when root starts
// it with its sandbox on, so for root (and only for root) the sandbox is
// switched off as the process starts, and the log says so once.
#include "support/LogCapture.h"
#include "ui/kit/WebEngineSandbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace WebEngineSandboxTest_cpp {

using namespace corvallet;
using Decision = WebEngineSandbox::Decision;

TEST(WebEngineSandbox, OnlyRootSwitchesTheSandboxOffUnlessTheEnvironmentAlreadyDid)
{
    const struct {
        uid_t user;
        const char* disableSandbox;
        const char* chromiumFlags;
        Decision decision;
    } cases[] = {
        {1000, "", "", Decision::keep},
        {1000, "1", "", Decision::keep},
        {1000, "", "--no-sandbox", Decision::keep},
        {0, "", "", Decision::switchOff},
        {0, "", "--disable-gpu", Decision::switchOff},
        {0, "", "--no-sandboxing", Decision::switchOff},
        {0, "1", "", Decision::alreadyOff},
        {0, "", "--disable-gpu --no-sandbox", Decision::alreadyOff},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebEngineSandbox::decide(c.user, c.disableSandbox, c.chromiumFlags), c.decision)
            << c.user << " '" << c.disableSandbox << "' '" << c.chromiumFlags << "'";
}

// The test program's main switched it off at start, as the application's
// does: making a web view never sets the environment (other threads read it
// by then), and says once what was done.
TEST(WebEngineSandbox, TheSwitchIsSetAtStartAndPreparingOnlySaysSoOnce)
{
    test::LogCapture log(QStringLiteral("webengine"));
    if (::geteuid() != 0) {
        WebEngineSandbox::prepare();
        log.settle();
        EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
        EXPECT_TRUE(log.lines().isEmpty());
        return;
    }
    EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("1"));
    WebEngineSandbox::prepare();
    WebEngineSandbox::prepare();
    log.settle();
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("INFO Running as root: the web engine starts with its sandbox switched off "
                                         "(Chromium refuses root otherwise)")});
    // Taken away behind its back, the switch is not put back by a web view.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    WebEngineSandbox::prepare();
    EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

}  // namespace WebEngineSandboxTest_cpp
