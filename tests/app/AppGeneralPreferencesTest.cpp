// The running application's General settings tab: its playback switch is the
// setting the screen's Play reads when nothing is loaded.
#include "WiredApp.h"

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

}  // namespace

}  // namespace AppGeneralPreferencesTest_cpp
}  // namespace corvallet
