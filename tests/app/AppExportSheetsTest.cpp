// The running application's playback screen presents the clip export sheet
// for an export request (a clip around a note here) and clears the request
// when the sheet closes.
#include "appstate/AppState.h"
#include "export/ExportRequest.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/TestTakes.h"
#include "ui/exportsheets/ExportSheet.h"
#include "ui/exportsheets/ExportStillSheet.h"
#include "ui/exportsheets/ExportTimingSheet.h"
#include "ui/exportsheets/GenerateReportsSheet.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/playback/PlaybackView.h"
#include "WiredApp.h"

#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace AppExportSheetsTest_cpp {

using namespace corvallet;

// Waits are of two kinds here. processEvents lets events already queued run, while waitUntil
// covers work that finishes later, such as loading the take or the sheet. An ASSERT guards each
// pointer or state that later lines depend on, so a failure ends the test before a null pointer is
// used.
TEST(AppExportSheets, ANoteClipRequestOpensTheExportSheetAndClosingClearsIt)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.managers->projectManager().setShowSplash(false);
    const QString take = test::makeTempDir(QStringLiteral("appexportsheet")) + QStringLiteral("/Clip.mov");
    test::TestTakeOptions options;
    options.seconds = 3;
    ASSERT_TRUE(test::makeTestTake(take, options));
    AppState& state = app.managers->appState();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    // The attribute has to be set before show(). The window then goes through its normal show and
    // layout handling without appearing on the desktop.
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    state.switchMode(AppMode::playback);
    test::processEvents();
    // qobject_cast gives null when the current mode's screen is of another type, so the assertion
    // below also proves that the switch to playback took place.
    QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(app.window->contentView()->screenHost()->modeScreen());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(test::waitUntil([&] { return screen->isPlaybackReady(); }));

    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Late cue");
    note.category = NoteCategory::lighting;
    // 1.5 s is the middle of the 3 s take, so there is footage on both sides of the note for the
    // clip.
    note.videoTimestamp = 1.5;
    ProjectManager& project = app.managers->projectManager();
    int watermarkChanges = 0;
    // Connected before the export is requested, so a watermark change made while the sheet opens
    // or loads is counted too.
    QObject::connect(&project, &ProjectManager::exportWatermarkChanged, [&] { ++watermarkChanges; });
    screen->requestNoteClipExport(note);
    ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<ExportSheet*>() != nullptr; }));
    QPointer<ExportSheet> sheet = screen->findChild<ExportSheet*>();
    // The request must still be set while the sheet is open; otherwise the check after closing
    // would pass without anything having been cleared.
    ASSERT_TRUE(state.requestExport());
    EXPECT_EQ(sheet->model().request().nameSuffix, QStringLiteral("-note"));
    ASSERT_TRUE(test::waitUntil([&] { return sheet->isLoaded(); }));
    // The caption becomes the watermark; the project's stays untouched.
    EXPECT_TRUE(sheet->model().watermarkOn());
    // Nothing is stored back (the project's own loading may still mark it
    // changed, so its dirty flag says nothing here; the sheet's test checks it).
    EXPECT_EQ(watermarkChanges, 0);

    sheet->cancelButton()->click();
    test::processEvents();
    EXPECT_FALSE(state.requestExport());
    // An object released with deleteLater() is destroyed only when its DeferredDelete event is
    // delivered, and processEvents() called outside a running event loop leaves that event queued.
    // Sending it explicitly, with a null receiver meaning every object, lets the QPointer below
    // turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);
    app.managers->player().unload();
}

// The menu's "Export Still…" opens the still sheet over the screen at the
// playhead of the loaded take, which pauses.
TEST(AppExportSheets, TheStillRequestOpensTheStillSheetAtThePlayhead)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.managers->projectManager().setShowSplash(false);
    const QString take = test::makeTempDir(QStringLiteral("appstillsheet")) + QStringLiteral("/Still.mov");
    // No options are passed, so the take has the helper's default length and frame size; the still
    // is expected to be 320 by 180 below.
    ASSERT_TRUE(test::makeTestTake(take));
    AppState& state = app.managers->appState();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    state.switchMode(AppMode::playback);
    test::processEvents();
    QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(app.window->contentView()->screenHost()->modeScreen());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(test::waitUntil([&] { return screen->isPlaybackReady(); }));
    state.setRequestExportStill(true);
    ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<ExportStillSheet*>() != nullptr; }));
    ExportStillSheet* sheet = screen->findChild<ExportStillSheet*>();
    EXPECT_FALSE(app.managers->player().isPlaying());
    // The sheet exists before its image does. The optional has to hold a value before the next
    // line dereferences it.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->image().has_value(); }));
    EXPECT_EQ(sheet->image()->size(), QSize(320, 180));
    // The raw pointer would dangle once the sheet is deleted, whereas a QPointer becomes null and
    // can be tested.
    QPointer<ExportStillSheet> watched(sheet);
    sheet->cancelButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watched);
    app.managers->player().unload();
}

// The menus' session summary and reports requests open their sheets over the
// screen for the loaded take.
TEST(AppExportSheets, TheSummaryAndReportsRequestsOpenTheirSheets)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.managers->projectManager().setShowSplash(false);
    const QString take = test::makeTempDir(QStringLiteral("appreportsheets")) + QStringLiteral("/Reports.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    AppState& state = app.managers->appState();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    state.switchMode(AppMode::playback);
    test::processEvents();
    QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(app.window->contentView()->screenHost()->modeScreen());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(test::waitUntil([&] { return screen->isPlaybackReady(); }));

    // The two requests run one after the other on the same loaded take. The summary sheet is
    // closed and destroyed first, so the reports sheet opens over a screen without it.
    state.setRequestExportSummary(true);
    ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<ExportTimingSheet*>() != nullptr; }));
    QPointer<ExportTimingSheet> summary = screen->findChild<ExportTimingSheet*>();
    summary->cancelButton()->click();
    test::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(summary);

    state.setRequestGenerateReports(true);
    ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<GenerateReportsSheet*>() != nullptr; }));
    GenerateReportsSheet* reports = screen->findChild<GenerateReportsSheet*>();
    // A newly opened reports sheet starts at its choosing step. It is not cancelled here: as a
    // descendant of the screen, it is destroyed along with it.
    EXPECT_EQ(reports->step(), GenerateReportsSheet::Step::choose);
    app.managers->player().unload();
}

}  // namespace AppExportSheetsTest_cpp
