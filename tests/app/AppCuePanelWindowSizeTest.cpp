// The main window on a real X display (an Xvfb of the test's own, at a
// desktop's size, where the window keeps its picture's aspect): opening the
// live screen's CUES panel never takes the window past the screen, and
// closing it gives the window back the size and place it had before; under
// a window manager, the window's frame stays on the screen too.
// The offscreen platform's screen is too small for the window's aspect rules,
// so the case runs again as a child of this program on that display.

#include "WiredApp.h"

#include "app/windows/MainWindow.h"
#include "appstate/AppState.h"
#include "support/PrivateXServer.h"
#include "support/TestProgramRerun.h"
#include "ui/live/LiveView.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

namespace AppCuePanelWindowSizeTest_cpp {

using namespace corvallet;

namespace {

constexpr char kOnDisplay[] = "CORVALLET_CUE_PANEL_WINDOW_CHILD";
constexpr char kOnManagedDisplay[] = "CORVALLET_CUE_PANEL_MANAGED_WINDOW_CHILD";

QString described(const QRect& frame)
{
    return QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

// The window and the window manager's frame around it (title bar and all;
// the same rectangle without a manager) lie on the screen; false when not.
bool expectOnTheScreen(QWidget& window, const QRect& screen, const char* when)
{
    const bool whole = screen.contains(window.geometry()) && screen.contains(window.frameGeometry());
    EXPECT_TRUE(screen.contains(window.geometry())) << when << " " << described(window.geometry()).toStdString()
                                                    << " on a screen of " << described(screen).toStdString();
    EXPECT_TRUE(screen.contains(window.frameGeometry()))
        << when << ", framed " << described(window.frameGeometry()).toStdString() << " on a screen of "
        << described(screen).toStdString();
    return whole;
}

// ownServer: an X server alone. managed: openbox frames the window too and
// answers each request in its own time; the test waits for that frame.
// Closing the panel gives the window back its frame on both.
enum class Display { ownServer, managed };

// The window's frame once it has stayed the same for a while (the dock and
// its window animate for a fraction of a second, and the window manager
// answers each step in its own time): the same over 30 looks 10 ms apart.
QRect settledFrame(QWidget& window)
{
    QRect last = window.geometry();
    int same = 0;
    test::waitUntil([&] {
        test::processEvents();
        QThread::msleep(10);
        test::processEvents();
        const QRect now = window.geometry();
        same = now == last ? same + 1 : 0;
        last = now;
        return same >= 30;
    }, std::chrono::seconds(60));
    return last;
}

// The frame the window settles at once it has left `from` (the panel's
// opening or closing changes the window's width in every case here).
QRect settledFrameAfter(QWidget& window, const QRect& from)
{
    test::waitUntil([&] {
        test::processEvents();
        return window.geometry() != from;
    }, std::chrono::seconds(60));
    return settledFrame(window);
}

void openAndCloseTheCuePanel(const QRect& startFrame, Display display)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    AppState& state = app.managers->appState();
    ASSERT_EQ(state.modeState(), AppMode::live);
    MainWindow& window = *app.window;
    const QRect screen = window.screen()->availableGeometry();
    if (display == Display::managed) {
        // The window manager has framed the window as it showed it.
        ASSERT_TRUE(test::waitUntil([&] { return window.frameGeometry() != window.geometry(); },
                                    std::chrono::seconds(60)));
        settledFrame(window);
    }
    window.setGeometry(startFrame);
    const QRect before = settledFrame(window);
    if (!expectOnTheScreen(window, screen, "before"))
        return;

    LiveView* view = window.liveView();
    view->setCuePanelVisible(true);
    ASSERT_TRUE(test::waitUntil([&] { return state.liveCueDockInset() > 0; }));
    const QRect open = settledFrameAfter(window, before);
    expectOnTheScreen(window, screen, "open");

    view->setCuePanelVisible(false);
    ASSERT_TRUE(test::waitUntil([&] { return state.liveCueDockInset() == 0; }));
    const QRect closed = settledFrameAfter(window, open);
    expectOnTheScreen(window, screen, "closed");
    EXPECT_EQ(closed, before) << "closed " << described(closed).toStdString() << ", before "
                              << described(before).toStdString() << ", open " << described(open).toStdString();
}

// Where the window starts: with room beside it for the panel, at the
// screen's right edge, nearly as wide as the screen, and wider than the
// screen's height lets the picture be.
struct Start {
    const char* name;
    QRect frame;
};
const Start kStarts[] = {
    {"room beside it", QRect(40, 40, 1400, 900)},
    {"at the right edge", QRect(480, 40, 1440, 900)},
    {"nearly the screen's width", QRect(0, 0, 1700, 1000)},
    // The height that follows this width is more than the screen holds.
    {"wider than the screen's height allows", QRect(0, 0, 1800, 1000)},
};

// Under the window manager, a person resizes the window while the panel is
// open (the resize comes from outside, through the manager): closing the
// panel keeps the person's width less the panel's, not the size from before.
void resizeWhileThePanelIsOpen()
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppState& state = app.managers->appState();
    MainWindow& window = *app.window;
    ASSERT_TRUE(test::waitUntil([&] { return window.frameGeometry() != window.geometry(); },
                                std::chrono::seconds(60)));
    settledFrame(window);
    window.setGeometry(QRect(40, 40, 1400, 900));
    const QRect before = settledFrame(window);
    window.liveView()->setCuePanelVisible(true);
    ASSERT_TRUE(test::waitUntil([&] { return state.liveCueDockInset() > 0; }));
    const QRect open = settledFrameAfter(window, before);
    ASSERT_EQ(open.width(), before.width() + state.liveCueDockInset());

    constexpr int kPersonsWidth = 1800;
    const int sized = QProcess::execute(QStringLiteral("xdotool"),
                                        {QStringLiteral("windowsize"), QString::number(window.winId()),
                                         QString::number(kPersonsWidth), QString::number(open.height())});
    ASSERT_EQ(sized, 0);
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return window.width() == kPersonsWidth;
    }, std::chrono::seconds(60)));
    const QRect resized = settledFrame(window);
    ASSERT_EQ(resized.width(), kPersonsWidth);
    // The height followed the person's width.
    EXPECT_GT(resized.height(), open.height());

    const int inset = state.liveCueDockInset();
    window.liveView()->setCuePanelVisible(false);
    ASSERT_TRUE(test::waitUntil([&] { return state.liveCueDockInset() == 0; }));
    const QRect closed = settledFrameAfter(window, resized);
    EXPECT_EQ(closed.width(), kPersonsWidth - inset) << "closed " << described(closed).toStdString() << ", before "
                                                     << described(before).toStdString();
    EXPECT_NE(closed.size(), before.size());
}

TEST(AppCuePanelWindowX11, ClosingTheCuePanelGivesTheWindowBackItsSizeAndOpeningItStaysOnTheScreen)
{
    if (qEnvironmentVariableIsSet(kOnDisplay)) {
        for (const Start& start : kStarts) {
            SCOPED_TRACE(start.name);
            openAndCloseTheCuePanel(start.frame, Display::ownServer);
        }
        return;
    }
    test::expectPassOnPrivateXDisplay(QStringLiteral("AppCuePanelWindowX11.ClosingTheCuePanel*"),
                                      QString::fromLatin1(kOnDisplay));
}

// On a desktop's display, where a window manager frames the window with a
// title bar and borders and answers each request in its own time: the frame,
// not only the window inside it, stays on the screen from every start, with
// the panel open and after it closed, and closing gives the window back its
// size and place; a person's resize meanwhile is kept.
TEST(AppCuePanelWindowX11, UnderAWindowManagerTheFramedWindowStaysOnTheScreen)
{
    if (qEnvironmentVariableIsSet(kOnManagedDisplay)) {
        for (const Start& start : kStarts) {
            SCOPED_TRACE(start.name);
            openAndCloseTheCuePanel(start.frame, Display::managed);
        }
        SCOPED_TRACE("resized by a person while open");
        resizeWhileThePanelIsOpen();
        return;
    }
    test::expectPassOnPrivateXDisplay(QStringLiteral("AppCuePanelWindowX11.UnderAWindowManager*"),
                                      QString::fromLatin1(kOnManagedDisplay), test::WindowManager::openbox);
}

}  // namespace

}  // namespace AppCuePanelWindowSizeTest_cpp
