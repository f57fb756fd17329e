// The main window on a real X display (an Xvfb of the test's own, at a
// desktop's size, where the window keeps its picture's aspect): opening the
// live screen's CUES panel never takes the window past the screen, and
// closing it gives the window back the size and place it had before.
// The offscreen platform's screen is too small for the window's aspect rules,
// so the case runs again as a child of this program on that display.

#include "WiredApp.h"

#include "app/windows/MainWindow.h"
#include "appstate/AppState.h"
#include "support/PrivateXServer.h"
#include "support/TestProgramRerun.h"
#include "ui/live/LiveView.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace AppCuePanelWindowSizeTest_cpp {

using namespace corvallet;

namespace {

constexpr char kOnDisplay[] = "CORVALLET_CUE_PANEL_WINDOW_CHILD";

// The window's frame once it has stayed the same over a few turns (the dock
// and its window animate for a fraction of a second).
QRect settledFrame(QWidget& window)
{
    QRect last = window.geometry();
    int same = 0;
    test::waitUntil([&] {
        test::processEvents();
        const QRect now = window.geometry();
        same = now == last ? same + 1 : 0;
        last = now;
        return same >= 20;
    }, std::chrono::seconds(60));
    return last;
}

void openAndCloseTheCuePanel(const QRect& startFrame)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    AppState& state = app.managers->appState();
    ASSERT_EQ(state.modeState(), AppMode::live);
    MainWindow& window = *app.window;
    const QRect screen = window.screen()->availableGeometry();
    window.setGeometry(startFrame);
    const QRect before = settledFrame(window);
    ASSERT_TRUE(screen.contains(before)) << "before " << before.x() << "," << before.y() << " " << before.width() << "x"
                                         << before.height();

    LiveView* view = window.liveView();
    view->setCuePanelVisible(true);
    ASSERT_TRUE(test::waitUntil([&] { return state.liveCueDockInset() > 0; }));
    const QRect open = settledFrame(window);
    EXPECT_TRUE(screen.contains(open)) << "open " << open.x() << "," << open.y() << " " << open.width() << "x"
                                       << open.height() << " on a screen of " << screen.width() << "x" << screen.height();

    view->setCuePanelVisible(false);
    ASSERT_TRUE(test::waitUntil([&] { return state.liveCueDockInset() == 0; }));
    const QRect closed = settledFrame(window);
    EXPECT_EQ(closed, before) << "closed " << closed.x() << "," << closed.y() << " " << closed.width() << "x"
                              << closed.height() << ", before " << before.x() << "," << before.y() << " "
                              << before.width() << "x" << before.height() << ", open " << open.width() << "x"
                              << open.height();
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

TEST(AppCuePanelWindowX11, ClosingTheCuePanelGivesTheWindowBackItsSizeAndOpeningItStaysOnTheScreen)
{
    if (qEnvironmentVariableIsSet(kOnDisplay)) {
        for (const Start& start : kStarts) {
            SCOPED_TRACE(start.name);
            openAndCloseTheCuePanel(start.frame);
        }
        return;
    }
    test::expectPassOnPrivateXDisplay(QStringLiteral("AppCuePanelWindowX11.*"), QString::fromLatin1(kOnDisplay));
}

}  // namespace

}  // namespace AppCuePanelWindowSizeTest_cpp
