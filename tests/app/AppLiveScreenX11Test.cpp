// Keys at a window that blocks none of ours, on a real X display under a
// window manager: a window opened by its key waits for the keyboard for a
// bounded moment, and lets go at once when another window of ours gets it.
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "audio/AudioSettingsKeys.h"
#include "ui/mainwindow/SilentInputBadge.h"
#include "ui/mainwindow/StopControl.h"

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
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <signal.h>

namespace AppLiveScreenX11Test_cpp {

using namespace corvallet;

namespace {

constexpr const char* kOnDisplay = "CORVALLET_WINDOW_KEYS_ON_X11";
constexpr const char* kStopOnDisplay = "CORVALLET_SHOW_STOP_CLICK_ON_X11";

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

// A Show session's take with the silence badges up (its inputs silent past
// the alert's 10 s): a click on Stop, made by the X server's pointer, stops
// nothing and says how to stop.
void expectAClickOnAShowsStopToSayHowToStop()
{
    test::WiredApp app(
        [](UserDefaults& d) {
            d.set(QString::fromLatin1(AudioSettingsKeys::silentAlertEnabled), true);
            d.set(QString::fromLatin1(AudioSettingsKeys::silentAlertSeconds), 10);
        },
        test::WiredApp::Windows::shownMainWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window.get(), 60000));
    app.managers->projectManager().setShowSplash(false);
    AppState& state = app.managers->appState();
    state.setSessionType(SessionType::show);
    state.setRecording(true);
    StopControl* stop = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        stop = app.window->findChild<StopControl*>();
        return stop && stop->isVisible();
    }, std::chrono::seconds(60))) << "no Stop on the toolbar during the take";
    ASSERT_TRUE(test::waitUntil([&] {
        for (const SilentInputBadge* badge : app.window->findChildren<SilentInputBadge*>())
            if (badge->isVisible() && !badge->text().isEmpty())
                return true;
        return false;
    }, std::chrono::seconds(90))) << "no silence badge came up";
    ASSERT_TRUE(activateAndWait(*app.window)) << "the main window never had the keyboard";
    const QPoint at = stop->mapToGlobal(stop->rect().center()) * stop->devicePixelRatioF();
    const auto run = [](const QByteArray& command) { return std::system(command.constData()) == 0; };
    ASSERT_TRUE(run("xdotool mousemove --sync " + QByteArray::number(at.x()) + " " + QByteArray::number(at.y())
                    + " click 1"));
    EXPECT_TRUE(test::waitUntil([&] {
        return QToolTip::isVisible() && QToolTip::text() == QStringLiteral("Hold to stop");
    }, std::chrono::seconds(60))) << "a click said \"" << QToolTip::text().toStdString() << "\"";
    test::processEvents();
    EXPECT_FALSE(state.requestStop());
    EXPECT_TRUE(state.isRecording());
    state.setRecording(false);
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

// On a real X display under openbox.
TEST(AppLiveScreenX11, AClickOnAShowsStopWithTheSilenceBadgesUpSaysHowToStop)
{
    if (qEnvironmentVariableIsSet(kStopOnDisplay)) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        expectAClickOnAShowsStopToSayHowToStop();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnPrivateXDisplay(
        QStringLiteral("AppLiveScreenX11.AClickOnAShowsStopWithTheSilenceBadgesUpSaysHowToStop"),
        QString::fromLatin1(kStopOnDisplay), test::WindowManager::openbox, QSize(1366, 768));
}

}  // namespace AppLiveScreenX11Test_cpp
