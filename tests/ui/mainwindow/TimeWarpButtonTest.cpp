/*
 * Checks the button that enters and leaves scrubbing during a recording, first as a plain model
 * that turns five inputs into a look, texts and a click step, then as a widget. The widget tests
 * share a rig whose application state, scripted coordinator and note list the button reads and
 * changes. A click runs from the button to the coordinator, and the tests read the result from the
 * coordinator's counters and the application state. Recording has to be on and the button sized
 * before its capsule can be clicked, and delays pass by moving the fixture's clock.
 */
#include "ToolbarFixture.h"
#include "ToolbarMouse.h"

#include "support/WidgetGrab.h"
#include "ui/kit/Motion.h"
#include "ui/live/LiveTimeWarpCoordinator.h"
#include "ui/mainwindow/TimeWarpButton.h"
#include "ui/mainwindow/TimeWarpButtonModel.h"

#include "support/ScriptedTimeWarpCoordinator.h"

#include <gtest/gtest.h>

namespace TimeWarpButtonTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

using In = TimeWarpButtonModel::Inputs;
using Step = TimeWarpButtonModel::Click::Step;

TEST(TimeWarpButtonModel, OfferedOnlyWhileRecordingWithTheRingOrAScrubAndNotSwitchedOff)
{
    struct Case {
        In in;
        TimeWarpButtonModel::Look look;
        int width;
    };
    // The inputs are, in order, recording, ring armed, scrubbing, switched off for this take and
    // the number of pending notes. Scrubbing keeps the button even when the ring is gone, while
    // the switch-off beats both.
    const Case cases[] = {
        {In{false, true, false, false, 0}, TimeWarpButtonModel::Look::hidden, 0},
        {In{true, false, false, false, 0}, TimeWarpButtonModel::Look::hidden, 0},
        {In{true, true, false, false, 0}, TimeWarpButtonModel::Look::ready, 112},
        {In{true, false, true, false, 0}, TimeWarpButtonModel::Look::scrubbing, 124},  // ring disarmed meanwhile
        {In{true, true, true, false, 0}, TimeWarpButtonModel::Look::scrubbing, 124},
        {In{true, true, false, true, 0}, TimeWarpButtonModel::Look::hidden, 0},
        {In{true, true, true, true, 0}, TimeWarpButtonModel::Look::hidden, 0},
    };
    for (const Case& c : cases) {
        const TimeWarpButtonModel model(c.in);
        EXPECT_EQ(model.look(), c.look);
        EXPECT_EQ(model.style().width, c.width);
        EXPECT_EQ(model.isAvailable(), c.look != TimeWarpButtonModel::Look::hidden);
    }
}

TEST(TimeWarpButtonModel, TitlesTooltipsAndColoursByLook)
{
    const TimeWarpButtonModel ready(In{true, true, false, false, 0});
    EXPECT_EQ(ready.title(), "TIMEWARP");
    EXPECT_EQ(ready.toolTip(), "TimeWarp, scrub back without stopping the recording (D)");
    EXPECT_EQ(ready.style().top, QColor::fromRgbF(0.97f, 0.30f, 0.34f));
    EXPECT_EQ(ready.style().bottom, QColor::fromRgbF(0.80f, 0.13f, 0.20f));
    EXPECT_DOUBLE_EQ(ready.style().glowOpacity, 0.45);
    const TimeWarpButtonModel back(In{true, true, true, false, 0});
    // The title gains a dot while scrubbing, which also explains the wider capsule: 124 instead of
    // 112.
    EXPECT_EQ(back.title(), QString::fromUtf8("TIMEWARP \u25CF"));
    EXPECT_EQ(back.toolTip(), "TimeWarp, click to return to live (Esc)");
    EXPECT_EQ(back.style().top, QColor::fromRgbF(1.00f, 0.36f, 0.40f));
    EXPECT_DOUBLE_EQ(back.style().borderWidth, 1.5);
    EXPECT_DOUBLE_EQ(back.style().glowOpacity, 0.7);
}

TEST(TimeWarpButtonModel, ClickStepsByModeAndScrub)
{
    struct Case {
        In in;
        AppMode mode;
        Step step;
        bool clearsNotes;
    };
    // Three notes are pending in each row, so a false in the last column cannot come from an empty
    // list. Only a click that asks for entry clears them, whether at once in live mode or by way
    // of a switch to it.
    const Case cases[] = {
        {In{true, true, false, false, 3}, AppMode::live, Step::beginScrub, true},
        {In{true, true, false, false, 3}, AppMode::playback, Step::requestEntryInLive, true},
        {In{true, true, false, false, 3}, AppMode::director, Step::requestEntryInLive, true},
        {In{true, true, true, false, 3}, AppMode::live, Step::endScrub, false},
        {In{false, true, false, false, 3}, AppMode::live, Step::none, false},
    };
    for (const Case& c : cases) {
        const auto click = TimeWarpButtonModel(c.in).click(c.mode);
        EXPECT_EQ(click.step, c.step);
        EXPECT_EQ(click.clearsNotes, c.clearsNotes);
    }
    // The badge needs both an offered button and at least one note: three notes without a
    // recording show none, and neither does a recording with zero notes.
    EXPECT_TRUE(TimeWarpButtonModel(In{true, true, false, false, 3}).showsBadge());
    EXPECT_FALSE(TimeWarpButtonModel(In{false, true, false, false, 3}).showsBadge());
    EXPECT_FALSE(TimeWarpButtonModel(In{true, true, false, false, 0}).showsBadge());
}

using ScriptedTimeWarp = test::ScriptedCoordinator;

// Member order matters here: the button holds the coordinator's address and callbacks into the
// notes and the flag, so it is declared last, built last and destroyed first.
struct TimeWarpRig : ToolbarFixture {
    ScriptedTimeWarp timeWarp{appState};
    QList<int> notes{1, 2, 3};
    bool offForThisTake = false;
    TimeWarpButton button{appState, &timeWarp};

    TimeWarpRig()
    {
        // Both callbacks capture this rig, so it has to stay where it was built for as long as the
        // button lives.
        button.setPendingNotes({[this] { return int(notes.size()); }, [this] { notes.clear(); }});
        button.setOffForThisTake([this] { return offForThisTake; });
        button.show();
    }
    void record()
    {
        appState.setRecording(true);
        appState.setTimeWarpArmed(true);
        // No layout manages the button, and its size hint was empty before the recording, so it is
        // resized by hand to give the capsule room.
        button.resize(button.sizeHint());
    }
    void clickButton()
    {
        // The centre is worked out afresh for each click because the capsule's width changes
        // between the ready and the scrubbing look.
        const QPointF at = QRectF(button.capsuleRect()).center();
        toolbarPress(button, at);
        toolbarRelease(button, at);
    }
};

TEST(TimeWarpButton, HiddenWhileNotRecordingAndGrowsInWithTheRing)
{
    TimeWarpRig rig;
    EXPECT_EQ(rig.button.sizeHint(), QSize(0, 0));
    EXPECT_FALSE(rig.button.isEnabled());
    // A click on the disabled button must reach neither the coordinator nor the notes: no begin is
    // counted and all three notes stay.
    rig.button.click();
    EXPECT_EQ(rig.timeWarp.begins, 0);
    EXPECT_EQ(rig.notes.size(), 3);
    rig.record();
    EXPECT_TRUE(rig.button.isEnabled());
    EXPECT_EQ(rig.button.capsuleRect().width(), 112);
    EXPECT_EQ(rig.button.toolTip(), "TimeWarp, scrub back without stopping the recording (D)");
    const QImage picture = grabToPng(rig.button, QStringLiteral("timewarp-ready-badge"), rig.button.sizeHint());
    // The red gradient inside the capsule and the badge over its corner.
    const QRect capsule = rig.button.capsuleRect();
    // The expected colour is the middle of the ready gradient: red (0.97 + 0.80) / 2 = 0.885,
    // green (0.30 + 0.13) / 2 = 0.215 and blue (0.34 + 0.20) / 2 = 0.27. The patch lies at half
    // height, four pixels in from the left edge.
    EXPECT_GT(pixelsNear(picture, QRect(capsule.left() + 4, capsule.center().y(), 4, 2),
                         QColor::fromRgbF(0.88f, 0.22f, 0.27f), 40),
              0);
    // This patch ends where the capsule's top begins and reaches past its right edge, so the red
    // found there belongs to the badge and not to the gradient.
    EXPECT_GT(pixelsNear(picture, QRect(capsule.right() - 4, 0, 12, capsule.top()), QColor(255, 59, 48), 60), 3);
    // Switched off for this take: hidden whatever the ring says.
    rig.offForThisTake = true;
    // The flag is a plain bool behind a callback, so changing it notifies nobody; the refresh
    // makes the button ask again.
    rig.button.refresh();
    EXPECT_FALSE(rig.button.isEnabled());
    EXPECT_EQ(rig.button.sizeHint(), QSize(0, 0));
}

TEST(TimeWarpButton, AClickInLiveEntersScrubAndASecondReturnsWithoutTouchingTheNotes)
{
    TimeWarpRig rig;
    rig.record();
    rig.clickButton();
    EXPECT_EQ(rig.timeWarp.begins, 1);
    EXPECT_TRUE(rig.appState.timeshiftScrubbing());
    EXPECT_TRUE(rig.notes.isEmpty());
    EXPECT_EQ(rig.button.capsuleRect().width(), 124);
    EXPECT_EQ(rig.button.toolTip(), "TimeWarp, click to return to live (Esc)");
    // A note added during the scrub has to survive the click that ends it, since leaving does not
    // clear notes.
    rig.notes = {7};
    rig.button.resize(rig.button.sizeHint());
    rig.clickButton();
    EXPECT_EQ(rig.timeWarp.ends, 1);
    EXPECT_FALSE(rig.appState.timeshiftScrubbing());
    EXPECT_EQ(rig.notes.size(), 1);
}

TEST(TimeWarpButton, ARefusedEntryKeepsTheReadyLookPublishesTheReasonAndStillClearsTheNotes)
{
    TimeWarpRig rig;
    rig.record();
    // The scripted refusal is set before the click because the coordinator answers while the click
    // is handled.
    rig.timeWarp.refusal = QStringLiteral("No preview footage buffered yet, wait a few seconds after recording starts.");
    rig.clickButton();
    EXPECT_EQ(rig.appState.scrubEntryError(), rig.timeWarp.refusal);
    EXPECT_FALSE(rig.appState.timeshiftScrubbing());
    EXPECT_EQ(rig.button.model().look(), TimeWarpButtonModel::Look::ready);
    // Clearing belongs to the click and not to its success, so the notes go even though no scrub
    // began.
    EXPECT_TRUE(rig.notes.isEmpty());
}

TEST(TimeWarpButton, FromPlaybackItSwitchesToLiveAndEntersHalfASecondLater)
{
    TimeWarpRig rig;
    // Playback is entered before the recording starts, as a switch to it during a recording is
    // refused.
    rig.appState.switchMode(AppMode::playback);
    rig.record();  // a take started elsewhere while in playback
    rig.clickButton();
    EXPECT_EQ(rig.appState.modeState(), AppMode::live);
    // The request stays raised from the click until the entry is made. At 499 ms nothing has
    // begun; the next millisecond completes the 500, begins the scrub and lowers the request.
    EXPECT_TRUE(rig.appState.requestTimeWarpEntry());
    rig.advance(499ms);
    EXPECT_EQ(rig.timeWarp.begins, 0);
    rig.advance(1ms);
    EXPECT_EQ(rig.timeWarp.begins, 1);
    EXPECT_FALSE(rig.appState.requestTimeWarpEntry());
    EXPECT_TRUE(rig.appState.timeshiftScrubbing());
}

TEST(TimeWarpButton, ARecordingThatStopsWithinTheHalfSecondEntersNothing)
{
    TimeWarpRig rig;
    rig.appState.switchMode(AppMode::director);
    rig.record();
    rig.clickButton();
    rig.advance(200ms);
    // The take ends 200 ms into the wait. The following second runs well past the 500 ms mark,
    // where the entry must find no recording, begin nothing and still lower the request.
    rig.appState.setRecording(false);
    rig.advance(1s);
    EXPECT_EQ(rig.timeWarp.begins, 0);
    EXPECT_FALSE(rig.appState.requestTimeWarpEntry());
}

TEST(TimeWarpButton, TheDeferredEntryDiesWithTheButton)
{
    ToolbarFixture fx;
    ScriptedTimeWarp timeWarp(fx.appState);
    auto button = std::make_unique<TimeWarpButton>(fx.appState, &timeWarp);
    fx.appState.switchMode(AppMode::playback);
    fx.appState.setRecording(true);
    fx.appState.setTimeWarpArmed(true);
    button->click();
    // Destroying the button inside the half second must drop its waiting entry, otherwise the
    // advance below would run it on a dead object. The coordinator outlives the button, so its
    // counter can still be read.
    button.reset();
    fx.advance(1s);
    EXPECT_EQ(timeWarp.begins, 0);
}

}  // namespace

namespace {

TEST(TimeWarpButton, GrowsInAndOutWithASpringOnTheScheduler)
{
    // The motion switch is shared by the whole process, so its old value is kept and put back for
    // the tests that follow.
    const bool was = Motion::isEnabled();
    Motion::setEnabled(true);
    {
        // The inner scope destroys the rig before the switch is restored, so the button lives its
        // whole life with motion on.
        TimeWarpRig rig;
        EXPECT_DOUBLE_EQ(rig.button.shownWidth(), 0.0);
        rig.record();
        EXPECT_TRUE(rig.button.isAnimating());
        rig.advance(std::chrono::milliseconds(60));
        EXPECT_GT(rig.button.shownWidth(), 0.0);
        EXPECT_LT(rig.button.shownWidth(), 112.0);
        EXPECT_GT(rig.button.shownPresence(), 0.0);
        rig.advance(std::chrono::seconds(3));
        EXPECT_FALSE(rig.button.isAnimating());
        EXPECT_DOUBLE_EQ(rig.button.shownWidth(), 112.0);
        // The settled hint is the capsule's 112 plus 18 around it; once the button has shrunk away
        // the hint is empty, margin included.
        EXPECT_EQ(rig.button.sizeHint().width(), 112 + 18);
        rig.appState.setRecording(false);
        rig.advance(std::chrono::milliseconds(30));
        EXPECT_GT(rig.button.shownPresence(), 0.0);  // still on its way out
        rig.advance(std::chrono::seconds(3));
        EXPECT_DOUBLE_EQ(rig.button.shownPresence(), 0.0);
        EXPECT_EQ(rig.button.sizeHint(), QSize(0, 0));
    }
    Motion::setEnabled(was);
}

}  // namespace

}  // namespace TimeWarpButtonTest_cpp
