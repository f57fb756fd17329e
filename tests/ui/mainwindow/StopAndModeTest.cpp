/*
 * Tests the toolbar's stop control and its mode toggle, first as plain models that are handed
 * times and distances, then as widgets fed with mouse events. Time in the widget tests comes from
 * the fixture's scheduler, so a one-second hold is exact and takes no real second. Presses travel
 * through the widget into a stop callback or the application state, and the tests read the result
 * there or in grabbed pictures. Tool tips and the motion setting belong to the whole process, so
 * the tests that use them put them back.
 */
#include "ToolbarFixture.h"
#include "ToolbarMouse.h"

#include "support/WidgetGrab.h"
#include "ui/kit/Motion.h"
#include "ui/mainwindow/ModeToggle.h"
#include "ui/mainwindow/StopControl.h"
#include "ui/mainwindow/StopHoldModel.h"

#include "ui/mainwindow/ToolbarColors.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QToolTip>

#include <gtest/gtest.h>

namespace StopAndModeTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

TEST(StopHoldModel, TitlesAndTooltipsByBehaviour)
{
    EXPECT_EQ(StopHoldModel(true).title(), "Hold to stop");
    EXPECT_EQ(StopHoldModel(true).toolTip(), "Hold 1 s to stop (show mode)");
    EXPECT_EQ(StopHoldModel(false).title(), "Stop");
    EXPECT_EQ(StopHoldModel(false).toolTip(), "Stop the recording.");
}

// The press is at 10 s, not at zero, so the fill must be measured from the press: 450 ms later it
// is 0.45. Let go at 0.9, it empties over 150 ms: after 75 ms half of 0.9 is left, which is 0.45,
// and at 1050 ms nothing.
TEST(StopHoldModel, FillRunsForwardInOneSecondAndBackInFifteenHundredths)
{
    StopHoldModel model(true);
    model.press(10s);
    EXPECT_DOUBLE_EQ(model.progress(10s + 450ms), 0.45);
    EXPECT_FALSE(model.complete(10s + 900ms));
    EXPECT_TRUE(model.release(10s + 900ms));
    EXPECT_DOUBLE_EQ(model.progress(10s + 900ms), 0.9);
    EXPECT_NEAR(model.progress(10s + 975ms), 0.45, 1e-9);
    EXPECT_DOUBLE_EQ(model.progress(10s + 1050ms), 0.0);
    EXPECT_FALSE(model.isAnimating(10s + 1050ms));
    EXPECT_FALSE(model.complete(11s + 500ms));  // released holds never complete
}

// Exactly 30 still keeps the hold. NaN has to cancel, and since each ordering comparison with NaN
// is false, a bare "distance > 30" would keep the hold; the test must be whether the distance is
// within the limit.
TEST(StopHoldModel, MovingMoreThanThirtyPointsCancelsLikeARelease)
{
    struct Case {
        double distance;
        bool cancels;
    };
    for (const Case& c : {Case{29.9, false}, Case{30.0, false}, Case{30.1, true}, Case{1e9, true},
                          Case{std::numeric_limits<double>::quiet_NaN(), true}}) {
        StopHoldModel model(true);
        model.press(0s);
        EXPECT_EQ(model.moved(c.distance, 500ms), c.cancels) << c.distance;
        EXPECT_EQ(model.isPressing(), !c.cancels) << c.distance;
    }
}

// complete() answers true once per press, so a caller polling it on a timer cannot stop twice. The
// fill drops to 0 at once instead of running back as after a release. A model without hold ignores
// the press altogether.
TEST(StopHoldModel, ACompletedHoldStopsOnceAndEmptiesTheFill)
{
    StopHoldModel model(true);
    model.press(0s);
    EXPECT_TRUE(model.complete(1s));
    EXPECT_FALSE(model.complete(1s));
    EXPECT_DOUBLE_EQ(model.progress(1s), 0.0);
    StopHoldModel plain(false);
    plain.press(0s);
    EXPECT_FALSE(plain.isPressing());
    EXPECT_DOUBLE_EQ(plain.progress(500ms), 0.0);
}

// Counts the stops through the control's callback. The control is a member and the scheduler it
// uses sits in the base class, so the control is destroyed first and can still reach the scheduler
// while it goes.
struct StopRig : ToolbarFixture {
    int stops = 0;
    std::unique_ptr<StopControl> control;

    explicit StopRig(bool hold)
    {
        control = std::make_unique<StopControl>(hold, [this] { ++stops; }, scheduler);
        control->resize(control->sizeHint());
        control->show();
        processEvents();
    }
    QPointF centre() const { return QRectF(control->rect()).center(); }
};

TEST(StopControl, ShowSessionReleasedAtNineTenthsDoesNotStopAndTheFillRunsBack)
{
    StopRig rig(true);
    toolbarPress(*rig.control, rig.centre());
    EXPECT_TRUE(rig.control->fillTickerRunning());
    rig.advance(900ms);
    EXPECT_NEAR(rig.control->progress(), 0.9, 1e-9);
    const QImage held = grabToPng(*rig.control, QStringLiteral("stop-control-held"));
    toolbarRelease(*rig.control, rig.centre());
    rig.advance(150ms);
    EXPECT_DOUBLE_EQ(rig.control->progress(), 0.0);
    // Goes well past the moment the hold would have completed, 1 s after the press, to show that
    // the release really ended it.
    rig.advance(2s);
    EXPECT_EQ(rig.stops, 0);
    EXPECT_FALSE(rig.control->fillTickerRunning());
    const QImage rest = grabToPng(*rig.control, QStringLiteral("stop-control-rest"));
    // Held at 0.9 the trailing quarter is filled darker than at rest.
    const QRect trailing(int(rig.control->width() * 0.7), 2, int(rig.control->width() * 0.15), 3);
    EXPECT_NE(held.copy(trailing), rest.copy(trailing));
}

// A click on the show session's control (its words may read only "Stop" on a
// narrow row) stops nothing and says how to stop; a hold dragged away, and a
// click of another session, say nothing.
TEST(StopControl, ShowSessionAClickSaysHowToStop)
{
    const struct {
        bool hold;
        QPointF letGoAt;  // from the centre
        bool says;
    } cases[] = {{true, {0, 0}, true}, {true, {31, 0}, false}, {false, {0, 0}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hold) + " let go " + std::to_string(c.letGoAt.x()));
        // There is one tool tip for the whole process, so one left by the previous case would be
        // taken for this one's.
        QToolTip::hideText();
        processEvents();
        StopRig rig(c.hold);
        toolbarPress(*rig.control, rig.centre());
        rig.advance(200ms);
        // A null offset means the pointer stays put, so no move is sent. The offset of 31 is just
        // past the limit of 30 and cancels the hold.
        if (!c.letGoAt.isNull())
            toolbarMove(*rig.control, rig.centre() + c.letGoAt, Qt::LeftButton);
        // Let go at the centre even after the drag: coming back neither revives the hold nor turns
        // it into a click that deserves the hint.
        toolbarRelease(*rig.control, rig.centre());
        EXPECT_EQ(rig.stops, c.hold ? 0 : 1);
        EXPECT_EQ(QToolTip::isVisible() && QToolTip::text() == QStringLiteral("Hold to stop"), c.says)
            << QToolTip::text().toStdString();
    }
    QToolTip::hideText();
}

TEST(StopControl, ShowSessionDraggingAwayCancelsTheHold)
{
    StopRig rig(true);
    toolbarPress(*rig.control, rig.centre());
    rig.advance(300ms);
    toolbarMove(*rig.control, rig.centre() + QPointF(31, 0), Qt::LeftButton);
    // The button is still down for these 2 s. If the move had merely paused the hold, it would
    // complete here.
    rig.advance(2s);
    toolbarRelease(*rig.control, rig.centre());
    EXPECT_EQ(rig.stops, 0);
    EXPECT_DOUBLE_EQ(rig.control->progress(), 0.0);
}

TEST(StopControl, ShowSessionACompletedHoldStopsExactlyOnce)
{
    StopRig rig(true);
    toolbarPress(*rig.control, rig.centre());
    // One millisecond either side of the limit: nothing at 999 ms, the stop at 1000 ms, while the
    // button is still down. Holding on for 3 s more and then letting go must not add a second one.
    rig.advance(999ms);
    EXPECT_EQ(rig.stops, 0);
    rig.advance(1ms);
    EXPECT_EQ(rig.stops, 1);
    EXPECT_DOUBLE_EQ(rig.control->progress(), 0.0);
    rig.advance(3s);
    toolbarRelease(*rig.control, rig.centre());
    rig.advance(3s);
    EXPECT_EQ(rig.stops, 1);
}

TEST(StopControl, OtherSessionsStopOnOneClickAndNeverFill)
{
    StopRig rig(false);
    toolbarPress(*rig.control, rig.centre());
    // Without hold, the stop belongs to the release and not to the press, so a long press does
    // nothing until the button comes up, and letting go outside the control takes the click back.
    rig.advance(2s);
    EXPECT_EQ(rig.stops, 0);
    EXPECT_DOUBLE_EQ(rig.control->progress(), 0.0);
    EXPECT_FALSE(rig.control->fillTickerRunning());
    toolbarRelease(*rig.control, rig.centre());
    EXPECT_EQ(rig.stops, 1);
    // Released outside: no stop.
    toolbarPress(*rig.control, rig.centre());
    toolbarRelease(*rig.control, QPointF(-20, -20));
    EXPECT_EQ(rig.stops, 1);
}

TEST(StopControl, AHoldUnderWayDiesWithTheControl)
{
    StopRig rig(true);
    toolbarPress(*rig.control, rig.centre());
    rig.advance(500ms);
    // Destroyed halfway through a hold. The callback must not come 500 ms later, and no tick may
    // stay on the scheduler, where it would reach a control that is gone.
    rig.control.reset();
    rig.advance(2s);
    EXPECT_EQ(rig.stops, 0);
    EXPECT_EQ(rig.scheduler.pendingCount(), 0u);
}

TEST(StopControl, FollowsTheSessionTypeAndFilesTheToolbarStop)
{
    ToolbarFixture fx;
    fx.appState.setSessionType(SessionType::techRehearsal);
    StopControl control(fx.appState);
    control.resize(control.sizeHint());
    control.show();
    EXPECT_FALSE(control.model().holdToStop());
    // Taken while the control reads "Stop", to compare with the width it asks for once it reads
    // "Hold to stop".
    const int plainWidth = control.sizeHint().width();
    fx.appState.setSessionType(SessionType::show);
    EXPECT_TRUE(control.model().holdToStop());
    EXPECT_EQ(control.toolTip(), "Hold 1 s to stop (show mode)");
    // One width for both: it always holds the longer words.
    EXPECT_EQ(control.sizeHint().width(), plainWidth);

    // A completed hold files the stop with the toolbar as its source.
    fx.appState.setRecording(true);
    control.resize(control.sizeHint());
    toolbarPress(control, QRectF(control.rect()).center());
    fx.advance(1s);
    EXPECT_TRUE(fx.appState.stopWasManual);
    EXPECT_TRUE(fx.appState.lastStopRequest.contains(QStringLiteral("toolbar"))) << fx.appState.lastStopRequest.toStdString();
}

// A row laid out for one behaviour, at no more than its least width (a
// toolbar on a narrow window), then the session changed during the take:
// the words of the other behaviour are drawn whole, in either direction.
TEST(StopControl, ARowLaidOutForOneSessionHoldsTheOtherSessionsWordsWhole)
{
    for (const bool startsHeld : {false, true}) {
        SCOPED_TRACE(startsHeld ? "show first" : "rehearsal first");
        ToolbarFixture fx;
        fx.appState.setSessionType(startsHeld ? SessionType::show : SessionType::techRehearsal);
        fx.appState.setRecording(true);
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* note = new QWidget;
        note->setMinimumWidth(60);
        layout->addWidget(note);
        auto* control = new StopControl(fx.appState);
        layout->addWidget(control);
        // Fixing the row at its least width leaves no slack, so the control cannot borrow space
        // from its neighbour when the words change.
        row.setFixedWidth(layout->minimumSize().width());
        row.show();
        processEvents();
        fx.appState.setSessionType(startsHeld ? SessionType::techRehearsal : SessionType::show);
        processEvents();
        const QString words = control->model().title();
        // The same font the control draws with; any other would make the widths compared below
        // meaningless.
        const QFontMetrics metrics(StopControl::textFont());
        EXPECT_GE(control->width(), control->sizeHint().width());
        EXPECT_GE(control->textRect().width(), metrics.horizontalAdvance(words)) << words.toStdString();
        // QRect::right() is the last pixel inside the rectangle, so the control may end at width -
        // 1 at most.
        EXPECT_LE(control->geometry().right(), row.width() - 1);
        // The last word is drawn: red ink where it stands.
        const QImage picture = grabToPng(*control, startsHeld ? QStringLiteral("stop-control-after-show")
                                                              : QStringLiteral("stop-control-after-rehearsal"));
        // For "Hold to stop" the last space is at index 7, so the word starts after the width of
        // "Hold to " and is "stop". "Stop" has no space: the index is -1, the offset 0, and mid(0)
        // gives the whole text.
        const qsizetype space = words.lastIndexOf(u' ');
        const int lastWord = space < 0 ? 0 : metrics.horizontalAdvance(words.left(space + 1));
        const QRect lastInk(control->textRect().left() + lastWord, 0,
                            metrics.horizontalAdvance(words.mid(space + 1)), control->height());
        EXPECT_GT(pixelsNear(picture, lastInk, ToolbarColors::stopRed(), 60), 3) << words.toStdString();
    }
}

// Squeezed below its width (a toolbar row too narrow for its items), the
// show session's control never draws "Hold to stop" cut short ("Hold tc"):
// it says "Stop" whole, and at its width "Hold to stop" again.
TEST(StopControl, SqueezedItSaysStopWholeNeverCutWords)
{
    ToolbarFixture fx;
    fx.appState.setSessionType(SessionType::show);
    StopControl control(fx.appState);
    const QFontMetrics metrics(StopControl::textFont());
    // One control is resized through the rows in order. It is 30 too narrow, then 8, and the short
    // word must stay in both, since even 8 missing pixels would cut the long words.
    const struct {
        int narrower;
        QString words;
    } cases[] = {{0, QStringLiteral("Hold to stop")}, {30, QStringLiteral("Stop")}, {8, QStringLiteral("Stop")}};
    for (const auto& c : cases) {
        control.resize(control.sizeHint().width() - c.narrower, control.sizeHint().height());
        EXPECT_EQ(control.shownTitle(), c.words) << c.narrower;
        EXPECT_GE(control.textRect().width(), metrics.horizontalAdvance(control.shownTitle())) << c.narrower;
    }
}

TEST(StopControl, ARefusedToolbarStopIsNotCountedAsManual)
{
    ToolbarFixture fx;
    fx.appState.setRecording(true);
    // While the encoder restarts, the stop is refused, and a refused stop must not mark the take
    // as stopped by hand. The same call succeeds once the restart state is cleared, so it was that
    // state that held it back.
    fx.appState.setEncoderRestart(EncoderRestartState::restarting());
    StopControl::stopFromToolbar(fx.appState);
    EXPECT_FALSE(fx.appState.stopWasManual);
    fx.appState.setEncoderRestart(EncoderRestartState());
    StopControl::stopFromToolbar(fx.appState);
    EXPECT_TRUE(fx.appState.stopWasManual);
}

TEST(ModeToggleModel, TitlesWidthsAndTooltips)
{
    EXPECT_EQ(ModeToggleModel::title(AppMode::live), "Live");
    EXPECT_EQ(ModeToggleModel::title(AppMode::playback), "Playback");
    EXPECT_EQ(ModeToggleModel::title(AppMode::director), "Director");
    // The three widths add up to 70 + 84 + 84 = 238, which the toggle's size hint is checked
    // against below; a change here has to be made there too.
    EXPECT_EQ(ModeToggleModel::width(AppMode::live), 70);
    EXPECT_EQ(ModeToggleModel::width(AppMode::playback), 84);
    EXPECT_EQ(ModeToggleModel::width(AppMode::director), 84);
    EXPECT_EQ(ModeToggleModel::toolTip(AppMode::live),
              "The camera, the audio and the cues coming in from the desk. Recording happens here.");
    EXPECT_EQ(ModeToggleModel::toolTip(AppMode::playback),
              "Play a recording back with its cues, notes and timecode, and fire cues from it.");
    EXPECT_EQ(ModeToggleModel::toolTip(AppMode::director),
              "Follow a recording cue by cue, with what is happening now and what is next on screen.");
}

// When the pointer crosses from one segment to the next, the enter of the new one can arrive
// before the leave of the old one. A leave therefore clears the hover only if it names the hovered
// segment; otherwise the late leave of live would wipe out playback's hover.
TEST(ModeToggleModel, ALateLeaveKeepsTheNewHoverAndTheSelectedSegmentNeverShowsIt)
{
    ModeToggleModel model;
    model.pointerEntered(AppMode::live);
    model.pointerEntered(AppMode::playback);
    model.pointerLeft(AppMode::live);
    EXPECT_EQ(model.hovered(), AppMode::playback);
    EXPECT_EQ(model.look(AppMode::playback, AppMode::live), ModeToggleModel::Look::hovered);
    EXPECT_EQ(model.look(AppMode::playback, AppMode::playback), ModeToggleModel::Look::selected);
    EXPECT_EQ(model.look(AppMode::director, AppMode::live), ModeToggleModel::Look::plain);
    model.pointerLeft(AppMode::playback);
    EXPECT_EQ(model.hovered(), std::nullopt);
}

// The toggle is built from the base class's appState, which is ready by then because bases are
// constructed before members. It is sized and shown in the constructor, since clicks and pictures
// depend on where the segments lie.
struct ToggleRig : ToolbarFixture {
    ModeToggle toggle{appState};
    ToggleRig()
    {
        toggle.resize(toggle.sizeHint());
        toggle.show();
        processEvents();
    }
    void click(AppMode segment)
    {
        const QPointF at = QRectF(toggle.segmentRect(segment)).center();
        toolbarPress(toggle, at);
        toolbarRelease(toggle, at);
    }
    int accentPixels(AppMode segment)
    {
        const QImage picture = grabToPng(toggle, QStringLiteral("mode-toggle"));
        // Looks inside the segment, 6 pixels in from the sides and 3 from top and bottom, so that
        // a neighbour's edge is not counted.
        return pixelsNear(picture, toggle.segmentRect(segment).adjusted(6, 3, -6, -3), QColor(59, 110, 246), 20);
    }
};

TEST(ModeToggle, ShowsTheApplicationModeAndARefusedSwitchLeavesItWhereItWas)
{
    ToggleRig rig;
    EXPECT_EQ(rig.toggle.sizeHint().width(), 238);
    EXPECT_GT(rig.accentPixels(AppMode::live), 20);
    // A take being recorded refuses the switch. State, selection and picture must then agree on
    // live, and the refusal is kept in the state for others to show.
    rig.appState.setRecording(true);
    rig.click(AppMode::playback);
    EXPECT_EQ(rig.appState.modeState(), AppMode::live);
    EXPECT_EQ(rig.toggle.selected(), AppMode::live);
    EXPECT_TRUE(rig.appState.modeChangeRefused().has_value());
    EXPECT_GT(rig.accentPixels(AppMode::live), 20);
    EXPECT_EQ(rig.accentPixels(AppMode::playback), 0);

    rig.appState.setRecording(false);
    rig.click(AppMode::director);
    EXPECT_EQ(rig.appState.modeState(), AppMode::director);
    EXPECT_GT(rig.accentPixels(AppMode::director), 20);
    EXPECT_EQ(rig.accentPixels(AppMode::live), 0);
}

TEST(ModeToggle, LiveIsNeverRefusedAndTheSelectedPlaybackIsRefusedLikeAnyWrite)
{
    ToggleRig rig;
    // Switched before the recording starts, because afterwards the switch would be refused.
    rig.appState.switchMode(AppMode::playback);
    rig.appState.setRecording(true);  // a take started elsewhere
    // Emptied so that the refusal found after the click can only come from that click. The click
    // asks for the mode already in force, and it is still refused.
    rig.appState.setModeChangeRefused(std::nullopt);
    rig.click(AppMode::playback);
    EXPECT_EQ(rig.appState.modeState(), AppMode::playback);
    EXPECT_TRUE(rig.appState.modeChangeRefused().has_value());
    rig.click(AppMode::live);
    EXPECT_EQ(rig.appState.modeState(), AppMode::live);
    EXPECT_EQ(rig.toggle.selected(), AppMode::live);
}

// A screen reader (and the journey test) meets the segments as page tabs:
// named, where they are drawn, the mode selected, and a press is a click.
TEST(ModeToggle, TheSegmentsArePageTabsThatAPressChooses)
{
    ToggleRig rig;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&rig.toggle);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    // An assertion that ends the test, because the loop below asks for children 0 to 2.
    ASSERT_EQ(list->childCount(), 3);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* tab = list->child(i);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->parent(), list);
        EXPECT_EQ(list->indexOfChild(tab), i);
        names.append(tab->text(QAccessible::Name));
        const AppMode segment = ModeToggleModel::segments()[i];
        const QRect drawn = rig.toggle.segmentRect(segment);
        // Accessible rectangles are in screen coordinates, while segmentRect() is relative to the
        // toggle, so the corner is mapped first. childAt() takes screen coordinates as well, which
        // is why the tab's own centre must lead back to it.
        EXPECT_EQ(tab->rect(), QRect(rig.toggle.mapToGlobal(drawn.topLeft()), drawn.size()));
        EXPECT_EQ(list->childAt(tab->rect().center().x(), tab->rect().center().y()), tab);
        EXPECT_EQ(tab->state().selected, segment == AppMode::live);
    }
    EXPECT_EQ(names, QStringList({"Live", "Playback", "Director"}));

    QAccessibleInterface* playback = list->child(1);
    ASSERT_NE(playback->actionInterface(), nullptr);
    playback->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(rig.appState.modeState(), AppMode::playback);
    EXPECT_TRUE(playback->state().selected);
    // Refused like a click while a take records.
    rig.appState.switchMode(AppMode::live);
    rig.appState.setRecording(true);
    playback->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(rig.appState.modeState(), AppMode::live);
}

TEST(ModeToggle, FollowsAModeChangeMadeElsewhere)
{
    ToggleRig rig;
    rig.appState.switchMode(AppMode::director);
    processEvents();
    EXPECT_EQ(rig.toggle.selected(), AppMode::director);
    EXPECT_GT(rig.accentPixels(AppMode::director), 20);
}

}  // namespace

namespace {

TEST(ModeToggle, TheSelectionFadesOverTwelveHundredthsOnTheScheduler)
{
    // The motion setting is shared, so its old value is kept and restored. The inner block ends
    // the rig's life first, so the toggle is gone before the setting changes back.
    const bool was = Motion::isEnabled();
    Motion::setEnabled(true);
    {
        ToggleRig rig;
        EXPECT_DOUBLE_EQ(rig.toggle.selectedAmount(AppMode::live), 1.0);
        rig.appState.switchMode(AppMode::director);
        EXPECT_TRUE(rig.toggle.isFading());
        // Halfway through the 120 ms. The amounts are only required to lie between the ends, so
        // the curve of the fade may change without breaking this.
        rig.advance(60ms);
        EXPECT_GT(rig.toggle.selectedAmount(AppMode::director), 0.0);
        EXPECT_LT(rig.toggle.selectedAmount(AppMode::director), 1.0);
        EXPECT_GT(rig.toggle.selectedAmount(AppMode::live), 0.0);
        rig.advance(60ms);
        EXPECT_DOUBLE_EQ(rig.toggle.selectedAmount(AppMode::director), 1.0);
        EXPECT_DOUBLE_EQ(rig.toggle.selectedAmount(AppMode::live), 0.0);
        // The amounts are final at 120 ms, but the fade is given another 100 ms before it must
        // report that it has ended.
        rig.advance(100ms);
        EXPECT_FALSE(rig.toggle.isFading());
        // A refused switch starts no fade: the selection never moved.
        rig.appState.switchMode(AppMode::live);
        // Going back to live starts a fade of its own; it has to be over before the refused click,
        // or its amounts would be mistaken for movement caused by that click.
        rig.advance(1s);
        rig.appState.setRecording(true);
        rig.click(AppMode::playback);
        EXPECT_DOUBLE_EQ(rig.toggle.selectedAmount(AppMode::live), 1.0);
        EXPECT_DOUBLE_EQ(rig.toggle.selectedAmount(AppMode::playback), 0.0);
    }
    Motion::setEnabled(was);
}

}  // namespace

}  // namespace StopAndModeTest_cpp
