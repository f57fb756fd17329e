// The live screen's cue list in the running application: the cue panel of the
// main window's live screen holds it as a live feed over the application's
// cue manager, so cues captured during a take are listed as they arrive, the
// newest is the scroll target, and a track filter there never becomes the
// followed track of the playback screen.
#include "WiredApp.h"

#include "app/live/AppNextCueBar.h"
#include "app/windows/MainWindow.h"
#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"
#include "ui/environment/Environment.h"
#include "ui/live/NextCueBar.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/notices/NoticeBannerStack.h"
#include "ui/cuepanels/CueListPanel.h"
#include "ui/cuepanels/CueListRowPool.h"
#include "ui/live/LiveView.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace AppLiveCueListTest_cpp {

using namespace corvallet;

namespace {

CueEvent appLiveCue(double number, double time, int list)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = CueSource::eos;
    cue.cueNumber = number;
    cue.eosCueList = list;
    cue.videoTimestamp = time;
    cue.cueLabel = QStringLiteral("Cue %1").arg(number);
    return cue;
}

TEST(AppLiveCueList, TheLiveCuePanelListsTheTakesCuesAsALiveFeed)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    CueListPanel* panel = app.delegate->liveCueList();
    ASSERT_NE(panel, nullptr);
    LiveView* view = app.window->liveView();
    EXPECT_TRUE(view->isAncestorOf(panel));
    EXPECT_TRUE(panel->inputs().isLiveFeed);

    CueManager& cues = app.managers->cueManager();
    const CueEvent first = appLiveCue(1, 5, 1);
    const CueEvent second = appLiveCue(2, 9, 2);
    cues.setCues({first});
    EXPECT_EQ(panel->list()->count(), 1);
    cues.setCues({first, second});
    EXPECT_EQ(panel->list()->count(), 2);
    EXPECT_EQ(panel->inputs().scrollTargetID, second.id);

    panel->setTrackFilter(QStringLiteral("eos:2"));
    EXPECT_EQ(panel->list()->count(), 1);
    EXPECT_FALSE(cues.followTrackKey.has_value());
}

TEST(AppLiveCueList, TheNextCueBarCountsDownToTheCloudShowsCuepointsUnderTheBanners)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ContentView* content = app.window->contentView();
    NextCueBar* bar = nextCueBarOf(*content);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());  // no LTC, no cuepoints: no room taken
    const int stack = content->bannerLayout()->indexOf(static_cast<QWidget*>(content->noticeBanners()));
    EXPECT_EQ(content->bannerLayout()->indexOf(bar), stack + 1);

    app.managers->notesCloudClient().setLiveCuepoints(
        {QVariantMap{{QStringLiteral("text"), QStringLiteral("Storm")}, {QStringLiteral("ltcSeconds"), 3612.4}},
         QVariantMap{{QStringLiteral("text"), QStringLiteral("Bad")}, {QStringLiteral("ltcSeconds"), QStringLiteral("soon")}}});
    app.managers->appState().setLtcStatus(LTCStatus::locked);
    app.managers->environment().timecodeClock->setCurrentLTC(QStringLiteral("01:00:00:00"));
    ASSERT_TRUE(bar->current().has_value());
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->current()->name, QStringLiteral("Storm"));
    EXPECT_EQ(bar->current()->timeLeft, QStringLiteral("0:12"));
}

}  // namespace

}  // namespace AppLiveCueListTest_cpp
