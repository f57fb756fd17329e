// The real application binary on an X server of its own (Xvfb): with no show
// to open it comes up in the launcher, and the launcher closed the way a
// desktop closes a window (the window system's WM_DELETE_WINDOW message to it)
// ends the application.
#include "account/AccountSettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "support/PrivateXServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace AppLauncherCloseTest_cpp {

namespace {

using namespace corvallet;

// Ends what the test started, whatever way it leaves.
struct Started {
    QProcess* process;
    ~Started()
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
};

xcb_atom_t atom(xcb_connection_t* x, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// The mapped top-level window with this title (no window manager: the
// application's windows are the root's children).
xcb_window_t mappedWindow(xcb_connection_t* x, const QByteArray& title)
{
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x, xcb_query_tree(x, screen->root), nullptr);
    if (!tree)
        return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!mapped)
            continue;
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            x, xcb_get_property(x, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (name && QByteArray(static_cast<const char*>(xcb_get_property_value(name)),
                               xcb_get_property_value_length(name)) == title)
            found = children[i];
        std::free(name);
    }
    std::free(tree);
    return found;
}

// What a desktop sends when its close button is pressed.
void sendDeleteWindow(xcb_connection_t* x, xcb_window_t window)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(x, "WM_PROTOCOLS");
    event.data.data32[0] = atom(x, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(x);
}

TEST(AppLauncherCloseX11, TheLauncherClosedThroughTheWindowSystemQuitsTheApplication)
{
    const QString binary = QStringLiteral(CORVALLET_BINARY_DIR "/bin/corvallet");
    ASSERT_TRUE(QFile::exists(binary)) << "build the corvallet target first";
    if (!test::PrivateXServer::available())
        CORVALLET_MISSING() << "Xvfb is not installed";

    // An X server of the test's own.
    test::PrivateXServer server(QSize(1280, 800));
    const QByteArray display = server.display();
    ASSERT_FALSE(display.isEmpty()) << server.errors().constData();

    // A returning user's home, which the application reads: the crash report
    // question of the first launch was answered then, and this computer is
    // not advertised on the machine's network.
    UserDefaults& home = UserDefaults::standard();
    home.set(QString::fromLatin1(AccountSettingsKeys::crashReporterConsentAsked), true);
    home.set(QString::fromLatin1(AccountSettingsKeys::crashReporterEnabled), false);
    home.set(QStringLiteral("crew.discovery"), false);
    ASSERT_TRUE(home.synchronize());

    QProcess app;
    Started appGuard{&app};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(binary, {});
    ASSERT_TRUE(app.waitForStarted());

    xcb_connection_t* x = xcb_connect(display.constData(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    xcb_window_t launcher = 0;
    QByteArray output;
    const bool shown = test::waitUntil([&] {
        output += app.readAll();
        launcher = mappedWindow(x, QByteArrayLiteral("Welcome to Corvallet"));
        return launcher != 0 || app.state() == QProcess::NotRunning;
    }, std::chrono::seconds(120));
    ASSERT_TRUE(shown && launcher != 0) << output.constData();

    ASSERT_EQ(app.state(), QProcess::Running);
    sendDeleteWindow(x, launcher);
    const bool ended = app.waitForFinished(120000);
    output += app.readAll();
    xcb_disconnect(x);
    ASSERT_TRUE(ended) << "the application is still running after its launcher was closed\n" << output.constData();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(app.exitCode(), 0) << output.constData();

    // It went the usual way out: the log says so.
    const QString logs = qEnvironmentVariable("XDG_DATA_HOME");
    bool quitLogged = false;
    QStringList files;
    for (QDirIterator it(logs, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile log(it.next());
        files.append(log.fileName());
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains("Quit"))
            quitLogged = true;
    }
    EXPECT_TRUE(quitLogged) << files.join(QLatin1Char(' ')).toStdString();
}

}  // namespace

}  // namespace AppLauncherCloseTest_cpp
