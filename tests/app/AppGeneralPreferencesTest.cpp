// The running application's General settings tab: its playback switch is the
// setting the screen's Play reads when nothing is loaded.
#include "WiredApp.h"

#include "account/CrashReporter.h"
#include "account/SoftwareUpdater.h"
#include "app/AppManagers.h"
#include "playback/PlaybackSettingsKeys.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/GeneralPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QAction>
#include <QMainWindow>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace corvallet {
namespace AppGeneralPreferencesTest_cpp {

namespace {

GeneralPreferencesTab* openGeneralTab(test::WiredApp& app)
{
    auto* settings = app.window->findChild<QAction*>(QStringLiteral("openPreferences"));
    if (!settings)
        return nullptr;
    settings->trigger();
    test::processEvents();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
    if (!preferences)
        return nullptr;
    return qobject_cast<GeneralPreferencesTab*>(preferences->pages()->currentWidget());
}

TEST(AppGeneralPreferences, ThePlayLatestSwitchShowsAndWritesTheSettingPlayReads)
{
    const QString key = PlaybackSettingsKeys::playbackPlayLatestOnPlay;
    EXPECT_EQ(key, QStringLiteral("corvallet.playback.playLatestOnPlay"));
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.managers->defaults().set(key, true);
    GeneralPreferencesTab* tab = openGeneralTab(app);
    ASSERT_NE(tab, nullptr);
    ToggleSwitch* playLatest = tab->findChild<ToggleSwitch*>(QStringLiteral("playLatestOnPlay"));
    ASSERT_NE(playLatest, nullptr);
    EXPECT_EQ(playLatest->text(), QStringLiteral("Load the latest recording when nothing is open"));
    EXPECT_TRUE(playLatest->isChecked());

    playLatest->click();
    EXPECT_FALSE(app.managers->defaults().boolFor(key));
    playLatest->click();
    EXPECT_TRUE(app.managers->defaults().boolFor(key));
    app.managers->defaults().removeObject(key);
}

// The Crash Reports switch is the reporter's consent: on installs the
// handlers at once, off removes them; the Updates switch is the channel.
TEST(AppGeneralPreferences, TheCrashReportAndUpdateChannelSwitches)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    CrashReporter& reporter = CrashReporter::shared();
    reporter.setEnabled(false);
    GeneralPreferencesTab* tab = openGeneralTab(app);
    ASSERT_NE(tab, nullptr);
    ToggleSwitch* crashes = tab->crashReportsSwitch();
    ASSERT_NE(crashes, nullptr);
    EXPECT_FALSE(crashes->isChecked());
    crashes->click();
    EXPECT_TRUE(reporter.isEnabled());
    EXPECT_TRUE(reporter.isInstalled());
    reporter.setEnabled(false);
    EXPECT_FALSE(crashes->isChecked());
    EXPECT_FALSE(reporter.isInstalled());

    ToggleSwitch* edge = tab->bleedingEdgeSwitch();
    ASSERT_NE(edge, nullptr);
    edge->click();
    EXPECT_EQ(app.managers->defaults().stringValue(QStringLiteral("SUUpdateChannel")), QStringLiteral("alpha"));
    EXPECT_EQ(SoftwareUpdater::allowedChannels(SoftwareUpdater::channelFromSetting(
                  app.managers->defaults().stringValue(QStringLiteral("SUUpdateChannel")))),
              (QSet<QString>{QStringLiteral("beta"), QStringLiteral("alpha")}));
    edge->click();
    EXPECT_EQ(app.managers->defaults().stringValue(QStringLiteral("SUUpdateChannel")), QStringLiteral("stable"));
}

}  // namespace

}  // namespace AppGeneralPreferencesTest_cpp
}  // namespace corvallet
