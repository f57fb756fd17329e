// The running application shows the playback screen in playback mode: a
// fresh screen over the shared managers on every entry, which takes up an
// open request posted before it existed and opens that take.
#include "appstate/AppState.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/TestTakes.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/playback/PlaybackSidePanel.h"
#include "ui/playback/PlaybackView.h"
#include "ui/sections/TimecodeListPanel.h"
#include "WiredApp.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace corvallet;

TEST(AppPlaybackScreen, PlaybackModeShowsAFreshScreenThatOpensTheRequestedTake)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.managers->projectManager().setShowSplash(false);
    const QString folder = test::makeTempDir(QStringLiteral("appplayback"));
    const QString take = folder + QStringLiteral("/Requested.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    AppState& state = app.managers->appState();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    test::processEvents();

    ScreenHost* host = app.window->contentView()->screenHost();
    state.switchMode(AppMode::playback);
    test::processEvents();
    QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(host->modeScreen());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isVisible());
    // The request posted before the screen existed is taken up by it.
    EXPECT_FALSE(state.requestPlaybackFileURL());
    PlayerManager& player = app.managers->player();
    ASSERT_TRUE(test::waitUntil([&] {
        return player.loadedURL() == QUrl::fromLocalFile(take) && !state.playbackLoadingURL();
    }));
    // The Timecode tab holds the timecode runs panel.
    ASSERT_NE(screen->sidePanel(), nullptr);
    EXPECT_NE(qobject_cast<TimecodeListPanel*>(screen->sidePanel()->tabContent(PlaybackView::RightTab::timecodes)),
              nullptr);
    screen->setRightPanelTab(PlaybackView::RightTab::events);

    // Leaving drops the screen; coming back builds a new one with its
    // defaults while the take stays loaded.
    state.switchMode(AppMode::live);
    test::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host->modeScreen(), nullptr);
    EXPECT_FALSE(screen);
    state.switchMode(AppMode::playback);
    test::processEvents();
    auto* again = qobject_cast<PlaybackView*>(host->modeScreen());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->rightPanelTab(), PlaybackView::RightTab::cues);
    EXPECT_EQ(player.loadedURL(), QUrl::fromLocalFile(take));
    EXPECT_EQ(again->mainArea()->currentWidget(), again->mainColumn());
    player.unload();
}
