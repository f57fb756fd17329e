// The live recording screen in the running application: its controllers on
// the main window's LiveView, the after-take chain and report hand-off they
// hand each finished take to, the sleep and wake capture the screen's
// start-up wiring registers, and the filing of each take under the name it
// ends with.

#include "app/wiring/AppWiringLiveScreen.h"

#include "account/AccountManager.h"
#include "account/AutoReportSender.h"
#include "app/live/AfterTakeChain.h"
#include "app/live/TakeRunTimes.h"
#include "app/live/TrackingViolations.h"
#include "app/menus/AppCommands.h"
#include "app/live/AppLiveScreen.h"
#include "app/menus/AppProjectCommands.h"
#include "app/live/AppTimeWarpCoordinator.h"
#include "app/live/AppDirectorScreen.h"
#include "app/live/AppPlaybackScreen.h"
#include "app/live/AppToolbarRow.h"
#include "app/managers/AppManagers.h"
#include "app/wiring/AppWiringCloudNotes.h"
#include "app/wiring/AppWiringCommands.h"
#include "app/wiring/AppWiringLiveCuePanel.h"
#include "app/wiring/AppWiringTakes.h"
#include "app/live/LiveTakeFiling.h"
#include "app/live/ReportHandOff.h"
#include "app/live/SleepWakeCapture.h"
#include "appstate/AppState.h"
#include "project/IntervalDetector.h"
#include "recorder/RecordingManager.h"
#include "recording/LogindSleepSignals.h"
#include "app/links/MediaLinkEvents.h"
#include "reports/ReportDelivery.h"
#include "cloudnotes/NotesCloudClient.h"
#include "shared-client/RealtimeHub.h"
#include "ui/live/LiveView.h"
#include "links/QLabManager.h"

namespace corvallet {

// Copying `Shared` copies its references, not the objects behind them. What is created here
// through a slot therefore appears at the owner as well, and the owner's slots must outlive this
// object.
LiveRecordingWiring::LiveRecordingWiring(AppManagers& managers, Shared shared, QObject* parent)
    : QObject(parent), m_managers(managers), m_shared(shared)
{
}

// Defined here because the header only forward-declares the types held by unique_ptr, and
// destroying them needs their full definitions.
LiveRecordingWiring::~LiveRecordingWiring() = default;

LiveView* LiveRecordingWiring::liveView() const
{
    return m_liveView.data();
}

void LiveRecordingWiring::attachLiveScreen(LiveView& view)
{
    // Attaching the same view again would put a second set of controllers on it. The guarded
    // pointer turns null with its view, so a later view is attached as new.
    if (m_liveView == &view)
        return;
    m_liveView = &view;
    AppLiveScreen::Links links;
    // The links move into the screen, which lives as a child of the view and may outlast this
    // object; hence the guarded pointer and the test before each call back.
    links.runAfterTakeChain = [self = QPointer<LiveRecordingWiring>(this)](AfterTakeInputs inputs) {
        if (self)
            self->runAfterTakeChain(inputs);
    };
    links.registerSleepWakeObservers = [self = QPointer<LiveRecordingWiring>(this)] {
        if (self)
            self->registerSleepWakeObservers();
    };
    links.detectIntervals = [](const QList<CueEvent>& cues, double runningSeconds) {
        return IntervalDetector::detect(cues, runningSeconds);
    };
    // The links from here on capture plain pointers, so the managers must outlive the screen. Each
    // value is asked for when the link is called, not copied now.
    NotesCloudClient* cloud = &m_managers.notesCloudClient();
    links.lastRecordingStartedAtEpoch = [cloud] { return cloud->lastRecordingStartedAtEpoch(); };
    QLabManager* qlab = &m_managers.qlab();
    links.overlayLinks.qlabRunningCues = [qlab] { return qlab->allRunningCues(); };
    links.overlayLinks.qlabShowRemainingTime = [qlab] { return qlab->showRemainingTime(); };
    links.overlayLinks.qlabIsPanicking = [qlab] { return qlab->isPanicking(); };
    // Has to come before the screen is made, because `links` is moved from there.
    MediaLinkEvents::addOverlayLinks(links.overlayLinks, m_managers);
    auto* screen = new AppLiveScreen(m_managers, view, std::move(links));
    // The filing follows the take controller that the new screen owns, so it can only be connected
    // once the screen exists.
    takeFiling(m_managers, m_shared.takeFiling, m_shared.takeRunTimes).setController(screen->takeController());
    // The badge's commands are the File menu's, made when first used.
    const auto project = [self = QPointer<LiveRecordingWiring>(this)](std::function<void(AppProjectCommands&)> command) {
        // Wraps a command so that nothing is looked up until the badge is used: it checks that
        // this object still exists, makes sure the shared commands are there, then runs the
        // command on their project part.
        return [self, command = std::move(command)] {
            if (!self)
                return;
            // The slot is shared with the owner: commands already made there are used as they are,
            // and commands made here fill the same slot, so there is one set for both.
            if (!self->m_shared.commands)
                wireCommands(self->m_managers, self->m_shared.commands);
            command(self->m_shared.commands->projectCommands());
        };
    };
    ProjectBadge::Commands badge;
    badge.newProject = project([](AppProjectCommands& commands) { commands.newProject(); });
    badge.openProject = project([](AppProjectCommands& commands) { commands.openProject(); });
    badge.save = project([](AppProjectCommands& commands) { commands.saveOrSaveAs(); });
    badge.saveAs = project([](AppProjectCommands& commands) { commands.saveAs(); });
    buildAppToolbarRow(view, m_managers, screen->timeWarpCoordinator(), std::move(badge));
    installAppPlaybackScreen(view, m_managers);
    installAppDirectorScreen(view, m_managers);
    // Copies the view's cue panel inputs as they stand at this point, and does nothing if the view
    // already has the panel.
    installLiveCuePanel(view, m_managers);
}

AppLiveScreen* LiveRecordingWiring::liveScreen() const
{
    // Looked up among the view's direct children instead of being stored, so there is no second
    // pointer to keep in step: without a view or a screen the answer is null.
    return m_liveView ? m_liveView->findChild<AppLiveScreen*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void LiveRecordingWiring::runAfterTakeChain(const AfterTakeInputs& inputs)
{
    // Built at the first finished take and kept for the later ones, so the neighbours below are
    // set up once. What may change between takes has to be read inside their lambdas.
    if (!m_afterTakeChain) {
        AppState& state = m_managers.appState();
        RecordingManager* recorder = &m_managers.recordingManager();
        ReportHandOff::Neighbours reports;
        reports.recorderDuration = [recorder] { return recorder->duration(); };
        NotesCloudClient* cloud = &m_managers.notesCloudClient();
        reports.lastRecordingStartedAtEpoch = [cloud] { return cloud->lastRecordingStartedAtEpoch(); };
        reports.showCloudSyncToast = [view = m_liveView](const QString& text) {
            if (view)
                view->showCloudSyncToast(text);
        };
        AccountManager* account = &m_managers.accountManager();
        // Asked at the time of the call, so signing in or out after the chain was built still
        // counts for the next report.
        reports.isSignedIn = [account] { return account->isSignedIn(); };
        reports.storedAccessToken = [account] { return account->accessToken(); };
        reports.postReportDraft = &LiveRecordingWiring::postReportDraft;
        reports.sendReport = [](AutoReportPayload payload) { return AutoReportSender::send(std::move(payload)); };
        reports.holdDaily = [self = QPointer<LiveRecordingWiring>(this)](const AutoReportPayload& payload) {
            if (!self)
                return;
            // The sender is the live screen's: without a screen nothing is held.
            if (AppLiveScreen* screen = self->liveScreen())
                screen->autoReportSender().schedule(payload);
        };
        // Made before the chain, which takes it by reference. The header declares the two in the
        // same order, so the chain is destroyed first.
        m_reportHandOff =
            std::make_unique<ReportHandOff>(state, m_managers.projectManager(), m_managers.mainScheduler(), reports);
        AfterTakeChain::Neighbours neighbours;
        neighbours.suggestIntervals = [self = QPointer<LiveRecordingWiring>(this)](const QList<CueEvent>& cues,
                                                                         double runningSeconds) {
            if (!self)
                return;
            // The screen is looked up for each suggestion; with no screen the suggestion is
            // dropped.
            if (AppLiveScreen* screen = self->liveScreen())
                screen->suggestIntervals(cues, runningSeconds);
        };
        neighbours.safeZoneViolations = takeSafeZoneViolations;
        neighbours.publishToCloud = cloudTakePublisher(m_managers);
        // Run times already in the owner's slot are kept. Replacing them would leave the chain and
        // the other holders of the slot with different objects.
        if (!m_shared.takeRunTimes)
            m_shared.takeRunTimes = std::make_shared<TakeRunTimes>();
        neighbours.runTimes = m_shared.takeRunTimes;
        neighbours.alerts = &m_managers.alerts();
        m_afterTakeChain = std::make_unique<AfterTakeChain>(state, m_managers.projectManager(), m_managers.cueManager(),
                                                            *m_reportHandOff, neighbours);
    }
    m_afterTakeChain->runAfterTakeChain(inputs);
}

// The strings are taken by value because a coroutine keeps its parameters in its own frame:
// references could dangle once the request is suspended. Only the message of the result is passed
// on.
QCoro::Task<QString> LiveRecordingWiring::postReportDraft(QString showCode, bool notify, QString accessToken, double startedAt)
{
    QCoro::Task<ReportDelivery::Result> request =
        ReportDelivery::submitReportDraft(showCode, std::nullopt, notify, accessToken, startedAt);
    const ReportDelivery::Result result = co_await std::move(request);
    co_return result.message;
}

void LiveRecordingWiring::registerSleepWakeObservers()
{
    // The capture doubles as the mark that registration has run, so a further screen asking for it
    // does not register a second time.
    if (m_sleepWake)
        return;
    SleepWakeCapture::Actions actions =
        SleepWakeCapture::actionsFor(m_managers.cameraManager(), m_managers.audioSetup());
    // The cloud live-notes channel closes before sleep and reconnects after.
    CorvalletKit::RealtimeHub* realtime = &m_managers.notesCloudClient().realtimeHub();
    actions.disconnectRealtime = [realtime] { realtime->disconnect(); };
    actions.kickRealtime = [realtime] { realtime->kick(); };
    m_sleepWake = std::make_unique<SleepWakeCapture>(m_managers.appState(), std::move(actions),
                                                     m_managers.mainScheduler());
    // A factory set by the owner takes precedence over logind. It may return null, in which case
    // the capture exists but receives no signals.
    m_sleepSignals = m_shared.makeSleepSignals ? m_shared.makeSleepSignals() : std::make_unique<LogindSleepSignals>();
    if (!m_sleepSignals)
        return;
    // Handlers are registered before the source starts, so a signal sent right after the start
    // already finds them.
    m_sleepWake->registerSleepWakeObservers(*m_sleepSignals);
    m_sleepSignals->start();
}

}  // namespace corvallet
