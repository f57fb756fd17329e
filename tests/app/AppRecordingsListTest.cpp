// The running application's playback screen shows the recordings list (the
// library picker) while nothing is loaded, over the shared project manager,
// and its rows open the take in the shared player.
#include "app/AppPlaybackScreen.h"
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

#include <QFileInfo>
#include <QPointer>

#include <gtest/gtest.h>

using namespace corvallet;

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
    recording.relativePath = recording.filename;
    recording.size = QFileInfo(take).size();
    recording.bookmarkData = Bookmark::create(take).value_or(QByteArray());
    project.setRecordings({recording});
    ASSERT_TRUE(project.saveProjectAs(app.managers->appState(), QUrl::fromLocalFile(folder + QStringLiteral("/Hamlet.qvshow"))));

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
    ASSERT_TRUE(test::waitUntil([&] {
        const LibraryRow* first = picker->list()->rowModel()->row(0);
        return first && first->kind == LibraryRow::Kind::recording;
    }));
    const LibraryRow* row = picker->list()->rowModel()->row(0);
    EXPECT_EQ(row->recordingID, recording.id);

    // The filter text belongs to the main window, not to the application's defaults.
    picker->setSearchText(QStringLiteral("hamlet"));
    EXPECT_EQ(SceneStorage::of(app.window.get()).value(QStringLiteral("library.searchText")).toString(),
              QStringLiteral("hamlet"));
    EXPECT_FALSE(app.managers->defaults().stringValue(QStringLiteral("library.searchText")));
    picker->setSearchText(QString());

    // A click on the row loads the take in the application's player.
    picker->list()->clickAt(picker->list()->rowRect(0).center() + QPoint(40, 0));
    PlayerManager& player = app.managers->player();
    ASSERT_TRUE(test::waitUntil([&] { return player.loadedURL() == QUrl::fromLocalFile(take); }));
}
