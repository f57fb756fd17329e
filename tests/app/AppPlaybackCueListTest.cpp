// The playback screen's cue list in the running application: the lighting
// lane of the Cues tab is the cue list panel over the take's loaded cues,
// a row's jump moves the player there, and the playhead label under the
// panel shows the player's time as the screen writes elapsed times.

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/TestTakes.h"
#include "ui/cuepanels/CueListPanel.h"
#include "ui/cuepanels/CueListRowPool.h"
#include "ui/cuepanels/PlayheadLabel.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/playback/PlaybackView.h"
#include "WiredApp.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace AppPlaybackCueListTest_cpp {

using namespace corvallet;

namespace {

CueEvent appPlaybackCue(double number, double time)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = CueSource::eos;
    cue.cueNumber = number;
    cue.eosCueList = 1;
    cue.videoTimestamp = time;
    cue.cueLabel = QStringLiteral("Cue %1").arg(number);
    return cue;
}

TEST(AppPlaybackCueList, TheLightingLaneIsTheCueListPanelWithThePlayheadLabelUnderIt)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.managers->projectManager().setShowSplash(false);
    const QString take = test::makeTempDir(QStringLiteral("appplaybackcuelist")) + QStringLiteral("/Cues.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    AppState& state = app.managers->appState();
    PlayerManager& player = app.managers->player();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    state.switchMode(AppMode::playback);
    test::processEvents();
    QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(app.window->contentView()->screenHost()->modeScreen());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(test::waitUntil([&] { return screen->isPlaybackReady() && player.duration() > 1.5; }));

    QWidget* host = screen->findChild<QWidget*>(QStringLiteral("playbackCueList"));
    ASSERT_NE(host, nullptr);
    auto* panel = host->findChild<CueListPanel*>();
    auto* playhead = host->findChild<PlayheadLabel*>(QStringLiteral("playbackPlayheadLabel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(playhead, nullptr);
    EXPECT_FALSE(panel->inputs().isLiveFeed);

    // The take's lighting cues as the screen loaded them.
    const CueEvent first = appPlaybackCue(1, 0.5);
    const CueEvent second = appPlaybackCue(2, 1.25);
    screen->setLoadedCues({first, second});
    ASSERT_TRUE(test::waitUntil([&] { return panel->list()->count() == 2; }));
    EXPECT_EQ(panel->inputs().revision, screen->cueListRevision());

    // A row's jump lands the player on the cue, and the label reads it.
    panel->inputs().onJump(second);
    // It lands on the frame that shows the cue's effect, just after it.
    ASSERT_TRUE(test::waitUntil([&] { return player.currentTime() > 1.0; }));
    EXPECT_NEAR(player.currentTime(), 1.25, 0.15);
    playhead->tick();
    EXPECT_EQ(playhead->text(), QStringLiteral("0:01.%1").arg(int(std::floor(player.currentTime() * 100)) % 100, 2, 10,
                                                              QLatin1Char('0')));
    EXPECT_TRUE(playhead->text().startsWith(QStringLiteral("0:01.")));
}

}  // namespace

}  // namespace AppPlaybackCueListTest_cpp
