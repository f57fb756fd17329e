// Keys at a window that blocks none of ours, on a real X display under a
// window manager: a window opened by its key waits for the keyboard for a
// bounded moment, and lets go at once when another window of ours gets it.
#include "WiredApp.h"

#include "support/PrivateXServer.h"
#include "support/TestSupport.h"
#include "ui/kit/KeysBeforeFocus.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <signal.h>

namespace AppLiveScreenX11Test_cpp {

using namespace corvallet;

namespace {

constexpr const char* kOnDisplay = "CORVALLET_WINDOW_KEYS_ON_X11";

// The window the window manager calls active (the root's
// _NET_ACTIVE_WINDOW), as xdotool reads it.
std::optional<quint64> activeWindow()
{
    QProcess read;
    read.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    if (!read.waitForFinished(60000) || read.exitStatus() != QProcess::NormalExit || read.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    const quint64 id = read.readAllStandardOutput().trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(id) : std::nullopt;
}

// Asks the window manager to give `window` the keyboard and waits until it
// has: the manager names it active (so it has dealt with every request
// before this one, a new window's own focus among them) and Qt has had its
// focus event.
bool activateAndWait(QWidget& window)
{
    window.activateWindow();
    const auto id = quint64(window.winId());
    return test::waitUntil(
        [&] { return activeWindow() == id && QGuiApplication::focusWindow() == window.windowHandle(); },
        std::chrono::seconds(60));
}

// A window that does not block the main window opened by its key (Settings,
// its search field first) while the window manager is held, so it never gets
// the keyboard; then another window of ours with a field gets it (as the
// window manager gives it to a window opened next). A key typed now is that
// window's: it is in its field, not held for Settings (nor put in Settings').
void expectAKeyForTheWindowGivenTheKeyboardReachesIt()
{
    KeysBeforeFocus::watchKeys();
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window.get(), 60000));
    QWidget next;
    next.setWindowTitle(QStringLiteral("Next"));
    auto* nextField = new QLineEdit(&next);
    next.resize(300, 80);
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next, 60000));
    // The new window's own activation is done with before the main window
    // is given the keyboard back: nothing the manager does later takes it.
    ASSERT_TRUE(activateAndWait(next)) << "the next window never had the keyboard";
    ASSERT_TRUE(activateAndWait(*app.window)) << "the main window did not get the keyboard back";

    const pid_t manager = pid_t(qEnvironmentVariableIntValue("CORVALLET_TEST_WINDOW_MANAGER_PID"));
    ASSERT_GT(manager, 0) << "no window manager to hold";
    ASSERT_EQ(::kill(manager, SIGSTOP), 0);
    const auto resumed = qScopeGuard([manager] { ::kill(manager, SIGCONT); });
    const auto run = [](const QByteArray& command) { return std::system(command.constData()) == 0; };
    ASSERT_TRUE(run("xdotool key ctrl+comma"));
    QWidget* settings = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        settings = app.registry.window(PreferencesWindow::windowID());
        return settings && settings->isVisible();
    }, std::chrono::seconds(60))) << "Ctrl+, opened no Settings window";
    // The manager held, the keyboard goes to the next window straight from
    // the X server; the key is typed once Qt has had its focus event.
    ASSERT_TRUE(run("xdotool windowfocus --sync " + QByteArray::number(quint64(next.winId()))));
    ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == next.windowHandle(); },
                                std::chrono::seconds(60)))
        << "the next window did not get the keyboard";
    ASSERT_TRUE(run("xdotool type --delay 0 'LX 4'"));
    EXPECT_TRUE(test::waitUntil([&] { return nextField->text() == QStringLiteral("LX 4"); },
                                std::chrono::seconds(60)))
        << "the window given the keyboard reads \"" << nextField->text().toStdString() << "\"";
    auto* field = qobject_cast<QLineEdit*>(settings->focusWidget());
    EXPECT_TRUE(!field || field->text().isEmpty()) << field->text().toStdString();
}

}  // namespace

TEST(AppLiveScreenX11, AKeyTypedAtTheWindowGivenTheKeyboardReachesItWhileAnotherWaitsForIt)
{
    if (qEnvironmentVariableIsSet(kOnDisplay)) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        expectAKeyForTheWindowGivenTheKeyboardReachesIt();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnPrivateXDisplay(
        QStringLiteral("AppLiveScreenX11.AKeyTypedAtTheWindowGivenTheKeyboardReachesItWhileAnotherWaitsForIt"),
        QString::fromLatin1(kOnDisplay), test::WindowManager::openbox);
}

}  // namespace AppLiveScreenX11Test_cpp
