// Quitting the running application: a signal or the menu stops a take first
// and quits once it is finalised; a refused stop leaves a wait the operator
// can call off; the launch counts as finished when the process ends.
#include "WiredApp.h"

#include "app/quit/QuitController.h"
#include "appstate/AppState.h"
#include "appstate/EncoderRestartState.h"
#include "foundation/DialogTracker.h"
#include "log/AppNotice.h"
#include "project/ProjectManager.h"
#include "foundation/LeftBehindWork.h"
#include "foundation/UserFileWrites.h"
#include "support/FatDrive.h"
#include "support/TestTakes.h"
#include "export/NotesReelExporter.h"
#include "export/RecordingSectionExport.h"
#include "playback/SectionClipWriter.h"
#include "foundation/ExportsUnderWay.h"
#include "support/TestSupport.h"
#include "ui/live/LiveTake.h"
#include "app/links/AppLibraryLinks.h"
#include "library/OtherFileMetaIndex.h"
#include "library/RecordingLibraryManager.h"
#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace QuitFlowTest_cpp {

using namespace corvallet;

namespace {

struct QuitHarness {
    test::WiredApp app;
    QuitController controller;
    int hardStops = 0;
    QSignalSpy quitting{&controller, &QuitController::quitting};
    QSignalSpy cancelled{&controller, &QuitController::cancelled};

    QuitHarness()
    {
        app.delegate->setArmHardStop([this] { ++hardStops; });
        app.delegate->installQuitFlow(controller);
    }
};

}  // namespace

TEST(QuitFlow, WithNothingToKeepASignalQuitsAtOnceWithTheHardStopArmed)
{
    QuitHarness h;
    h.controller.requestQuit(false);
    EXPECT_EQ(h.quitting.count(), 1);
    EXPECT_EQ(h.hardStops, 1);
}

TEST(QuitFlow, ASignalDuringATakeStopsItAndQuitsOnceItIsFinalised)
{
    QuitHarness h;
    AppState& state = h.app.managers->appState();
    state.setRecording(true);
    h.controller.requestQuit(false);
    EXPECT_TRUE(h.controller.isWaiting());
    EXPECT_TRUE(state.lastStopRequest.startsWith(QStringLiteral("held or confirmed stop, source termination signal")))
        << qPrintable(state.lastStopRequest);
    EXPECT_EQ(h.quitting.count(), 0);

    state.setRecording(false);
    state.setIsFinalizingRecording(true);
    test::processEvents();
    EXPECT_EQ(h.quitting.count(), 0);
    state.setIsFinalizingRecording(false);
    ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
    EXPECT_EQ(h.hardStops, 1);
}

TEST(QuitFlow, ARefusedStopLeavesAWaitTheOperatorCanCallOff)
{
    QuitHarness h;
    AppState& state = h.app.managers->appState();
    state.setRecording(true);
    state.setEncoderRestart(EncoderRestartState::restarting());
    h.controller.requestQuit(false);
    EXPECT_TRUE(h.controller.isWaiting());
    EXPECT_TRUE(h.app.logHas(QStringLiteral("Quit waits: the recording's stop was refused")));

    const QList<AppNotice> open = h.app.alerts.openNotices();
    const auto notice = std::find_if(open.begin(), open.end(),
                                     [](const AppNotice& n) { return n.title == QStringLiteral("Quit Waiting for the Recording"); });
    ASSERT_NE(notice, open.end());
    ASSERT_EQ(notice->actions.size(), 1);
    EXPECT_EQ(notice->actions.first().title, QStringLiteral("Cancel Quit"));
    notice->actions.first().run();

    EXPECT_FALSE(h.controller.isWaiting());
    EXPECT_EQ(h.cancelled.count(), 1);
    // The take ending later no longer quits the application.
    state.setEncoderRestart(EncoderRestartState::idle());
    state.setRecording(false);
    test::processEvents(10);
    EXPECT_EQ(h.quitting.count(), 0);
    EXPECT_EQ(h.hardStops, 0);
    // A new request goes through the flow again.
    h.controller.requestQuit(false);
    EXPECT_EQ(h.quitting.count(), 1);
}

TEST(QuitFlow, ASignalSavesAChangedShowThatHasAFileAndQuitsOnceItLanded)
{
    QuitHarness h;
    ProjectManager& project = h.app.managers->projectManager();
    const QUrl url = QUrl::fromLocalFile(h.app.folder + QStringLiteral("/Saved.qvshow"));
    ASSERT_TRUE(project.writeProject(project.buildProject(h.app.managers->appState()), url));
    project.openProject(url, h.app.managers->appState(), false);
    ASSERT_EQ(project.projectURL(), std::optional<QUrl>(url));
    project.setReportCompanyName(QStringLiteral("Edited Before Quit"));
    project.setIsDirty(true);

    // The save runs on the project's queue: the quit waits for it without
    // holding the event loop, then goes on.
    h.controller.requestQuit(false);
    EXPECT_TRUE(h.controller.isWaiting());
    EXPECT_EQ(h.quitting.count(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
    EXPECT_EQ(h.hardStops, 1);
    EXPECT_TRUE(h.app.logHas(QStringLiteral("Saved project on a termination signal")));
    EXPECT_FALSE(project.isDirty());
    QFile written(url.toLocalFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("Edited Before Quit"));
}

TEST(QuitFlow, AQuitDuringAnAutosaveWaitsForItAndAsksAboutWhatItLeft)
{
    QuitHarness h;
    ProjectManager& project = h.app.managers->projectManager();
    AppState& state = h.app.managers->appState();
    const QUrl url = QUrl::fromLocalFile(h.app.folder + QStringLiteral("/Autosaved.qvshow"));
    ASSERT_TRUE(project.writeProject(project.buildProject(state), url));
    project.openProject(url, state, false);
    project.setCallerEnabled(true);
    // An autosave on its way; nothing changed after it: no question, the
    // quit goes on once it landed.
    project.saveProjectInBackground(state);
    h.controller.requestQuit(false);
    EXPECT_TRUE(h.controller.isWaiting());
    ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
    EXPECT_FALSE(project.isDirty());
    EXPECT_FALSE(h.app.logHas(QStringLiteral("Saved project on a termination signal")));
}

namespace {

// A take file held on its take's disk queue until `released` is set; the
// take itself let go of at once, as a finished take is, its queue's work
// going on. True in what it gives once the file was written.
// (In the application's folder, or in `folder` when given.)
std::shared_ptr<std::atomic<bool>> holdTakeFile(QuitHarness& h, const QString& name, std::shared_future<void> released,
                                                const QString& folder = {})
{
    auto take = std::make_shared<LiveTake>(h.app.managers->cueManager(), SessionFilename{},
                                           (folder.isEmpty() ? h.app.folder : folder) + QStringLiteral("/") + name);
    auto written = std::make_shared<std::atomic<bool>>(false);
    take->onDisk([released, written] {
        released.wait();
        written->store(true);
    });
    return written;
}

// The notice of a quit waiting for files being written, if one is open.
std::optional<AppNotice> fileWritesNotice(QuitHarness& h)
{
    for (const AppNotice& notice : h.app.alerts.openNotices())
        if (notice.title == QStringLiteral("Quit Waiting for Files Being Written"))
            return notice;
    return std::nullopt;
}

}  // namespace

// A take's file still being written on its disk queue (its act rename,
// its recovery file, its record) holds the quit until it has landed, the
// operator told which, by name and folder (two takes of one name in two
// folders are told apart): the end of the process never cuts it.
TEST(QuitFlow, AQuitWaitsForTheFilesOfTakesStillBeingWrittenAndSaysWhich)
{
    QuitHarness h;
    std::promise<void> release;
    const QString stage = h.app.folder + QStringLiteral("/Stage");
    const QString wings = h.app.folder + QStringLiteral("/Wings");
    const std::shared_future<void> released = release.get_future().share();
    const auto written = holdTakeFile(h, QStringLiteral("Gala_001.mov"), released, stage);
    const auto second = holdTakeFile(h, QStringLiteral("Gala_001.mov"), released, wings);
    const QString both = QStringLiteral("Gala_001.mov in %1, Gala_001.mov in %2").arg(stage, wings);

    h.controller.requestQuit(false);
    EXPECT_TRUE(h.controller.isWaiting());
    test::processEvents(10);
    EXPECT_EQ(h.quitting.count(), 0);
    EXPECT_EQ(h.hardStops, 0);
    const std::optional<AppNotice> notice = fileWritesNotice(h);
    EXPECT_TRUE(notice.has_value());
    if (notice)
        EXPECT_TRUE(notice->message.contains(both)) << qPrintable(notice->message);
    EXPECT_TRUE(h.app.logHas(QStringLiteral("Quit waits for files still being written: ") + both));

    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
    EXPECT_TRUE(written->load());
    EXPECT_TRUE(second->load());
    EXPECT_EQ(h.hardStops, 1);
}

// The operator may call off a quit that waits for take files: the
// application keeps running, and the files landing later quit nothing.
TEST(QuitFlow, AQuitWaitingForTakeFilesCanBeCalledOff)
{
    QuitHarness h;
    std::promise<void> release;
    holdTakeFile(h, QStringLiteral("Gala_003.mov"), release.get_future().share());
    h.controller.requestQuit(false);
    ASSERT_TRUE(h.controller.isWaiting());
    const std::optional<AppNotice> notice = fileWritesNotice(h);
    ASSERT_TRUE(notice.has_value());
    ASSERT_EQ(notice->actions.size(), 1);
    EXPECT_EQ(notice->actions.first().title, QStringLiteral("Cancel Quit"));
    notice->actions.first().run();
    EXPECT_FALSE(h.controller.isWaiting());
    EXPECT_EQ(h.cancelled.count(), 1);

    release.set_value();
    EXPECT_TRUE(test::waitUntil([] { return UserFileWrites::shared().idle(); }));
    test::processEvents(10);
    EXPECT_EQ(h.quitting.count(), 0);
    EXPECT_EQ(h.hardStops, 0);
}

// A take file whose folder does not answer within the quit's bound is left
// behind: the quit goes on, and the log and the process's end say so.
TEST(QuitFlow, ATakeFileNotWrittenWithinTheBoundIsLeftBehindAndSaid)
{
    QuitHarness h;
    h.app.delegate->setFileWritesWaitBound(std::chrono::milliseconds(50));
    std::promise<void> release;
    const int leftBefore = LeftBehindWork::stillRunning();
    const QString stage = h.app.folder + QStringLiteral("/Stage");
    const QString wings = h.app.folder + QStringLiteral("/Wings");
    const std::shared_future<void> released = release.get_future().share();
    holdTakeFile(h, QStringLiteral("Gala_002.mov"), released, stage);
    holdTakeFile(h, QStringLiteral("Gala_002.mov"), released, wings);
    EXPECT_EQ(LeftBehindWork::stillRunning(), leftBefore + 2);

    h.controller.requestQuit(false);
    EXPECT_TRUE(h.controller.isWaiting());
    ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
    EXPECT_EQ(h.hardStops, 1);
    EXPECT_TRUE(h.app.logHas(QStringLiteral("left behind unfinished: Gala_002.mov in %1, Gala_002.mov in %2")
                                 .arg(stage, wings)));
    EXPECT_FALSE(fileWritesNotice(h).has_value());
    // Until it has run it is left-behind work, which the process's end names.
    EXPECT_EQ(LeftBehindWork::stillRunning(), leftBefore + 2);
    release.set_value();
    EXPECT_TRUE(test::waitUntil([&] { return UserFileWrites::shared().idle(); }));
    EXPECT_EQ(LeftBehindWork::stillRunning(), leftBefore);
}

// The library's last change, still waiting for its save debounce when the
// quit comes, is written before the quit goes on: the file read back then
// holds it.
TEST(QuitFlow, AQuitWritesTheLibrarysLastChangeBeforeItGoesOn)
{
    QuitHarness h;
    ManualScheduler debounce;
    RecordingLibraryManager::Options options;
    options.folder = h.app.folder + QStringLiteral("/Library");
    // The debounce never runs by itself: only the quit writes the change.
    options.scheduler = &debounce;
    options.startPickupLoop = false;
    options.watchMounts = false;
    options.alerts = &h.app.alerts;
    RecordingLibraryManager library(options);
    ASSERT_TRUE(test::waitUntil([&] { return library.isLoaded(); }));
    AppLibraryLinks::prepare(library, OtherFileMetaIndex::shared());
    const QString watched = h.app.folder + QStringLiteral("/Gala Takes");
    ASSERT_TRUE(QDir().mkpath(watched));
    library.addWatchedFolder(watched);
    ASSERT_TRUE(test::waitUntil([&] { return !library.watchedFolders().isEmpty(); }));

    h.controller.requestQuit(false);
    ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
    QFile written(library.libraryFileURL());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << qPrintable(library.libraryFileURL());
    EXPECT_TRUE(written.readAll().contains("Gala Takes"));
    EXPECT_EQ(h.hardStops, 1);
    EXPECT_TRUE(h.app.logHas(QStringLiteral("Quit waits for files still being written: the recording library (library.json)")));
}

// A project save asked for while the quit already waits for a take's files
// (a finished take's entry) holds the quit as well from the moment it is
// asked for, named by the project's file: the quit goes on once it landed,
// with the change on disk.
TEST(QuitFlow, AProjectSaveAskedForDuringTheWaitIsWrittenBeforeTheQuitGoesOn)
{
    QuitHarness h;
    ProjectManager& project = h.app.managers->projectManager();
    AppState& state = h.app.managers->appState();
    const QUrl url = QUrl::fromLocalFile(h.app.folder + QStringLiteral("/Late.qvshow"));
    ASSERT_TRUE(project.writeProject(project.buildProject(state), url));
    project.openProject(url, state, false);
    std::promise<void> release;
    holdTakeFile(h, QStringLiteral("Gala_004.mov"), release.get_future().share());
    h.controller.requestQuit(false);
    ASSERT_TRUE(h.controller.isWaiting());

    project.setReportCompanyName(QStringLiteral("Saved During The Wait"));
    project.saveProjectInBackground(state);
    const QString take = QStringLiteral("Gala_004.mov in ") + h.app.folder;
    const QString show = QStringLiteral("Late.qvshow in ") + h.app.folder;
    EXPECT_EQ(UserFileWrites::shared().pending(), (QStringList{take, show}));
    const std::optional<AppNotice> notice = fileWritesNotice(h);
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->message.contains(take + QStringLiteral(", ") + show)) << qPrintable(notice->message);
    EXPECT_TRUE(h.app.logHas(QStringLiteral("Quit also waits for files being written: ") + show));
    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
    EXPECT_EQ(h.hardStops, 1);
    EXPECT_TRUE(UserFileWrites::shared().idle());
    EXPECT_FALSE(project.isDirty());
    QFile written(url.toLocalFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("Saved During The Wait"));
}

namespace {

// Answers each modal alert with the button at `answer` (0 is the default
// button) and keeps what it showed.
struct AlertAnswers {
    QList<DialogTracker::ModalAlert> shown;
    int answer = 0;
    // The answers to the alerts in the order shown, when given; `answer`
    // after them.
    QList<int> answers;
    AlertAnswers()
    {
        DialogTracker::shared().setAlertRunner([this](const DialogTracker::ModalAlert& alert) {
            shown.append(alert);
            const qsizetype at = shown.size() - 1;
            return DialogTracker::firstButtonResponse + (at < answers.size() ? answers.at(at) : answer);
        });
    }
    ~AlertAnswers() { DialogTracker::shared().setAlertRunner({}); }
};

}  // namespace

// A project save its folder holds (a share whose server hangs) at the quit:
// an autosave on its way when a termination signal comes, or the save the
// operator asks for at the quit's question. The quit waits for it at most
// the bound, naming it, then goes on and says it was left behind; once the
// folder answers, the change is on disk. The folder is a FAT drive whose
// daemon is stopped (support/FatDrive.h).
TEST(QuitFlow, AProjectSaveItsFolderHoldsHoldsTheQuitOnlyForTheBoundAndIsSaid)
{
    const char* drive = "CORVALLET_QUIT_HELD_PROJECT";
    if (qEnvironmentVariableIsEmpty(drive)) {
        const test::NamespaceRun run = test::rerunCurrentTestOnFatDrive(drive, QStringLiteral("quit-held-project"));
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "saved at the quit's question" : "an autosave on its way at a termination signal");
        QuitHarness h;
        AlertAnswers alerts;
        h.app.delegate->setFileWritesWaitBound(std::chrono::milliseconds(200));
        ProjectManager& project = h.app.managers->projectManager();
        AppState& state = h.app.managers->appState();
        const QString name = asked ? QStringLiteral("Asked.qvshow") : QStringLiteral("Autosaved.qvshow");
        const QUrl url = QUrl::fromLocalFile(qEnvironmentVariable(drive) + QStringLiteral("/") + name);
        ASSERT_TRUE(project.writeProject(project.buildProject(state), url));
        project.openProject(url, state, false);
        project.setReportCompanyName(QStringLiteral("Kept Once The Folder Answers"));
        project.setIsDirty(true);
        // The folder answers again before the application goes, however
        // this case ends.
        const auto answers = qScopeGuard([&] { daemon.resume(); });
        daemon.stop();
        if (!asked)
            project.saveProjectInBackground(state);

        h.controller.requestQuit(asked);
        EXPECT_TRUE(h.controller.isWaiting());
        EXPECT_EQ(alerts.shown.size(), asked ? 1 : 0);
        const std::optional<AppNotice> notice = fileWritesNotice(h);
        ASSERT_TRUE(notice.has_value());
        EXPECT_TRUE(notice->message.contains(name)) << qPrintable(notice->message);
        ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
        EXPECT_EQ(h.hardStops, 1);
        EXPECT_TRUE(h.app.logHas(QStringLiteral("left behind unfinished: ") + name));

        daemon.resume();
        ASSERT_TRUE(test::waitUntil([] { return UserFileWrites::shared().idle(); }));
        QFile written(url.toLocalFile());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().contains("Kept Once The Folder Answers"));
    }
}

TEST(QuitFlow, TheEndOfTheProcessMarksTheLaunchFinished)
{
    QuitHarness h;
    h.app.defaults.set(QStringLiteral("corvallet.launch.pending"), true);
    h.app.defaults.set(QStringLiteral("corvallet.launch.badLaunches"), 1);
    h.app.delegate->willTerminateWork();
    EXPECT_EQ(h.app.defaults.boolValue(QStringLiteral("corvallet.launch.pending")), std::optional<bool>(false));
    EXPECT_EQ(h.app.defaults.integerValue(QStringLiteral("corvallet.launch.badLaunches")), std::optional<qint64>(0));
    EXPECT_TRUE(h.app.logHas(QStringLiteral("App terminating")));
}

TEST(QuitFlow, DuringAShowTheDefaultAnswerKeepsTheTakeRecording)
{
    QuitHarness h;
    AlertAnswers alerts;
    AppState& state = h.app.managers->appState();
    state.setSessionType(SessionType::show);
    state.setRecording(true);

    h.controller.requestQuit(true);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().messageText, QStringLiteral("Recording in Progress"));
    EXPECT_EQ(alerts.shown.first().buttons,
              (QStringList{QStringLiteral("Cancel"), QStringLiteral("Stop Recording & Quit")}));
    EXPECT_EQ(h.cancelled.count(), 1);
    EXPECT_FALSE(h.controller.isWaiting());
    EXPECT_TRUE(state.lastStopRequest.isEmpty());

    alerts.answer = 1;
    h.controller.requestQuit(true);
    EXPECT_TRUE(h.controller.isWaiting());
    EXPECT_TRUE(state.lastStopRequest.startsWith(QStringLiteral("held or confirmed stop, source quit prompt")));
    h.app.delegate->cancelQuitWait();
    state.setRecording(false);
}

TEST(QuitFlow, TheSaveQuestionIsAskedOnlyWhenSomethingIsUnsaved)
{
    QuitHarness h;
    AlertAnswers alerts;
    ProjectManager& project = h.app.managers->projectManager();
    // No project open, the launcher showing: nothing to ask, answered at once.
    std::optional<bool> answer;
    h.app.delegate->confirmUnsavedProject(true, [&](bool goOn) { answer = goOn; });
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_TRUE(alerts.shown.isEmpty());

    // A new show never saved: "Cancel" keeps the application running.
    project.setShowSplash(false);
    alerts.answer = 2;
    h.controller.requestQuit(true);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().messageText, QStringLiteral("Save Project Before Quitting?"));
    EXPECT_EQ(alerts.shown.first().informativeText, QStringLiteral("This project has not been saved yet."));
    EXPECT_EQ(alerts.shown.first().buttons.size(), 3);
    EXPECT_EQ(h.quitting.count(), 0);
    EXPECT_EQ(h.hardStops, 0);

    // "Don't Save" quits.
    alerts.answer = 1;
    h.controller.requestQuit(true);
    EXPECT_EQ(h.quitting.count(), 1);
    EXPECT_EQ(h.hardStops, 1);
}

namespace {

// What the quit finds beside the export under way.
enum class Beside { nothing, unsavedShow, take };
// What is being exported: a notes reel, or a clip of a take.
enum class Exported { reel, clip };

struct ExportQuitCase {
    const char* name;
    Exported exported;
    bool interactive;
    QList<int> answers;  // the buttons pressed at the questions, in turn
    Beside beside;
    bool quits;
};

class QuitDuringAnExport : public ::testing::TestWithParam<ExportQuitCase> {};

double probedDuration(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                            QStringLiteral("format=duration"), QStringLiteral("-of"),
                                            QStringLiteral("default=nw=1:nk=1"), path});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return -1;
    return probe.readAllStandardOutput().trimmed().toDouble();
}

bool logHasNow(QuitHarness& h, const QString& text)
{
    h.app.log.flush();
    return h.app.log.recentEntriesText(200, 200000).contains(text);
}

// A notes reel of one note (two seconds) exported from a take of its own,
// held once its file is open beside its destination until let go.
struct HeldReel {
    QString take;
    QString destination;
    std::promise<void> hold;
    std::shared_future<void> held = hold.get_future().share();
    bool let = false;
    std::atomic<bool> opened{false};
    std::optional<Expected<void>> result;
    NotesReelExporter exporter;

    // The take in `takeFolder`, the reel in `folder`.
    HeldReel(const QString& takeFolder, const QString& folder, int seconds)
        : take(takeFolder + QStringLiteral("/take.mp4")), destination(folder + QStringLiteral("/Reel.mp4"))
    {
        test::TestTakeOptions options;
        options.seconds = seconds;
        if (!test::makeTestTake(take, options))
            return;
        NotesReelExporter::Request request;
        request.source = take;
        NotesReelEntry entry;
        entry.time = 2;
        entry.text = QStringLiteral("Late");
        entry.department = QStringLiteral("Lighting");
        entry.timeLabel = QStringLiteral("10:00:01:00");
        request.entries.append(entry);
        request.destination = destination;
        request.before = 1;
        request.after = 1;
        NotesReelExporter::Services services;
        services.writerCreated = [this](MovieWriter&) {
            opened.store(true);
            held.wait();
        };
        exporter.start(request, services, [this](Expected<void> done) { result = std::move(done); });
    }
    ~HeldReel() { letGo(); }
    // Under way, its file open.
    bool underWay() { return test::waitUntil([&] { return opened.load(); }); }
    void letGo()
    {
        if (!std::exchange(let, true))
            hold.set_value();
    }
    bool ended(std::chrono::milliseconds within = std::chrono::minutes(2))
    {
        return test::waitUntil([&] { return result.has_value(); }, within);
    }
};

}  // namespace

// A quit while a notes reel or a clip is being exported: the question says
// so and its default lets the export finish (its file then whole). The
// export is stopped only once nothing can call the quit off any more: a
// question after it (the take's, the unsaved show's) answered Cancel leaves
// it running to its whole file. A quit that goes on (asked, or told by a
// signal, which says it) stops it, says "not made" only once what it wrote
// is removed, and no file by its name, nor one beside it (the clip writer's
// hidden temporary), is left: never a torn file called done.
TEST_P(QuitDuringAnExport, TheQuitAsksOrSaysAndTheExportsFileIsWholeOrNotMade)
{
    const ExportQuitCase& given = GetParam();
    QuitHarness h;
    AlertAnswers alerts;
    alerts.answers = given.answers;
    AppState& state = h.app.managers->appState();
    if (given.beside == Beside::unsavedShow)
        h.app.managers->projectManager().setShowSplash(false);
    if (given.beside == Beside::take)
        state.setRecording(true);
    const auto takeEnds = qScopeGuard([&] { state.setRecording(false); });
    const QString folder = test::makeTempDir(QStringLiteral("quitexport"));
    const QString take = folder + QStringLiteral("/take.mp4");
    test::TestTakeOptions options;
    options.seconds = 14;
    ASSERT_TRUE(test::makeTestTake(take, options));

    // The export waits, once its file is open beside the destination, until
    // the quit has been asked: it is under way (and has written) then.
    auto asked = std::make_shared<std::promise<void>>();
    std::shared_future<void> askedFuture = asked->get_future().share();
    std::atomic<bool> opened{false};
    std::optional<Expected<void>> result;
    NotesReelExporter exporter;
    QString destination;
    double wholeSeconds = 0;
    std::thread clipThread;
    std::future<Expected<void>> clipDone;
    const auto ended = [&] {
        if (!result && clipDone.valid() && clipDone.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            result = clipDone.get();
        return result.has_value();
    };
    const auto joinClip = qScopeGuard([&] {
        asked->set_value();
        if (clipThread.joinable())
            clipThread.join();
    });
    if (given.exported == Exported::reel) {
        NotesReelExporter::Request request;
        request.source = take;
        for (const double time : {2.0, 5.0, 8.0, 11.0}) {
            NotesReelEntry entry;
            entry.time = time;
            entry.text = QStringLiteral("Late");
            entry.department = QStringLiteral("Lighting");
            entry.colour = QColor(QStringLiteral("#ffd60a"));
            entry.timeLabel = QStringLiteral("10:00:01:00");
            request.entries.append(entry);
        }
        request.destination = destination = folder + QStringLiteral("/Reel.mp4");
        request.before = 1.5;
        request.after = 1.5;
        // The four clips of three seconds each.
        wholeSeconds = 12;
        NotesReelExporter::Services services;
        services.writerCreated = [askedFuture, &opened](MovieWriter&) {
            opened.store(true);
            askedFuture.wait();
        };
        exporter.start(request, services, [&result](Expected<void> done) { result = std::move(done); });
    } else {
        destination = folder + QStringLiteral("/Clip.mp4");
        wholeSeconds = 8;
        auto request = RecordingSectionExport::Request::clip(take, destination, 3, 11, std::nullopt);
        // Its picture encoded as HEVC (the export's video mode a person can
        // choose), where the writer can be held.
        request.reencode = true;
        RecordingSectionExport::Services services;
        // The clip writer proper, held at its first write into its file.
        services.runSectionExport = [askedFuture, &opened](const RecordingSectionExport::Request& cut) {
            return SectionClipWriter::write(cut, {}, [askedFuture, &opened](MovieWriter::FaultPoint, int) {
                opened.store(true);
                askedFuture.wait();
                return std::optional<Error>();
            });
        };
        auto written = std::make_shared<std::promise<Expected<void>>>();
        clipDone = written->get_future();
        clipThread = std::thread([request, services, written] {
            written->set_value(RecordingSectionExport::exportClip(request, std::nullopt, services));
        });
    }
    ASSERT_TRUE(test::waitUntil([&] { return opened.load(); }));
    const QString named = QFileInfo(destination).fileName() + QStringLiteral(" in ") + folder;
    ASSERT_EQ(ExportsUnderWay::shared().pending(), QStringList{named});

    h.controller.requestQuit(given.interactive);
    // Held: what it wrote cannot be removed yet, so nothing says it is not made.
    EXPECT_FALSE(logHasNow(h, named + QStringLiteral(" is not made"))) << "said before what it wrote is removed";
    if (given.interactive) {
        ASSERT_GE(alerts.shown.size(), 1);
        EXPECT_EQ(alerts.shown.first().messageText, QStringLiteral("Export in Progress"));
        EXPECT_TRUE(alerts.shown.first().informativeText.contains(named))
            << alerts.shown.first().informativeText.toStdString();
        EXPECT_EQ(alerts.shown.first().buttons,
                  (QStringList{QStringLiteral("Cancel"), QStringLiteral("Stop Export & Quit")}));
        EXPECT_EQ(alerts.shown.size(), given.answers.size());
    } else {
        EXPECT_TRUE(alerts.shown.isEmpty());
    }
    asked->set_value();
    asked = std::make_shared<std::promise<void>>();
    ASSERT_TRUE(test::waitUntil(ended, std::chrono::minutes(3)));
    if (!given.quits) {
        EXPECT_EQ(h.cancelled.count(), 1);
        EXPECT_EQ(h.quitting.count(), 0);
        ASSERT_TRUE(*result) << result->error().message.toStdString();
        // Whole, read back.
        EXPECT_NEAR(probedDuration(destination), wholeSeconds, 0.5);
        EXPECT_FALSE(logHasNow(h, QStringLiteral("The quit stops the export"))) << "stopped for a quit called off";
    } else {
        EXPECT_TRUE(h.app.logHas(QStringLiteral("The quit stops the export of ") + named)) << "the stop is not said";
        ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
        EXPECT_FALSE(*result);
        EXPECT_TRUE(h.app.logHas(QStringLiteral("The export of ") + named + QStringLiteral(" is not made")));
        EXPECT_FALSE(QFileInfo::exists(destination));
        // Nor an unfinished one beside it.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("take.mp4")});
    }
    EXPECT_TRUE(test::waitUntil([] { return ExportsUnderWay::shared().idle(); }));
}

INSTANTIATE_TEST_SUITE_P(
    QuitFlow, QuitDuringAnExport,
    ::testing::Values(
        ExportQuitCase{"AskedTheDefaultLetsItFinish", Exported::reel, true, {0}, Beside::nothing, false},
        ExportQuitCase{"AskedStopQuitsWithoutItsFile", Exported::reel, true, {1}, Beside::nothing, true},
        ExportQuitCase{"ASignalSaysItStopsIt", Exported::reel, false, {}, Beside::nothing, true},
        // Stop Export & Quit, then Cancel at the show's save question.
        ExportQuitCase{"StopThenCancelAtTheSaveLetsItFinish", Exported::reel, true, {1, 2}, Beside::unsavedShow, false},
        // Stop Export & Quit, then Cancel at the take's question.
        ExportQuitCase{"StopThenCancelAtTheTakeLetsItFinish", Exported::reel, true, {1, 1}, Beside::take, false},
        ExportQuitCase{"AClipAskedTheDefaultLetsItFinish", Exported::clip, true, {0}, Beside::nothing, false},
        ExportQuitCase{"AClipAskedStopQuitsWithoutItsFile", Exported::clip, true, {1}, Beside::nothing, true},
        ExportQuitCase{"AClipStopThenCancelAtTheSaveLetsItFinish", Exported::clip, true, {1, 2}, Beside::unsavedShow,
                       false},
        ExportQuitCase{"ASignalStopsAClip", Exported::clip, false, {}, Beside::nothing, true}),
    [](const ::testing::TestParamInfo<ExportQuitCase>& info) { return std::string(info.param.name); });

// A stopped export whose folder does not answer (a FAT drive whose daemon is
// stopped) cannot remove what it wrote: the quit waits for it only its bound,
// says it left it behind and never that it is not made; once the folder
// answers, the export ends, what it wrote is gone, and only then is it said
// not made.
TEST(QuitFlow, AStoppedExportItsFolderHoldsIsLeftBehindAndSaidNotMadeOnlyOnceRemoved)
{
    const char* drive = "CORVALLET_QUIT_HELD_EXPORT";
    if (qEnvironmentVariableIsEmpty(drive)) {
        const test::NamespaceRun run = test::rerunCurrentTestOnFatDrive(drive, QStringLiteral("quit-held-export"));
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    QuitHarness h;
    h.app.delegate->setFileWritesWaitBound(std::chrono::milliseconds(200));
    const QString folder = qEnvironmentVariable(drive);
    HeldReel reel(test::makeTempDir(QStringLiteral("quitheldexport")), folder, 4);
    // The folder answers again and the export is let go, however this ends.
    const auto answers = qScopeGuard([&] {
        daemon.resume();
        reel.letGo();
        reel.ended();
    });
    ASSERT_TRUE(reel.underWay());
    daemon.stop();
    h.controller.requestQuit(false);
    reel.letGo();
    ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
    const QString named = QStringLiteral("Reel.mp4 in ") + folder;
    EXPECT_TRUE(h.app.logHas(QStringLiteral("left behind unfinished: ") + named));
    EXPECT_FALSE(logHasNow(h, named + QStringLiteral(" is not made"))) << "said before what it wrote is removed";
    EXPECT_FALSE(reel.result.has_value());

    daemon.resume();
    ASSERT_TRUE(reel.ended());
    EXPECT_FALSE(*reel.result);
    EXPECT_TRUE(h.app.logHas(QStringLiteral("The export of ") + named + QStringLiteral(" is not made")));
    EXPECT_TRUE(test::waitUntil([] { return ExportsUnderWay::shared().idle() && UserFileWrites::shared().idle(); }));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// The quit's waits for files, one after another (a file being written, then
// the stopped export's end), share one bound from the first: a wait that
// begins once it is spent says so and goes on at once, never waiting a
// bound of its own after it.
TEST(QuitFlow, TheWaitForTheStoppedExportsHasWhatTheFirstWaitLeftOfTheQuitsOneBound)
{
    QuitHarness h;
    h.app.delegate->setFileWritesWaitBound(std::chrono::milliseconds(300));
    const QString folder = test::makeTempDir(QStringLiteral("quitonebound"));
    std::shared_ptr<void> writing = UserFileWrites::begin(QStringLiteral("Notes.txt"));
    HeldReel reel(folder, folder, 4);
    const auto answers = qScopeGuard([&] {
        reel.letGo();
        reel.ended();
    });
    ASSERT_TRUE(reel.underWay());
    h.controller.requestQuit(false);
    ASSERT_TRUE(h.app.logHas(QStringLiteral("Quit waits for files still being written: Notes.txt (at most ")));
    ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
    EXPECT_TRUE(h.app.logHas(QStringLiteral("left behind unfinished: Notes.txt")));
    // The stopped export was not waited for a second bound: its wait began
    // with the quit's bound spent, and said so.
    EXPECT_TRUE(h.app.logHas(QStringLiteral("Quit waits no longer for files still being written, the quit's 0.3 s "
                                            "being spent: ")));
    EXPECT_EQ(h.hardStops, 1);
}

// The quit has stopped the exports and waits for their ends; an export
// begun now (the next clip of an Export all run) is stopped as it begins,
// said not made once it ended, and waited for as well: none runs on while
// the process goes.
TEST(QuitFlow, AnExportBegunWhileTheQuitWaitsForTheStoppedOnesIsStoppedToo)
{
    QuitHarness h;
    const QString folder = test::makeTempDir(QStringLiteral("quitexportnext"));
    HeldReel reel(folder, folder, 6);
    const QString take = reel.take;
    ASSERT_TRUE(reel.underWay());
    h.controller.requestQuit(false);
    ASSERT_TRUE(h.app.logHas(QStringLiteral("The quit stops the export of Reel.mp4 in ") + folder));
    ASSERT_TRUE(h.controller.isWaiting());

    const QString clip = folder + QStringLiteral("/Clip.mp4");
    RecordingSectionExport::Services cut;
    cut.runSectionExport = [](const RecordingSectionExport::Request& r) { return SectionClipWriter::write(r); };
    std::future<Expected<void>> clipDone = std::async(std::launch::async, [&] {
        return RecordingSectionExport::exportClip(RecordingSectionExport::Request::clip(take, clip, 1, 5, std::nullopt),
                                                  std::nullopt, cut);
    });
    std::optional<Expected<void>> clipped;
    ASSERT_TRUE(test::waitUntil([&] {
        if (!clipped && clipDone.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            clipped = clipDone.get();
        return clipped.has_value();
    }, std::chrono::minutes(2)));
    EXPECT_FALSE(*clipped) << "the clip begun during the quit was made";
    EXPECT_FALSE(QFileInfo::exists(clip));
    EXPECT_TRUE(h.app.logHas(QStringLiteral("The export of Clip.mp4 in ") + folder + QStringLiteral(" is not made")));
    EXPECT_EQ(h.quitting.count(), 0);

    reel.letGo();
    ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
    ASSERT_TRUE(reel.ended());
    EXPECT_FALSE(*reel.result);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("take.mp4")});
}

// None under way as the quit is asked, which then waits for a file being
// written: an export begun meanwhile runs on while the quit can still be
// called off, and is stopped and waited for once the file has landed,
// rather than cut as the process ends.
TEST(QuitFlow, AnExportBegunWhileTheQuitWaitsForAFileIsStoppedOnceItLanded)
{
    QuitHarness h;
    const QString folder = test::makeTempDir(QStringLiteral("quitexportlate"));
    std::shared_ptr<void> writing = UserFileWrites::begin(QStringLiteral("Notes.txt"));
    h.controller.requestQuit(false);
    ASSERT_TRUE(h.controller.isWaiting());

    HeldReel reel(folder, folder, 4);
    ASSERT_TRUE(reel.underWay());
    EXPECT_FALSE(logHasNow(h, QStringLiteral("The quit stops the export"))) << "stopped while the quit can be called off";
    writing.reset();
    ASSERT_TRUE(h.app.logHas(QStringLiteral("The quit stops the export of Reel.mp4 in ") + folder));
    EXPECT_EQ(h.quitting.count(), 0) << "the quit went on before the stopped export ended";

    reel.letGo();
    ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
    ASSERT_TRUE(reel.ended());
    EXPECT_FALSE(*reel.result);
    EXPECT_TRUE(h.app.logHas(QStringLiteral("The export of Reel.mp4 in ") + folder + QStringLiteral(" is not made")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("take.mp4")});
}

// A quit that waits for a file being written can still be called off, so
// the export under way runs on meanwhile: Cancel Quit leaves it as the
// person had it, and it makes its whole file, asked or told by a signal.
TEST(QuitFlow, CancelQuitWhileItWaitsForAFileLeavesTheExportRunningToItsFile)
{
    for (const bool interactive : {true, false}) {
        SCOPED_TRACE(interactive ? "asked" : "a signal");
        QuitHarness h;
        AlertAnswers alerts;
        alerts.answers = {1};  // Stop Export & Quit
        const QString folder = test::makeTempDir(QStringLiteral("quitexportcancel"));
        HeldReel reel(folder, folder, 4);
        ASSERT_TRUE(reel.underWay());
        std::shared_ptr<void> writing = UserFileWrites::begin(QStringLiteral("Notes.txt"));

        h.controller.requestQuit(interactive);
        ASSERT_TRUE(h.controller.isWaiting());
        EXPECT_EQ(alerts.shown.size(), interactive ? 1 : 0);
        const std::optional<AppNotice> notice = fileWritesNotice(h);
        ASSERT_TRUE(notice.has_value());
        ASSERT_EQ(notice->actions.size(), 1);
        EXPECT_EQ(notice->actions.first().title, QStringLiteral("Cancel Quit"));
        notice->actions.first().run();
        EXPECT_EQ(h.cancelled.count(), 1);
        EXPECT_FALSE(h.controller.isWaiting());

        reel.letGo();
        ASSERT_TRUE(reel.ended(std::chrono::minutes(3)));
        ASSERT_TRUE(*reel.result) << reel.result->error().message.toStdString();
        // Whole, read back.
        EXPECT_NEAR(probedDuration(reel.destination), 2, 0.5);
        EXPECT_FALSE(logHasNow(h, QStringLiteral("The quit stops the export"))) << "stopped for a quit called off";
        writing.reset();
        EXPECT_TRUE(test::waitUntil([] { return ExportsUnderWay::shared().idle() && UserFileWrites::shared().idle(); }));
        test::processEvents(10);
        EXPECT_EQ(h.quitting.count(), 0);
    }
}

// The person said to stop the exports; one begun as the quit stops them
// (the next clip of a run) is stopped with them, not asked about again, and
// the quit goes on once both have ended: one decision, never a quit left
// waiting for an answer it had already been given.
TEST(QuitFlow, AnExportBegunAsTheQuitStopsTheOthersIsStoppedWithThemUnasked)
{
    QuitHarness h;
    AlertAnswers alerts;
    alerts.answers = {1};  // Stop Export & Quit; Cancel to any question after it
    const QString folder = test::makeTempDir(QStringLiteral("quitexportrun"));
    bool firstStopped = false;
    bool nextStopped = false;
    std::shared_ptr<ExportsUnderWay::Hold> next;
    std::shared_ptr<ExportsUnderWay::Hold> first =
        ExportsUnderWay::begin(folder + QStringLiteral("/Clip 1.mp4"), [&] {
            firstStopped = true;
            if (!next)
                next = ExportsUnderWay::begin(folder + QStringLiteral("/Clip 2.mp4"), [&] { nextStopped = true; });
        });
    std::shared_ptr<void> writing = UserFileWrites::begin(QStringLiteral("Notes.txt"));

    h.controller.requestQuit(true);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().messageText, QStringLiteral("Export in Progress"));
    ASSERT_TRUE(h.controller.isWaiting());
    EXPECT_FALSE(firstStopped) << "stopped while the quit can be called off";
    writing.reset();
    ASSERT_TRUE(test::waitUntil([&] { return firstStopped && nextStopped; }));
    EXPECT_EQ(alerts.shown.size(), 1) << "asked again after the person had answered";
    EXPECT_TRUE(h.controller.isWaiting());
    EXPECT_EQ(h.quitting.count(), 0) << "the quit went on before the stopped exports ended";
    EXPECT_EQ(h.cancelled.count(), 0);

    first.reset();
    next.reset();
    ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
    EXPECT_TRUE(h.app.logHas(QStringLiteral("The export of Clip 2.mp4 in ") + folder + QStringLiteral(" is not made")));
    EXPECT_TRUE(test::waitUntil([] { return ExportsUnderWay::shared().idle(); }));
}

// An autosave on its way at the quit, an export under way asked about and
// to be stopped: the quit waits for the save alone (the export is not
// stopped yet, and could run long), then stops the export and waits for its
// end. Nothing is left behind, nor said to be.
TEST(QuitFlow, TheWaitForAnAutosaveBeforeTheQuitIsSettledDoesNotWaitForAnExport)
{
    QuitHarness h;
    AlertAnswers alerts;
    alerts.answers = {1};
    ProjectManager& project = h.app.managers->projectManager();
    AppState& state = h.app.managers->appState();
    const QUrl url = QUrl::fromLocalFile(h.app.folder + QStringLiteral("/Autosaved.qvshow"));
    ASSERT_TRUE(project.writeProject(project.buildProject(state), url));
    project.openProject(url, state, false);
    const QString folder = test::makeTempDir(QStringLiteral("quitexportsave"));
    // Held, once its file is open, until the quit stops it.
    HeldReel reel(folder, folder, 4);
    ASSERT_TRUE(reel.underWay());

    project.saveProjectInBackground(state);
    h.controller.requestQuit(true);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().messageText, QStringLiteral("Export in Progress"));
    ASSERT_TRUE(h.app.logHas(QStringLiteral("The quit stops the export of Reel.mp4 in ") + folder));
    reel.letGo();
    ASSERT_TRUE(test::waitUntil([&] { return h.quitting.count() == 1; }));
    EXPECT_TRUE(h.app.logHas(QStringLiteral("The export of Reel.mp4 in ") + folder + QStringLiteral(" is not made")));
    EXPECT_FALSE(logHasNow(h, QStringLiteral("left behind unfinished"))) << "the quit waited on the export unstopped";
    ASSERT_TRUE(reel.ended());
    EXPECT_FALSE(*reel.result);
    EXPECT_FALSE(QFileInfo::exists(reel.destination));
    EXPECT_FALSE(project.isDirty());
}

}  // namespace QuitFlowTest_cpp
