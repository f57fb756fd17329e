// The live recording screen in the running application: the main window holds
// it in every mode, and its controllers are linked to the application. A real
// take from the Test Pattern and the JACK dummy server, started by a record
// request and stopped by a stop request raised on the application state, is
// named after its act, carries the flag marker asked for while it ran, has
// its waveform stored by the after-take chain, and is listed by the project
// and the library under its final name.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "app/live/AppLiveScreen.h"
#include "app/live/LiveTakeFiling.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "library/RecordingLibraryManager.h"
#include "model/CueEvent.h"
#include "model/LXCue.h"
#include "model/SidecarData.h"
#include "model/SessionType.h"
#include "osc/OSCManager.h"
#include "project/ScheduledRecordingManager.h"
#include "notesserver/NoteSnapshotManager.h"
#include "project/ProjectManager.h"
#include "playback/PlayerManager.h"
#include "recorder/RecordingManager.h"
#include "reports/SessionSummaryPdf.h"
#include "support/BackgroundWork.h"
#include "support/JackDummyServer.h"
#include "support/PdfReadBack.h"
#include "support/TakeTools.h"
#include "osc/OscDumpPeer.h"
#include "support/PrivateXServer.h"
#include "support/TestSupport.h"
#include "support/TwoActShow.h"
#include "ui/kit/KeysBeforeFocus.h"
#include "ui/live/IntervalProjection.h"
#include "ui/live/LiveNoteSheet.h"
#include "ui/live/LiveNotes.h"
#include "ui/live/LiveReactions.h"
#include "ui/live/MainCueListPrompts.h"
#include "ui/live/LiveTakeController.h"
#include "ui/live/LiveView.h"
#include "ui/live/RecordingFinalizationPopup.h"
#include "ui/notes/NoteCaptureSheet.h"
#include "ui/showbible/ShowBibleView.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/mainwindow/ContentView.h"
#include "video/CameraManager.h"

#include <QDir>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QProcess>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QImage>

#include <mutex>

#include <signal.h>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace AppLiveScreenTest_cpp {

using namespace corvallet;

namespace {

constexpr auto kLiveShown = test::WiredApp::Windows::shownMainWindow;

bool appLiveProjectLists(const ProjectManager& project, const QString& filename)
{
    const QList<ProjectRecording>& recordings = project.recordings();
    return std::any_of(recordings.begin(), recordings.end(),
                       [&](const ProjectRecording& r) { return r.filename == filename; });
}

bool appLiveLibraryLists(const QString& path)
{
    const QList<LibraryRecording>& recordings = RecordingLibraryManager::shared().recordings();
    return std::any_of(recordings.begin(), recordings.end(),
                       [&](const LibraryRecording& r) { return r.lastKnownPath == path; });
}

// Eos fires cue `number` of its list 1 at the take's time now.
void appLiveEosCueNow(CueManager& cues, const AppState& state, double number, const QString& label,
                      const QString& timecode)
{
    LXCue cue;
    cue.cueNumber = number;
    cue.label = label;
    cue.eosCueList = 1;
    cues.addCue({.cue = cue, .timecode = timecode, .source = CueSource::eos, .videoTime = state.recordingTimestamp,
                 .cueList = 1});
}

TEST(AppLiveScreen, TheMainWindowHoldsOneLiveScreenWithItsControllersInEveryMode)
{
    test::WiredApp app({}, kLiveShown);
    LiveView* view = app.window->liveView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(app.window->findChildren<LiveView*>().size(), 1);
    EXPECT_EQ(view->parentWidget(), app.window->contentView()->screenHost());
    EXPECT_TRUE(view->isVisible());
    AppLiveScreen* screen = app.delegate->liveScreen();
    ASSERT_NE(screen, nullptr);
    // The screen owns its take controller.
    ASSERT_NE(screen->takeController(), nullptr);
    EXPECT_EQ(view->takeController(), screen->takeController());
    EXPECT_EQ(screen->takeController()->parent(), view);
    // Shown: the change handlers are attached and the start-up wiring ran.
    EXPECT_TRUE(screen->reactions().isAttached());

    // Another mode only hides it: the same screen stays in the window.
    AppState& state = app.managers->appState();
    state.switchMode(AppMode::playback);
    ASSERT_TRUE(test::waitUntil([&] { return state.modeState() == AppMode::playback; }));
    EXPECT_EQ(app.window->liveView(), view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(screen->reactions().isAttached());
    state.switchMode(AppMode::live);
    ASSERT_TRUE(test::waitUntil([&] { return state.modeState() == AppMode::live; }));
    EXPECT_FALSE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(AppLiveScreen, AskingForANoteOpensTheQuickNoteSheetOverTheWindow)
{
    test::WiredApp app({}, kLiveShown);
    AppState& state = app.managers->appState();
    state.setShowNoteCapture(true);
    LiveNoteSheet* sheet = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = app.window->findChild<LiveNoteSheet*>();
        return sheet && sheet->isVisible();
    }));
    // No take records: no moment to lock, only the progress indicator.
    EXPECT_TRUE(sheet->showsProgress());
    EXPECT_EQ(sheet->captureSheet(), nullptr);
    sheet->reject();
    ASSERT_TRUE(test::waitUntil([&] { return !state.showNoteCapture(); }));
}

// Note is pressed as the take starts and the person types at once: the
// sheet comes up before its moment is frozen (the application state learns
// of the recording a moment later, which holds the draft back here until the
// test raises it). Every key typed meanwhile is in the saved note, in order.
TEST(AppLiveScreen, KeysTypedBeforeTheNotesMomentIsFrozenAreAllInTheSavedNote)
{
    test::WiredApp app({}, kLiveShown);
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    ASSERT_FALSE(state.isRecording());
    state.setShowNoteCapture(true);
    LiveNoteSheet* sheet = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = app.window->findChild<LiveNoteSheet*>();
        return sheet && sheet->isVisible();
    }));
    ASSERT_TRUE(sheet->showsProgress());
    // Keys go where the keyboard is: the sheet's focused control, else the sheet.
    const auto type = [&](const QString& text) {
        for (const QChar c : text) {
            QWidget* target = sheet->focusWidget() ? sheet->focusWidget() : static_cast<QWidget*>(sheet);
            QTest::keyClick(target, c.toLatin1());
        }
    };
    type(QStringLiteral("Evening 2: "));
    test::processEvents();
    ASSERT_TRUE(sheet->showsProgress());

    state.recordingTimestamp = 17.93;
    state.setRecording(true);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->captureSheet() != nullptr; }));
    type(QStringLiteral("LX 3 fade too slow"));
    QTest::keyClick(sheet->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !cues.liveNotes().isEmpty(); }));
    ASSERT_EQ(cues.liveNotes().size(), 1);
    EXPECT_EQ(cues.liveNotes().first().text, QStringLiteral("Evening 2: LX 3 fade too slow"));
    EXPECT_DOUBLE_EQ(cues.liveNotes().first().videoTimestamp, 17.93);
    EXPECT_TRUE(test::waitUntil([&] { return !state.showNoteCapture(); }));
    state.setRecording(false);
}

// The same on a desktop: a dialog's key pressed during a take and its text
// typed at once with xdotool, under a window manager that gives the dialog
// the keyboard a moment after it shows, while the main thread is held (the
// key and the text read in one go, as on a busy computer). Every key is in
// the dialog's field, in order, and none (the spaces, a Return) reaches the
// main window's Record or Stop.
struct KeysAsADialogOpens {
    const char* openingKey;  // as xdotool names it
    QString typed;
    bool returnAfter;  // Return typed after the text (the note sheet saves on it)
    // The dialog's field as it reads, once the dialog is there.
    std::function<std::optional<QString>(test::WiredApp&)> field;
};

void expectEveryKeyInTheDialogUnderAWindowManager(const KeysAsADialogOpens& keys)
{
    // As main() does.
    KeysBeforeFocus::watchKeys();
    test::WiredApp app({}, kLiveShown);
    AppState& state = app.managers->appState();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window.get(), 60000));
    app.window->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == app.window->windowHandle(); },
                                std::chrono::seconds(60)))
        << "the main window never had the keyboard";
    state.recordingTimestamp = 17.93;
    state.setRecording(true);
    test::processEvents();
    int recordsAsked = 0;
    int stopsAsked = 0;
    QObject::connect(&state, &AppState::requestRecordChanged, app.window.get(),
                     [&] { recordsAsked += state.requestRecord() ? 1 : 0; });
    QObject::connect(&state, &AppState::requestStopChanged, app.window.get(),
                     [&] { stopsAsked += state.requestStop() ? 1 : 0; });
    // The window manager is held while the key and the text are typed, so
    // the dialog it would frame and give the keyboard has not got it yet.
    const pid_t manager = pid_t(qEnvironmentVariableIntValue("CORVALLET_TEST_WINDOW_MANAGER_PID"));
    ASSERT_GT(manager, 0) << "no window manager to hold";
    // Every thread of it stands stopped before the case goes on.
    ASSERT_TRUE(test::stopProcess(manager)) << "the window manager never stood stopped";
    // Typed while the main thread is held (as a busy computer holds it):
    // the key and the text wait together for it, and it reads them in one go.
    const auto run = [](const QByteArray& command) {
        return std::system(command.constData()) == 0 ? std::string() : std::string("xdotool failed: ") + command.constData();
    };
    const std::string typing
        = run(QByteArray("xdotool key ") + keys.openingKey + " type --delay 0 '" + keys.typed.toUtf8() + "'");
    const std::string returning = keys.returnAfter ? run("xdotool key Return") : std::string();
    test::processEvents(10);
    const bool shown = keys.field(app).has_value();
    ASSERT_EQ(::kill(manager, SIGCONT), 0);
    ASSERT_EQ(typing, std::string());
    ASSERT_EQ(returning, std::string());
    ASSERT_TRUE(shown) << keys.openingKey << " opened no dialog";
    ASSERT_TRUE(test::waitUntil([&] { return keys.field(app) == keys.typed; }, std::chrono::seconds(60)))
        << "the dialog's field reads \"" << keys.field(app).value_or(QStringLiteral("(no dialog)")).toStdString()
        << "\"";
    EXPECT_EQ(recordsAsked, 0);
    EXPECT_EQ(stopsAsked, 0);
    EXPECT_TRUE(state.isRecording());
    state.setRecording(false);
}

constexpr const char* kNoteKeysOnDisplay = "CORVALLET_NOTE_KEYS_ON_X11";

void expectKeysOnAPrivateDisplay(const char* test, const KeysAsADialogOpens& keys)
{
    if (qEnvironmentVariableIsSet(kNoteKeysOnDisplay)) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        expectEveryKeyInTheDialogUnderAWindowManager(keys);
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnPrivateXDisplay(QStringLiteral("AppLiveScreenX11.") + QLatin1String(test),
                                      QString::fromLatin1(kNoteKeysOnDisplay), test::WindowManager::openbox);
}

// N and the note, Return saving it: the saved note holds every key.
TEST(AppLiveScreenX11, KeysTypedAsTheNoteSheetOpensUnderAWindowManagerAreAllInTheNote)
{
    expectKeysOnAPrivateDisplay(
        "KeysTypedAsTheNoteSheetOpensUnderAWindowManagerAreAllInTheNote",
        {.openingKey = "n",
         .typed = QStringLiteral("Evening 2: LX 3 fade too slow"),
         .returnAfter = true,
         .field = [](test::WiredApp& app) -> std::optional<QString> {
             const QList<NoteEvent>& notes = app.managers->cueManager().liveNotes();
             if (!notes.isEmpty())
                 return notes.size() == 1 ? notes.first().text : QStringLiteral("(more than one note)");
             auto* sheet = app.window->findChild<LiveNoteSheet*>();
             if (!sheet)
                 return std::nullopt;
             return sheet->captureSheet() ? sheet->captureSheet()->noteField()->text() : QString();
         }});
}

// Any other dialog with a text field, kept as every dialog is: the Show
// Bible's search field (Ctrl+Shift+B, a search typed at once).
TEST(AppLiveScreenX11, KeysTypedAsADialogWithAFieldOpensUnderAWindowManagerAreAllInItsField)
{
    expectKeysOnAPrivateDisplay(
        "KeysTypedAsADialogWithAFieldOpensUnderAWindowManagerAreAllInItsField",
        {.openingKey = "ctrl+shift+b",
         .typed = QStringLiteral("LX 3 fade"),
         .returnAfter = true,
         .field = [](test::WiredApp& app) -> std::optional<QString> {
             auto* bible = app.window->findChild<ShowBibleView*>();
             if (!bible)
                 return std::nullopt;
             auto* field = qobject_cast<QLineEdit*>(bible->focusWidget());
             return field ? field->text() : QString();
         }});
}

// A window that does not block the main window, opened by its key with a
// field first: Settings' search (Ctrl+,, a search with a space typed at
// once). The main window takes keys meanwhile, so none typed for the window
// may reach it.
TEST(AppLiveScreenX11, KeysTypedAsAWindowWithAFieldOpensUnderAWindowManagerAreAllInItsField)
{
    expectKeysOnAPrivateDisplay(
        "KeysTypedAsAWindowWithAFieldOpensUnderAWindowManagerAreAllInItsField",
        {.openingKey = "ctrl+comma",
         .typed = QStringLiteral("live notes"),
         .returnAfter = false,
         .field = [](test::WiredApp& app) -> std::optional<QString> {
             QWidget* settings = app.registry.window(PreferencesWindow::windowID());
             if (!settings || !settings->isVisible())
                 return std::nullopt;
             auto* field = qobject_cast<QLineEdit*>(settings->focusWidget());
             return field ? field->text() : QString();
         }});
}

TEST(AppLiveScreen, TheFinalisationPopupShowsTheStepsWhileAskedForAndClosingHidesTheDetails)
{
    test::WiredApp app({}, kLiveShown);
    LiveView* view = app.window->liveView();
    ASSERT_NE(view, nullptr);
    const QList<RecordingFinalizationPopup*> popups = view->findChildren<RecordingFinalizationPopup*>();
    ASSERT_EQ(popups.size(), 1);
    RecordingFinalizationPopup* popup = popups.first();
    AppState& state = app.managers->appState();
    EXPECT_FALSE(popup->isVisible());

    const QList<RecordingFinalizationTask> tasks = {
        {RecordingFinalizationTaskKind::closeFile, RecordingFinalizationTaskStatus::complete, std::nullopt},
        {RecordingFinalizationTaskKind::writeMetadata, RecordingFinalizationTaskStatus::active, std::nullopt}};
    state.setRecordingFinalizationTasks(tasks);
    state.setShowRecordingFinalizationDetails(true);
    ASSERT_TRUE(test::waitUntil([&] { return popup->isVisible(); }));
    ASSERT_EQ(popup->shownRows().size(), 2);
    EXPECT_EQ(popup->shownRows().at(1).title, QStringLiteral("Adding metadata"));

    popup->closeButton()->click();
    EXPECT_FALSE(state.showRecordingFinalizationDetails());
    EXPECT_EQ(state.recordingFinalizationTasks(), tasks);
    EXPECT_TRUE(test::waitUntil([&] { return !popup->isVisible(); }));
}

TEST(AppLiveScreen, TheMainListQuestionWaitingForTheTakeIsTheScreensState)
{
    test::WiredApp app({}, kLiveShown);
    AppLiveScreen* screen = app.delegate->liveScreen();
    ASSERT_NE(screen, nullptr);
    LiveView* view = app.window->liveView();
    CueManager& cues = app.managers->cueManager();
    AppState& state = app.managers->appState();
    // A take fires from two grandMA3 sequences: the question is queued.
    state.setRecording(true);
    for (int sequence : {101, 102}) {
        LXCue cue;
        cue.cueNumber = 1;
        cues.addCue({.cue = cue, .timecode = QStringLiteral("01:00:00:00"), .source = CueSource::grandMA3,
                     .sequenceNumber = sequence, .videoTime = 1.0});
    }
    ASSERT_TRUE(test::waitUntil([&] { return screen->prompts().queuedLightingListChoice().has_value(); }));
    ASSERT_TRUE(view->queuedLightingListChoice().has_value());
    EXPECT_EQ(view->queuedLightingListChoice(), screen->prompts().queuedLightingListChoice());
    state.setRecording(false);
}

// A finished file no live take is being finalised for (a take ended by a
// fault) is filed at once; a report of the screen with nothing waiting files
// nothing. The waiting case is the real take below.
TEST(AppLiveScreen, AFileNoLiveTakeIsFinalisingIsFiledAtOnce)
{
    test::WiredApp app({}, kLiveShown);
    AppLiveScreen* screen = app.delegate->liveScreen();
    ASSERT_NE(screen, nullptr);
    ProjectManager& project = app.managers->projectManager();
    const QString folder = app.folder + QStringLiteral("/Filed");
    QDir().mkpath(folder);
    const QString take = folder + QStringLiteral("/HAMLET_3.mp4");
    const QString named = folder + QStringLiteral("/HAMLET_3_Act1.mp4");
    for (const QString& path : {take, named}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("movie");
    }
    // No take is being finalised: the recorder's report files it at once.
    LiveTakeFiling filing(TakeCompletion({&app.managers->appState(), &app.managers->cueManager(), &project,
                                          &app.log, nullptr}));
    filing.setController(screen->takeController());
    filing.recorderFinished(take);
    EXPECT_FALSE(filing.isWaiting());
    EXPECT_TRUE(test::waitUntil([&] { return appLiveProjectLists(project, QStringLiteral("HAMLET_3.mp4")); }));
    // The screen's report without a waiting take files nothing more.
    filing.screenFinished(take, named);
    test::processEvents();
    EXPECT_FALSE(appLiveProjectLists(project, QStringLiteral("HAMLET_3_Act1.mp4")));
}

class AppLiveScreenJack : public test::JackServerSuite {
protected:
    void SetUp() override
    {
        test::JackServerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            CORVALLET_MISSING() << "ffmpeg is needed";
    }
    void TearDown() override
    {
        // The recorder's encoder self-tests read the managers on pool threads.
        test::waitForBackgroundWork();
    }

    static void startCapture(test::WiredApp& app)
    {
        test::startLiveTakeCapture(*app.managers);
    }
};

// A rehearsal take while console output is on warns that its cues can fire
// to the desk; with the recording schedule on, the take's summary goes to the
// scheduled takes' folder rather than the ordinary reports folder.
TEST_F(AppLiveScreenJack, ARehearsalWithOutputsWarnsAndAScheduledTakesSummaryGoesToTheScheduleFolder)
{
    test::WiredApp app({}, kLiveShown);
    ASSERT_NO_FATAL_FAILURE(startCapture(app));
    AppManagers& m = *app.managers;
    AppState& state = m.appState();
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    const QString folder = app.folder + QStringLiteral("/Takes");
    const QString reports = app.folder + QStringLiteral("/Reports");
    const QString scheduled = app.folder + QStringLiteral("/Scheduled");
    for (const QString& path : {folder, reports, scheduled})
        QDir().mkpath(path);
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));
    state.setAutoExportFolder(QUrl::fromLocalFile(reports));
    state.setScheduledAutoExportFolder(QUrl::fromLocalFile(scheduled));
    state.setAutoExportReports(true);
    RecordingSchedule schedule = m.scheduledRecording().schedule();
    schedule.enabled = true;
    m.scheduledRecording().editSchedule(schedule);
    state.setSessionType(SessionType::techRehearsal);
    state.setOutputsArmed(true);
    state.setMonitorOnly(false);
    m.oscManager().setConsoleOutEnabled(true);

    QSignalSpy started(controller, &LiveTakeController::startFinished);
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    EXPECT_TRUE(test::waitUntil([&] {
        return state.safetyToast() == QStringLiteral("Outputs enabled, cues can fire to the desk this rehearsal.");
    }));
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(60)));

    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    const auto pdfs = [](const QString& path) { return QDir(path).entryList({QStringLiteral("*.pdf")}, QDir::Files); };
    EXPECT_TRUE(test::waitUntil([&] { return pdfs(scheduled).size() == 1; }, std::chrono::seconds(60)));
    EXPECT_TRUE(test::waitUntil([&] { return state.recordingFinalizationTasks().isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(pdfs(reports).isEmpty());
    m.cameraManager().stopSession();
}

// The application goes (quit, or a window's owner gone) while a take is
// still being finalised: with its cue metadata save asked for, and with a
// second take started while the first's save runs (the first then saves the
// record it kept). Nothing of the finalising take may reach the cue manager
// after it has gone; the process carries on.
TEST_F(AppLiveScreenJack, AnApplicationGoneWhileItsTakeIsFinalisedLeavesNothingRunningOnIt)
{
    enum class Moment { metadataSaveAsked, secondTakeStarted };
    for (const Moment moment : {Moment::metadataSaveAsked, Moment::secondTakeStarted}) {
        SCOPED_TRACE(moment == Moment::metadataSaveAsked ? "metadata save asked" : "second take started");
        // The take armed the shared crash guard, whose watchdog would start
        // this program again once it ends.
        struct DisarmAtEnd {
            ~DisarmAtEnd()
            {
                if (CrashRecoveryManager::shared().isArmed())
                    CrashRecoveryManager::shared().disarm();
            }
        } disarm;
        auto app = std::make_unique<test::WiredApp>(std::function<void(UserDefaults&)>{}, kLiveShown);
        ASSERT_NO_FATAL_FAILURE(startCapture(*app));
        AppManagers& m = *app->managers;
        AppState& state = m.appState();
        CueManager& cues = m.cueManager();
        LiveTakeController* controller = app->delegate->liveScreen()->takeController();
        ASSERT_NE(controller, nullptr);
        const QString folder = app->folder + QStringLiteral("/Takes");
        QDir().mkpath(folder);
        state.setRecordingFolder(QUrl::fromLocalFile(folder));
        state.setShowName(QStringLiteral("Hamlet"));
        QSignalSpy started(controller, &LiveTakeController::startFinished);
        state.setRequestRecord(true);
        ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(60)));
        appLiveEosCueNow(cues, state, 1, QStringLiteral("House out"), QStringLiteral("01:00:01:00"));
        state.setRequestStop(true);
        if (moment == Moment::metadataSaveAsked) {
            ASSERT_TRUE(test::waitUntil([&] { return cues.pendingMetadataSaves() > 0; }, std::chrono::seconds(60)));
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording(); }, std::chrono::seconds(60)));
            state.setRequestRecord(true);
            ASSERT_TRUE(test::waitUntil([&] { return started.count() == 2; }, std::chrono::seconds(60)));
        }
        m.cameraManager().stopSession();
        app.reset();
        // What the gone application's queues handed back runs, or is
        // dropped, here.
        test::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        test::waitUntil([] { return false; }, std::chrono::milliseconds(500));
        test::processEvents();
    }
}

// How many pixels of two pictures (at the first one's size) differ in grey
// level by more than JPEG's own noise.
qsizetype changedPixels(const QImage& a, const QImage& b)
{
    const QImage left = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage right = b.scaled(left.size()).convertToFormat(QImage::Format_Grayscale8);
    qsizetype changed = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x)
            changed += std::abs(int(left.constScanLine(y)[x]) - int(right.constScanLine(y)[x])) > 40;
    return changed;
}

// A take of a moving picture: a note whose sheet opened (and showed its
// frame) and that is added seconds later gets the frame it was locked to as
// its still, not the one the recorder writes as it is added.
TEST_F(AppLiveScreenJack, ANotesStillIsTheFrameItsSheetShowedNotTheOneAtAdding)
{
    test::WiredApp app({}, kLiveShown);
    ASSERT_NO_FATAL_FAILURE(startCapture(app));
    AppManagers& m = *app.managers;
    // The whole test picture, its moving parts included.
    m.recordingManager().setZoom(1.0, QPointF(0.5, 0.5));
    AppState& state = m.appState();
    CueManager& cues = m.cueManager();
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    const QString folder = app.folder + QStringLiteral("/Takes");
    QDir().mkpath(folder);
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));
    state.setNoteSnapshotsEnabled(true);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(60)));

    state.setShowNoteCapture(true);
    LiveNoteSheet* sheet = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = app.window->findChild<LiveNoteSheet*>();
        return sheet && sheet->captureSheet() && sheet->captureSheet()->snapshot().has_value();
    }, std::chrono::seconds(30)));
    const QImage locked = *sheet->captureSheet()->snapshot();
    const double lockedAt = state.recordingTimestamp;
    // Saved later: the picture has moved on.
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > lockedAt + 2.0; }, std::chrono::seconds(60)));
    QTest::keyClicks(sheet->captureSheet()->noteField(), QStringLiteral("LX 4 too bright"));
    QTest::keyClick(sheet->captureSheet()->noteField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !cues.liveNotes().isEmpty(); }));
    const QUuid noteID = cues.liveNotes().first().id;
    NoteSnapshotManager& stills = m.noteSnapshots();
    ASSERT_TRUE(test::waitUntil([&] { return stills.snapshotCount() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(stills.currentSnapshotDir());
    const QString stored =
        QDir(stills.currentSnapshotDir()->toLocalFile()).filePath(NoteSnapshotManager::snapshotFileName(noteID));
    QImage still;
    ASSERT_TRUE(still.load(stored)) << stored.toStdString();

    // The frame the recorder writes now, as a still taken at adding would be.
    std::shared_ptr<std::optional<QByteArray>> now = std::make_shared<std::optional<QByteArray>>();
    std::shared_ptr<std::mutex> guard = std::make_shared<std::mutex>();
    m.recordingManager().captureNextNoteFrame.store([now, guard](const QByteArray& jpeg) {
        const std::lock_guard lock(*guard);
        *now = jpeg;
    });
    ASSERT_TRUE(test::waitUntil([&] {
        const std::lock_guard lock(*guard);
        return now->has_value();
    }, std::chrono::seconds(30)));
    QImage saving;
    ASSERT_TRUE(saving.loadFromData(**now));

    // The pattern moves: the frame at adding is another picture (its
    // clock and its moving shapes), the still is the locked one.
    const qsizetype moved = changedPixels(locked, saving);
    EXPECT_GT(moved, 200);
    EXPECT_LT(changedPixels(still, locked), 20) << "the frame at adding differs from the locked one in " << moved
                                                << " pixels, the still in " << changedPixels(still, locked);

    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    EXPECT_TRUE(test::waitUntil([&] { return state.recordingFinalizationTasks().isEmpty(); }, std::chrono::seconds(60)));
    m.cameraManager().stopSession();
}

TEST_F(AppLiveScreenJack, ARequestedTakeIsFinishedNamedAfterItsActMarkedAndListedUnderItsFinalName)
{
    test::WiredApp app({}, kLiveShown);
    ASSERT_NO_FATAL_FAILURE(startCapture(app));
    AppManagers& m = *app.managers;
    AppState& state = m.appState();
    CueManager& cues = m.cueManager();
    ProjectManager& project = m.projectManager();
    AppLiveScreen* screen = app.delegate->liveScreen();
    ASSERT_NE(screen, nullptr);
    LiveTakeController* controller = screen->takeController();
    ASSERT_NE(controller, nullptr);
    const QString folder = app.folder + QStringLiteral("/Takes");
    QDir().mkpath(folder);
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));
    test::setTwoActShow(project);
    // The session summary goes into the reports folder after the take.
    const QString reports = app.folder + QStringLiteral("/Reports");
    QDir().mkpath(reports);
    state.setAutoExportFolder(QUrl::fromLocalFile(reports));
    state.setAutoExportReports(true);

    // The record request raised on the application state starts a real take.
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(state.isRecording());
    const std::optional<SessionFilename> name = state.currentRecordingInfo();
    ASSERT_TRUE(name);
    const QString take = state.recordingURL(name->filename).toLocalFile();
    // The take's note stills go beside it, in the folder chosen as it began.
    NoteSnapshotManager& noteStills = m.noteSnapshots();
    const QString stillFolder = folder + QLatin1Char('/') + name->filename + QStringLiteral("_note_snapshots");
    EXPECT_EQ(noteStills.currentSnapshotDir(), QUrl::fromLocalFile(stillFolder));
    EXPECT_EQ(NoteSnapshotManager::activeSnapshotDir(), QUrl::fromLocalFile(stillFolder));
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(60)));

    // A crew note during the take gets the next recorded frame as its still.
    NoteEvent crewNote;
    crewNote.id = QUuid::createUuid();
    crewNote.text = QStringLiteral("Spot 2 late");
    crewNote.videoTimestamp = state.recordingTimestamp;
    cues.addNote(crewNote);
    const QString stillName = NoteSnapshotManager::snapshotFileName(crewNote.id);
    ASSERT_TRUE(test::waitUntil([&] { return noteStills.snapshotCount() == 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(QFileInfo(stillFolder + QLatin1Char('/') + stillName).isFile());

    appLiveEosCueNow(cues, state, 1, QStringLiteral("House out"), QStringLiteral("01:00:01:00"));
    // A flag request during the take: a marker at this moment.
    state.setRequestFlag(true);
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<NoteEvent> notes = cues.notes();
        return std::any_of(notes.begin(), notes.end(), [](const NoteEvent& n) { return n.isMarker; });
    }));
    EXPECT_FALSE(state.requestFlag());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.0; }, std::chrono::seconds(60)));
    appLiveEosCueNow(cues, state, 10, QStringLiteral("Interval"), QStringLiteral("01:00:02:00"));
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.5; }, std::chrono::seconds(60)));

    // The stop request finishes it; the act name is its final name.
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString finished = ended.first().at(1).toString();
    const QString finalName = name->filename + QStringLiteral("_Act1.mp4");
    EXPECT_EQ(QFileInfo(finished).fileName(), finalName);
    EXPECT_FALSE(QFileInfo::exists(take));

    // The after-take chain ran: the waveform is stored with the take and the
    // task list is emptied.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const std::optional<SidecarData> record = CueManager::metadataOnDisk(finished);
            return record && record->waveformBins && !record->waveformBins->isEmpty()
                && state.recordingFinalizationTasks().isEmpty();
        },
        std::chrono::seconds(60)));
    m.cameraManager().stopSession();

    // The summary PDF of the take: its timeline from the project's timing
    // cues that fired (the interval never ended, so no act is measured), its
    // lighting cues and the marker.
    const QStringList summaries = QDir(reports).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_TRUE(summaries.first().startsWith(QStringLiteral("Hamlet - "))) << summaries.first().toStdString();
    const QString summary = QDir(reports).filePath(summaries.first());
    if (const auto info = test::pdfInfo(summary); !info.isEmpty()) {
        EXPECT_EQ(info.value(QStringLiteral("Pages")), QStringLiteral("1"));
        const QString text = test::pdfText(summary).simplified();
        for (const QString& expected : {QStringLiteral("Hamlet"), QStringLiteral("SHOW START"), QStringLiteral("INTERVAL 1 START"),
                                        QStringLiteral("LX 1 \u2013 House out"), QStringLiteral("LX 10 \u2013 Interval"),
                                        QStringLiteral("\u2691 Marker 1"), QStringLiteral("Page 1 of 1")})
            EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    }

    // The take's record keeps its cues and the flag marker.
    const std::optional<SidecarData> record = CueManager::metadataOnDisk(finished);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cues.size(), 2);
    ASSERT_TRUE(record->notes);
    const QList<NoteEvent> markers = [&] {
        QList<NoteEvent> found;
        for (const NoteEvent& note : *record->notes)
            if (note.isMarker)
                found.append(note);
        return found;
    }();
    ASSERT_EQ(markers.size(), 1);
    // The crew note keeps its still's name, and the still follows the take's
    // final name, where the summary looks for it.
    const auto stored = std::find_if(record->notes->begin(), record->notes->end(),
                                     [&](const NoteEvent& note) { return note.id == crewNote.id; });
    ASSERT_NE(stored, record->notes->end());
    EXPECT_EQ(stored->snapshotFilename, stillName);
    EXPECT_EQ(noteSnapshotsForSummary(QUrl::fromLocalFile(finished), true).keys(), QStringList{stillName});
    EXPECT_GT(markers.first().videoTimestamp, 1.0);
    EXPECT_LT(markers.first().videoTimestamp, 2.6);

    // The project and the library list the take under its final name only.
    ASSERT_TRUE(test::waitUntil([&] { return appLiveProjectLists(project, finalName); }));
    EXPECT_FALSE(appLiveProjectLists(project, QFileInfo(take).fileName()));
    ASSERT_TRUE(test::waitUntil([&] { return appLiveLibraryLists(finished); }, std::chrono::seconds(30)));
    EXPECT_FALSE(appLiveLibraryLists(take));
    // The player was given the finished take.
    ASSERT_TRUE(m.player().loadedURL().has_value());
    EXPECT_EQ(m.player().loadedURL()->toLocalFile(), finished);
}


// Eos cues sent by liblo's oscsend to the application's cue input during a
// real take: the session summary PDF made after it reads, beside each cue
// (pdftotext), the clock of the moment that cue was sent.
TEST_F(AppLiveScreenJack, TheSummarysCueClocksAreTheMomentsTheCuesWereSent)
{
    if (QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty())
        CORVALLET_MISSING() << "liblo's oscsend is needed";
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        CORVALLET_MISSING() << "pdftotext (poppler-utils) is needed";
    const int cuePort = test::freeUdpPort();
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
        },
        kLiveShown);
    ASSERT_NO_FATAL_FAILURE(startCapture(app));
    AppManagers& m = *app.managers;
    AppState& state = m.appState();
    CueManager& cues = m.cueManager();
    ASSERT_TRUE(test::waitUntil([&] { return m.oscManager().isCueInputListening(); }))
        << m.oscManager().cueInputStatusMessage().toStdString();
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    const QString folder = app.folder + QStringLiteral("/Takes");
    const QString reports = app.folder + QStringLiteral("/Reports");
    for (const QString& path : {folder, reports})
        QDir().mkpath(path);
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));
    state.setAutoExportFolder(QUrl::fromLocalFile(reports));
    state.setAutoExportReports(true);

    QSignalSpy started(controller, &LiveTakeController::startFinished);
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 0.5; }, std::chrono::seconds(60)));

    // Each cue leaves at its own moment, the clock read just before it is
    // sent and just after the application has it; the next leaves once the
    // clock has moved on to another second.
    struct Sent {
        QDateTime before;
        QDateTime after;
    };
    QList<Sent> sent;
    for (int i = 1; i <= 4; ++i) {
        const QDateTime before = QDateTime::currentDateTime();
        ASSERT_TRUE(test::oscsendText(cuePort, QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(i),
                                      QStringLiteral("Scene %1").arg(i)));
        ASSERT_TRUE(test::waitUntil([&] { return cues.liveCues().size() == i; }, std::chrono::seconds(60))) << i;
        sent.append({before, QDateTime::currentDateTime()});
        const qint64 second = sent.last().after.toSecsSinceEpoch();
        ASSERT_TRUE(test::waitUntil([&] { return QDateTime::currentDateTime().toSecsSinceEpoch() > second + 1; },
                                    std::chrono::seconds(10)));
    }
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.first().at(0).toBool());
    ASSERT_TRUE(test::waitUntil([&] {
        return state.recordingFinalizationTasks().isEmpty()
               && !QDir(reports).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty();
    }, std::chrono::seconds(60)));
    m.cameraManager().stopSession();

    const QStringList summaries = QDir(reports).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(summaries.size(), 1);
    const QString text = test::pdfText(QDir(reports).filePath(summaries.first()));
    ASSERT_FALSE(text.isEmpty()) << "pdftotext read nothing";
    // "7:30:01 PM  EOS  LX 1 – Scene 1": the clock first on the cue's line.
    static const QRegularExpression clock(QStringLiteral("(\\d{1,2}):(\\d{2}):(\\d{2})(?:\\s*([AP]M))?"));
    for (int i = 1; i <= sent.size(); ++i) {
        SCOPED_TRACE("cue " + std::to_string(i));
        const QString title = QStringLiteral("LX %1 \u2013 Scene %1").arg(i);
        QString row;
        for (const QString& line : text.split(u'\n'))
            if (line.contains(title))
                row = line;
        ASSERT_FALSE(row.isEmpty()) << "no row for " << title.toStdString() << " in\n" << text.toStdString();
        const QRegularExpressionMatch read = clock.match(row);
        ASSERT_TRUE(read.hasMatch()) << "no clock on " << row.toStdString();
        int hour = read.captured(1).toInt();
        if (read.captured(4) == QStringLiteral("PM") && hour < 12)
            hour += 12;
        if (read.captured(4) == QStringLiteral("AM") && hour == 12)
            hour = 0;
        const QTime printed(hour, read.captured(2).toInt(), read.captured(3).toInt());
        ASSERT_TRUE(printed.isValid()) << row.toStdString();
        // The printed second is one the cue was sent within.
        const QTime from = sent.at(i - 1).before.time();
        const QTime to = sent.at(i - 1).after.time();
        const QTime fromSecond(from.hour(), from.minute(), from.second());
        EXPECT_TRUE(printed >= fromSecond && printed <= to)
            << row.toStdString() << ": printed " << printed.toString().toStdString() << ", sent between "
            << from.toString(QStringLiteral("HH:mm:ss.zzz")).toStdString() << " and "
            << to.toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
    }
}

}  // namespace

}  // namespace AppLiveScreenTest_cpp
