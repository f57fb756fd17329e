#include "app/windows/MainWindowAppearance.h"

#include "account/CrashReporter.h"
#include "app/wiring/AppWiringCrashReporter.h"
#include "app/menus/AppCommands.h"
#include "app/links/AppLibraryLinks.h"
#include "app/windows/LaunchSteps.h"
#include "app/managers/AppManagers.h"
#include "app/quit/AppServiceHandlers.h"
#include "app/live/PlaybackKeyMonitor.h"
#include "app/links/ProjectAutosave.h"
#include "appstate/AppState.h"
#include "appstate/VideoFolder.h"
#include "cues/CueManager.h"
#include "cues/CueSnapshotManager.h"
#include "foundation/Pipelines.h"
#include "library/OtherFileMetaIndex.h"
#include "library/RecordingLibraryManager.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "log/AppNotice.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recording/SourceAvailabilityManager.h"

#include <QFileInfo>
#include <QPointer>

namespace corvallet {

namespace {

constexpr std::chrono::milliseconds kAppearanceListenerRestart{800};
constexpr std::chrono::milliseconds kAppearancePortCheckFirst{1600};
constexpr std::chrono::milliseconds kAppearancePortCheckSecond{1200};
constexpr std::chrono::seconds kAppearanceRearmLifetime{30};
constexpr std::chrono::seconds kAppearanceFileIndexDelay{20};

}  // namespace

MainWindowAppearance::MainWindowAppearance(AppManagers& managers, LaunchSteps& steps, QObject* parent)
    : QObject(parent), m_managers(managers), m_steps(steps)
{
}

MainWindowAppearance::~MainWindowAppearance()
{
    QObject::disconnect(m_showLogoMirror);
    QObject::disconnect(m_reportCompanyMirror);
    QObject::disconnect(m_videoFolderScan);
    m_listenerRestart.cancel();
    m_portCheck.cancel();
    m_rearmExpiry.cancel();
}

Scheduler& MainWindowAppearance::scheduler()
{
    return m_scheduler ? *m_scheduler : m_managers.mainScheduler();
}

void MainWindowAppearance::appeared()
{
    m_managers.log().info(QStringLiteral("app"), QStringLiteral("App appeared"));

    // The takes whose recording the end of the process cut short join their
    // shows and the library. The recovery runs once per launch and never
    // a take this process started, so a later appearance (the window shown
    // again during a take) leaves the take being written alone.
    RecordingLibraryManager& library = RecordingLibraryManager::shared();
    AppLibraryLinks::prepare(library, OtherFileMetaIndex::shared());
    // Each joins the library as its own recovery lands: a take whose folder
    // hangs keeps no other out of it.
    m_steps.recoverInterruptedTakes({}, [](const QString& take) { RecordingLibraryManager::shared().addRecording(take); });

    if (!m_steps.pipelinesWired())
        m_steps.wireManagers();

    if (AppCommands* commands = m_steps.commands()) {
        commands->playbackKeys().install();
        // The autosave tick runs while the main window is shown.
        commands->autosave().start();
    }

    // Only the first appearance opens a show: a window shown again must not
    // open the last show over the one being worked on (and its unsaved
    // changes).
    if (!m_launchOpened) {
        m_launchOpened = true;
        // Crash capture: the consent question once, the handlers, and the
        // bug form when earlier runs left crash records.
        AppCommands* commands = m_steps.commands();
        startCrashReporter(CrashReporter::shared(), commands ? &commands->feedbackForms() : nullptr, scheduler(),
                           m_steps.welcomeGate());
        // The show reopened lands later, from the project's document queue:
        // its recordings join the library then.
        QPointer<MainWindowAppearance> appearance(this);
        m_steps.openAtLaunch(m_steps.launchURLs(), [appearance] {
            if (!appearance)
                return;
            appearance->migrateOpenShowRecordings();
            emit appearance->launchOpeningOver();
        });
    }

    SourceAvailabilityManager& sources = m_managers.sourceAvailability();
    if (sources.isAttached())
        sources.rearm();

    linkLibrary();
    installLinks();

    // Last, so the show of a take the previous run died in wins over the
    // last show reopened above.
    QPointer<MainWindowAppearance> self(this);
    m_steps.whenCrashCheckDone([self] {
        if (!self)
            return;
        if (const std::optional<CrashRecoveryManager::Recovery> recovery = self->m_steps.takeCrashRecovery())
            self->showCrashRecoveryNotice(*recovery);
    });

    scheduleDelayedSteps();
}

void MainWindowAppearance::disappeared()
{
    if (AppCommands* commands = m_steps.commands())
        commands->autosave().stop();
}

void MainWindowAppearance::installLinks()
{
    AppState& state = m_managers.appState();
    ProjectManager& project = m_managers.projectManager();
    CueManager& cues = m_managers.cueManager();
    const QPointer<AppState> weakState(&state);

    // The session reports take the show's logo and company name.
    QObject::disconnect(m_showLogoMirror);
    m_showLogoMirror = pipeline::observe(
        &project, &ProjectManager::showLogoDataChanged, &ProjectManager::showLogoData, this,
        pipeline::deliverOnMain<std::optional<QByteArray>>(
            [weakState](const std::optional<QByteArray>& logo) {
                if (weakState)
                    weakState->setSessionReportLogoData(logo);
            },
            this));
    QObject::disconnect(m_reportCompanyMirror);
    m_reportCompanyMirror = pipeline::observe(
        &project, &ProjectManager::reportCompanyNameChanged, &ProjectManager::reportCompanyName, this,
        pipeline::deliverOnMain<QString>(
            [weakState](const QString& name) {
                if (weakState)
                    weakState->setSessionReportCompanyName(name);
            },
            this));

    // The cue stills arm the recorder's one-shot capture.
    CueSnapshotManager& snapshots = m_managers.cueSnapshots();
    snapshots.setRecorder(m_managers.recordingManager().captureNextFrameHandle());
    snapshots.setAppState(&state);

    // The lighting tracks the open show has seen.
    cues.restoreSeenLXTracks(project.lxTracksSeen());
}

void MainWindowAppearance::linkLibrary()
{
    RecordingLibraryManager& library = RecordingLibraryManager::shared();
    OtherFileMetaIndex& index = OtherFileMetaIndex::shared();
    ProjectManager& project = m_managers.projectManager();

    // Takes moved since the last run are found again (off the main thread).
    library.refreshBookmarks();
    // Folders chosen earlier that fell back to the default, the show just
    // opened included.
    reportUnreachableFolders(m_managers.alerts());

    AppLibraryLinks::installExtraScanFolders(library, project);
    // Not awaited: the rescan reports through the library's own state.
    library.scanWatchedFolders();
    AppLibraryLinks::installPauses(library, index, m_managers.appState());

    // A video folder set on the show later is scanned at once; the value
    // current now and a repeat of the last one are not.
    QObject::disconnect(m_videoFolderScan);
    m_videoFolderScan = QObject::connect(
        &project, &ProjectManager::externalVideoFolderChanged, this,
        [weakProject = QPointer<ProjectManager>(&project), last = project.externalVideoFolder()]() mutable {
            if (!weakProject)
                return;
            const std::optional<QUrl> folder = weakProject->externalVideoFolder();
            if (folder == last)
                return;
            last = folder;
            if (folder)
                RecordingLibraryManager::shared().scanWatchedFolders();
        });

    // The index's first pass waits until the launch has settled; a later
    // appearance does not queue the same folders again.
    if (!m_fileIndexWarmUp.isValid()) {
        const QPointer<OtherFileMetaIndex> weakIndex(&index);
        m_fileIndexWarmUp = spawnOnMain(
            [weakIndex]() { return OtherFileMetaIndex::warmUp(weakIndex, kAppearanceFileIndexDelay); });
    }

    migrateOpenShowRecordings();
}

void MainWindowAppearance::migrateOpenShowRecordings()
{
    ProjectManager& project = m_managers.projectManager();
    if (!project.projectFolderURL())
        return;
    // The project answers only while it exists; its takes are found each on
    // its own drive's queue, one that hangs left out.
    project.resolveRecordingURLs([&project](const QHash<QUuid, QUrl>& files) {
        RecordingLibraryManager::shared().migrateProjectRecordings(
            AppLibraryLinks::importItems(project.recordings(), files));
    });
}

void MainWindowAppearance::showCrashRecoveryNotice(const CrashRecoveryManager::Recovery& recovery)
{
    AppState& state = m_managers.appState();
    ProjectManager& project = m_managers.projectManager();
    const std::optional<QUrl>& url = recovery.projectURL;
    if (url && url->isLocalFile() && !state.isRecording() && project.projectURL() != url) {
        // Read on the project's document queue, behind the launch's reopening,
        // so this show wins over the last one.
        const QUrl show = *url;
        QPointer<ProjectManager> weakProject(&project);
        QPointer<AppState> weakState(&state);
        project.readDocumentInBackground(show, [weakProject, weakState, show](
                                                   std::optional<ProjectManager::ReadDocument> document) {
            if (!document || !weakProject || !weakState || weakState->isRecording()
                || weakProject->projectURL() == show)
                return;
            weakProject->openReadDocument(show, *document, *weakState, false);
            weakProject->setShowSplash(false);
        });
    }
    if (recovery.shouldAutoRearm) {
        state.setCrashRecoveryNotice(QStringLiteral(
            "Corvallet crashed during a recording and has restarted. A new recording starts automatically."));
        state.setCrashRecoveryAutoArm(true);
        // The appearance lives no longer than the steps it was made with.
        QPointer<MainWindowAppearance> self(this);
        m_rearmExpiry.cancel();
        m_rearmExpiry = scheduler().schedule(kAppearanceRearmLifetime, [self] {
            if (self)
                self->m_steps.expireAutoRearm();
        });
    } else if (recovery.unfinishedAtQuit) {
        state.setCrashRecoveryNotice(QStringLiteral(
            "Corvallet quit before the last take's movie was finished: its recording folder took no writes. The take "
            "was recovered from its file and its journal; check it before recording again."));
    } else if (!recovery.wasRecording) {
        state.setCrashRecoveryNotice(QStringLiteral(
            "Corvallet ended while a stopped take's movie was still unfinished: its recording folder took no writes. "
            "Nothing was recording; the take was recovered from its file and its journal. Check it before recording "
            "again."));
    } else {
        state.setCrashRecoveryNotice(QStringLiteral(
            "Corvallet crashed during a previous recording. Check the last take before recording again."));
    }
    // The main window's crash banner shows the notice, with the dismiss that
    // also cancels the re-arm; a second card of the same text would not.
}

void MainWindowAppearance::scheduleDelayedSteps()
{
    QPointer<MainWindowAppearance> self(this);
    m_listenerRestart.cancel();
    m_listenerRestart = scheduler().schedule(kAppearanceListenerRestart, [self] {
        if (!self)
            return;
        if (AppCommands* commands = self->m_steps.commands())
            commands->serviceHandlers().restartListenersAfterLaunch();
    });
    m_portCheck.cancel();
    m_portCheck = scheduler().schedule(kAppearancePortCheckFirst, [self] {
        if (self)
            self->checkPortConflictsAfterLaunch();
    });
}

void MainWindowAppearance::checkPortConflictsAfterLaunch()
{
    // The listeners have had their first bind attempts by then; the
    // launch steps run the check once per process.
    QPointer<MainWindowAppearance> self(this);
    m_portCheck.cancel();
    m_portCheck = scheduler().schedule(kAppearancePortCheckSecond, [self] {
        if (self)
            self->m_steps.runLaunchPortCheck({});
    });
}

}  // namespace corvallet
