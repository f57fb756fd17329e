// The running application's playback screen shows the recordings list (the
// library picker) while nothing is loaded, over the shared project manager,
// and its rows open the take in the shared player.
#include "app/live/AppPlaybackScreen.h"
#include "appstate/AppState.h"
#include "foundation/Bookmark.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/TestTakes.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/playback/PlaybackView.h"
#include "ui/kit/SceneStorage.h"
#include "ui/recordings/LibraryPickerView.h"
#include "ui/recordings/LibraryRowList.h"
#include "ui/recordings/LibraryRowModel.h"
#include "WiredApp.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QPointer>

#include <gtest/gtest.h>

namespace AppRecordingsListTest_cpp {

using namespace corvallet;

// Drives the library picker in a real main window and checks what its actions do to the shared
// project, player and undo list. Both tests save a project beside real take files, show the window
// without putting it on screen, switch to playback mode and find the picker inside the
// PlaybackView. Rows and loading arrive later through the event loop, so the first test waits for
// them, while removal, undo and redo have changed the project by the time their calls return.
TEST(AppRecordingsList, PlaybackScreenShowsTheLibraryPickerWhoseRowsOpenTakes)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ProjectManager& project = app.managers->projectManager();
    project.setShowSplash(false);
    const QString folder = test::makeTempDir(QStringLiteral("apprecordings"));
    const QString take = folder + QStringLiteral("/Hamlet-011126-1A.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    ProjectRecording recording;
    recording.filename = QFileInfo(take).fileName();
    // The project is saved in the take's own folder below, so the path relative to it is the bare
    // file name.
    recording.relativePath = recording.filename;
    recording.size = QFileInfo(take).size();
    recording.bookmarkData = Bookmark::create(take).value_or(QByteArray());
    project.setRecordings({recording});
    ASSERT_TRUE(project.saveProjectAs(app.managers->appState(), QUrl::fromLocalFile(folder + QStringLiteral("/Hamlet.qvshow"))));

    // Qt treats the window as shown without putting it on the screen, which the picker's
    // isVisible() check needs: a child is visible only when its ancestors are.
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    test::processEvents();
    AppState& state = app.managers->appState();
    state.switchMode(AppMode::playback);
    test::processEvents();
    auto* screen = qobject_cast<PlaybackView*>(app.window->contentView()->screenHost()->modeScreen());
    ASSERT_NE(screen, nullptr);
    QPointer<LibraryPickerView> picker = screen->findChild<LibraryPickerView*>();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    // The rows are filled in after the screen appears; until then row 0 may be missing or of
    // another kind.
    ASSERT_TRUE(test::waitUntil([&] {
        const LibraryRow* first = picker->list()->rowModel()->row(0);
        return first && first->kind == LibraryRow::Kind::recording;
    }));
    const LibraryRow* row = picker->list()->rowModel()->row(0);
    EXPECT_EQ(row->recordingID, recording.id);

    // The filter text belongs to the main window, not to the application's defaults.
    picker->setSearchText(QStringLiteral("hamlet"));
    // The same key is looked up in both stores: the window's scene storage has the text and the
    // application defaults have no value.
    EXPECT_EQ(SceneStorage::of(app.window.get()).value(QStringLiteral("library.searchText")).toString(),
              QStringLiteral("hamlet"));
    EXPECT_FALSE(app.managers->defaults().stringValue(QStringLiteral("library.searchText")));
    // Clears the filter so that row 0 is again the first of the unfiltered list for the click
    // below.
    picker->setSearchText(QString());

    // A click on the row loads the take in the application's player.
    picker->list()->clickAt(picker->list()->rowRect(0).center() + QPoint(40, 0));
    PlayerManager& player = app.managers->player();
    ASSERT_TRUE(test::waitUntil([&] { return player.loadedURL() == QUrl::fromLocalFile(take); }));
}

// Takes the list removes go on the window's one undo list: the Edit menu
// names the step, undoes it and redoes it.
TEST(AppRecordingsList, RemovalsFromTheListAreUndoneFromTheEditMenu)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ProjectManager& project = app.managers->projectManager();
    project.setShowSplash(false);
    const QString folder = test::makeTempDir(QStringLiteral("apprecordingsundo"));
    QList<ProjectRecording> recordings;
    // Two takes, so that removing the second leaves one to tell apart and undo has an order to
    // restore.
    for (const char* name : {"Hamlet-011126-1A.mov", "Hamlet-011126-1B.mov"}) {
        const QString take = folder + QLatin1Char('/') + QString::fromLatin1(name);
        ASSERT_TRUE(test::makeTestTake(take));
        ProjectRecording recording;
        recording.filename = QFileInfo(take).fileName();
        recording.relativePath = recording.filename;
        recording.size = QFileInfo(take).size();
        recording.bookmarkData = Bookmark::create(take).value_or(QByteArray());
        recordings.append(recording);
    }
    project.setRecordings(recordings);
    ASSERT_TRUE(project.saveProjectAs(app.managers->appState(), QUrl::fromLocalFile(folder + QStringLiteral("/Hamlet.qvshow"))));

    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    test::processEvents();
    app.managers->appState().switchMode(AppMode::playback);
    test::processEvents();
    auto* screen = qobject_cast<PlaybackView*>(app.window->contentView()->screenHost()->modeScreen());
    ASSERT_NE(screen, nullptr);
    QPointer<LibraryPickerView> picker = screen->findChild<LibraryPickerView*>();
    ASSERT_TRUE(picker);
    picker->setSelectMode(true);
    picker->toggleSelection({recordings[1].id});
    auto* remove = picker->findChild<QPushButton*>(QStringLiteral("libraryRemoveSelected"));
    ASSERT_TRUE(remove && remove->isEnabled());
    remove->click();
    ASSERT_EQ(project.recordings().size(), 1);
    EXPECT_EQ(project.recordings()[0].id, recordings[0].id);

    QMenu* edit = nullptr;
    for (QAction* menu : app.window->menuBar()->actions())
        if (menu->menu() && menu->text() == QStringLiteral("Edit"))
            edit = menu->menu();
    ASSERT_NE(edit, nullptr);
    auto* undo = edit->findChild<QAction*>(QStringLiteral("editUndo"));
    auto* redo = edit->findChild<QAction*>(QStringLiteral("editRedo"));
    ASSERT_TRUE(undo && redo);
    test::processEvents();
    // The menu is never opened here, so its aboutToShow signal is sent by hand to bring the undo
    // and redo items up to date.
    emit edit->aboutToShow();
    // Menu text can carry a shortcut after a tab; section keeps the part before it, so a trailing
    // key name does not affect the comparison.
    EXPECT_EQ(undo->text().section(u'\t', 0, 0), QStringLiteral("Undo Remove Recordings"));
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    ASSERT_EQ(project.recordings().size(), 2);
    // The take has to return to its old place, index 1, not just to the list.
    EXPECT_EQ(project.recordings()[1].id, recordings[1].id);
    emit edit->aboutToShow();
    ASSERT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(project.recordings().size(), 1);
    // The count has gone 2, 1, 2, 1 and now returns to 2: a redone removal can be undone again.
    undo->trigger();
    EXPECT_EQ(project.recordings().size(), 2);
}

}  // namespace AppRecordingsListTest_cpp
