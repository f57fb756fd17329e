// The running application's playback screen shows its notes in the notes
// panel: the take's notes as rows with the still grabbed for a new note as
// its thumbnail, a row's click selecting the note on the screen, and the
// screen's compose request opening the compose area.
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/TestTakes.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/notes/NoteRow.h"
#include "ui/notes/NotesPanel.h"
#include "ui/playback/PlaybackNotesTab.h"
#include "ui/playback/PlaybackSidePanel.h"
#include "ui/playback/PlaybackView.h"
#include "WiredApp.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace AppNotesPanelTest_cpp {

using namespace corvallet;

TEST(AppNotesPanel, ThePlaybackScreensNotesTabListsTheTakesNotesInTheNotesPanel)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.managers->projectManager().setShowSplash(false);
    const QString folder = test::makeTempDir(QStringLiteral("appnotespanel"));
    const QString take = folder + QStringLiteral("/Notes.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    AppState& state = app.managers->appState();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    test::processEvents();
    state.switchMode(AppMode::playback);
    test::processEvents();
    QPointer<PlaybackView> screen =
        qobject_cast<PlaybackView*>(app.window->contentView()->screenHost()->modeScreen());
    ASSERT_TRUE(screen);
    PlayerManager& player = app.managers->player();
    ASSERT_TRUE(test::waitUntil([&] { return player.loadedURL() == QUrl::fromLocalFile(take) && !state.playbackLoadingURL(); }));

    screen->addNote(QStringLiteral("Spot 3 late"), NoteCategory::lighting);
    ASSERT_TRUE(test::waitUntil([&] { return !app.managers->cueManager().notes().isEmpty(); }));
    screen->setRightPanelTab(PlaybackView::RightTab::notes);
    test::processEvents();
    auto* tab = qobject_cast<PlaybackNotesTab*>(screen->sidePanel()->tabContent(PlaybackView::RightTab::notes));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<NotesPanel*>(tab->panel()) != nullptr; }));
    auto* panel = qobject_cast<NotesPanel*>(tab->panel());
    ASSERT_TRUE(test::waitUntil([&] { return panel->rows().size() == 1; }));
    NoteRow* row = panel->rows().first();
    EXPECT_EQ(row->inputs().note.text, QStringLiteral("Spot 3 late"));
    EXPECT_TRUE(bool(row->inputs().onSetDone));
    EXPECT_TRUE(bool(row->inputs().onDelete));

    // The note's still is grabbed after the note exists; the panel's lookup
    // on the thread pool finds it and the row shows it as a thumbnail.
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<NoteEvent> notes = app.managers->cueManager().notes();
        return !notes.isEmpty() && notes.first().snapshotFilename.has_value();
    }));
    ASSERT_TRUE(test::waitUntil([&] {
        return !panel->rows().isEmpty() && panel->rows().first()->inputs().snapshotPath.has_value();
    }));
    row = panel->rows().first();
    EXPECT_TRUE(row->inputs().snapshotPath->endsWith(*app.managers->cueManager().notes().first().snapshotFilename));
    ASSERT_TRUE(test::waitUntil([&] { return panel->rows().first()->thumbnail().has_value(); }));
    row = panel->rows().first();

    // A row's click selects the note on the screen.
    row->tapRow();
    EXPECT_EQ(screen->selectedNoteID(), std::optional<QUuid>(row->inputs().note.id));
    test::processEvents();
    ASSERT_FALSE(panel->rows().isEmpty());
    EXPECT_TRUE(panel->rows().first()->inputs().isSelected);

    // The screen's note key asks for the compose area, which answers it.
    screen->setNoteComposeRequested(true);
    test::processEvents();
    EXPECT_TRUE(panel->isComposing());
    EXPECT_FALSE(screen->noteComposeRequested());
    panel->setDraftText(QStringLiteral("Haze low"));
    panel->submitDraft();
    ASSERT_TRUE(test::waitUntil([&] { return app.managers->cueManager().notes().size() == 2; }));
    ASSERT_TRUE(test::waitUntil([&] { return panel->rows().size() == 2; }));
}

}  // namespace AppNotesPanelTest_cpp
