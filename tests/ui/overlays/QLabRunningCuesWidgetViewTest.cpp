// The running-cues widget over the live picture and on the editor's canvas,
// on a scheduler and a wall clock the test moves: its 0.5 s tick, the 3 s
// linger of a stopped cue, the 550 ms panic flash drawn red, the arrival
// flash only live, and each kind repainted only for what it reads.
#include "ui/overlays/QLabRunningCuesWidgetView.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/kit/Motion.h"
#include "ui/overlays/OverlayView.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvallet {
namespace QLabRunningCuesWidgetViewTest_cpp {


namespace {

using namespace std::chrono_literals;

// The scheduler's clock drives the wall clock too.
struct CuesWorld {
    QString folder = test::makeTempDir(QStringLiteral("running-cues"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    QDateTime origin = QDateTime(QDate(2026, 5, 13), QTime(20, 0, 0));
    // Must stay below `scheduler`, whose clock it reads when the world is made; `wallNow` measures
    // from here.
    std::chrono::nanoseconds start = scheduler.clock().now();

    // The origin plus the scheduler time that has passed, cut to whole milliseconds: after
    // `advance(1s)` it is 20:00:01. Without an advance it stands still.
    QDateTime wallNow() const
    {
        return origin.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.clock().now() - start).count());
    }
    // The function holds a pointer to this world, so the world must stay in place and outlive the
    // views that use it.
    QLabRunningCuesWidgetView::WallClock wallClock()
    {
        return [this] { return wallNow(); };
    }
    // The start is the wall time of the call, so asking again for the same id after an advance
    // gives a cue with a later start.
    QLabRunningCue cue(const QString& id) const
    {
        QLabRunningCue c;
        c.id = id;
        c.number = id;
        c.name = QStringLiteral("Cue ") + id;
        c.startedAt = wallNow();
        c.duration = 60;
        c.hasReceivedTimeData = true;
        return c;
    }
    void usePreset(const QList<OverlayWidgetConfig>& widgets)
    {
        OverlayLayoutPreset preset;
        preset.id = QUuid::createUuid();
        preset.widgets = widgets;
        OverlayLayoutLibrary library;
        library.presets = {preset};
        library.selectedPresetID = preset.id;
        state.setOverlayLayoutLibrary(library);
    }
};

// The overlay drawn over black, as over a dark picture.
QImage overBlack(OverlayView& overlay, QSize size)
{
    // The attribute has to be set before `show()` to keep the window off the screen. Pending
    // events are then handled before the overlay is rendered into the image.
    overlay.resize(size);
    overlay.setAttribute(Qt::WA_DontShowOnScreen, true);
    overlay.show();
    test::processEvents();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    overlay.render(&image);
    return image;
}

// Row ids in drawing order, with "~" before a cue that has stopped and is still lingering: A
// running and B stopped give "A", "~B".
QStringList rowIds(const QLabRunningCuesPainter::Input& in)
{
    QStringList ids;
    for (const QLabRunningCuesModel::RenderItem& item : in.items)
        ids << (item.finishing ? QStringLiteral("~") : QString()) + item.cue.id;
    return ids;
}

}  // namespace

TEST(QLabRunningCuesWidgetView, TicksEveryHalfSecondAndDropsAStoppedCueThreeSecondsLater)
{
    CuesWorld world;
    // The first argument is false for the live overlay and true for the editor's canvas; the
    // arrival test passes `!live` here.
    QLabRunningCuesWidgetView view(false, world.scheduler, world.wallClock());
    QSignalSpy changed(&view, &QLabRunningCuesWidgetView::changed);
    // Of the values after the cue list, the first is how many rows fit, the third says whether a
    // panic is on and the last whether the view is live.
    view.setInputs({{}, 3, false, false, true});
    view.setInputs({{world.cue("A")}, 3, false, false, true});
    view.setInputs({{world.cue("A"), world.cue("B")}, 3, false, false, true});
    world.scheduler.advance(1s);
    // B stops at 1 s, so its linger ends at 4 s. The advances below reach 3.5 s, where it is still
    // shown, and then exactly 4 s, where it is gone.
    view.setInputs({{world.cue("A")}, 3, false, false, true});
    EXPECT_EQ(rowIds(view.drawing(1080, std::nullopt)), (QStringList{"A", "~B"}));
    // Counted after the last `setInputs`, so that signals caused by the inputs are not taken for
    // ticks.
    const qsizetype before = changed.size();
    world.scheduler.advance(2500ms);
    // Five ticks in 2.5 s, each a redraw.
    EXPECT_GE(changed.size() - before, 5);
    EXPECT_EQ(rowIds(view.drawing(1080, std::nullopt)), (QStringList{"A", "~B"}));
    world.scheduler.advance(500ms);
    EXPECT_EQ(rowIds(view.drawing(1080, std::nullopt)), (QStringList{"A"}));
}

TEST(QLabRunningCuesWidgetView, APanicFlashesRedFor550MillisecondsEachTimeItStarts)
{
    CuesWorld world;
    QLabRunningCuesWidgetView view(false, world.scheduler, world.wallClock());
    view.setInputs({{world.cue("A")}, 3, false, false, true});
    EXPECT_FALSE(view.panicFlash());
    // The flash starts when the panic value turns from false to true, not because it is true.
    view.setInputs({{world.cue("A")}, 3, false, true, true});
    EXPECT_TRUE(view.panicFlash());
    EXPECT_EQ(view.drawing(1080, std::nullopt).panicLevel, 1.0);
    world.scheduler.advance(549ms);
    EXPECT_TRUE(view.panicFlash());
    world.scheduler.advance(1ms);
    // The input still says that a panic is on: the flash ends by time alone, at 549 + 1 = 550 ms.
    EXPECT_FALSE(view.panicFlash());
    EXPECT_EQ(view.drawing(1080, std::nullopt).panicLevel, 0.0);
    // Ending the panic starts nothing; a new one flashes again.
    view.setInputs({{world.cue("A")}, 3, false, false, true});
    EXPECT_FALSE(view.panicFlash());
    view.setInputs({{world.cue("A")}, 3, false, true, true});
    EXPECT_TRUE(view.panicFlash());
}

TEST(QLabRunningCuesWidgetView, ANewCueFlashesOnArrivalOnlyLiveAndNotWithReducedMotion)
{
    CuesWorld world;
    // The motion switch is shared by the whole process, so its value is kept and put back at the
    // end. The checks in this test are `EXPECT`s, which carry on after a failure, so the last line
    // is still reached.
    const bool motion = Motion::isEnabled();
    Motion::setEnabled(true);
    // Makes a new view for each case and gives it an empty list before N, so that N arrives in a
    // view that already has inputs. The result is N's flash level at the moment of arrival.
    const auto landLevel = [&](bool live, bool reduce) {
        QLabRunningCuesWidgetView view(!live, world.scheduler, world.wallClock());
        view.setReduceMotion(reduce);
        view.setInputs({{}, 3, false, false, live});
        view.setInputs({{world.cue("N")}, 3, false, false, live});
        const QLabRunningCuesPainter::Input in = view.drawing(1080, std::nullopt);
        return in.looks.value(QStringLiteral("N")).landLevel;
    };
    // Each of these two cases blocks the flash for one reason: reduced motion in the live view,
    // then the editor's canvas with full motion.
    EXPECT_EQ(landLevel(true, true), 0.0);
    EXPECT_EQ(landLevel(false, false), 0.0);
    // A cue that started long before it is first shown does not flash.
    QLabRunningCuesWidgetView late(false, world.scheduler, world.wallClock());
    // The start time decides, not the first appearance: O is new to this view but began 10 s ago.
    QLabRunningCue old = world.cue("O");
    old.startedAt = world.wallNow().addSecs(-10);
    late.setInputs({{}, 3, false, false, true});
    late.setInputs({{old}, 3, false, false, true});
    EXPECT_EQ(late.drawing(1080, std::nullopt).looks.value(QStringLiteral("O")).landLevel, 0.0);
    // One just started flashes at once and has faded 0.12 s + 0.6 s later.
    QLabRunningCuesWidgetView landing(false, world.scheduler, world.wallClock());
    landing.setInputs({{}, 3, false, false, true});
    landing.setInputs({{world.cue("N")}, 3, false, false, true});
    EXPECT_EQ(landing.drawing(1080, std::nullopt).looks.value(QStringLiteral("N")).landLevel, 1.0);
    // The flash lasts 120 + 600 = 720 ms, so 400 ms falls within the fade and the second advance,
    // to 800 ms, lies past its end.
    world.scheduler.advance(400ms);
    const double fading = landing.drawing(1080, std::nullopt).looks.value(QStringLiteral("N")).landLevel;
    EXPECT_GT(fading, 0.0);
    EXPECT_LT(fading, 1.0);
    world.scheduler.advance(400ms);
    EXPECT_EQ(landing.drawing(1080, std::nullopt).looks.value(QStringLiteral("N")).landLevel, 0.0);
    Motion::setEnabled(motion);
}

TEST(QLabRunningCuesWidgetView, TheLiveOverlayPaintsThePillsRedDuringAPanic)
{
    CuesWorld world;
    OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::qlabRunningCues);
    widget.frame = {0.1, 0.1, 0.5, 0.8};
    world.usePreset({widget});
    // Given the test's scheduler and wall clock, so the flash inside the overlay ends when the
    // test advances them.
    OverlayView overlay(world.state, &world.scheduler, world.wallClock());
    OverlayState values;
    values.qlabRunningCues = {world.cue("A")};
    overlay.setStateSource([&values] { return values; });
    // 800 × 450: the frame is x 80…480, its bottom at y 405.
    QImage calm = overBlack(overlay, QSize(800, 450));
    // A strip 12 to 20 pixels above the frame's bottom, where the single cue's pill lies.
    const QRect body(300, 385, 100, 8);
    EXPECT_EQ(test::pixelsNear(calm, body, QColor(255, 59, 48), 60), 0);
    // The source reads `values` by reference, so the change is seen on the next read; `update()`
    // asks for the repaint.
    values.qlabIsPanicking = true;
    overlay.update();
    QImage panic = overBlack(overlay, QSize(800, 450));
    // The red at half strength over black: 255, 59 and 48 halved give about 128, 30 and 24. More
    // than 100 of the strip's 800 pixels must come near it.
    EXPECT_GT(test::pixelsNear(panic, body, QColor(128, 30, 24), 40), 100);
    world.scheduler.advance(600ms);
    values.qlabIsPanicking = false;
    overlay.update();
    QImage after = overBlack(overlay, QSize(800, 450));
    EXPECT_EQ(test::pixelsNear(after, body, QColor(128, 30, 24), 40), 0);
    // The drawn texts name the cue (its number repeats its id, so only the name).
    ASSERT_EQ(overlay.drawnElements().size(), 1);
    EXPECT_EQ(overlay.drawnElements().first().text, QStringLiteral("Cue A"));
}

TEST(QLabRunningCuesWidgetView, TheOverflowLineFadesInAndOut)
{
    CuesWorld world;
    const bool motion = Motion::isEnabled();
    Motion::setEnabled(true);
    QLabRunningCuesWidgetView view(false, world.scheduler, world.wallClock());
    // One row fits, so A alone leaves nothing over and the line is fully transparent.
    view.setInputs({{world.cue("A")}, 1, false, false, true});
    EXPECT_EQ(view.drawing(1080, std::nullopt).overflowOpacity, 0.0);
    view.setInputs({{world.cue("A"), world.cue("B")}, 1, false, false, true});
    QLabRunningCuesPainter::Input in = view.drawing(1080, std::nullopt);
    // The text is there at once while the opacity still starts from 0; 250 ms later the line is
    // fully shown.
    EXPECT_EQ(in.overflowText, QStringLiteral("+1 more"));
    EXPECT_EQ(in.overflowOpacity, 0.0);
    world.scheduler.advance(250ms);
    EXPECT_EQ(view.drawing(1080, std::nullopt).overflowOpacity, 1.0);
    // B stops: it lingers (still one more than fits), then, at the first
    // tick 3 s after (t 3.5), the line fades out with its last count.
    view.setInputs({{world.cue("A")}, 1, false, false, true});
    EXPECT_EQ(view.drawing(1080, std::nullopt).overflowText, QStringLiteral("+1 more"));
    world.scheduler.advance(3350ms);
    in = view.drawing(1080, std::nullopt);
    // The time is now 250 + 3350 = 3600 ms, 100 ms after the tick that dropped B. One cue is left
    // and it fits, but the old text must stay until the line has faded.
    EXPECT_EQ(in.overflowText, QStringLiteral("+1 more"));
    EXPECT_LT(in.overflowOpacity, 1.0);
    world.scheduler.advance(300ms);
    EXPECT_EQ(view.drawing(1080, std::nullopt).overflowOpacity, 0.0);
    Motion::setEnabled(motion);
}

TEST(OverlayViewRefresh, ATimecodeFrameRepaintsOnlyTheTimecode)
{
    CuesWorld world;
    world.usePreset({OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::ltc),
                     OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::showName),
                     OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::cueLabel)});
    OverlayView overlay(world.state, &world.scheduler, world.wallClock());
    overlay.resize(640, 360);
    // Lets the repaints caused by the set-up happen first, so the counts taken next are a steady
    // base.
    test::processEvents();
    const int ltc = overlay.repaintRequests(OverlayWidgetKind::ltc);
    const int name = overlay.repaintRequests(OverlayWidgetKind::showName);
    const int label = overlay.repaintRequests(OverlayWidgetKind::cueLabel);
    // Two frames within one turn of the event loop. The request is made later, which is why the
    // test waits for a count exactly one higher.
    world.state.timecodeClock().setCurrentLTC(QStringLiteral("01:00:00:01"));
    world.state.timecodeClock().setCurrentLTC(QStringLiteral("01:00:00:02"));
    // Once per turn, however many frames came.
    ASSERT_TRUE(test::waitUntil([&] { return overlay.repaintRequests(OverlayWidgetKind::ltc) == ltc + 1; }));
    world.state.setShowName(QStringLiteral("Hamlet"));
    ASSERT_TRUE(test::waitUntil([&] { return overlay.repaintRequests(OverlayWidgetKind::showName) == name + 1; }));
    // Neither change touches the cue label, and the rename must not have repainted the timecode
    // again.
    EXPECT_EQ(overlay.repaintRequests(OverlayWidgetKind::cueLabel), label);
    EXPECT_EQ(overlay.repaintRequests(OverlayWidgetKind::ltc), ltc + 1);
}


}  // namespace QLabRunningCuesWidgetViewTest_cpp
}  // namespace corvallet
