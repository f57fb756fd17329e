// The toolbar's motion, by its end states on a manual clock: items that come
// and go with the take scale and fade in and out and then rest plainly shown
// or hidden, with nothing left installed on them; the TimeWarp symbol bounces
// back to its size and pulses only while the button is offered and shown.
#include "ToolbarFixture.h"

#include "ui/kit/Motion.h"
#include "ui/live/LiveTimeWarpCoordinator.h"
#include "ui/mainwindow/TimeWarpButton.h"
#include "ui/mainwindow/ToolbarItemTransition.h"
#include "ui/mainwindow/ToolbarMainActionGroup.h"
#include "ui/mainwindow/ToolbarSilentAudioChip.h"
#include "ui/mainwindow/ToolbarStatusSlot.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>

#include <gtest/gtest.h>

namespace ToolbarMotionTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

struct MotionOn {
    bool was = Motion::isEnabled();
    MotionOn() { Motion::setEnabled(true); }
    ~MotionOn() { Motion::setEnabled(was); }
};

TEST(ToolbarItemTransition, ScalesAndFadesOutAndInThenRestsWithoutAnEffect)
{
    MotionOn motion;
    ToolbarFixture fx;
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* item = new QWidget;
    item->setFixedSize(80, 24);
    layout->addWidget(item);
    row.show();
    ToolbarItemTransition transition(item, fx.scheduler);

    // Built shown: no transition on the first placement.
    transition.setPresent(true);
    EXPECT_TRUE(item->isVisible());
    EXPECT_FALSE(transition.isAnimating());
    EXPECT_EQ(item->graphicsEffect(), nullptr);
    EXPECT_DOUBLE_EQ(transition.progress(), 1.0);

    // Leaving: still drawn while it shrinks and fades, then hidden.
    transition.setPresent(false);
    EXPECT_TRUE(item->isVisible());
    EXPECT_TRUE(transition.isAnimating());
    EXPECT_NE(item->graphicsEffect(), nullptr);
    fx.advance(1s);
    EXPECT_FALSE(item->isVisible());
    EXPECT_FALSE(transition.isAnimating());
    EXPECT_EQ(item->graphicsEffect(), nullptr);
    EXPECT_DOUBLE_EQ(transition.progress(), 0.0);

    // Coming back, turned round half-way out: it ends shown.
    transition.setPresent(true);
    EXPECT_TRUE(item->isVisible());
    fx.advance(100ms);
    transition.setPresent(false);
    transition.setPresent(true);
    fx.advance(1s);
    EXPECT_TRUE(item->isVisible());
    EXPECT_FALSE(transition.isAnimating());
    EXPECT_EQ(item->graphicsEffect(), nullptr);
    EXPECT_DOUBLE_EQ(transition.progress(), 1.0);

    // The scale runs from almost nothing to the full size.
    EXPECT_DOUBLE_EQ(ToolbarItemTransition::scaleAt(0), 0.00001);
    EXPECT_DOUBLE_EQ(ToolbarItemTransition::scaleAt(1), 1.0);
    EXPECT_DOUBLE_EQ(ToolbarItemTransition::scaleAt(2), 1.0);
}

TEST(ToolbarItemTransition, WithMotionOffItChangesAtOnce)
{
    ToolbarFixture fx;
    const bool was = Motion::isEnabled();
    Motion::setEnabled(false);
    QWidget row;
    auto* item = new QWidget(&row);
    row.show();
    ToolbarItemTransition transition(item, fx.scheduler);
    transition.setPresent(true);
    transition.setPresent(false);
    EXPECT_FALSE(item->isVisibleTo(&row));
    EXPECT_FALSE(transition.isAnimating());
    transition.setPresent(true);
    EXPECT_TRUE(item->isVisible());
    Motion::setEnabled(was);
}

TEST(ToolbarMainActionGroup, TheGroupsSwapWithTheTakeAndEndWithOnlyTheChosenOneShown)
{
    MotionOn motion;
    ToolbarFixture fx;
    ToolbarMainActionGroup group(fx.environment, ToolbarRowLinks{});
    group.resize(group.sizeHint());
    group.show();
    EXPECT_TRUE(group.idleGroup()->isVisible());
    EXPECT_FALSE(group.recordingGroup()->isVisible());

    fx.appState.setRecording(true);
    EXPECT_TRUE(group.recordingGroup()->isVisible());
    EXPECT_TRUE(group.transitionOf(group.idleGroup())->isAnimating());  // on its way out
    fx.advance(1s);
    EXPECT_TRUE(group.recordingGroup()->isVisible());
    EXPECT_FALSE(group.idleGroup()->isVisible());
    EXPECT_FALSE(group.processingGroup()->isVisible());
    for (QWidget* each : {group.idleGroup(), group.recordingGroup(), group.processingGroup()}) {
        EXPECT_EQ(each->graphicsEffect(), nullptr);
        EXPECT_FALSE(group.transitionOf(each)->isAnimating());
    }

    fx.appState.setRecording(false);
    fx.advance(1s);
    EXPECT_TRUE(group.idleGroup()->isVisible());
    EXPECT_FALSE(group.recordingGroup()->isVisible());
}

TEST(ToolbarStatusSlot, FadesOutWithTheChipItHadAndRestsHidden)
{
    MotionOn motion;
    ToolbarFixture fx;
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* slot = new ToolbarStatusSlot(fx.scheduler);
    layout->addWidget(slot);
    row.show();
    EXPECT_FALSE(slot->isVisible());

    LiveStatusChipChoice silent;
    silent.kind = LiveStatusChipChoice::Kind::silentAudio;
    silent.silentSeconds = 75;
    slot->apply(silent);
    fx.advance(1s);
    EXPECT_TRUE(slot->isVisible());
    EXPECT_EQ(slot->graphicsEffect(), nullptr);

    slot->apply(LiveStatusChipChoice{});
    EXPECT_TRUE(slot->isVisible());
    EXPECT_TRUE(slot->silentChip()->isVisible());  // fading with the chip it had
    fx.advance(1s);
    EXPECT_FALSE(slot->isVisible());
    EXPECT_EQ(slot->graphicsEffect(), nullptr);
}

// A coordinator that refuses nothing and does nothing.
class MotionTimeWarp : public LiveTimeWarpCoordinator {
public:
    std::optional<QString> beginScrub() override { return std::nullopt; }
    void endScrub() override {}
};

TEST(TimeWarpButton, TheSymbolBouncesBackToSizeAndPulsesOnlyWhileOfferedAndShown)
{
    MotionOn motion;
    ToolbarFixture fx;
    MotionTimeWarp timeWarp;
    TimeWarpButton button(fx.appState, &timeWarp);
    button.show();
    EXPECT_FALSE(button.isPulsing());
    EXPECT_DOUBLE_EQ(button.symbolOpacity(), 1.0);

    fx.appState.setRecording(true);
    fx.appState.setTimeWarpArmed(true);
    EXPECT_TRUE(button.isAnimating());
    EXPECT_TRUE(button.isPulsing());
    fx.advance(3s);
    EXPECT_FALSE(button.isAnimating());
    EXPECT_DOUBLE_EQ(button.symbolScale(), 1.0);
    EXPECT_TRUE(button.isPulsing());
    EXPECT_GE(button.symbolOpacity(), 0.45);
    EXPECT_LE(button.symbolOpacity(), 1.0);
    // The pulse repaints the symbol only: its rectangle lies inside the capsule.
    button.resize(button.sizeHint());
    EXPECT_TRUE(button.rect().contains(button.symbolRect()));
    EXPECT_LT(button.symbolRect().width(), button.capsuleRect().width() / 3);

    button.hide();
    EXPECT_FALSE(button.isPulsing());
    button.show();
    EXPECT_TRUE(button.isPulsing());

    // Going: a last bounce, then no pulse and the symbol at rest.
    fx.appState.setRecording(false);
    EXPECT_TRUE(button.isAnimating());
    EXPECT_FALSE(button.isPulsing());
    fx.advance(3s);
    EXPECT_FALSE(button.isAnimating());
    EXPECT_DOUBLE_EQ(button.symbolScale(), 1.0);
    EXPECT_DOUBLE_EQ(button.symbolOpacity(), 1.0);
}

TEST(TimeWarpButton, TheNoteBadgeGrowsInAndLeavesWithTheNotesItCounts)
{
    MotionOn motion;
    ToolbarFixture fx;
    MotionTimeWarp timeWarp;
    TimeWarpButton button(fx.appState, &timeWarp);
    int notes = 0;
    button.setPendingNotes({[&notes] { return notes; }, [&notes] { notes = 0; }});
    button.show();
    fx.appState.setRecording(true);
    fx.appState.setTimeWarpArmed(true);
    fx.advance(3s);
    EXPECT_DOUBLE_EQ(button.badgePresence(), 0.0);

    notes = 2;
    button.refresh();
    EXPECT_TRUE(button.isAnimating());
    fx.advance(3s);
    EXPECT_FALSE(button.isAnimating());
    EXPECT_DOUBLE_EQ(button.badgePresence(), 1.0);

    // Going back clears the notes: the badge leaves and stays away.
    button.click();
    EXPECT_EQ(notes, 0);
    EXPECT_TRUE(button.isAnimating());
    fx.advance(3s);
    EXPECT_FALSE(button.isAnimating());
    EXPECT_DOUBLE_EQ(button.badgePresence(), 0.0);
    fx.appState.setRecording(false);
}

}  // namespace

}  // namespace ToolbarMotionTest_cpp
