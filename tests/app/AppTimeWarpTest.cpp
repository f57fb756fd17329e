// TimeWarp in the running application: the take writer's composited frames
// reach the coordinator's preview ring while a take runs, the live screen's
// "d" key enters scrub-back with the surface showing the ring's picture, the
// arrow key steps back one frame, Escape returns to live, and the end of the
// take throws the ring away.
#include "WiredApp.h"

#include "app/live/AppLiveScreen.h"
#include "app/live/AppTimeWarpBuffer.h"
#include "app/live/AppTimeWarpCoordinator.h"
#include "audio/AudioSetupManager.h"
#include "appstate/AppState.h"
#include "recorder/RecordingManager.h"
#include "timeshift/TimeshiftBuffer.h"
#include "timeshift/TimeshiftCoordinator.h"
#include "timeshift/TimeshiftTestSupport.h"
#include "cloudnotes/NotesCloudClient.h"
#include "ui/kit/Popover.h"
#include "ui/live/LiveView.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/TimeWarpButton.h"
#include "ui/mainwindow/ToolbarRowFit.h"
#include "ui/timeshift/ScrubSurfaceView.h"

#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace AppTimeWarpTest_cpp {

using namespace corvallet;

namespace {

constexpr auto kTimeWarpShown = test::WiredApp::Windows::shownMainWindow;

TEST(AppTimeWarp, TheLiveScreenScrubsBackIntoTheRingTheTakeWriterFeeds)
{
    test::WiredApp app({}, kTimeWarpShown);
    AppState& state = app.managers->appState();
    TimeshiftCoordinator& timeshift = app.managers->timeshift();
    timeshift.setFreeSpaceProbe([] { return std::nullopt; });
    AppLiveScreen* screen = app.delegate->liveScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->timeWarpCoordinator(), nullptr);
    LiveView* view = app.window->liveView();
    auto* surface = view->findChild<ScrubSurfaceView*>();
    ASSERT_NE(surface, nullptr);
    EXPECT_FALSE(surface->isVisible());

    // Before any take there is nothing to look back into.
    EXPECT_EQ(screen->timeWarpCoordinator()->beginScrub(),
              QStringLiteral("No preview footage buffered yet, wait a few seconds after recording starts."));
    EXPECT_FALSE(state.timeshiftScrubbing());

    state.setRecording(true);
    ASSERT_TRUE(test::waitUntil([&] { return timeshift.writer().isRunning(); }));
    // The take writer's frame hook, as its writer queue calls it: a little
    // over one four-second segment of the test pattern at 25 frames a second.
    RecordingManager& recorder = app.managers->recordingManager();
    ASSERT_TRUE(recorder.compositedPixelBufferHandler());
    int next = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            recorder.compositedPixelBufferHandler()(test::timeshiftPatternFrame(next), MediaTime{next, 25});
            ++next;
            QTest::qWait(40);
            return !timeshift.writer().segments().isEmpty();
        },
        std::chrono::seconds(30)));

    // "d" enters scrub-back and the surface shows the ring's picture. The
    // scrub sound needs no output device here: no output bus, no engine.
    app.managers->audioSetup().setOutputBuses({});
    QTest::keyClick(app.window.get(), Qt::Key_D);
    ASSERT_TRUE(state.timeshiftScrubbing());
    EXPECT_TRUE(timeshift.buffer().isScrubbing());
    EXPECT_TRUE(surface->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return test::timeshiftPatternIndex(surface->currentPicture()) >= 0; }));
    const int before = test::timeshiftPatternIndex(surface->currentPicture());
    // The picture is the first one of the ring (the take is younger than ten seconds).
    EXPECT_EQ(before, 0);
    EXPECT_NEAR(screen->timeWarpBuffer()->currentTakeTime(), 0.0, 1e-6);

    // Right steps one frame forward: the next frame of the pattern shows.
    QTest::keyClick(app.window.get(), Qt::Key_Right);
    ASSERT_TRUE(timeshift.buffer().stepTarget());
    EXPECT_EQ(*timeshift.buffer().stepTarget(), (TimeWarpFrameStep::Position{0, 1}));
    ASSERT_TRUE(test::waitUntil([&] { return test::timeshiftPatternIndex(surface->currentPicture()) == 1; }));

    // Escape returns to live.
    QTest::keyClick(app.window.get(), Qt::Key_Escape);
    EXPECT_FALSE(state.timeshiftScrubbing());
    EXPECT_FALSE(timeshift.buffer().isScrubbing());
    EXPECT_FALSE(surface->isVisible());

    // The take ends: the ring goes.
    const QString folder = timeshift.writer().directory();
    ASSERT_FALSE(folder.isEmpty());
    state.setRecording(false);
    ASSERT_TRUE(test::waitUntil([&] { return !timeshift.writer().isRunning() && !QFileInfo::exists(folder); }));
}

// The toolbar's button on the running application: a take whose disk
// decision switched TimeWarp off keeps the button hidden even with the ring
// armed, and its red count is the cloud client's waiting notes, which
// going back clears.
TEST(AppTimeWarp, TheToolbarButtonFollowsTheTakesDiskDecisionAndTheCloudNotes)
{
    test::WiredApp app({}, kTimeWarpShown);
    AppState& state = app.managers->appState();
    TimeshiftCoordinator& timeshift = app.managers->timeshift();
    // In the toolbar's row, or in its overflow panel on a screen too narrow.
    ContentView& content = *app.window->contentView();
    auto* button = content.toolbarRow()->findChild<TimeWarpButton*>();
    if (!button && content.toolbarRowFit())
        button = content.toolbarRowFit()->overflowPanel()->content()->findChild<TimeWarpButton*>();
    ASSERT_NE(button, nullptr);
    NotesCloudClient& cloud = app.managers->notesCloudClient();
    for (int i = 0; i < 3; ++i)
        cloud.enqueueIncomingNoteToast({QUuid::createUuid(), QStringLiteral("Stage left"), NoteCategory::general, 0,
                                        QStringLiteral("note %1").arg(i)});

    // 1 GB free is far below what a ring needs: off for this take.
    timeshift.setFreeSpaceProbe([] { return std::optional<std::int64_t>(1'000'000'000); });
    state.setRecording(true);
    state.setTimeWarpArmed(true);
    ASSERT_TRUE(test::waitUntil([&] { return timeshift.offForThisTake(); }));
    EXPECT_FALSE(button->model().isAvailable());
    EXPECT_FALSE(button->model().showsBadge());
    state.setRecording(false);
    ASSERT_TRUE(test::waitUntil([&] { return !timeshift.writer().isRunning(); }));

    // The next take has the room: the button is offered with the three notes.
    timeshift.setFreeSpaceProbe([] { return std::optional<std::int64_t>(900'000'000'000); });
    state.setRecording(true);
    state.setTimeWarpArmed(true);
    ASSERT_TRUE(test::waitUntil([&] { return timeshift.diskDecidedThisTake() && timeshift.writer().isRunning(); }));
    EXPECT_FALSE(timeshift.offForThisTake());
    EXPECT_TRUE(button->model().isAvailable());
    EXPECT_EQ(button->model().badgeText(), QStringLiteral("3"));
    // A click goes back and the count goes.
    button->click();
    EXPECT_TRUE(cloud.incomingNoteToasts().isEmpty());
    EXPECT_FALSE(button->model().showsBadge());
    if (state.timeshiftScrubbing())
        button->click();
    state.setRecording(false);
    ASSERT_TRUE(test::waitUntil([&] { return !timeshift.writer().isRunning(); }));
}

}  // namespace

}  // namespace AppTimeWarpTest_cpp
