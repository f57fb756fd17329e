/*
 * Starts the whole application in process and checks the text lines its Connection Health window
 * shows, first with nothing connected, then with a cloud show and its realtime socket. Each test
 * builds a test::WiredApp, opens the window through the menu action, changes state through the
 * managers and polls shownLines() until the expected line appears. The cloud test brings up its
 * local channel and fake service first, because their addresses must be known before the
 * application is pointed at them. That address goes through UserDefaults::standard(), which is
 * shared state and is cleared again at the end.
 */
#include "WiredApp.h"
#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "cloudnotes/NotesCloudClient.h"
#include "notesserver/NotesServer.h"
#include "project/ProjectManager.h"
#include "shared-client/CloudService.h"
#include "support/FakeCloudNotesService.h"
#include "support/LocalTlsIdentity.h"
#include "ui/diagnostics/ConnectionHealthView.h"

#include <QAction>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

namespace AppConnectionHealthTest_cpp {

using namespace corvallet;

// Window > Connection Health shows the cloud session (not in use without a
// show code), the socket, the lighting console's cue input and the local
// servers, and follows the notes server as it starts listening.
namespace {

// Returns null when the menu item, the window or the view inside it is missing, so a caller has to
// assert on the result before using it.
ConnectionHealthView* openHealthWindow(test::WiredApp& app)
{
    QAction* item =
        app.delegate->commands()->menuBar()->action(QStringLiteral("Window"), QStringLiteral("Connection Health"));
    if (!item)
        return nullptr;
    item->trigger();
    test::processEvents();
    QWidget* window = app.registry.window(QStringLiteral("connection-health"));
    if (!window)
        return nullptr;
    // The registered window may be the view itself or a container around it; both cases end in the
    // same pointer.
    if (auto* view = qobject_cast<ConnectionHealthView*>(window))
        return view;
    return window->findChild<ConnectionHealthView*>();
}

}  // namespace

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
    // The comparison is exact and ordered, section headings included, so a line added, renamed or
    // moved fails here.
    EXPECT_EQ(view->shownLines(),
              (QStringList{"Cloud session", "Show code: \u2014", "Cloud: Not in use", "Realtime socket",
                           "Socket: Not in use", "Lighting console", "Cue input (OSC): Off (red)", "LAN servers",
                           "Stage Display: Off (red)", "Live Notes: Off (red)"}));

    NotesServer& server = app.managers->notesServer();
    // Port 0 lets the system pick a free port, so boundPort() is read only once the server
    // listens. If it got 49152, the line to wait for is "Live Notes: Listening on 49152 (green)".
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    const QString listening = QStringLiteral("Live Notes: Listening on %1 (green)").arg(server.boundPort());
    EXPECT_TRUE(test::waitUntil([&] { return view->shownLines().contains(listening); })) << view->shownLines().join(u'|').toStdString();
    server.setEnabled(false);
    EXPECT_TRUE(test::waitUntil([&] { return view->shownLines().contains(QStringLiteral("Live Notes: Off (red)")); }));
}

// Against the fake cloud service on this machine and a realtime channel of
// its own (TLS, as the hub speaks only that): a show with a cloud code reads
// the cloud online and the socket open, each with its last traffic; the
// channel closing turns the socket red while the cloud stays online.
TEST(AppConnectionHealth, ACloudShowReadsItsSessionAndSocketFromTheService)
{
    const auto& identity = test::LocalTlsIdentity::shared();
    ASSERT_TRUE(identity.has_value());
    QWebSocketServer channel(QStringLiteral("realtime"), QWebSocketServer::SecureMode);
    channel.setSslConfiguration(identity->serverConfiguration());
    ASSERT_TRUE(channel.listen(QHostAddress::LocalHost, 0));
    QList<QWebSocket*> sockets;
    // One signal may stand for several pending connections, so the loop drains them until null.
    // The list only borrows the sockets, which belong to the server.
    QObject::connect(&channel, &QWebSocketServer::newConnection, &channel, [&] {
        while (QWebSocket* socket = channel.nextPendingConnection()) {
            sockets.append(socket);
            // Every text message gets the same "ok" reply whatever it says, so the channel keeps
            // no protocol state.
            QObject::connect(socket, &QWebSocket::textMessageReceived, &channel, [socket](const QString&) {
                socket->sendTextMessage(QStringLiteral(R"({"event":"phx_reply","payload":{"status":"ok"}})"));
            });
        }
    });

    test::FakeCloudNotesService cloud;
    // Has to follow listen(), since serverPort() is 0 before that.
    cloud.realtimeConfig.insert(QStringLiteral("url"), QStringLiteral("https://127.0.0.1:%1").arg(channel.serverPort()));
    UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), cloud.baseURL().toString());
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ConnectionHealthView* view = openHealthWindow(app);
    ASSERT_NE(view, nullptr);
    // Baseline before the project has a code: the later "Online" can then only come from the two
    // setters below.
    EXPECT_TRUE(view->shownLines().contains(QStringLiteral("Cloud: Not in use")));

    ProjectManager& project = app.managers->projectManager();
    project.setLiveNotesCloudCode(QStringLiteral("QRSTVW"));
    project.setLiveNotesCloudEnabled(true);
    const auto shows = [&](const QString& line) {
        return test::waitUntil([&] { return view->shownLines().contains(line); }, std::chrono::seconds(60));
    };
    // Matches by prefix because the rest of these lines varies from run to run.
    const auto startsWith = [&](const QString& prefix) {
        return test::waitUntil(
            [&] {
                for (const QString& line : view->shownLines())
                    if (line.startsWith(prefix))
                        return true;
                return false;
            },
            std::chrono::seconds(60));
    };
    EXPECT_TRUE(shows(QStringLiteral("Show code: QRSTVW"))) << view->shownLines().join(u'|').toStdString();
    EXPECT_TRUE(shows(QStringLiteral("Cloud: Online (green)"))) << view->shownLines().join(u'|').toStdString();
    EXPECT_TRUE(startsWith(QStringLiteral("Last cloud traffic: "))) << view->shownLines().join(u'|').toStdString();
    // The poke below goes to whatever sockets are in the list, so the open socket is awaited
    // first; an empty list would send nothing.
    EXPECT_TRUE(shows(QStringLiteral("Socket: Open (sub-second pokes) (green)")))
        << view->shownLines().join(u'|').toStdString();
    // A poke of the show's draft is the channel's last event.
    for (QWebSocket* socket : std::as_const(sockets))
        socket->sendTextMessage(QStringLiteral(
            R"({"event":"broadcast","topic":"realtime:show-topic","payload":{"event":"draft","payload":{}}})"));
    EXPECT_TRUE(startsWith(QStringLiteral("Last event: "))) << view->shownLines().join(u'|').toStdString();

    // The channel goes away: the socket reads down, the session stays online.
    channel.close();
    for (QWebSocket* socket : std::as_const(sockets))
        socket->close();
    EXPECT_TRUE(shows(QStringLiteral("Socket: Down (polling fallback) (red)")))
        << view->shownLines().join(u'|').toStdString();
    EXPECT_TRUE(view->shownLines().contains(QStringLiteral("Cloud: Online (green)")))
        << view->shownLines().join(u'|').toStdString();
    UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey());
}

}  // namespace AppConnectionHealthTest_cpp
