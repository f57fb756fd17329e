// The touch target with constructed mouse, pen and touch events.
#include "ui/kit/TouchTarget.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace TouchTargetTest_cpp {

using namespace corvallet;

namespace {

// A window with one touch target and a count of each signal. The window comes first because the
// target's initialiser uses it as the parent, and it deletes the target when it goes. The
// connections hold a pointer to this object, so it has to stay where it was built.
struct Target {
    QWidget window;
    TouchTarget* target = new TouchTarget(&window);
    int presses = 0;
    int releases = 0;

    Target()
    {
        window.resize(300, 100);
        target->setGeometry(20, 10, 200, 60);
        QObject::connect(target, &TouchTarget::pressed, [this] { ++presses; });
        QObject::connect(target, &TouchTarget::released, [this] { ++releases; });
        window.show();
    }
};

const QPointingDevice* pen()
{
    // Made once and kept for the whole run, so every pen event comes from the same device.
    static auto* device = new QPointingDevice(QStringLiteral("test pen"), 7, QInputDevice::DeviceType::Stylus,
                                              QPointingDevice::PointerType::Pen,
                                              QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 1);
    return device;
}

const QPointingDevice* touchScreen()
{
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

void sendMouse(QWidget* to, QEvent::Type type, Qt::MouseButton button, QPointF at)
{
    // The buttons of a mouse event describe the state after it, so a release no longer holds its
    // own button. Moves are sent with none held either.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(type, at, to->mapTo(to->window(), at), to->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

void sendPen(QWidget* to, QEvent::Type type, QPointF at)
{
    // Every pen event but the release carries pressure and the left button, moves included. The
    // hovering case therefore differs from a real stroke only in having no press before its moves.
    const bool down = type != QEvent::TabletRelease;
    QTabletEvent event(type, pen(), at, to->mapToGlobal(at), down ? 0.5 : 0, 0, 0, 0, 0, 0, Qt::NoModifier,
                       down ? Qt::LeftButton : Qt::NoButton, down ? Qt::LeftButton : Qt::NoButton);
    QApplication::sendEvent(to, &event);
}

void sendTouch(QWidget* to, QEvent::Type type, QPointF at)
{
    // A cancel carries no touch points, so the position goes unused, and the event is sent
    // straight to the widget.
    if (type == QEvent::TouchCancel) {
        QTouchEvent event(type, touchScreen(), Qt::NoModifier, QList<QEventPoint>{});
        QApplication::sendEvent(to, &event);
        return;
    }
    // Through the window, as the platform delivers touches.
    QWidget* window = to->window();
    // The window receives the touch, so the point has to be in its coordinates.
    const QPoint inWindow = to->mapTo(window, at).toPoint();
    auto* device = const_cast<QPointingDevice*>(touchScreen());
    // Each sequence is a temporary that sends its event when it is destroyed at the end of the
    // statement. The point id stays 1 throughout, which makes press, moves and release one
    // contact. Moves land one pixel to the right of the press.
    if (type == QEvent::TouchBegin)
        QTest::touchEvent(window, device).press(1, inWindow, window);
    else if (type == QEvent::TouchUpdate)
        QTest::touchEvent(window, device).move(1, inWindow + QPoint(1, 0), window);
    else
        QTest::touchEvent(window, device).release(1, inWindow, window);
}

}  // namespace

TEST(TouchTarget, OnlyTheBeginningOfAContactPressesAndItsEndReleases)
{
    using Step = std::function<void(QWidget*)>;
    // One row of the table: the events to play in order, then the signal counts and log lines they
    // must leave behind.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int presses;
        int releases;
        QStringList lines;
    };
    // The target sits at (20, 10) in its window, so 30 + 20 and 20 + 10 give the position the log
    // lines show.
    const QPointF at(30, 20);  // (50, 30) in the window
    // These helpers build steps that run later, so the position, type and button are copied into
    // each one.
    const auto mouse = [at](QEvent::Type type, Qt::MouseButton button = Qt::LeftButton) {
        return Step([=](QWidget* w) { sendMouse(w, type, button, at); });
    };
    const auto penStep = [at](QEvent::Type type) { return Step([=](QWidget* w) { sendPen(w, type, at); }); };
    const auto touch = [at](QEvent::Type type) { return Step([=](QWidget* w) { sendTouch(w, type, at); }); };
    // In these lines type is the QEvent::Type value: 2 for a mouse press, 92 for a tablet press,
    // 194 for a touch begin. The subtype agrees with QInputDevice::DeviceType: 1 mouse, 16 stylus,
    // 2 touch screen.
    const QString mouseDown = QStringLiteral("INFO mouseDown type=2 subtype=1 at 50,30");
    const QString penDown = QStringLiteral("INFO tabletPress type=92 subtype=16 at 50,30");
    const QString touchDown = QStringLiteral("INFO touchBegin type=194 subtype=2 at 50,30");
    // Qt delivers the second press of a double click as MouseButtonDblClick in place of a press,
    // so a target that listened for presses alone would miss every second quick tap; its line
    // shows type 4. The drag has no release event and so expects no release. A cancelled touch
    // does expect one, or whatever the press started would never be ended.
    const Case cases[] = {
        {"left press and release", {mouse(QEvent::MouseButtonPress), mouse(QEvent::MouseButtonRelease)}, 1, 1, {mouseDown}},
        {"left drag", {mouse(QEvent::MouseButtonPress), mouse(QEvent::MouseMove), mouse(QEvent::MouseMove)}, 1, 0,
         {mouseDown}},
        {"right and middle buttons",
         {mouse(QEvent::MouseButtonPress, Qt::RightButton), mouse(QEvent::MouseButtonRelease, Qt::RightButton),
          mouse(QEvent::MouseButtonPress, Qt::MiddleButton)},
         0, 0, {}},
        {"a double tap presses twice",
         {mouse(QEvent::MouseButtonPress), mouse(QEvent::MouseButtonRelease), mouse(QEvent::MouseButtonDblClick),
          mouse(QEvent::MouseButtonRelease)},
         2, 2, {QStringLiteral("INFO mouseDown type=2 subtype=1 at 50,30"), QStringLiteral("INFO mouseDown type=4 subtype=1 at 50,30")}},
        {"pen press, moves and lift",
         {penStep(QEvent::TabletPress), penStep(QEvent::TabletMove), penStep(QEvent::TabletMove),
          penStep(QEvent::TabletRelease)},
         1, 1, {penDown}},
        {"pen hovering", {penStep(QEvent::TabletMove), penStep(QEvent::TabletMove)}, 0, 0, {}},
        {"touch begin, moves, end",
         {touch(QEvent::TouchBegin), touch(QEvent::TouchUpdate), touch(QEvent::TouchUpdate), touch(QEvent::TouchEnd)}, 1,
         1, {touchDown}},
        {"touch cancelled", {touch(QEvent::TouchBegin), touch(QEvent::TouchCancel)}, 1, 1, {touchDown}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so the counts start at zero and no contact carries over.
        Target t;
        test::LogCapture log(QStringLiteral("rack.touch"));
        for (const Step& step : c.steps)
            step(t.target);
        EXPECT_EQ(t.presses, c.presses);
        EXPECT_EQ(t.releases, c.releases);
        // A case without lines has nothing to wait for; the comparison below still checks that
        // none came.
        if (!c.lines.isEmpty()) {
            EXPECT_TRUE(log.waitForCount(c.lines.size()));
        }
        log.settle();
        // One line per press, none for anything else.
        EXPECT_EQ(log.lines().join(QLatin1Char('\n')).toStdString(), c.lines.join(QLatin1Char('\n')).toStdString());
    }
}

TEST(TouchTarget, NewActionsReplaceTheOldAndAReleaseWithoutOneDoesNothing)
{
    Target t;
    int other = 0;
    // A null receiver and slot remove every connection of the signal, including the counters made
    // in Target's constructor, so both of those must stay at zero.
    QObject::disconnect(t.target, &TouchTarget::pressed, nullptr, nullptr);
    QObject::disconnect(t.target, &TouchTarget::released, nullptr, nullptr);
    QObject::connect(t.target, &TouchTarget::pressed, [&other] { ++other; });
    sendMouse(t.target, QEvent::MouseButtonPress, Qt::LeftButton, QPointF(5, 5));
    sendMouse(t.target, QEvent::MouseButtonRelease, Qt::LeftButton, QPointF(5, 5));
    // A pen lift with no pen press before it, and nothing connected to released any more.
    sendPen(t.target, QEvent::TabletRelease, QPointF(5, 5));
    EXPECT_EQ(other, 1);
    EXPECT_EQ(t.presses, 0);
    EXPECT_EQ(t.releases, 0);
}

TEST(TouchTarget, ThePressLineDropsFractionsTowardsZero)
{
    // 640.9 gives 640, where rounding would give 641. Below, -0.5 gives 0, where rounding down
    // would give -1. The text has no "INFO" in front, unlike the captured log lines above.
    EXPECT_EQ(TouchTarget::pressLine(QStringLiteral("mouseDown"), 2, 1, QPointF(640.9, 199.2)),
              QStringLiteral("mouseDown type=2 subtype=1 at 640,199"));
    EXPECT_EQ(TouchTarget::pressLine(QStringLiteral("touchBegin"), 194, 2, QPointF(-0.5, 12.0)),
              QStringLiteral("touchBegin type=194 subtype=2 at 0,12"));
}

}  // namespace TouchTargetTest_cpp
