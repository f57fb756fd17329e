// The running application reaches the live display window's controller, the
// display choice, the rack panel's detector and the crew connection guide,
// and its menus drive them.
#include "WiredApp.h"

#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "appstate/AppState.h"
#include "notesserver/NotesServer.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/LiveDisplayController.h"
#include "stagedisplay/LiveDisplaySelection.h"
#include "stagedisplay/RackDisplayDetector.h"
#include "ui/stagedisplay/RackDisplayScaler.h"
#include "ui/stagedisplay/RackDisplayView.h"
#include "ui/stagedisplay/ConnectionGuideSheet.h"

#include <QAction>
#include <QLabel>
#include <QUrlQuery>

#include <QApplication>

#include <gtest/gtest.h>

namespace AppStageDisplayControlsTest_cpp {

using namespace corvallet;

namespace {

TEST(AppStageDisplayControls, TheServersSettingsAndTheChosenDisplayDriveTheLiveDisplay)
{
    test::WiredApp app([](UserDefaults& defaults) {
        defaults.set(QStringLiteral("corvallet.rack.autoTakeover"), false);
    });
    CorvalletLiveServer& server = app.managers->stageDisplay();
    LiveDisplayController& live = app.managers->liveDisplay();
    LiveDisplaySelection& selection = app.managers->liveDisplaySelection();
    EXPECT_FALSE(app.managers->rackDisplay().autoTakeover());
    // The picture rate follows the load from the start.
    EXPECT_TRUE(server.qualityTimerRunning());

    server.setHostAddress(QStringLiteral("127.0.0.1"));
    server.setPort(0);
    server.setPin(QStringLiteral("12&4"));
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    selection.setSecondaryDisplayID(77);
    ASSERT_TRUE(test::waitUntil([&] { return live.targetDisplayID() == 77 && live.currentURL().has_value(); }));
    const QUrl url = *live.currentURL();
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(url.port(), int(*server.boundPort()));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("pin"), QUrl::FullyDecoded), QStringLiteral("12&4"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("kind")), QStringLiteral("direct"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("display")), QStringLiteral("77"));
    // No such display is attached here: no window.
    EXPECT_FALSE(live.isShowing());

    server.setEnabled(false);
    ASSERT_TRUE(test::waitUntil([&] { return !live.currentURL().has_value(); }));
    EXPECT_EQ(live.targetDisplayID(), 77u);
}

TEST(AppStageDisplayControls, MenusToggleTheDisplayTakeoverAndOpenTheGuide)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ASSERT_NE(app.delegate->commands(), nullptr);
    AppMenuBar* menus = app.delegate->commands()->menuBar();
    ASSERT_NE(menus, nullptr);
    QAction* toggle = menus->action(QStringLiteral("View"), QStringLiteral("Toggle Stage Display"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isEnabled());
    // Only the main display here: nothing is chosen and the server stays off.
    toggle->trigger();
    EXPECT_EQ(app.managers->liveDisplaySelection().secondaryDisplayID(), 0u);
    EXPECT_FALSE(app.managers->stageDisplay().enabled());
    // The main window says why nothing opened (a beep is silent on most desktops).
    EXPECT_EQ(app.managers->appState().safetyToast(),
              std::optional<QString>(QStringLiteral("No second display found. Connect one to show the stage display on it.")));

    // No panel attached: the takeover switch shows the setting but is off
    // limits; the preview opens the rack display in its own window.
    QAction* takeover = menus->action(QStringLiteral("Rack"), QStringLiteral("Take Over the Rack Panel Automatically"));
    ASSERT_NE(takeover, nullptr);
    EXPECT_TRUE(takeover->isChecked());
    EXPECT_FALSE(takeover->isEnabled());
    QAction* preview = menus->action(QStringLiteral("Rack"), QStringLiteral("Show Rack Display (Preview)\u2026"));
    ASSERT_NE(preview, nullptr);
    EXPECT_NE(menus->action(QStringLiteral("Rack"), QStringLiteral("No rack panel detected")), nullptr);
    preview->trigger();
    QWidget* window = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("rackDisplayPreview") && w->isVisible())
                window = w;
        return window != nullptr;
    }));
    auto* scaler = qobject_cast<RackDisplayScaler*>(window);
    ASSERT_NE(scaler, nullptr);
    auto* rack = qobject_cast<RackDisplayView*>(scaler->content());
    ASSERT_NE(rack, nullptr);
    EXPECT_TRUE(rack->isPreview());
    EXPECT_EQ(rack->statusWord(), QStringLiteral("IDLE"));
    // The rack's pills are the strip's links without the drive.
    EXPECT_FALSE(rack->pills().isEmpty());
    for (const ConnectivityPip& pip : rack->pills())
        EXPECT_NE(pip.id, QStringLiteral("DISK"));
    window->close();

    QAction* guide = menus->action(QStringLiteral("View"), QStringLiteral("Crew Connection Guide\u2026"));
    ASSERT_NE(guide, nullptr);
    app.managers->appState().setShowName(QStringLiteral("Macbeth"));
    guide->trigger();
    ConnectionGuideSheet* sheet = app.delegate->connectionGuide();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The live notes server's port; its PIN only when it has one.
    EXPECT_TRUE(sheet->accessURL().contains(QStringLiteral(":") + QString::number(app.managers->notesServer().port())))
        << sheet->accessURL().toStdString();
    EXPECT_EQ(sheet->guidePage().showName, QStringLiteral("Macbeth"));
    // A second request raises the same sheet.
    app.delegate->openConnectionGuide();
    EXPECT_EQ(app.delegate->connectionGuide(), sheet);
    sheet->reject();
    test::processEvents();
    EXPECT_EQ(app.delegate->connectionGuide(), nullptr);
}

}  // namespace

}  // namespace AppStageDisplayControlsTest_cpp
