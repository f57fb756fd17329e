// The crash report question of a first launch in the running application:
// the first showing of the main window asks it, as a sheet; the answer turns
// crash capture on or leaves it off and is kept, so the next launch (a
// returning user's) does not ask again.
#include "WiredApp.h"

#include "account/AccountSettingsKeys.h"
#include "account/CrashReporter.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

#include <memory>

namespace AppCrashConsentTest_cpp {

using namespace corvallet;

TEST(AppCrashConsent, TheFirstLaunchAsksOnceAndTheAnswerIsKept)
{
    auto alerts = std::make_shared<ScriptedAlertPresenter>();
    AlertPresenter::setShared(alerts);
    struct Restore {
        ~Restore()
        {
            AlertPresenter::setShared(nullptr);
            CrashReporter::shared().setEnabled(false);
        }
    } restore;
    UserDefaults& standard = UserDefaults::standard();
    const QString asked = QString::fromLatin1(AccountSettingsKeys::crashReporterConsentAsked);
    const struct {
        int button;
        bool enabled;
    } answers[] = {{0, true}, {1, false}};
    for (const auto& answer : answers) {
        standard.removeObject(asked);
        standard.removeObject(QString::fromLatin1(AccountSettingsKeys::crashReporterEnabled));
        alerts->clear();
        alerts->answerNext(answer.button);
        {
            test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow, test::WiredApp::Home::firstLaunch);
            ASSERT_TRUE(test::waitUntil([&] { return alerts->count() == 1; })) << answer.button;
            EXPECT_EQ(alerts->last().messageText, QStringLiteral("Help improve Corvallet?"));
            EXPECT_EQ(alerts->last().buttons, (QStringList{QStringLiteral("Send Crash Reports"), QStringLiteral("Don't Send")}));
            EXPECT_TRUE(alerts->shown().last().asSheet);
            ASSERT_TRUE(test::waitUntil([&] { return CrashReporter::shared().isEnabled() == answer.enabled; }))
                << answer.button;
            EXPECT_EQ(CrashReporter::shared().isInstalled(), answer.enabled);
            EXPECT_TRUE(standard.boolFor(asked));
        }
        // The next launch keeps the answer and asks nothing.
        {
            test::WiredApp again({}, test::WiredApp::Windows::shownMainWindow, test::WiredApp::Home::firstLaunch);
            test::processEvents(10);
            EXPECT_EQ(alerts->count(), 1);
            EXPECT_EQ(CrashReporter::shared().isEnabled(), answer.enabled);
        }
        CrashReporter::shared().setEnabled(false);
    }
}

}  // namespace AppCrashConsentTest_cpp
