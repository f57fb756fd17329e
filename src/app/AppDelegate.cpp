#include "app/AppDelegate.h"
#include "app/AppWiringShowChat.h"

#include "app/AfterTakeChain.h"
#include "app/AppCommands.h"
#include "app/LiveTakeFiling.h"
#include "app/ReportHandOff.h"
#include "app/SleepWakeCapture.h"
#include "recording/SystemSleepSignals.h"
#include "app/AppManagers.h"
#include "app/AppOutputGate.h"
#include "app/AppProjectDialogs.h"
#include "app/MainWindowAppearance.h"
#include "app/MainWindowKeeper.h"
#include "app/PlayerAudioSource.h"
#include "app/PlayerRemoteControl.h"
#include "app/RemoteCommandActions.h"
#include "app/RecordingSupervisor.h"
#include "app/RecoveredTakeFiling.h"
#include "log/AppLogManager.h"
#include "appstate/AppState.h"
#include "appstate/MainThreadWatchdog.h"
#include "appstate/ModeTransitionCoordinator.h"
#include "foundation/MainThread.h"
#include "osc/OSCManager.h"
#include "log/OutputAuditLog.h"
#include "osc/PortRegistry.h"
#include "project/ProjectManager.h"
#include "timecode/LTCDecoder.h"
#include "timecode/TimecodeOutputManager.h"
#include "timecode/TimecodeOutputPlaybackLink.h"

#include "shared-client/TelemetrySink.h"

#include <QThreadPool>

#include "foundation/TrailingDebouncer.h"
#include "ui/stagedisplay/RackPanelWindowController.h"

namespace corvallet {

AppDelegate::AppDelegate(AppManagers& managers, QObject* parent) : QObject(parent), m_managers(managers)
{
    // Record and stop requests are delivered at once only while the main
    // window's views observe the state.
    m_managers.appState().viewsPresent = [] { return MainWindowKeeper::shared().viewsPresent; };
    noteTakeProjects();
}

AppDelegate::~AppDelegate()
{
    m_managers.appState().viewsPresent = nullptr;
    m_managers.projectManager().setDialogs(nullptr);
    // The audit trail is process-wide; its lines go back to its default.
    OutputAuditLog::shared().setLogHandler({});
    // So is the live LTC decoder, whose watchdog keeps reporting (on the main
    // thread): its handler holds this delegate's main scheduler.
    LTCDecoder::shared()->onTimecode = nullptr;
    // The timecode output outlives the playback link it asks for snapshots.
    m_managers.timecodeOutput().setScrubSnapshotProvider({});
    m_managers.appState().onSpineCueFire = nullptr;
    unwirePlayback();
    unwireFollowShow();
}

void AppDelegate::finishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    MainThreadWatchdog::shared().start();
    // Read off the main thread now; the main window's appearance tells the
    // operator once the window is up.
    startCrashGuard();
}

void AppDelegate::wireManagers()
{
    m_pipelinesWired = true;
    m_subscriptions.clear();
    m_outputGate = std::make_unique<AppOutputGate>(QPointer<AppState>(&m_managers.appState()),
                                                   QPointer<OSCManager>(&m_managers.oscManager()),
                                                   OutputAuditLog::shared());
    // The order is fixed: the record triggers and the output gate first, then
    // the project OSC events, timecode, console cues and remote control, the
    // take's supervision, the sources, the programme feed, the mode
    // coordinator and the rest; the listeners start last, once every handler
    // they call is in place.
    wireProject();
    wireTimecodeTrigger();
    wireRecordTriggers();
    wireOSC();
    wireTimecode();
    wireMIDI();
    wireQLab();
    wireMediaLinks();
    wireCues();
    wireLightingTracks();
    wireTakeWriter();
    wireRecordingSupervision();
    wireSecondaryVideo();
    wireOverlayRenderer();
    wireSources();
    wireNDIOutput();
    wirePlayback();
    wireFollowShow();
    wirePlaybackRecovery();
    wireModeCoordinator();
    wirePower();
    wireSchedule();
    wireTakes();
    wireCompanionRefresh();
    wireSilence();
    wireConnectionEvents();
    wireChat();
    wireShowChat(m_managers);
    wireCuepointCaller(m_managers);
    wireNotesServer();
    wireStageDisplay();
    wireStageDisplayControls();
    wireCommands();
    wireTracking();
    wireCloudNotes();
    wireCrew();
    wireCloudDirector();
    wireUsageEvents();
    startListeners();
}

void AppDelegate::wireModeCoordinator()
{
    auto coordinator = std::make_unique<ModeTransitionCoordinator>(&m_managers.log());
    QPointer<AppDelegate> self(this);
    coordinator->prepareHandlers.append({QStringLiteral("ltc.stop"), [self](AppMode mode) {
                                             if (self)
                                                 self->stopLTCForMode(mode);
                                         }});
    coordinator->bind(m_managers.appState());
    m_modeCoordinator = std::move(coordinator);
}

// The listeners of the show-control inputs start once per process, after
// every handler they call is in place; each input binds only when its own
// settings enable it.
void AppDelegate::startListeners()
{
    if (m_listenersStarted)
        return;
    m_listenersStarted = true;
    m_managers.oscManager().start();
}

void AppDelegate::stopLTCForMode(AppMode mode)
{
    if (m_managers.appState().isRecording()) {
        const QString message = QStringLiteral("ltc.stop skipped: %1 requested while recording").arg(modeName(mode));
        m_managers.log().error(QStringLiteral("mode.transition"), message);
        CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), QStringLiteral("mode.transition"), message);
        return;
    }
    // The live LTC input engine belongs to the capture manager; until capture
    // exists no engine is held, so there is nothing to release.
}

// ---- Launch port check ----

QList<PortConflict> AppDelegate::launchPortConflicts(const OSCManager& osc)
{
    QList<PortConflict> conflicts;
    const auto aboutPort = [](const QString& status) {
        return status.contains(QStringLiteral("port"), Qt::CaseInsensitive);
    };
    if (osc.cueInputEnabled() && !osc.isCueInputListening() && aboutPort(osc.cueInputStatusMessage()))
        conflicts.append(PortConflict{QStringLiteral("OSC Input"), osc.cueInputPort(), std::nullopt});
    if (osc.remoteControlEnabled() && !osc.isRemoteControlListening() && aboutPort(osc.remoteControlStatusMessage()))
        conflicts.append(PortConflict{QStringLiteral("OSC Control"), osc.remoteControlPort(), std::nullopt});
    return conflicts;
}

void AppDelegate::runLaunchPortCheck(std::function<void()> done)
{
    const auto finish = [done] {
        if (done)
            done();
    };
    if (m_launchPortCheckRun) {
        finish();
        return;
    }
    m_launchPortCheckRun = true;
    const QList<PortConflict> conflicts = launchPortConflicts(m_managers.oscManager());
    if (conflicts.isEmpty()) {
        finish();
        return;
    }
    // Naming the holder runs the open-files tool, which may take seconds: it
    // runs on the pool and the toast is built back on the main thread.
    QPointer<AppState> appState(&m_managers.appState());
    QThreadPool::globalInstance()->start([conflicts, appState, finish] {
        QList<PortConflict> named = conflicts;
        for (PortConflict& conflict : named) {
            const QList<PortOwner> owners = PortRegistry::lookUpOwners(static_cast<std::uint16_t>(conflict.port), false);
            if (!owners.isEmpty() && !owners.first().name.isEmpty())
                conflict.owner = owners.first().name + QStringLiteral(" (pid ") + QString::number(owners.first().pid)
                                 + QLatin1Char(')');
        }
        runOnMain([named, appState, finish] {
            if (appState)
                appState->checkLaunchPorts(named);
            finish();
        });
    });
}

}  // namespace corvallet
