/*
 * Drives a real CueListPanel with hand-made cues and checks the rows, header, menu and scroll
 * position that result. Each test fills a CueListPanel::Inputs, hands it over with setInputs, and
 * then reads the panel back through its list, its header and rowFor. Sort order, active cues and
 * the followed track live in the CueManager, so several tests look there for the effect of a panel
 * action, or set it there and look at the rows. Delayed work runs on a ManualScheduler, so it
 * happens only when a test advances that scheduler.
 */
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "support/WidgetGrab.h"
#include "ui/cuepanels/CueListDecorations.h"
#include "ui/cuepanels/CueListPanel.h"
#include "ui/cuepanels/CueListPanelHeader.h"
#include "ui/cuepanels/CueListRow.h"
#include "ui/kit/Motion.h"
#include "ui/cuepanels/CueListRowPool.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvallet {
namespace CueListPanelTest_cpp {

namespace {

using namespace std::chrono_literals;

// Each call makes a new id, so two cues with equal fields are still different rows. The timecode
// text holds only the seconds within the minute (time 75 gives 00:00:15:00), while the exact time
// is in videoTimestamp.
CueEvent panelCue(CueSource source, double number, double time, const QString& label = {})
{
    CueEvent c;
    c.id = QUuid::createUuid();
    c.source = source;
    c.cueNumber = number;
    c.videoTimestamp = time;
    c.cueLabel = label;
    c.ltcTimecode = QStringLiteral("00:00:%1:00").arg(int(time) % 60, 2, 10, QLatin1Char('0'));
    return c;
}

// An Eos cue that belongs to a cue list. The list number is what makes a track here: list 2 has
// the key "eos:2" and the name "List 2".
CueEvent eosListCue(int list, double number, double time)
{
    CueEvent c = panelCue(CueSource::eos, number, time);
    c.eosCueList = list;
    return c;
}

// The order of the members matters: the manager refers to the scheduler and the panel to both, so
// they are built in this order and destroyed in reverse.
struct PanelRig {
    ManualScheduler scheduler;
    CueManager manager{scheduler};
    CueListPanel panel{manager, &scheduler};
    QList<QUuid> jumps;

    // The jump callback captures this rig, so inputs made here must not be used after the rig is
    // gone.
    CueListPanel::Inputs inputs(QList<CueEvent> cues)
    {
        CueListPanel::Inputs in;
        in.cues = std::move(cues);
        in.onJump = [this](const CueEvent& cue) { jumps.append(cue.id); };
        return in;
    }
};

TEST(CueListPanelTest, ListsSortedCuesAndCountsTheSearch)
{
    PanelRig rig;
    QList<CueEvent> cues;
    // Numbers and times run against each other: cue 1 is at 40 and cue 40 at 1. The first row
    // therefore tells which sort order is in force. Only the first three cues have a label that
    // the search below can find.
    for (int i = 0; i < 40; ++i)
        cues.append(panelCue(CueSource::eos, i + 1, 40 - i, i < 3 ? QStringLiteral("Storm %1").arg(i) : QStringLiteral("Warm")));
    rig.panel.setInputs(rig.inputs(cues));
    EXPECT_EQ(rig.panel.list()->count(), 40);
    EXPECT_EQ(rig.panel.header()->countText(), QStringLiteral("40"));
    // Timecode order: the last host cue has the earliest time.
    EXPECT_EQ(rig.panel.list()->keys().first(), cues.last().id.toString(QUuid::WithoutBraces));
    // The search ignores case and the spaces around the text, and the header then counts the
    // matches, not all cues.
    rig.panel.setSearchText(QStringLiteral(" storm "));
    EXPECT_EQ(rig.panel.list()->count(), 3);
    EXPECT_EQ(rig.panel.header()->countText(), QStringLiteral("3"));
    rig.panel.setSortOrder(CueSortOrder::cueNumber);
    // The panel's sort order is stored at the manager. The search still applies, so the first row
    // is cue 1, the lowest number among the three matches.
    EXPECT_EQ(rig.manager.sortOrder(), CueSortOrder::cueNumber);
    EXPECT_EQ(rig.panel.list()->keys().first(), cues.first().id.toString(QUuid::WithoutBraces));
}

// An empty list has two causes with different words: no cues were given at all, or there are cues
// and the search hides them.
TEST(CueListPanelTest, EmptyStateTexts)
{
    PanelRig rig;
    rig.panel.setInputs(rig.inputs({}));
    EXPECT_TRUE(rig.panel.showsEmptyState());
    EXPECT_EQ(rig.panel.emptyTitle(), QStringLiteral("No cues yet"));
    EXPECT_EQ(rig.panel.emptyDetail(), QStringLiteral("Cues recorded during the session appear here."));
    PanelRig other;
    other.panel.setInputs(other.inputs({panelCue(CueSource::eos, 1, 1, QStringLiteral("A"))}));
    other.panel.setSearchText(QStringLiteral("zzz"));
    EXPECT_TRUE(other.panel.showsEmptyState());
    EXPECT_EQ(other.panel.emptyTitle(), QStringLiteral("No cues match filter."));
    EXPECT_EQ(other.panel.emptyDetail(), QStringLiteral("Try a different search or filter."));
}

TEST(CueListPanelTest, TrackNamesShowWithTwoTracksUntilFiltered)
{
    PanelRig rig;
    // Both cues are on one list, so naming the track would tell nothing and there is nothing to
    // choose between.
    const QList<CueEvent> oneTrack{eosListCue(1, 1, 1), eosListCue(1, 2, 2)};
    rig.panel.setInputs(rig.inputs(oneTrack));
    EXPECT_FALSE(rig.panel.rowFor(oneTrack[0].id)->inputs().trackName.has_value());
    EXPECT_TRUE(rig.panel.header()->trackButton()->isHidden());

    PanelRig two;
    // Two Eos lists make two tracks. The QLab cue is there to show that its row gets no track name
    // even then.
    QList<CueEvent> cues{eosListCue(1, 1, 1), eosListCue(2, 1, 2), eosListCue(2, 2, 3),
                         panelCue(CueSource::qlab, 4, 4)};
    two.panel.setInputs(two.inputs(cues));
    EXPECT_EQ(two.panel.rowFor(cues[0].id)->inputs().trackName, QStringLiteral("List 1"));
    EXPECT_FALSE(two.panel.rowFor(cues[3].id)->inputs().trackName.has_value());
    EXPECT_FALSE(two.panel.header()->trackButton()->isHidden());
    const QList<QAction*> items = two.panel.header()->trackMenu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), QStringLiteral("All LX"));
    // The number after the dot is how many cues the track has; list 2 has two.
    EXPECT_EQ(items[2]->text(), QStringLiteral("List 2 \u00B7 2"));
    // Triggering the menu entry sets the filter as a click would. Two rows are left: the filter
    // hides the QLab cue along with list 1.
    items[2]->trigger();
    EXPECT_EQ(two.panel.trackFilter(), QStringLiteral("eos:2"));
    EXPECT_EQ(two.panel.list()->count(), 2);
    EXPECT_EQ(two.panel.header()->trackButton()->text(), QStringLiteral("List 2"));
    // Outside a live feed the filter becomes the followed track.
    EXPECT_EQ(two.manager.followTrackKey, QStringLiteral("eos:2"));
    // With one track left in view its name is no longer needed on the rows.
    EXPECT_FALSE(two.panel.rowFor(cues[1].id)->inputs().trackName.has_value());
}

// In a live feed the filter changes only what is shown. The manager's followed track must stay
// unset.
TEST(CueListPanelTest, LiveFeedFiltersWithoutFollowingATrack)
{
    PanelRig rig;
    auto in = rig.inputs({eosListCue(1, 1, 1), eosListCue(2, 1, 2)});
    in.isLiveFeed = true;
    rig.panel.setInputs(in);
    rig.panel.setTrackFilter(QStringLiteral("eos:1"));
    EXPECT_EQ(rig.panel.list()->count(), 1);
    EXPECT_FALSE(rig.manager.followTrackKey.has_value());
}

TEST(CueListPanelTest, ReleasesTheFollowedTrackWhenRemoved)
{
    ManualScheduler scheduler;
    // The manager is made outside the inner block so that it outlives the panel and can be asked
    // afterwards.
    CueManager manager(scheduler);
    {
        CueListPanel panel(manager, &scheduler);
        CueListPanel::Inputs in;
        in.cues = {eosListCue(1, 1, 1), eosListCue(2, 1, 2)};
        panel.setInputs(in);
        panel.setTrackFilter(QStringLiteral("eos:2"));
        EXPECT_EQ(manager.followTrackKey, QStringLiteral("eos:2"));
    }
    // The panel lets go of the track when it is destroyed. Otherwise the manager would go on
    // following a track that no panel shows.
    EXPECT_FALSE(manager.followTrackKey.has_value());
}

TEST(CueListPanelTest, ActiveRowsByKindAndOnlyTheActiveRowFollowsThePlayhead)
{
    PanelRig rig;
    // One lighting and one media cue can be active at the same time, as the manager keeps an id
    // for each kind; the third cue is the control that stays inactive.
    const CueEvent lx = panelCue(CueSource::eos, 1, 10);
    CueEvent media = panelCue(CueSource::qlab, 2, 11);
    media.uniqueID = QStringLiteral("uid-1");
    const CueEvent other = panelCue(CueSource::eos, 3, 12);
    double playhead = 10.5;
    auto in = rig.inputs({lx, media, other});
    // The panel asks for the playhead through this callback, so changing the local variable moves
    // the playhead without another setInputs.
    in.playheadNow = [&playhead] { return playhead; };
    // Running QLab cues are matched to rows by uniqueID, not by the id of the event.
    in.runningQLabByUID = {{QStringLiteral("uid-1"), 0.25}};
    rig.panel.setInputs(in);
    rig.manager.setActiveCueID(lx.id);
    rig.manager.setActiveMediaCueID(media.id);
    EXPECT_TRUE(rig.panel.rowFor(lx.id)->inputs().isActive);
    EXPECT_TRUE(rig.panel.rowFor(media.id)->inputs().isActive);
    EXPECT_FALSE(rig.panel.rowFor(other.id)->inputs().isActive);
    EXPECT_EQ(rig.panel.rowFor(media.id)->inputs().qlabProgress, 0.25);
    EXPECT_EQ(rig.panel.rowFor(lx.id)->inputs().currentTime, 10.5);
    playhead = 11.25;
    // The new playhead reaches the row on a scheduler tick, and 100 ms is long enough for one.
    rig.scheduler.advance(100ms);
    EXPECT_EQ(rig.panel.rowFor(lx.id)->inputs().currentTime, 11.25);
    // A row that is not active keeps 0: it is not updated on each tick.
    EXPECT_EQ(rig.panel.rowFor(other.id)->inputs().currentTime, 0);
}

TEST(CueListPanelTest, EqualityLeavesOutPlayheadAndCallbackIdentity)
{
    PanelRig rig;
    auto a = rig.inputs({panelCue(CueSource::eos, 1, 1)});
    // b is set back to a before the later changes, so each check sees one kind of difference.
    auto b = a;
    b.currentTime = 99;
    // Replacing one callback by another does not count, since functions cannot be compared.
    b.onJump = [](const CueEvent&) {};
    EXPECT_TRUE(CueListPanel::sameInputs(a, b));
    // Going from no callback to one does count, as it decides whether the rows offer the export.
    b.onExportClip = [](const CueEvent&) {};
    EXPECT_FALSE(CueListPanel::sameInputs(a, b));
    b = a;
    b.revision = QUuid::createUuid();
    EXPECT_FALSE(CueListPanel::sameInputs(a, b));
    b = a;
    b.scrollTargetID = QUuid::createUuid();
    EXPECT_FALSE(CueListPanel::sameInputs(a, b));
}

TEST(CueListPanelTest, ClipExportOnlyOnLightingRows)
{
    PanelRig rig;
    // The callback is given for the whole panel, but only the row of the lighting source offers
    // the action; the media row's title stays empty.
    const CueEvent lx = panelCue(CueSource::grandMA3, 1, 1);
    const CueEvent media = panelCue(CueSource::millumin, 1, 2);
    QList<QUuid> exported;
    auto in = rig.inputs({lx, media});
    in.onExportClip = [&exported](const CueEvent& cue) { exported.append(cue.id); };
    rig.panel.setInputs(in);
    EXPECT_EQ(rig.panel.rowFor(lx.id)->contextActionTitle(), QStringLiteral("Export Clip Around Cue…"));
    EXPECT_TRUE(rig.panel.rowFor(media.id)->contextActionTitle().isEmpty());
}

TEST(CueListPanelTest, PanelMenuExportsFollowTheHost)
{
    PanelRig rig;
    rig.panel.setInputs(rig.inputs({panelCue(CueSource::eos, 1, 1)}));
    // The header stays the same object when new inputs arrive, but actions are looked up again by
    // their text each time.
    CueListPanelHeader* header = rig.panel.header();
    ASSERT_NE(header->panelAction(QStringLiteral("CSV…")), nullptr);
    // Two ways of being unavailable: the exports are present but disabled, while an action whose
    // callback is not set is missing from the menu.
    EXPECT_FALSE(header->panelAction(QStringLiteral("CSV…"))->isEnabled());
    EXPECT_EQ(header->panelAction(QStringLiteral("Regenerate Waveform")), nullptr);
    int regenerated = 0;
    auto in = rig.inputs({panelCue(CueSource::eos, 1, 1)});
    in.canExportCues = true;
    in.onRegenerateWaveform = [&regenerated] { ++regenerated; };
    rig.panel.setInputs(in);
    EXPECT_TRUE(header->panelAction(QStringLiteral("CSV…"))->isEnabled());
    EXPECT_TRUE(header->panelAction(QStringLiteral("Final Draft (.fdx)…"))->isEnabled());
    // No media cue at the cue manager: nothing to export there.
    EXPECT_FALSE(header->panelAction(QStringLiteral("Media Cues…"))->isEnabled());
    header->panelAction(QStringLiteral("Regenerate Waveform"))->trigger();
    EXPECT_EQ(regenerated, 1);
    // Sorting from the menu ends at the manager, just as setSortOrder does.
    header->panelAction(QStringLiteral("By Cue Number"))->trigger();
    EXPECT_EQ(rig.manager.sortOrder(), CueSortOrder::cueNumber);
}

// A changed label alone, with the same number of cues, does not make the panel rebuild its display
// list, so the old label stays. Adding a cue does, and the earlier edit then shows as well.
TEST(CueListPanelTest, InPlaceEditWithSameCountKeepsTheListAddedCueRecomputes)
{
    PanelRig rig;
    QList<CueEvent> cues{panelCue(CueSource::eos, 1, 1, QStringLiteral("Old"))};
    rig.panel.setInputs(rig.inputs(cues));
    cues[0].cueLabel = QStringLiteral("New");
    rig.panel.setInputs(rig.inputs(cues));
    EXPECT_EQ(rig.panel.display().displayCues()[0].cueLabel, QStringLiteral("Old"));
    cues.append(panelCue(CueSource::eos, 2, 2));
    rig.panel.setInputs(rig.inputs(cues));
    EXPECT_EQ(rig.panel.list()->count(), 2);
    EXPECT_EQ(rig.panel.display().displayCues()[0].cueLabel, QStringLiteral("New"));
}

TEST(CueListPanelTest, LiveFeedFollowsTheTargetUnlessScrolledAway)
{
    // Without animation the scroll bar reaches its target at once, so its value can be compared
    // straight after a step.
    Motion::setEnabled(false);
    PanelRig rig;
    QList<CueEvent> cues;
    auto in = rig.inputs({});
    in.isLiveFeed = true;
    // The panel needs a fixed height and must be shown, so that the rows are laid out and thirty
    // of them overflow the view.
    rig.panel.resize(320, 400);
    rig.panel.show();
    QScrollBar* bar = rig.panel.list()->verticalScrollBar();
    // Cues arrive one by one, each the new target, as in a running take.
    const auto capture = [&] {
        cues.append(panelCue(CueSource::eos, cues.size() + 1, cues.size()));
        in.cues = cues;
        in.scrollTargetID = cues.last().id;
        rig.panel.setInputs(in);
        // Runs what is due now and then the following 100 ms, which covers the scroll to the new
        // target.
        rig.scheduler.runDue();
        rig.scheduler.advance(100ms);
    };
    for (int i = 0; i < 30; ++i)
        capture();
    // If everything fitted in the view, the maximum would be 0 and the checks of the position
    // would pass without proving a thing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The user reads further up; a new cue after the follow window leaves them there.
    bar->setValue(0);
    // Waits until the follow window is over, so that the position counts as the user's and not as
    // part of the panel's own scroll.
    rig.scheduler.advance(500ms);
    capture();
    EXPECT_EQ(bar->value(), 0);

    // Back at the bottom, following resumes.
    bar->setValue(bar->maximum());
    rig.scheduler.advance(500ms);
    capture();
    EXPECT_EQ(bar->value(), bar->maximum());
    // The target position is 2 pixels above the new row, limited to the end of the scroll range.
    EXPECT_EQ(bar->value(), std::min(rig.panel.rowFor(cues.last().id)->y() - 2, bar->maximum()));
    // The switch is static, so left off it would also apply to tests that run later in the same
    // process.
    Motion::setEnabled(true);
}

TEST(CueListPanelTest, FreshLiveCuesLandAndPlaybackRowsDoNot)
{
    // A fixed wall clock gives the cues exact ages of 1000 and 2000 ms. The first is recent enough
    // to glow on arrival and the second is not.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(2'000'000'000'000);
    CueEvent fresh = panelCue(CueSource::eos, 1, 1);
    fresh.wallClockTime = now.addMSecs(-1000);
    CueEvent old = panelCue(CueSource::eos, 2, 2);
    old.wallClockTime = now.addMSecs(-2000);
    for (const bool live : {true, false}) {
        PanelRig rig;
        rig.panel.setWallClock([now] { return now; });
        auto in = rig.inputs({fresh, old});
        in.isLiveFeed = live;
        rig.panel.setInputs(in);
        // The comparison is itself a bool: the glow must be above 0.29 in the live feed and must
        // not be in playback, where the same cue is just a row.
        EXPECT_EQ(rig.panel.rowFor(fresh.id)->glow() > 0.29, live);
        EXPECT_DOUBLE_EQ(rig.panel.rowFor(old.id)->glow(), 0);
        // The wall clock stands still, so it is the scheduler's time that fades the glow; after
        // 900 ms it is gone.
        rig.scheduler.advance(900ms);
        EXPECT_DOUBLE_EQ(rig.panel.rowFor(fresh.id)->glow(), 0);
    }
}

TEST(CueListPanelTest, SectionDividersOnlyUnderTimecodeSort)
{
    PanelRig rig;
    // Cue 2 comes first in time and cue 1 first by number, so the two sort orders give different
    // rows.
    QList<CueEvent> cues{panelCue(CueSource::eos, 2, 1), panelCue(CueSource::eos, 1, 2)};
    auto in = rig.inputs(cues);
    // The section runs from 0 to 60 and thus holds both cues, at 1 and 2. Only the first row of a
    // section carries the divider.
    in.timecodeSections = {{QUuid::createUuid(), QStringLiteral("Act 1"), 0, 60, QStringLiteral("#FFFFFF")}};
    rig.panel.setInputs(in);
    EXPECT_EQ(rig.panel.rowFor(cues[0].id)->divider(), QStringLiteral("Act 1"));
    EXPECT_FALSE(rig.panel.rowFor(cues[1].id)->divider().has_value());
    EXPECT_EQ(rig.panel.rowFor(cues[1].id)->inputs().sectionName, QStringLiteral("Act 1"));
    rig.panel.setSortOrder(CueSortOrder::cueNumber);
    // Sorted by number, a section's cues need not stand together, so no row has a divider; each
    // still knows its section's name.
    for (const CueEvent& cue : cues) {
        EXPECT_FALSE(rig.panel.rowFor(cue.id)->divider().has_value());
        EXPECT_EQ(rig.panel.rowFor(cue.id)->inputs().sectionName, QStringLiteral("Act 1"));
    }
}

}  // namespace

}  // namespace CueListPanelTest_cpp
}  // namespace corvallet
