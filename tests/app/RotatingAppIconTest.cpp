// The launcher's rotating icon: which side of the coin shows and how opaque
// its edge is at each angle, the sway on an injected clock and its absence
// with motion reduced, drags that turn it for good, and when it redraws.
#include "ui/kit/Motion.h"
#include "ui/launcher/RotatingAppIcon.h"

#include "support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace RotatingAppIconTest_cpp {

using namespace corvallet;

namespace {

// Motion on for the test, off again after (the test programs' default).
struct MotionOn {
    MotionOn() { Motion::setEnabled(true); }
    ~MotionOn() { Motion::setEnabled(false); }
};

void send(QWidget& widget, QEvent::Type type, double x, Qt::MouseButtons buttons, quint64 at)
{
    const QPointF position(x, widget.height() / 2.0);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, widget.mapToGlobal(position), button, buttons, Qt::NoModifier);
    event.setTimestamp(at);
    QApplication::sendEvent(&widget, &event);
}

// A drag from x = 20 by `distance` points in steps of 2, `msPerStep` apart.
void drag(QWidget& widget, double distance, quint64 msPerStep)
{
    quint64 at = 1000;
    send(widget, QEvent::MouseButtonPress, 20, Qt::LeftButton, at);
    const int steps = static_cast<int>(std::abs(distance) / 2);
    for (int i = 1; i <= steps; ++i)
        send(widget, QEvent::MouseMove, 20 + (distance > 0 ? 2 : -2) * i, Qt::LeftButton, at += msPerStep);
    send(widget, QEvent::MouseButtonRelease, 20 + distance, Qt::NoButton, at);
}

}  // namespace

// Decoration: assistive technologies find no role, name or description and
// never see it showing; the coin casts the blue shadow of its own outline.
TEST(RotatingAppIcon, IsHiddenFromAssistiveTechnologiesAndCastsItsShadow)
{
    RotatingAppIcon icon;
    QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(&icon);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->role(), QAccessible::NoRole);
    EXPECT_TRUE(seen->state().invisible);
    EXPECT_FALSE(seen->state().focusable);
    for (const QAccessible::Text text : {QAccessible::Name, QAccessible::Description, QAccessible::Help})
        EXPECT_TRUE(seen->text(text).isEmpty()) << int(text);
    EXPECT_EQ(icon.toolTip(), QStringLiteral("Drag to spin"));

    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(icon.graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->blurRadius(), 20);
    EXPECT_EQ(shadow->offset(), QPointF(0, 6));
    EXPECT_EQ(shadow->color(), QColor(59, 110, 246, 97));
    // Drawn: just below the coin's lower edge the shadow tints blue.
    const QImage picture = icon.grab().toImage();
    const int below = picture.height() / 2 + int(icon.parameters().size / 2) + 4;
    const QColor tint = picture.pixelColor(picture.width() / 2, std::min(below, picture.height() - 1));
    EXPECT_GT(tint.blue(), tint.red()) << tint.name(QColor::HexArgb).toStdString();
}

TEST(RotatingAppIcon, MirrorAndEdgeByAngle)
{
    struct Case {
        double degrees;
        int mirror;
        double edge;
    };
    const Case cases[] = {
        {0, 1, 0},     {90, 1, 1},     {180, -1, 0}, {-180, -1, 0}, {270, 1, 1},  {91, -1, 0.99985},
        {269, -1, 1},  {-90, 1, 1},    {450, 1, 1},  {540, -1, 0},  {-270, 1, 1}, {359.5, 1, 0.0087},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(RotatingAppIcon::mirrorFactor(c.degrees), c.mirror);
        EXPECT_NEAR(RotatingAppIcon::slabOpacity(c.degrees), c.edge, 1e-3);
    }
}

TEST(RotatingAppIcon, SwaysOnItsClockAndDragsTurnItForGood)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    RotatingAppIcon icon;
    EXPECT_EQ(icon.parameters().size, 84);
    EXPECT_EQ(icon.toolTip(), QStringLiteral("Drag to spin"));
    const QDateTime quarter = reference.addMSecs(22000 / 4);  // a quarter of the 22 s period
    {
        MotionOn motion;
        EXPECT_NEAR(icon.angleAt(reference), 0, 1e-9);
        EXPECT_NEAR(icon.angleAt(quarter), 9, 1e-6);
        EXPECT_NEAR(icon.angleAt(reference.addMSecs(22000 * 3 / 4)), -9, 1e-6);
    }
    // Motion reduced: no sway, yet a drag turns the icon and the turn stays.
    EXPECT_NEAR(icon.angleAt(quarter), 0, 1e-9);
    drag(icon, 40, 100);  // slow: 20 points a second at the end
    EXPECT_EQ(icon.dragAngle(), 0);
    const double slow = icon.userAngle();
    EXPECT_GT(slow, 40 * 0.7);
    EXPECT_LT(slow, 40 * 0.7 + 5);
    EXPECT_NEAR(icon.angleAt(quarter), slow, 1e-9);

    // To the left turns back; a quick flick of the same distance goes further.
    RotatingAppIcon left;
    drag(left, -40, 100);
    EXPECT_LT(left.userAngle(), -40 * 0.7);
    RotatingAppIcon flick;
    drag(flick, 40, 2);  // 1,000 points a second
    EXPECT_GT(flick.userAngle(), slow + 100);

    // While dragging the angle follows the pointer.
    RotatingAppIcon held;
    send(held, QEvent::MouseButtonPress, 20, Qt::LeftButton, 1000);
    send(held, QEvent::MouseMove, 30, Qt::LeftButton, 1100);
    EXPECT_NEAR(held.dragAngle(), 7, 1e-9);
    EXPECT_EQ(held.redrawIntervalMs(), 33);
}

TEST(RotatingAppIcon, RedrawsOnlyWithMotionInAnActiveWindow)
{
    QWidget window;
    auto* icon = new RotatingAppIcon(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }));
    EXPECT_FALSE(icon->isRedrawing());  // motion reduced (the test default)
    QEvent leave(QEvent::Leave);  // wherever the pointer was at the start
    QApplication::sendEvent(icon, &leave);
    EXPECT_FALSE(icon->isHovering());
    EXPECT_EQ(icon->redrawIntervalMs(), 100);

    MotionOn motion;
    icon->hide();
    icon->show();
    EXPECT_TRUE(icon->isRedrawing());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), icon->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(icon, &enter);
    EXPECT_TRUE(icon->isHovering());
    EXPECT_EQ(icon->redrawIntervalMs(), 33);

    // Motion reduced while it runs: the next tick stops the redraws.
    Motion::setEnabled(false);
    EXPECT_TRUE(test::waitUntil([&] { return !icon->isRedrawing(); }));
}

}  // namespace RotatingAppIconTest_cpp
