// The rack's record control and stage message pill on an injected clock.

#include "ui/stagedisplay/RackRecordControl.h"
#include "ui/stagedisplay/RackStageMessagePill.h"
#include "ui/kit/Motion.h"

#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "osc/PortRegistry.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "support/TestSupport.h"
#include "ui/kit/TouchTarget.h"

#include <QTest>

#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace corvallet {
namespace RackRecordControlTest_cpp {

namespace {

using namespace std::chrono_literals;

// Tests the record control and the stage message pill on a ManualScheduler, so holds and flashes
// of several seconds pass at once. The control is pressed with real mouse events, and its two
// callbacks only count. The pill follows a live server whose messages arrive through the event
// loop, so events are processed before it is read. Two kinds of time meet here: the manual clock
// drives deadlines and flash halves, while animations run in real time and are waited for.
struct Control {
    ManualScheduler clock;
    int starts = 0;
    int stops = 0;
    // Comes after the counters and the clock because its callbacks and its timer use them.
    RackRecordControl control{[this] { ++starts; }, [this] { ++stops; }, &clock};

    Control()
    {
        control.resize(control.sizeHint());
        control.show();
    }
    // The mouse event goes to the touch target, the widget that receives presses, not to the
    // control around it.
    void press() { QTest::mousePress(control.touchTarget(), Qt::LeftButton, {}, QPoint(10, 10)); }
    void release() { QTest::mouseRelease(control.touchTarget(), Qt::LeftButton, {}, QPoint(10, 10)); }
};

TEST(RackRecordControl, APressStartsATakeAtOnce)
{
    Control c;
    EXPECT_EQ(c.control.label(), QStringLiteral("RECORD"));
    c.press();
    // The take starts on the press itself, and the release below must not start another.
    EXPECT_EQ(c.starts, 1);
    c.release();
    EXPECT_EQ(c.starts, 1);
    EXPECT_EQ(c.stops, 0);
}

TEST(RackRecordControl, ATakeStopsOnlyAfterAThreeSecondHold)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds held;
        bool takeEnds;
        int stops;
    };
    // Each row gives the total hold from the first press. In the last one the take ends by itself
    // at 1.5 s with the finger still down.
    for (const Case& test : {Case{"released at 2.9 s", 2900ms, false, 0}, Case{"held 3 s", 3000ms, false, 1},
                             Case{"take ends mid-hold", 1500ms, true, 0}}) {
        SCOPED_TRACE(test.name);
        Control c;
        c.control.setRecording(true);
        EXPECT_EQ(c.control.label(), QStringLiteral("HOLD TO STOP"));
        c.press();
        EXPECT_TRUE(c.control.isHolding());
        EXPECT_EQ(c.control.label(), QStringLiteral("KEEP HOLDING\u2026"));
        // A second press while holding does not restart the timer.
        c.clock.advance(1000ms);
        c.press();
        // One second has already passed, so the rest completes the row's total. Had the second
        // press restarted the timer, the 3 s row would be only 2 s into its hold and would not
        // stop.
        c.clock.advance(test.held - 1000ms);
        if (test.takeEnds) {
            c.control.setRecording(false);
            // Runs well past the original deadline: a take that ended mid-hold must have cancelled
            // the pending stop.
            c.clock.advance(5s);
        }
        EXPECT_EQ(c.stops, test.stops);
        // Firing the stop ends the hold while the button is still down, with the ring left full
        // until the release.
        if (test.stops == 1) {
            EXPECT_FALSE(c.control.isHolding());
            EXPECT_DOUBLE_EQ(c.control.progress(), 1.0);
            EXPECT_EQ(c.control.label(), QStringLiteral("HOLD TO STOP"));
        }
        c.release();
        EXPECT_FALSE(c.control.isHolding());
        c.clock.advance(5s);
        EXPECT_EQ(c.stops, test.stops);
        // Even where the take has ended and the control would record again, letting go must not
        // start a new take.
        EXPECT_EQ(c.starts, 0);
    }
}

TEST(RackRecordControl, AnEarlierHoldsTimerStopsNothing)
{
    // Pressed, released, pressed again: only the second hold's own three
    // seconds stop the take, with the finger still down.
    Control c;
    c.control.setRecording(true);
    c.press();
    c.clock.advance(1000ms);
    c.release();
    EXPECT_LT(c.control.progress(), 1.0);
    c.clock.advance(1000ms);
    c.press();
    // The first hold was due at 3.0 s. The second began at 2.0 s and is due at 5.0 s, so 3.5 s
    // lies between the two deadlines.
    c.clock.advance(1500ms);  // the first hold's deadline has passed
    EXPECT_EQ(c.stops, 0);
    EXPECT_TRUE(c.control.isHolding());
    c.clock.advance(1500ms);
    EXPECT_EQ(c.stops, 1);
    // A stop the application refused leaves the take running: the stop face
    // stays, and the release only resets the ring.
    EXPECT_EQ(c.control.label(), QStringLiteral("HOLD TO STOP"));
    c.release();
    EXPECT_FALSE(c.control.isHolding());
    c.clock.advance(5s);
    EXPECT_EQ(c.stops, 1);
}

// Supplies the pill with a live server on its own settings file. The server is given pointers to
// the settings and the ports, so it is declared after them and destroyed first.
struct Stage {
    UserDefaults defaults{test::makeTempDir(QStringLiteral("pill")) + QStringLiteral("/defaults.json")};
    PortRegistry ports;
    std::unique_ptr<CorvalletLiveServer> server;

    Stage()
    {
        CorvalletLiveServer::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &mainThreadScheduler();
        options.ports = &ports;
        server = std::make_unique<CorvalletLiveServer>(options);
    }
};

TEST(RackStageMessagePill, ShowsTheMessageInItsColourAndFlashesOnTheClock)
{
    Stage stage;
    ManualScheduler clock;
    RackStageMessagePill pill(*stage.server, &clock);
    EXPECT_FALSE(pill.hasAppeared());
    EXPECT_EQ(pill.shownOpacity(), 0);

    stage.server->showOperatorText(QStringLiteral("standby"), QStringLiteral("#ff9f2d"), std::nullopt, false, std::nullopt);
    test::processEvents();
    EXPECT_TRUE(pill.hasAppeared());
    // The pill shows the message in capitals, whatever case it was sent in.
    EXPECT_EQ(pill.text(), QStringLiteral("STANDBY"));
    EXPECT_EQ(pill.textColor(), QColor(0xff, 0x9f, 0x2d));
    EXPECT_EQ(pill.shownOpacity(), 1.0);
    // Longer than several flash halves, so a cycle started by mistake would have run by now.
    clock.advance(2s);
    EXPECT_EQ(pill.shownOpacity(), 1.0);

    stage.server->showOperatorText(QStringLiteral("standby"), QStringLiteral("#ff9f2d"), std::nullopt, true, std::nullopt);
    test::processEvents();
    EXPECT_TRUE(pill.isFlashing());
    // A half lasts 460 ms: dim at 460, full at 920 and dim again at 1380.
    clock.advance(460ms);
    EXPECT_TRUE(pill.flashPhase());
    EXPECT_DOUBLE_EQ(pill.shownOpacity(), 0.35);
    clock.advance(460ms);
    EXPECT_EQ(pill.shownOpacity(), 1.0);
    clock.advance(460ms);
    EXPECT_DOUBLE_EQ(pill.shownOpacity(), 0.35);
    // The same text no longer flashing: full opacity, no cycle.
    stage.server->showOperatorText(QStringLiteral("standby"), QString(), std::nullopt, false, std::nullopt);
    test::processEvents();
    // The message changes during a dim half, so the phase has to be reset or the text would stay
    // at 0.35.
    EXPECT_FALSE(pill.flashPhase());
    clock.advance(2s);
    EXPECT_EQ(pill.shownOpacity(), 1.0);

    stage.server->clearOperatorMessage();
    test::processEvents();
    EXPECT_FALSE(pill.hasAppeared());
    EXPECT_FALSE(pill.isVisible());
}

// With motion on the pill enters on its spring and each half of a flash
// eases in and out over 0.42 s towards the dim or the full opacity.
TEST(RackStageMessagePill, TheEntranceSpringsAndTheFlashEasesWithMotion)
{
    Stage stage;
    ManualScheduler clock;
    // Switched on before the pill is made and off again at the end, since the setting is shared
    // with other tests.
    Motion::setEnabled(true);
    RackStageMessagePill pill(*stage.server, &clock);
    stage.server->showOperatorText(QStringLiteral("go"), QString(), std::nullopt, true, std::nullopt);
    test::processEvents();
    ASSERT_TRUE(pill.hasAppeared());
    EXPECT_LT(pill.entranceProgress(), 1.0);
    ASSERT_TRUE(test::waitUntil([&] { return pill.entranceProgress() == 1.0; }));
    // shownOpacity() is the target and jumps with the phase, while drawnFlashOpacity() is the
    // eased value on its way there.
    EXPECT_EQ(pill.drawnFlashOpacity(), 1.0);
    clock.advance(460ms);
    EXPECT_DOUBLE_EQ(pill.shownOpacity(), 0.35);
    // The 420 ms fade is shorter than the 460 ms half, so one fade can finish before the next
    // begins.
    EXPECT_EQ(pill.flashFade()->duration(), 420);
    EXPECT_EQ(pill.flashFade()->easingCurve(), Motion::easingCurve(Motion::easeInOut(0.42)));
    ASSERT_TRUE(test::waitUntil([&] { return pill.drawnFlashOpacity() == 0.35; }));
    clock.advance(460ms);
    ASSERT_TRUE(test::waitUntil([&] { return pill.drawnFlashOpacity() == 1.0; }));
    Motion::setEnabled(false);
}

}  // namespace

}  // namespace RackRecordControlTest_cpp
}  // namespace corvallet
