// The live cue list panel: docked beside the picture or floating over it,
// its tabs, the stored settings, the dock inset it reports, the TimeWarp jump
// its cues make, and the main lighting list choice.

#include "LiveRig.h"

#include "support/WidgetGrab.h"
#include "ui/kit/Motion.h"
#include "ui/live/LiveCueListPanel.h"
#include "ui/live/LiveCuePanelTab.h"
#include "ui/live/MainLightingListChoice.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace corvallet::test {
namespace LiveCuePanelTest_cpp {

namespace {

TEST(LiveCuePanel, StartsClosedWithTheCuesTabOverlappingTheEdgeBySix)
{
    LiveRig rig(QSize(1000, 600));
    EXPECT_FALSE(rig.view->showCuePanel());
    LiveCuePanelTab* tab = rig.view->cuePanel()->showTab();
    ASSERT_TRUE(tab->isVisible());
    // right() is the last column inside the tab, so its edge is one more: 1006 in a window 1000
    // wide.
    EXPECT_EQ(tab->geometry().right() + 1, 1000 + 6);
    EXPECT_EQ(tab->y(), (600 - tab->height()) / 2);
    EXPECT_EQ(tab->toolTip(), QStringLiteral("Show live cue list"));
    EXPECT_FALSE(rig.view->cuePanel()->region()->isVisible());
    EXPECT_EQ(rig.view->previewArea().width(), 1000);
}

TEST(LiveCuePanel, DockedOpenShrinksThePictureAndFloatingCoversIt)
{
    LiveRig rig(QSize(1000, 600));
    // The tab's click opens the panel, docked by default.
    QTest::mouseClick(rig.view->cuePanel()->showTab(), Qt::LeftButton);
    processEvents();
    ASSERT_TRUE(rig.view->showCuePanel());
    EXPECT_EQ(rig.view->dockInset(), 320);
    EXPECT_EQ(rig.view->previewArea().width(), 680);
    // The same inset is also published on the application state, where code outside the view can
    // read it.
    EXPECT_EQ(rig.appState->liveCueDockInset(), 320);
    EXPECT_FALSE(rig.view->cuePanel()->hideTab()->isVisible());
    EXPECT_FALSE(rig.view->cuePanel()->showTab()->isVisible());
    QWidget* region = rig.view->cuePanel()->region();
    // 1000 - 320 = 680, so the panel begins exactly where the narrowed picture ends.
    EXPECT_EQ(region->geometry(), QRect(680, 0, 320, 600));

    const QImage docked = grabToPng(*rig.window, QStringLiteral("live-cue-panel-docked"), rig.window->size());
    // The divider: white at 10 % over the panel's ground, one pixel wide.
    const QColor divider = docked.pixelColor(680, 300);
    const QColor ground = docked.pixelColor(690, 300);
    EXPECT_GT(divider.red(), ground.red() + 10);

    rig.view->setCuePanelDocked(false);
    processEvents();
    EXPECT_EQ(rig.view->dockInset(), 0);
    EXPECT_EQ(rig.view->previewArea().width(), 1000);
    EXPECT_EQ(rig.appState->liveCueDockInset(), 0);
    ASSERT_TRUE(rig.view->cuePanel()->hideTab()->isVisible());
    // The hide tab sits directly left of the panel.
    EXPECT_EQ(region->geometry(), QRect(1000 - 320 - 34, 0, 354, 600));
    const QRect hide = rig.view->cuePanel()->hideTab()->geometry();
    // The tab's geometry is relative to the region and not to the window, so its right edge at 34
    // is where the panel proper begins.
    EXPECT_EQ(hide.right() + 1, 34);
    EXPECT_EQ(rig.view->cuePanel()->hideTab()->toolTip(), QStringLiteral("Hide live cue list"));

    QTest::mouseClick(rig.view->cuePanel()->hideTab(), Qt::LeftButton);
    processEvents();
    EXPECT_FALSE(rig.view->showCuePanel());
    EXPECT_TRUE(rig.view->cuePanel()->showTab()->isVisible());
}

TEST(LiveCuePanel, DockingAndOpeningWithEachTakePersistButTheOpenStateDoesNot)
{
    LiveRig rig;
    EXPECT_TRUE(rig.view->cuePanelDocked());
    EXPECT_FALSE(rig.view->cuePanelOpenByDefault());
    EXPECT_TRUE(rig.view->askMainListAfterTake());
    rig.view->setCuePanelDocked(false);
    rig.view->setCuePanelOpenByDefault(true);
    rig.view->setAskMainListAfterTake(false);
    // Left open on purpose, so that the new view below would show it if the open state were stored
    // like the other three choices.
    rig.view->setCuePanelVisible(true);
    EXPECT_EQ(rig.defaults->boolValue(QStringLiteral("corvallet.liveCuePanelDocked")), false);
    EXPECT_EQ(rig.defaults->boolValue(QStringLiteral("corvallet.liveCuePanelOpenByDefault")), true);
    EXPECT_EQ(rig.defaults->boolValue(QStringLiteral("corvallet.askMainListAfterTake")), false);

    // A new screen on the same settings: the choices stay, the panel starts closed.
    rig.makeView(QSize(960, 540));
    EXPECT_FALSE(rig.view->cuePanelDocked());
    EXPECT_TRUE(rig.view->cuePanelOpenByDefault());
    EXPECT_FALSE(rig.view->askMainListAfterTake());
    EXPECT_FALSE(rig.view->showCuePanel());
    EXPECT_FALSE(rig.view->cuePanel()->isDocked());

    // Anyone changing the stored docking is followed at once.
    rig.defaults->set(QStringLiteral("corvallet.liveCuePanelDocked"), true);
    processEvents();
    EXPECT_TRUE(rig.view->cuePanel()->isDocked());
}

TEST(LiveCuePanel, OpensWithATakeOnlyWhenAskedTo)
{
    for (bool openByDefault : {false, true}) {
        LiveRig rig(QSize(960, 540), [&](UserDefaults& d) {
            // Put into the defaults through the rig's constructor, so that the setting is there
            // from the start and not changed on a running view.
            d.set(QStringLiteral("corvallet.liveCuePanelOpenByDefault"), openByDefault);
        });
        rig.appState->setRecording(true);
        processEvents();
        EXPECT_EQ(rig.view->showCuePanel(), openByDefault);
        // Nothing closes it when the take ends.
        rig.appState->setRecording(false);
        processEvents();
        // The end of the take leaves the panel as it was in both rounds: closed when it had stayed
        // closed, open when the take had opened it.
        EXPECT_EQ(rig.view->showCuePanel(), openByDefault);
    }
}

TEST(LiveCuePanel, FullScreenTimeWarpOpensThePanel)
{
    LiveRig rig;
    // The corner layout comes first as the counter-case: scrubbing in it leaves the panel closed,
    // so it is the full layout that opens it afterwards.
    rig.appState->setTimeWarpLayout(TimeWarpLayout::corner);
    rig.appState->setTimeshiftScrubbing(true);
    EXPECT_FALSE(rig.view->showCuePanel());
    rig.appState->setTimeshiftScrubbing(false);
    rig.appState->setTimeWarpLayout(TimeWarpLayout::full);
    rig.appState->setTimeshiftScrubbing(true);
    EXPECT_TRUE(rig.view->showCuePanel());
}

TEST(LiveCuePanel, AnimatedHideAndShowEndWhereTheImmediateOnesDo)
{
    // Motion is switched for the whole process, so the destructor turns it off even when an ASSERT
    // leaves the test early. Standing before the rig, it also outlives the rig, and no animation
    // sees the switch change while the view is being destroyed.
    struct MotionOn {
        MotionOn() { Motion::setEnabled(true); }
        ~MotionOn() { Motion::setEnabled(false); }
    } motion;
    LiveRig rig(QSize(1000, 600));
    QWidget* region = rig.view->cuePanel()->region();
    // At rest means all of these at once: the region in its final place, the picture at its final
    // width and the show tab gone. While an animation runs, some of them may already hold.
    const auto settledOpen = [&] {
        return region->isVisible() && region->geometry() == QRect(680, 0, 320, 600)
               && rig.view->previewArea().width() == 680 && !rig.view->cuePanel()->showTab()->isVisible();
    };
    const auto settledClosed = [&] {
        return !region->isVisible() && rig.view->previewArea().width() == 1000
               && rig.view->cuePanel()->showTab()->isVisible();
    };

    rig.view->setCuePanelVisible(true);
    ASSERT_TRUE(waitUntil(settledOpen)) << region->isVisible() << " " << rig.view->previewArea().width();
    EXPECT_EQ(rig.appState->liveCueDockInset(), 320);

    // The panel's own close goes through the same transition.
    rig.view->cuePanelInputs().onClose();
    EXPECT_FALSE(rig.view->showCuePanel());
    ASSERT_TRUE(waitUntil(settledClosed)) << region->isVisible() << " " << rig.view->previewArea().width();
    EXPECT_EQ(rig.appState->liveCueDockInset(), 0);

    // Reversed midway, each direction still ends at rest.
    rig.view->setCuePanelVisible(true);
    rig.view->setCuePanelVisible(false);
    rig.view->setCuePanelVisible(true);
    ASSERT_TRUE(waitUntil(settledOpen)) << region->isVisible() << " " << region->x();
    rig.view->setCuePanelVisible(false);
    rig.view->setCuePanelVisible(true);
    rig.view->setCuePanelVisible(false);
    ASSERT_TRUE(waitUntil(settledClosed)) << region->isVisible() << " " << rig.view->previewArea().width();
}

TEST(LiveCuePanel, DockInsetIsReportedOnlyInLiveMode)
{
    LiveRig rig;
    rig.view->setCuePanelVisible(true);
    EXPECT_EQ(rig.appState->liveCueDockInset(), 320);
    rig.appState->switchMode(AppMode::playback);
    processEvents();
    // The panel is not closed by the change of mode. Only the published inset drops to 0, and it
    // returns to 320 in live mode without the panel being opened again.
    EXPECT_EQ(rig.appState->liveCueDockInset(), 0);
    rig.appState->switchMode(AppMode::live);
    processEvents();
    EXPECT_EQ(rig.appState->liveCueDockInset(), 320);
}

TEST(LiveCuePanel, FloatingPanelMovesInBySideTimeWarpOnly)
{
    LiveRig rig(QSize(1200, 600));
    rig.view->setCuePanelDocked(false);
    rig.appState->setTimeWarpSideInset(400);
    struct Case {
        TimeWarpLayout layout;
        int inset;
    };
    for (const Case& c : {Case{TimeWarpLayout::side, 400}, Case{TimeWarpLayout::full, 0}, Case{TimeWarpLayout::corner, 0}}) {
        // Every round starts with the panel closed, so that the show tab's position can be
        // measured before the panel's.
        rig.view->setCuePanelVisible(false);
        rig.appState->setTimeWarpLayout(c.layout);
        rig.appState->setTimeshiftScrubbing(true);
        processEvents();
        EXPECT_EQ(rig.view->floatingPanelTimeWarpInset(), c.inset);
        // In the full layout scrubbing has already opened the panel and no show tab is left to
        // measure, so this part runs only while the panel is closed.
        if (!rig.view->showCuePanel()) {
            // For the side layout this is 1200 - 400 + 6 = 806: the tab keeps its overlap of 6,
            // now over the edge of the TimeWarp area. The panel itself ends at 800.
            EXPECT_EQ(rig.view->cuePanel()->showTab()->geometry().right() + 1, 1200 - c.inset + 6);
            rig.view->setCuePanelVisible(true);
            processEvents();
        }
        EXPECT_EQ(rig.view->cuePanel()->region()->geometry().right() + 1, 1200 - c.inset);
        // Scrubbing ends before the next layout is set, so each round enters TimeWarp anew.
        rig.appState->setTimeshiftScrubbing(false);
        processEvents();
    }
    // Docked, the side layout does not move the panel.
    rig.view->setCuePanelDocked(true);
    rig.appState->setTimeWarpLayout(TimeWarpLayout::side);
    rig.appState->setTimeshiftScrubbing(true);
    EXPECT_EQ(rig.view->floatingPanelTimeWarpInset(), 0);
}

TEST(LiveCuePanel, ChoosingACueEntersTimeWarpThenSeeksAndARefusalSeeksNothing)
{
    LiveRig rig;
    // Taken once and used to the end of the test, so the callbacks must look up the coordinator's
    // answer, the buffer and the scrubbing state when they are called.
    const LiveCueListPanel::Inputs inputs = rig.view->cuePanelInputs();
    rig.coordinator->refusal = QStringLiteral("No preview footage yet.");
    inputs.onSeek(12.5);
    // The count includes refused attempts, so it is 1 here although TimeWarp did not start.
    EXPECT_EQ(rig.coordinator->begins, 1);
    EXPECT_TRUE(rig.buffer->seeks.isEmpty());
    EXPECT_FALSE(rig.appState->timeshiftScrubbing());
    const auto notice = rig.lastNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, QStringLiteral("Can't start TimeWarp"));
    EXPECT_EQ(notice->message, QStringLiteral("No preview footage yet."));
    // The refusal has been passed on as a notice and the state's error is empty again, so it isn't
    // left over for a later entry.
    EXPECT_EQ(rig.appState->scrubEntryError(), std::nullopt);

    rig.coordinator->refusal.reset();
    inputs.onSeek(12.5);
    EXPECT_TRUE(rig.appState->timeshiftScrubbing());
    EXPECT_EQ(rig.buffer->seeks, QList<double>{12.5});
    // Already scrubbing: straight to the time.
    inputs.onSeek(20);
    // Still 2, one refused and one accepted: the seek to 20 came during scrubbing and did not
    // begin TimeWarp again.
    EXPECT_EQ(rig.coordinator->begins, 2);
    EXPECT_EQ(rig.buffer->seeks, (QList<double>{12.5, 20}));

    rig.buffer->time = 33;
    EXPECT_EQ(inputs.playheadNow(), 33);
    rig.view->setCuePanelVisible(true);
    inputs.onClose();
    EXPECT_FALSE(rig.view->showCuePanel());
    // Without a buffer the playhead reads 0.
    rig.buffer.reset();
    // The callbacks were handed out while the buffer existed, yet they must cope with its being
    // gone, so the playhead can't rest on a pointer kept from then.
    EXPECT_EQ(inputs.playheadNow(), 0);
}

TEST(LiveCuePanel, BibleEntriesMatchTheCueWithinAThousandth)
{
    auto entry = [](std::optional<double> cue, const char* title) {
        ShowBibleEntry e;
        e.id = QUuid::createUuid();
        e.cueNumber = cue;
        e.title = QString::fromLatin1(title);
        return e;
    };
    // Measured from 12.0, the second entry is 0.0009 away and matches, while the third is 0.002
    // away and does not. An entry without a cue number matches nothing, and the found ones keep
    // their order.
    const QList<ShowBibleEntry> bible{entry(12.0, "a"), entry(12.0009, "b"), entry(12.002, "c"), entry(std::nullopt, "d")};
    const QList<ShowBibleEntry> found = LiveCueListPanel::bibleEntriesAt(bible, 12.0);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].title, QStringLiteral("a"));
    EXPECT_EQ(found[1].title, QStringLiteral("b"));
}

TEST(MainLightingListChoice, IdentifiesConsoleAndListsAndComparesByBoth)
{
    // The id is the console's prefix, a colon and the list numbers joined by commas in the order
    // given. An empty choice still has an id, the bare prefix.
    EXPECT_EQ(MainLightingListChoice::eos({3, 10, 12}).id(), QStringLiteral("eos:3,10,12"));
    EXPECT_EQ(MainLightingListChoice::eos({1, 2}).id(), QStringLiteral("eos:1,2"));
    EXPECT_EQ(MainLightingListChoice::eos({}).id(), QStringLiteral("eos:"));
    EXPECT_EQ(MainLightingListChoice::ma3({101}).id(), QStringLiteral("ma3:101"));
    EXPECT_NE(MainLightingListChoice::eos({3, 10, 12}), MainLightingListChoice::ma3({3, 10, 12}));
    EXPECT_EQ(MainLightingListChoice::eos({3, 10, 12}), MainLightingListChoice::eos({3, 10, 12}));
    // Order counts: the same two lists the other way round are a different choice, just as their
    // ids would differ.
    EXPECT_NE(MainLightingListChoice::eos({3, 10}), MainLightingListChoice::eos({10, 3}));
}

}  // namespace

}  // namespace LiveCuePanelTest_cpp
}  // namespace corvallet::test
