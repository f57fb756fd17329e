#include "WiredApp.h"
#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "notesserver/NotesServer.h"
#include "ui/diagnostics/ConnectionHealthView.h"

#include <QAction>

#include <gtest/gtest.h>

namespace AppConnectionHealthTest_cpp {

using namespace corvallet;

// Window > Connection Health shows the cloud session (not in use without a
// show code), the socket, the lighting console's cue input and the local
// servers, and follows the notes server as it starts listening.
TEST(AppConnectionHealth, TheWindowMenuOpensTheHealthOfTheConnections)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    QAction* item =
        app.delegate->commands()->menuBar()->action(QStringLiteral("Window"), QStringLiteral("Connection Health"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    test::processEvents();
    QWidget* window = app.registry.window(QStringLiteral("connection-health"));
    ASSERT_NE(window, nullptr);
    auto* view = qobject_cast<ConnectionHealthView*>(window);
    if (!view)
        view = window->findChild<ConnectionHealthView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Connection Health"));
    EXPECT_EQ(view->shownLines(),
              (QStringList{"Cloud session", "Show code: \u2014", "Cloud: Not in use", "Realtime socket",
                           "Socket: Not in use", "Lighting console", "Cue input (OSC): Off (red)", "LAN servers",
                           "Stage Display: Off (red)", "Live Notes: Off (red)"}));

    NotesServer& server = app.managers->notesServer();
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    const QString listening = QStringLiteral("Live Notes: Listening on %1 (green)").arg(server.boundPort());
    EXPECT_TRUE(test::waitUntil([&] { return view->shownLines().contains(listening); })) << view->shownLines().join(u'|').toStdString();
    server.setEnabled(false);
    EXPECT_TRUE(test::waitUntil([&] { return view->shownLines().contains(QStringLiteral("Live Notes: Off (red)")); }));
}

}  // namespace AppConnectionHealthTest_cpp
