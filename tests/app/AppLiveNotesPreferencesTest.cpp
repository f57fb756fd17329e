// The preferences window of the running application has the "Live Notes"
// tab over the application's own notes server: switching the server on
// there starts it; the PIN goes through the kit's pad and the access
// addresses show as QR codes.

#include "WiredApp.h"

#include "notesserver/NotesServer.h"
#include "ui/kit/PINPadField.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/LiveNotesPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/stagedisplay/QRCodeView.h"

#include <QStackedWidget>

#include <gtest/gtest.h>

namespace AppLiveNotesPreferencesTest_cpp {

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

    // The PIN is typed on the kit's pad; each address row's QR code is the
    // stage display views' code, in a popover.
    LiveNotesLocalSubTab* form = tab->localSubTab();
    ASSERT_NE(form->pinField(), nullptr);
    form->setRequirePIN(true);
    form->setPinDraft(QStringLiteral("2468"));
    EXPECT_EQ(form->pinField()->pin(), QStringLiteral("2468"));
    EXPECT_EQ(server.pin(), QStringLiteral("2468"));
    QWidget* popover = form->showQRCode(QStringLiteral("http://10.0.0.7:8888"), nullptr);
    ASSERT_NE(popover, nullptr);
    auto* code = popover->findChild<QRCodeView*>();
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->content(), QStringLiteral("http://10.0.0.7:8888"));
    EXPECT_TRUE(code->hasCode());
    popover->close();
    form->setRequirePIN(false);
    EXPECT_EQ(server.pin(), QString());
    server.setEnabled(false);
}

}  // namespace

}  // namespace AppLiveNotesPreferencesTest_cpp
