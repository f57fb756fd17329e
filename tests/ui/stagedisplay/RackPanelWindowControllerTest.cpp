// The rack panel's window: shown on the panel's screen with the content, the
// mode switch asked for the panel's output, touches logged, one close line.
#include "ui/stagedisplay/RackPanelWindowController.h"

#include "log/AppLogManager.h"
#include "stagedisplay/FakeDisplayScreens.h"
#include "support/TestSupport.h"
#include "ui/stagedisplay/RackPanelWindow.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace RackPanelWindowControllerTest_cpp {

using namespace corvallet;

namespace {

// Takes one rack panel window through its life: shown, touched, moved with its screen, closed
// twice and shown again. The controller gets faked screens and a factory for its content, and
// reports the output it wants switched through a callback. Log lines are checked by counting
// entries by category and prefix before and after a step, because the log is shared and may
// already hold matching ones. The steps build on each other, so their order matters.
int panelLogCount(const QString& category, const QString& prefix)
{
    // The flush and a few events come before the count so that lines logged just before the call
    // are included.
    AppLogManager::shared().flush();
    test::processEvents(5);
    int count = 0;
    for (const AppLogEntry& entry : AppLogManager::shared().entries())
        count += entry.category == category && entry.message.startsWith(prefix) ? 1 : 0;
    return count;
}

TEST(RackPanelWindowController, ShowsOnThePanelRefitsAndClosesOnce)
{
    test::FakeDisplayScreens screens;
    const auto panel = test::FakeDisplayScreens::make(9, QStringLiteral("WISECOCO"), {1920, 0, 1280, 400});
    screens.list = {test::FakeDisplayScreens::make(1, QStringLiteral("Built-in"), {0, 0, 1920, 1080}, true), panel};
    QLabel* content = nullptr;
    // The controller calls this to make its content. The pointer is kept only for checks, and the
    // test does not delete the label.
    RackPanelWindowController controller(screens, [&] {
        content = new QLabel(QStringLiteral("ACT 1"));
        return content;
    });
    QStringList switched;
    controller.setPanelModeSwitch([&](const QString& connector) { switched.append(connector); });

    const int shownBefore = panelLogCount(QStringLiteral("rack"), QStringLiteral("Panel window on WISECOCO [1280\u00D7400], 1280\u00D7400 at 1920,0"));
    controller.show(panel);
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.window()->geometry(), QRect(1920, 0, 1280, 400));
    EXPECT_TRUE(controller.holdsActivity());
    // The mode switch is asked for by connector name, and display number 9 gives HDMI-9.
    EXPECT_EQ(switched, QStringList{QStringLiteral("HDMI-9")});
    ASSERT_NE(content, nullptr);
    // The label's top-level window is the controller's, so it was embedded and not shown on its
    // own.
    EXPECT_EQ(content->window(), controller.window());
    EXPECT_EQ(panelLogCount(QStringLiteral("rack"), QStringLiteral("Panel window on WISECOCO [1280\u00D7400], 1280\u00D7400 at 1920,0")),
              shownBefore + 1);

    // A press on the content is logged once, with where it landed.
    const int touchesBefore = panelLogCount(QStringLiteral("rack.touch"), QStringLiteral("panel mouseDown type=2"));
    // A click is a press and a release, and only the press may add to this count.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(10, 12));
    EXPECT_EQ(panelLogCount(QStringLiteral("rack.touch"), QStringLiteral("panel mouseDown type=2")), touchesBefore + 1);

    // Showing again refits the same window to the panel's new place.
    RackPanelWindow* first = controller.window();
    // Only the screen list changes: panel still carries the old frame. The window has to land at
    // 0,1080, so the controller must look up the screen's current frame instead of trusting its
    // argument.
    screens.list[1].frame = QRect(0, 1080, 1280, 400);
    controller.show(panel);
    EXPECT_EQ(controller.window(), first);
    EXPECT_EQ(controller.window()->geometry(), QRect(0, 1080, 1280, 400));

    const int closedBefore = panelLogCount(QStringLiteral("rack"), QStringLiteral("Panel window closed"));
    controller.close();
    // With no window left, a second close does nothing and logs nothing.
    controller.close();
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_FALSE(controller.holdsActivity());
    EXPECT_EQ(panelLogCount(QStringLiteral("rack"), QStringLiteral("Panel window closed")), closedBefore + 1);

    // A screen without a display number: no mode switch, still shown.
    switched.clear();
    // The window is gone after closing, so this also shows that the controller can be used again.
    controller.show(test::FakeDisplayScreens::make(std::nullopt, QStringLiteral("Panel"), {0, 0, 1280, 400}));
    EXPECT_TRUE(switched.isEmpty());
    EXPECT_TRUE(controller.window()->isVisible());
}

}  // namespace

}  // namespace RackPanelWindowControllerTest_cpp
