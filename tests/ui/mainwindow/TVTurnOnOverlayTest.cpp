// The television turn-on effect: its frames by time, the overlay's steps on a
// manual scheduler (shown at once, hidden at 0.8 s, re-armed by its end),
// clicks passing through it, and the running application playing it when a
// project is opened.
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/TVTurnOnFrame.h"
#include "ui/mainwindow/TVTurnOnOverlay.h"
#include "../../app/WiredApp.h"

#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace TVTurnOnOverlayTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

struct FrameCase {
    double seconds;
    double blackScaleY;
    double lineOpacity;
    double bloomOpacity;
};

TEST(TVTurnOnFrame, StepsOfTheEffect)
{
    const FrameCase cases[] = {
        {0, 1, 0, 0},
        {0.05, 1 + (0.006 - 1) * 0.125, 0.125, 0},  // ease-in halfway: an eighth of the way
        {0.1, 0.006, 1, 0},
        {0.15, 0.006, 1, 0},  // the line holds
        {0.2, 0.006, 1, 0},
        {0.32, -1, 0, 0.22},  // the flash is over: the line out, the bloom up
        {0.34, -1, 0, 0.22},
        {0.74, -1, 0, 0},  // the bloom has faded
        {0.79, -1, 0, 0},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.seconds);
        const std::optional<TVTurnOnFrame> frame = TVTurnOnFrame::at(c.seconds);
        ASSERT_TRUE(frame.has_value());
        EXPECT_TRUE(frame->visible);
        if (c.blackScaleY >= 0)
            EXPECT_NEAR(frame->blackScaleY, c.blackScaleY, 1e-9);
        else
            EXPECT_LT(frame->blackScaleY, 0.006);
        EXPECT_GE(frame->blackScaleY, 0.0);
        EXPECT_NEAR(frame->lineOpacity, c.lineOpacity, 1e-9);
        EXPECT_NEAR(frame->bloomOpacity, c.bloomOpacity, 1e-9);
    }
    for (double outside : {-0.01, 0.8, 2.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(TVTurnOnFrame::at(outside).has_value()) << outside;
}

TEST(TVTurnOnOverlay, PlaysOnceOverItsAreaAndReArmsAtItsEnd)
{
    ManualScheduler scheduler;
    QWidget area;
    area.resize(640, 360);
    auto* button = new QPushButton(QStringLiteral("Under"), &area);
    button->setGeometry(280, 160, 80, 40);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    TVTurnOnOverlay overlay(&area, &scheduler);
    QSignalSpy finished(&overlay, &TVTurnOnOverlay::finished);
    area.show();
    test::processEvents();
    EXPECT_FALSE(overlay.isVisible());

    overlay.trigger();
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.geometry(), area.rect());
    ASSERT_TRUE(overlay.frame().has_value());
    EXPECT_DOUBLE_EQ(overlay.frame()->blackScaleY, 1.0);

    // Clicks reach the controls under the effect.
    EXPECT_EQ(area.childAt(QPoint(300, 170)), button);
    button->click();
    EXPECT_EQ(clicks, 1);

    scheduler.advance(100ms);
    ASSERT_TRUE(overlay.frame().has_value());
    EXPECT_NEAR(overlay.frame()->lineOpacity, 1.0, 0.02);
    // A second trigger while it plays is ignored.
    overlay.trigger();
    EXPECT_EQ(overlay.playCount(), 1);
    scheduler.advance(250ms);  // 0.35 s
    ASSERT_TRUE(overlay.frame().has_value());
    EXPECT_GT(overlay.frame()->bloomOpacity, 0.2);
    scheduler.advance(440ms);  // 0.79 s
    EXPECT_TRUE(overlay.isActive());
    scheduler.advance(10ms);  // 0.8 s
    EXPECT_FALSE(overlay.isActive());
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(overlay.frame().has_value());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    // The end re-armed it; it follows its area's size.
    area.resize(800, 450);
    overlay.trigger();
    EXPECT_EQ(overlay.playCount(), 2);
    EXPECT_EQ(overlay.geometry(), QRect(0, 0, 800, 450));
    scheduler.advance(800ms);
    EXPECT_EQ(finished.count(), 2);
}

TEST(TVTurnOnOverlay, TheRunningApplicationPlaysItWhenAProjectIsOpened)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    TVTurnOnOverlay* overlay = app.window->contentView()->tvOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), app.window->contentView()->screenHost());
    const int before = overlay->playCount();
    app.managers->projectManager().setTvTurnOnID(QUuid::createUuid());
    EXPECT_EQ(overlay->playCount(), before + 1);
    EXPECT_TRUE(overlay->isActive());
    // A second project within the effect plays no second one.
    app.managers->projectManager().setTvTurnOnID(QUuid::createUuid());
    EXPECT_EQ(overlay->playCount(), before + 1);
}

}  // namespace

}  // namespace TVTurnOnOverlayTest_cpp
