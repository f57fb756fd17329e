// The rack display's link pill: the strip's colours, sized by its scale.
#include "ui/mainwindow/ConnectivityPillView.h"

#include "support/TestSupport.h"
#include "ui/kit/ActivityDot.h"
#include "ui/kit/Motion.h"
#include "ui/mainwindow/ConnectivityPipCell.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace ConnectivityPillViewTest_cpp {

using namespace corvallet;

namespace {

// Pixels close to `colour` in the pill as drawn.
int pixelsNear(ConnectivityPillView& pill, const QColor& colour)
{
    pill.resize(pill.sizeHint());
    const QImage image = pill.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40
                && std::abs(c.blue() - colour.blue()) < 40;
        }
    return count;
}

}  // namespace

TEST(ConnectivityPillView, DrawsTheStripsColoursAndGrowsWithItsScale)
{
    ConnectivityPip down{QStringLiteral("OSCIN"), QStringLiteral("OSC IN"), QStringLiteral("53000")};
    down.critical = true;
    ConnectivityPip up = down;
    up.critical = false;
    up.online = true;
    for (const ConnectivityPip& pip : {down, up}) {
        SCOPED_TRACE(pip.online ? "online" : "critical");
        ConnectivityPillView pill(pip, 130, 1.0);
        const QColor value = ConnectivityPipCell::valueColor(pip);
        const QColor other = ConnectivityPipCell::valueColor(pip.online ? down : up);
        EXPECT_GT(pixelsNear(pill, value), 10);
        EXPECT_EQ(pixelsNear(pill, other), 0);
    }
    ConnectivityPillView small(up, 130, 1.0);
    ConnectivityPillView large(up, 130, 2.0);
    EXPECT_GT(large.sizeHint().width(), small.sizeHint().width() * 3 / 2);
    EXPECT_GT(large.sizeHint().height(), small.sizeHint().height() * 3 / 2);

    // A longer value widens the pill in place.
    const int before = small.sizeHint().width();
    ConnectivityPip longer = up;
    longer.value = QStringLiteral("53000 \u00B7 8000");
    small.setPip(longer);
    EXPECT_GT(small.sizeHint().width(), before);
    EXPECT_EQ(small.pip(), longer);
}

// The pill's dot is the strip's: a moved activity time flashes it, viewers
// pulse it. With reduced motion it neither flashes nor swings: a watched dot
// rests at full opacity, and the pulse comes back when motion is allowed.
TEST(ConnectivityPillView, TheDotFlashesOnActivityAndPulsesWithViewersUnlessMotionIsReduced)
{
    ConnectivityPip quiet{QStringLiteral("LIVE"), QStringLiteral("LIVE"), QStringLiteral("On")};
    quiet.online = true;
    ConnectivityPillView pill(quiet, 130, 1.0);
    pill.show();
    EXPECT_EQ(pill.dot().shownOpacity(), 0.4);

    ConnectivityPip active = quiet;
    active.activityAt = QDateTime::currentDateTimeUtc();
    pill.setPip(active);
    EXPECT_TRUE(pill.dot().isBright());
    EXPECT_TRUE(pill.dot().isGlowing());
    EXPECT_EQ(pill.dot().shownOpacity(), 1.0);
    ASSERT_TRUE(test::waitUntil([&] { return !pill.dot().isBright(); }));
    EXPECT_EQ(pill.dot().shownOpacity(), 0.4);

    ConnectivityPip watched = active;
    watched.pulseViewers = 10;
    pill.setPip(watched);
    ASSERT_TRUE(test::waitUntil([&] { return pill.dot().isPulseOn(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !pill.dot().isPulseOn(); }));

    Motion::setReduceMotion(true);
    ASSERT_TRUE(pill.dot().isPulseOn());  // steady, without the swing
    EXPECT_EQ(pill.dot().shownOpacity(), 1.0);
    ConnectivityPip later = watched;
    later.activityAt = active.activityAt->addSecs(1);
    later.pulseViewers = 0;
    pill.setPip(later);
    EXPECT_FALSE(pill.dot().isBright());  // no arrival flash
    EXPECT_EQ(pill.dot().shownOpacity(), 0.4);
    pill.setPip(watched);
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(ActivityDot::pulseHalfPeriod(10).count());
        EXPECT_TRUE(pill.dot().isPulseOn());
    }
    Motion::setReduceMotion(false);
    ASSERT_TRUE(test::waitUntil([&] { return !pill.dot().isPulseOn(); }));
    ASSERT_TRUE(test::waitUntil([&] { return pill.dot().isPulseOn(); }));
}

}  // namespace ConnectivityPillViewTest_cpp
