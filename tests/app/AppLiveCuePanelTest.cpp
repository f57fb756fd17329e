// The live screen's cue panel in the running application: the panel beside
// the live picture is the lanes view over the application's cue manager and
// state; a note adds the notes lane, and the close button hides the panel.

#include "WiredApp.h"

#include "app/windows/MainWindow.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "ui/cuepanels/CueListPanel.h"
#include "ui/cuepanels/LiveCuePanel.h"
#include "ui/live/LiveView.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace AppLiveCuePanelTest_cpp {

using namespace corvallet;

namespace {

TEST(AppLiveCuePanel, TheLiveScreensCuePanelShowsTheTakesLanes)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    LiveCuePanel* panel = app.delegate->liveCuePanel();
    ASSERT_NE(panel, nullptr);
    LiveView* view = app.window->liveView();
    EXPECT_TRUE(view->isAncestorOf(panel));
    EXPECT_EQ(app.delegate->liveCueList(), panel->cueList());

    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = CueSource::eos;
    cue.cueNumber = 3;
    cue.videoTimestamp = 2;
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = 4;
    note.text = QStringLiteral("Late");
    app.managers->cueManager().setCues({cue});
    app.managers->cueManager().setNotes({note});
    EXPECT_EQ(panel->lists().lanes,
              (QList<LiveCuePanel::Lane>{LiveCuePanel::Lane::all, LiveCuePanel::Lane::lx, LiveCuePanel::Lane::notes}));

    view->setCuePanelVisible(true);
    ASSERT_TRUE(view->cuePanel()->isOpen());
    panel->findChild<QToolButton*>(QStringLiteral("liveCueClose"))->click();
    EXPECT_FALSE(view->cuePanel()->isOpen());
}

}  // namespace

}  // namespace AppLiveCuePanelTest_cpp
