/*
 * Drives the events panel with synthetic clicks and the trackpad catcher with hand-built wheel
 * events, then checks what reaches their callbacks. The panel tests fill a ShowEventsPanelInputs
 * with data and lambdas, pass it to the panel, and read back rows, menus and recorded seeks. The
 * catcher tests share a fixture whose config reports a fixed playhead and duration and appends
 * performed actions to a vector. Its send helper hands events straight to handleEvent, and a
 * manual scheduler stands in for real time, so the idle commit waits until a test advances it.
 */
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/kit/ScrollWheelPolicy.h"
#include "ui/timeline/ShowEventsPanel.h"
#include "ui/timeline/TrackpadScrubCatcher.h"

#include <QAbstractButton>
#include <QListView>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace ShowEventsPanelTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// Each call makes a fresh id, since the lookup and delete callbacks tell notes apart by id.
// isMarker is set even for a null kind.
NoteEvent marker(double t, std::optional<MarkerKind> kind, QString tc = {})
{
    NoteEvent n;
    n.id = QUuid::createUuid();
    n.videoTimestamp = t;
    n.markerKind = kind;
    n.isMarker = true;
    n.text = QStringLiteral("Look here");
    n.ltcTimecode = tc;
    return n;
}

// A real click on a line of the panel's list.
void clickLine(ShowEventsPanel& panel, int line)
{
    // The list needs a layout before this runs, which is why callers resize and show the panel
    // first. A line past the end gives an invalid rect and fails the assert, which leaves just
    // this helper, not the calling test.
    QListView* view = panel.listView();
    const QRect r = view->visualRect(view->model()->index(line, 0));
    ASSERT_TRUE(r.isValid());
    const QPointF p = QRectF(r).center();
    QWidget* vp = view->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
}

TEST(ShowEventsPanel, EmptyStateWithoutCountOrList)
{
    ShowEventsPanel panel;
    EXPECT_TRUE(panel.showsEmptyState());
    EXPECT_TRUE(panel.countText().isEmpty());
    // The panel is never shown here, so isVisible would be false for the button in any case;
    // isHidden tells that the panel hid it explicitly.
    EXPECT_TRUE(panel.addMenuButton()->isHidden());
    EXPECT_TRUE(panel.rows().isEmpty());
}

TEST(ShowEventsPanel, RowsSeekAndCuepointsNotRecordedAreDimmedAndInert)
{
    ShowEvent ev;
    ev.id = QUuid::createUuid();
    ev.videoTimestamp = 12;
    ev.source = QStringLiteral("TheatreMix");
    ev.title = QStringLiteral("Scene 4");
    ev.colour = QStringLiteral("Green");
    const NoteEvent here = marker(30, MarkerKind::cuepoint, QStringLiteral("10:00:30:00"));
    const NoteEvent gone = marker(5, MarkerKind::cuepoint, QStringLiteral("10:00:05:00"));
    const NoteEvent plain = marker(20, MarkerKind::marker);
    std::vector<double> seeks;
    std::vector<QUuid> deleted;
    ShowEventsPanelInputs in;
    in.events = {ev};
    in.markers = {here, gone, plain};
    // here resolves to 31.5, not its own timestamp of 30, so the seek check below proves that the
    // resolved time is used. gone resolves to nothing and lands in unrecordedRows.
    in.videoTimeForCuepoint = [&](const NoteEvent& n) -> std::optional<double> {
        if (n.id == here.id)
            return 31.5;
        return std::nullopt;
    };
    in.onSeek = [&](double t) { seeks.push_back(t); };
    in.onDeleteMarker = [&](const QUuid& id) { deleted.push_back(id); };
    in.onAddMarker = [] {};
    ShowEventsPanel panel(in);
    panel.resize(320, 500);
    panel.show();
    const QImage img = test::grabToPng(panel, QStringLiteral("show-events-panel"), QSize(320, 500));
    EXPECT_FALSE(img.isNull());
    // The count takes in the unrecorded cuepoint: three rows plus one.
    EXPECT_EQ(panel.countText(), QStringLiteral("4"));
    ASSERT_EQ(panel.rows().size(), 3);
    EXPECT_EQ(panel.rows()[0].badge, QStringLiteral("THEATREMIX"));
    EXPECT_EQ(panel.rows()[0].id, QStringLiteral("e-") + ev.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(panel.rows()[1].badge, QStringLiteral("MARKER"));
    // Cuepoint numbers don't follow the input order, and unrecorded ones count too: gone at 5 is
    // number 1 and here at 30 is number 2, though here was passed first.
    EXPECT_EQ(panel.rows()[2].badge, QStringLiteral("CUEPOINT 2"));
    clickLine(panel, 0);
    clickLine(panel, 2);  // seeks where the cuepoint resolves
    EXPECT_EQ(seeks, (std::vector<double>{12, 31.5}));
    ASSERT_EQ(panel.unrecordedRows().size(), 1);
    EXPECT_TRUE(panel.unrecordedRows()[0].dimmed);
    EXPECT_EQ(panel.unrecordedRows()[0].badge, QStringLiteral("CUEPOINT 1"));
    clickLine(panel, 5);  // header, note, then the not-recorded cuepoint
    EXPECT_EQ(seeks.size(), 2u);
    // Delete without edit: one item, named for a cuepoint.
    ASSERT_EQ(panel.unrecordedRows()[0].menu.size(), 1);
    EXPECT_EQ(panel.unrecordedRows()[0].menu[0].title, QStringLiteral("Delete Cuepoint"));
    panel.unrecordedRows()[0].menu[0].action();
    EXPECT_EQ(deleted, (std::vector<QUuid>{gone.id}));
    // Only "Add Marker" in the add menu.
    EXPECT_FALSE(panel.addMenuButton()->isHidden());
    ASSERT_EQ(panel.addMenuButton()->menu()->actions().size(), 1);
    EXPECT_EQ(panel.addMenuButton()->menu()->actions()[0]->text(), QStringLiteral("Add Marker"));
    // A host without edit and delete offers no context menu.
    in.onDeleteMarker = {};
    panel.setInputs(in);
    EXPECT_TRUE(panel.rows()[1].menu.isEmpty());
}

// A host that rebuilds the panel from inside the seek it was asked for.
TEST(ShowEventsPanel, AHostRebuildingInsideAClickIsSafe)
{
    ShowEvent ev;
    ev.id = QUuid::createUuid();
    ev.videoTimestamp = 3;
    ev.source = QStringLiteral("OSC");
    ShowEventsPanelInputs in;
    in.events = {ev};
    int seeks = 0;
    ShowEventsPanel panel;
    in.onSeek = [&](double) {
        ++seeks;
        // Replaces the inputs, onSeek included, while onSeek is still running. The second click
        // below then shows that the rebuilt list still responds.
        panel.setInputs(panel.inputs());
    };
    panel.setInputs(in);
    panel.resize(300, 300);
    panel.show();
    clickLine(panel, 0);
    clickLine(panel, 0);
    EXPECT_EQ(seeks, 2);
}

// ---- The catcher on its own, as the playback screen places it ------------------------

class CatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reads the member at call time, so a test can flip enabled after the catcher is built.
        config.isEnabled = [this] { return enabled; };
        config.sensitivity = 1;
        config.playhead = [] { return 50.0; };
        config.duration = [] { return 100.0; };
        config.perform = [this](const TrackpadScrubAction& a) { actions.push_back(a); };
        host.resize(400, 300);
        catcher = new TrackpadScrubCatcher(config, &host, &scheduler);
        catcher->setGeometry(0, 0, 400, 150);
        // The person clicked into the screen the catcher lies over (its
        // column takes the focus from a click), as the wheel needs.
        host.setFocusPolicy(Qt::ClickFocus);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(test::waitUntil([&] { return host.isActiveWindow(); }));
        QTest::mouseClick(catcher, Qt::LeftButton, {}, QPoint(10, 10));
        ASSERT_TRUE(test::waitUntil([&] { return ScrollWheelPolicy::takesTheWheelOver(catcher); }));
    }

    bool send(QPointF p, QPoint pixels, Qt::ScrollPhase phase)
    {
        // Positions are in host coordinates: the catcher covers y 0 to 149, so y 50 is over it and
        // y 250 is outside.
        QWheelEvent ev(p, host.mapToGlobal(p), pixels, pixels * 3, Qt::NoButton, Qt::NoModifier, phase, false);
        ev.setAccepted(false);
        EventMonitor::Event e;
        e.type = EventMonitor::Type::ScrollWheel;
        e.event = &ev;
        e.window = &host;
        e.globalPosition = host.mapToGlobal(p);
        return catcher->handleEvent(e);
    }

    // Declared before host and so destroyed after it, which keeps it alive for a catcher deleted
    // along with host.
    ManualScheduler scheduler;
    QWidget host;
    TrackpadScrubCatcher* catcher = nullptr;
    TrackpadScrubConfig config;
    bool enabled = true;
    std::vector<TrackpadScrubAction> actions;
};

TEST_F(CatcherTest, APhasedSwipeCommitsOnLiftAndSwallowsItsMomentum)
{
    EXPECT_TRUE(send({100, 50}, {10, 0}, Qt::ScrollBegin));
    EXPECT_TRUE(send({100, 50}, {5, 0}, Qt::ScrollUpdate));
    // The pointer may leave while the scrub runs.
    EXPECT_TRUE(send({100, 250}, {0, 0}, Qt::ScrollEnd));
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[2].kind, TrackpadScrubAction::Kind::commit);
    // 10 and 5 pixels add up to a 15 pixel swipe, which puts the commit 1.2 past the playhead of
    // 50.
    EXPECT_NEAR(actions[2].to, 51.2, 1e-9);
    EXPECT_TRUE(send({100, 50}, {3, 0}, Qt::ScrollMomentum));
    EXPECT_TRUE(send({100, 50}, {0, 0}, Qt::ScrollEnd));  // momentum over
    // With the momentum ended, a further momentum event belongs to no swipe and is passed on.
    EXPECT_FALSE(send({100, 50}, {3, 0}, Qt::ScrollMomentum));
    EXPECT_FALSE(catcher->hasIdleCommit());
}

TEST_F(CatcherTest, OutsideOrDisabledNothingStarts)
{
    EXPECT_FALSE(send({100, 250}, {10, 0}, Qt::ScrollBegin));
    enabled = false;
    EXPECT_FALSE(send({100, 50}, {10, 0}, Qt::ScrollBegin));
    EXPECT_TRUE(actions.empty());
}

TEST_F(CatcherTest, TeardownCommitsAScrubLeftRunning)
{
    // Without phases there is no lift to commit on, so the commit is left to the scheduler once
    // the wheel falls idle.
    EXPECT_TRUE(send({100, 50}, {10, 0}, Qt::NoScrollPhase));
    EXPECT_TRUE(catcher->hasIdleCommit());
    delete catcher;
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1].kind, TrackpadScrubAction::Kind::commit);
    EXPECT_EQ(scheduler.advance(1s), 0);  // the idle commit was cancelled
    EXPECT_EQ(actions.size(), 2u);
}

}  // namespace

}  // namespace ShowEventsPanelTest_cpp
