// The rack display's scale, its scaler and the Rack menu's entries.
#include "ui/stagedisplay/RackDisplayMenuItem.h"
#include "ui/stagedisplay/RackDisplayScaler.h"
#include "ui/stagedisplay/RackDisplayTexts.h"

#include "foundation/UserDefaults.h"
#include "stagedisplay/RackDisplayDetector.h"
#include "support/TestSupport.h"
#include "stagedisplay/FakeDisplayScreens.h"

#include <QAction>
#include <QMenu>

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
    EXPECT_EQ(content->size(), QSize(1280, 400));
    // Top-left: the layout's origin is the view's.
    EXPECT_EQ(scaler.mapFromScene(QPointF(0, 0)), QPoint(0, 0));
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
    EXPECT_FALSE(item.takeoverAction()->isEnabled());
    EXPECT_TRUE(item.takeoverAction()->isChecked());
    EXPECT_EQ(item.statusAction()->text(), QStringLiteral("No rack panel detected"));
    item.showAction()->trigger();
    EXPECT_EQ(opened, 1);

    screens.list.append(test::FakeDisplayScreens::make(2, QStringLiteral("Rack"), {1920, 0, 1280, 400}));
    screens.announce();
    test::processEvents();
    EXPECT_EQ(item.showAction()->text(), QStringLiteral("Show Rack Display"));
    EXPECT_TRUE(item.takeoverAction()->isEnabled());
    EXPECT_EQ(item.statusAction()->text(), QStringLiteral("Panel: Rack [1280\u00D7400]"));
    item.takeoverAction()->trigger();
    EXPECT_FALSE(detector.autoTakeover());
    item.showAction()->trigger();
    EXPECT_EQ(opened, 2);
    // The choice survives a new detector (a relaunch).
    RackDisplayDetector again(defaults, screens);
    EXPECT_FALSE(again.autoTakeover());
}

}  // namespace RackDisplayScalerTest_cpp
