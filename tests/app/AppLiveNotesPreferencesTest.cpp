// The preferences window of the running application has the "Live Notes"
// tab over the application's own notes server: switching the server on
// there starts it.

#include "WiredApp.h"

#include "notesserver/NotesServer.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/LiveNotesPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace corvallet;

namespace {

TEST(AppLiveNotesPreferences, TheLiveNotesTabEditsTheApplicationsNotesServer)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.open(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(preferences->tabTitles().contains(QStringLiteral("Live Notes")));
    preferences->selectTab(QStringLiteral("Live Notes"));
    auto* tab = qobject_cast<LiveNotesPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(tab, nullptr);
    NotesServer& server = app.managers->notesServer();
    EXPECT_FALSE(server.enabled());
    server.setHostAddress(QStringLiteral("127.0.0.1"));
    server.setPort(0);
    tab->findChild<ToggleSwitch*>(QStringLiteral("liveNotesEnabled"))->setChecked(true);
    EXPECT_TRUE(server.enabled());
    server.setEnabled(false);
}

}  // namespace
