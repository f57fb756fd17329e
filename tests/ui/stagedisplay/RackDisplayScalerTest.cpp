// The rack display's scale, its scaler and the Rack menu's entries.
#include "ui/stagedisplay/RackDisplayMenuItem.h"
#include "ui/stagedisplay/RackDisplayScaler.h"
#include "ui/stagedisplay/RackDisplayTexts.h"

#include "foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "ui/kit/TouchTarget.h"
#include "ui/stagedisplay/RackHostingView.h"
#include "stagedisplay/RackDisplayDetector.h"
#include "support/TestSupport.h"
#include "stagedisplay/FakeDisplayScreens.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace RackDisplayScalerTest_cpp {

using namespace corvallet;

TEST(RackDisplayScaler, TheScaleFitsTheLayoutWithoutStretching)
{
    struct Case {
        QSizeF available;
        double scale;
    };
    // The smaller of width / 1280 and height / 400 wins: 1920x1080 gives 1.5 and 2.7, so 1.5, and
    // 1000x400 gives 0.78125 and 1, so 0.78125. A zero or NaN side falls back to 1, so the scale
    // never becomes zero or NaN here.
    for (const Case& c : {Case{{1280, 400}, 1}, Case{{2560, 800}, 2}, Case{{1280, 800}, 1}, Case{{1920, 1080}, 1.5},
                          Case{{1000, 400}, 0.78125}, Case{{0, 400}, 1}, Case{{1280, 0}, 1}, Case{{NAN, 400}, 1}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.available.width()).arg(c.available.height()).toStdString());
        EXPECT_DOUBLE_EQ(RackDisplayTexts::scaleToFit(c.available), c.scale);
    }
    auto* content = new QWidget;
    RackDisplayScaler scaler(content);
    scaler.resize(1920, 1080);
    scaler.show();
    test::processEvents();
    EXPECT_DOUBLE_EQ(scaler.scale(), 1.5);
    // The widget keeps its layout size whatever the scale; the enlargement happens between scene
    // and view.
    EXPECT_EQ(content->size(), QSize(1280, 400));
    // Top-left: the layout's origin is the view's.
    EXPECT_EQ(scaler.mapFromScene(QPointF(0, 0)), QPoint(0, 0));
    // 1280 and 400 times 1.5. The remaining 480 pixels of height stay below the layout, which is
    // not centred in them.
    EXPECT_EQ(scaler.mapFromScene(QPointF(1280, 400)), QPoint(1920, 600));
}

TEST(RackDisplayMenuItem, TheEntriesFollowTheDetectedPanel)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("rackmenu")) + QStringLiteral("/defaults.json"));
    test::FakeDisplayScreens screens;
    screens.list = {test::FakeDisplayScreens::make(1, QStringLiteral("Built-in"), {0, 0, 1920, 1080}, true)};
    RackDisplayDetector detector(defaults, screens);
    QMenu menu;
    int opened = 0;
    RackDisplayMenuItem item(menu, detector, [&opened] { ++opened; });
    EXPECT_EQ(item.showAction()->text(), QStringLiteral("Show Rack Display (Preview)\u2026"));
    // Without a panel the takeover entry is greyed but still ticked: with fresh defaults the
    // takeover is on.
    EXPECT_FALSE(item.takeoverAction()->isEnabled());
    EXPECT_TRUE(item.takeoverAction()->isChecked());
    EXPECT_EQ(item.statusAction()->text(), QStringLiteral("No rack panel detected"));
    item.showAction()->trigger();
    EXPECT_EQ(opened, 1);

    screens.list.append(test::FakeDisplayScreens::make(2, QStringLiteral("Rack"), {1920, 0, 1280, 400}));
    screens.announce();
    // The entries are read after a turn of the event loop, so updates queued by the announcement
    // have arrived.
    test::processEvents();
    EXPECT_EQ(item.showAction()->text(), QStringLiteral("Show Rack Display"));
    EXPECT_TRUE(item.takeoverAction()->isEnabled());
    EXPECT_EQ(item.statusAction()->text(), QStringLiteral("Panel: Rack [1280\u00D7400]"));
    // Triggering the ticked entry unticks it, and the detector must take over the new value.
    item.takeoverAction()->trigger();
    EXPECT_FALSE(detector.autoTakeover());
    // The same callback opens the display with a panel or without one; only the entry's text
    // differs.
    item.showAction()->trigger();
    EXPECT_EQ(opened, 2);
    // The choice survives a new detector (a relaunch).
    RackDisplayDetector again(defaults, screens);
    EXPECT_FALSE(again.autoTakeover());
}

// The scaled layout on the panel: a touch reaches the touch target as a
// touch, in the layout's coordinates, from its beginning to its end; a touch
// elsewhere does not press it. Each press on the panel is logged once: the
// target's line for a press on it, the panel's line for one elsewhere.
TEST(RackDisplayScaler, TouchesReachTheTouchTargetAndEachPressIsLoggedOnce)
{
    auto* layout = new QWidget;
    auto* target = new TouchTarget(layout);
    target->setGeometry(100, 50, 200, 60);
    int presses = 0;
    int releases = 0;
    QObject::connect(target, &TouchTarget::pressed, [&presses] { ++presses; });
    QObject::connect(target, &TouchTarget::released, [&releases] { ++releases; });
    auto* scaler = new RackDisplayScaler(layout);
    RackHostingView panel(scaler);
    panel.resize(2560, 800);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    test::processEvents();
    // Every position below relies on this factor: the target's 100 to 300 by 50 to 110 in the
    // layout covers 200 to 600 by 100 to 220 on the viewport. With another scale the touches would
    // land elsewhere, so the test stops here.
    ASSERT_DOUBLE_EQ(scaler->scale(), 2);
    QWidget* viewport = scaler->viewport();
    // Takes viewport points and answers with the layout's widget: (300, 140) halves to (150, 70)
    // on the target, (100, 20) to (50, 10) on the bare layout.
    EXPECT_EQ(scaler->contentWidgetAt(QPointF(300, 140)), target);
    EXPECT_EQ(scaler->contentWidgetAt(QPointF(100, 20)), layout);

    // Static, so that repeated runs in one process share a single registered device.
    static QPointingDevice* touchScreen = QTest::createTouchDevice();
    {
        // Each capture lives for one block and opens before the press, so the counts of different
        // gestures do not mix.
        test::LogCapture log(QStringLiteral("rack.touch"));
        // (150, 70) of the layout, twice as large on the panel.
        QTest::touchEvent(viewport, touchScreen).press(1, QPoint(300, 140), viewport);
        // The touch sequence is sent when its temporary object dies at the end of the statement,
        // so the press has been delivered by now.
        EXPECT_EQ(presses, 1);
        QTest::touchEvent(viewport, touchScreen).move(1, QPoint(310, 150), viewport);
        // The move to (155, 75) in the layout stays on the target under the same contact id, so
        // the press must still be held.
        EXPECT_EQ(releases, 0);
        QTest::touchEvent(viewport, touchScreen).release(1, QPoint(310, 150), viewport);
        EXPECT_EQ(releases, 1);
        ASSERT_TRUE(log.waitForCount(1));
        // Reaching one line does not rule out a second; the lines are compared after settling, so
        // that a late duplicate would show.
        log.settle();
        // 194 is Qt's TouchBegin. The position is the layout's (150, 70), not the viewport's (300,
        // 140), and comparing the joined lines also proves there is just one.
        EXPECT_EQ(log.lines().join(QLatin1Char('\n')).toStdString(), "INFO touchBegin type=194 subtype=2 at 150,70");
    }
    {
        // A contact off the target presses nothing.
        QTest::touchEvent(viewport, touchScreen).press(2, QPoint(40, 30), viewport);
        QTest::touchEvent(viewport, touchScreen).release(2, QPoint(40, 30), viewport);
        test::processEvents();
        // (40, 30) halves to (20, 15), above and left of the target, so both counts stay as the
        // first touch left them.
        EXPECT_EQ(presses, 1);
        EXPECT_EQ(releases, 1);
    }
    {
        test::LogCapture log(QStringLiteral("rack.touch"));
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(300, 140));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(300, 140));
        // A mouse press counts like a touch, bringing the total from 1 to 2.
        EXPECT_EQ(presses, 2);
        ASSERT_TRUE(log.waitForCount(1));
        log.settle();
        ASSERT_EQ(log.lines().size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        // Type 2 is Qt's MouseButtonPress. The line has no "panel" before mouseDown, which marks
        // it as the target's own; the panel must not add another.
        EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("INFO mouseDown type=2"))) << log.lines().first().toStdString();
    }
    {
        test::LogCapture log(QStringLiteral("rack.touch"));
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(40, 30));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(40, 30));
        ASSERT_TRUE(log.waitForCount(1));
        log.settle();
        ASSERT_EQ(log.lines().size(), 1);
        // Off the target the panel writes the line instead, told apart by its "panel" prefix.
        EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("INFO panel mouseDown type=2"))) << log.lines().first().toStdString();
        EXPECT_EQ(presses, 2);
    }
}

}  // namespace RackDisplayScalerTest_cpp
