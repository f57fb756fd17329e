/*
 * Builds the collaborators behind the live screen, joins them through callbacks and signals, and
 * drives them as the screen comes and goes. The constructor makes the objects in order of
 * dependence, then fills the view's slots. The view's appeared and disappeared signals lead to
 * appear() and disappear(), which share one flag so that attaching and detaching stay paired. A
 * finished take leaves the controller as AfterTakeInputs for the linked chain, while
 * suggestIntervals() brings detected intervals to the suggestion sheet's model. The drawn overlay
 * and the recorder's snapshot both take their state from currentOverlayState().
 */
#include "app/live/AppLiveScreen.h"

#include "account/AccountManager.h"
#include "account/AutoReportSender.h"
#include "app/managers/AppManagers.h"
#include "app/links/OverlaySnapshotState.h"
#include "app/live/AppTimeWarpBuffer.h"
#include "app/live/AppTimeWarpCoordinator.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cloudnotes/NotesCloudClient.h"
#include "model/AfterTakeInputs.h"
#include "osc/OSCManager.h"
#include "project/ProjectManager.h"
#include "project/ShowRename.h"
#include "project/ScheduledRecordingManager.h"
#include "playback/PlayerManager.h"
#include "recorder/RecordingManager.h"
#include "streaming/RTMPStreamingManager.h"
#include "timeshift/TimeshiftCoordinator.h"
#include "ui/kit/Binding.h"
#include "ui/kit/SheetPresenter.h"
#include "ui/live/CameraLiveCapture.h"
#include "ui/live/IntervalProjection.h"
#include "notesserver/NoteSnapshotManager.h"
#include "notesserver/NotesServer.h"
#include "ui/live/LiveNoteSheet.h"
#include "ui/live/LiveNotes.h"
#include "ui/live/LiveReactions.h"
#include "ui/live/LiveScreenWiring.h"
#include "ui/live/LiveView.h"
#include "ui/live/MainCueListPrompts.h"
#include "ui/sessions/SessionSetupSheet.h"
#include "ui/wizard/IntervalSuggestSheet.h"
#include "ui/sessions/SessionCompleteBar.h"
#include "ui/live/RecordingFinalizationPopup.h"
#include "links/QLabManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "links/DisguiseManager.h"
#include "links/TheatreMixManager.h"
#include "links/CompanionManager.h"
#include "cues/CueManager.h"
#include "ui/overlays/OverlayView.h"
#include "app/links/OverlayRendererLink.h"
#include "ui/streaming/OutputBadgeColumn.h"
#include "video/NDISendManager.h"
#include "video/SecondaryVideoSourceManager.h"
#include "ui/timeshift/ScrubSurfaceView.h"

namespace corvallet {

// As a child of the view, this object goes with the view at the latest. The managers are kept by
// reference and used long after construction, so they have to outlive the screen.
AppLiveScreen::AppLiveScreen(AppManagers& managers, LiveView& view, Links links)
    : QObject(&view), m_managers(managers), m_view(&view), m_links(std::move(links))
{
    AppState& state = managers.appState();
    // The values are given by position, so this list must keep the order in which Managers
    // declares its members. A member added in the middle there needs its place here too.
    LiveTakeController::Managers takeManagers{state,
                                              managers.cueManager(),
                                              managers.recordingManager(),
                                              managers.projectManager(),
                                              managers.alerts(),
                                              managers.mainScheduler(),
                                              &managers.cameraManager(),
                                              &managers.audioSetup(),
                                              &managers.cueSnapshots(),
                                              &CrashRecoveryManager::shared(),
                                              nullptr,
                                              &managers.noteSnapshots(),
                                              {}};
    // Set before the controller is built from the struct. Once the notes server is gone the answer
    // is an empty function, which has to be tested before it is called, since calling an empty
    // std::function throws.
    takeManagers.deletionsMoving = [notes = QPointer<NotesServer>(&managers.notesServer())](const QString& from,
                                                                                           const QString& to) {
        return notes ? notes->recordMoving(from, to) : std::function<bool(std::chrono::milliseconds)>();
    };
    auto* controller = new LiveTakeController(takeManagers);
    m_controller = controller;
    // The screen owns its take controller.
    view.setTakeController(controller);
    view.setRecorder(&managers.recordingManager());

    // Made ahead of the start-up wiring, which is given a reference to it further down.
    m_capture = std::make_unique<CameraLiveCapture>(managers.cameraManager());
    m_notes = LiveNotes::make(state, managers.cueManager(), managers.defaults(), managers.recordingManager(),
                              managers.projectManager());
    // A note's still is the frame its sheet showed (the note's moment), not
    // the recorder's next frame when the note is added.
    const QPointer<NoteSnapshotManager> stills(&managers.noteSnapshots());
    m_notes->setLockedFrameKeeper([stills](const QUuid& noteID, const QByteArray& jpeg) {
        if (stills)
            stills->keepLockedFrame(noteID, jpeg);
    });
    // One whose frame never came (a crowd of phones put the sheet's capture
    // out) reads its moment from the take's movie.
    m_notes->setMomentStillAsker([stills](const QUuid& noteID, double seconds) {
        if (stills)
            stills->captureForMoment(noteID, seconds);
    });
    // The projection exists before the prompts because their last argument asks it whether the
    // suggestion sheet is showing. The lambda keeps a plain pointer, so the projection must live
    // as long as the prompts can ask.
    m_intervals = std::make_unique<IntervalProjection>(managers.projectManager(), managers.log());
    IntervalProjection* intervals = m_intervals.get();
    m_prompts = std::make_unique<MainCueListPrompts>(state, managers.cueManager(), managers.oscManager(),
                                                     managers.projectManager(), managers.defaults(), managers.alerts(),
                                                     [intervals] { return intervals->showIntervalSuggest(); });

    // ---- The take controller's seams ----
    LiveNotes* notes = m_notes.get();
    // The plain pointer leads into m_notes, which this object owns. That is why the destructor
    // takes the action back before its members are destroyed.
    controller->setFlagAction([notes] { notes->addFlagMarker(); });
    PlayerManager* player = &managers.player();
    // The first function answers whether the player has something loaded, the second loads a take
    // by path. The path is turned into a file URL here, so the controller deals in plain paths.
    controller->setPlayer([player] { return player->loadedURL().has_value(); },
                          [player](const QString& path) { player->load(QUrl::fromLocalFile(path)); });
    AccountManager* account = &managers.accountManager();
    controller->setOperatorName([account] { return account->operatorName(); });
    // A rehearsal take warns when its cues can fire to a desk.
    const QPointer<OSCManager> osc(&managers.oscManager());
    const QPointer<QLabManager> qlab(&managers.qlab());
    const QPointer<MilluminManager> millumin(&managers.millumin());
    // One enabled output is enough: with the console output off, QLab on and Millumin off the
    // answer is true. A manager that no longer exists counts as off.
    controller->setOutputsEnabled([osc, qlab, millumin] {
        return (osc && osc->consoleOutEnabled()) || (qlab && qlab->enabled()) || (millumin && millumin->enabled());
    });
    // While the recording schedule is on, a take's reports go to its folder.
    const QPointer<ScheduledRecordingManager> schedule(&managers.scheduledRecording());
    controller->setScheduleEnabled([schedule] { return schedule && schedule->schedule().enabled; });
    // The handler holds its own copy of the chain function and so does not reach through this
    // object for it. With no chain linked, no handler is set and a finished take is not converted
    // at all.
    const std::function<void(AfterTakeInputs)> chain = m_links.runAfterTakeChain;
    if (chain)
        controller->setTakeFinishedHandler([chain](const LiveTakeController::FinishedTake& take) {
            chain(afterTakeInputs(take));
        });

    // ---- The start-up wiring's peers ----
    LiveScreenWiring::Peers peers = LiveScreenWiring::recorderPeers(managers.recordingManager());
    // The recorder supplies the base set of peers, and these two are added on top. Both must be in
    // place before the set is moved into the wiring below.
    peers.registerSleepWakeObservers = m_links.registerSleepWakeObservers;
    peers.refreshOverlaySnapshot = [this] { refreshOverlaySnapshot(); };
    // The controller gets the same refresh as the wiring, so either can bring the recorder's
    // overlay up to date. Both lambdas capture this object; the controller's is cleared in the
    // destructor.
    controller->setOverlaySnapshotRefresh([this] { refreshOverlaySnapshot(); });
    m_wiring = std::make_unique<LiveScreenWiring>(state, managers.audioSetup(), *m_capture, managers.mainScheduler(),
                                                  std::move(peers));

    // ---- The change handlers and the screen's view side ----
    const QPointer<LiveView> weakView(&view);
    LiveReactions::Screen screen;
    // The screen's callbacks hold a guarded pointer, so a reaction that arrives after the view has
    // gone shows nothing and showCuePanel answers false.
    screen.showCloudSyncToast = [weakView](const QString& text) {
        if (weakView)
            weakView->showCloudSyncToast(text);
    };
    screen.animateCuePanel = [weakView](bool open) {
        if (weakView)
            weakView->setCuePanelVisible(open);
    };
    screen.showCuePanel = [weakView] { return weakView && weakView->showCuePanel(); };
    // Comes after the notes, prompts, intervals and wiring because it is handed all four by
    // dereferencing their pointers. Moving it up would dereference a null pointer.
    m_reactions = std::make_unique<LiveReactions>(state, managers.cueManager(), managers.recordingManager(),
                                                  managers.defaults(), *m_notes, *m_prompts, *m_intervals, *m_wiring,
                                                  std::move(screen));
    LiveReactions* reactions = m_reactions.get();
    // The reactions object is the connection's context, so Qt drops the connection when that
    // object is destroyed and the lambda's plain pointer is not used afterwards.
    connect(&view, &LiveView::cuePanelVisibleChanged, reactions, [reactions] { reactions->cuePanelVisibilityChanged(); });

    // The prompts' question waiting for the take to end is the screen's state.
    MainCueListPrompts* prompts = m_prompts.get();
    connect(prompts, &MainCueListPrompts::queuedLightingListChoiceChanged, &view, [prompts, weakView] {
        if (!weakView)
            return;
        // The choice and the signature are copied together on the one signal, so the view does not
        // hold a new choice beside the signature of an earlier prompt.
        weakView->setQueuedLightingListChoice(prompts->queuedLightingListChoice());
        weakView->setLastLightingListPromptSignature(prompts->lastLightingListPromptSignature());
    });

    // ---- The report hand-off's sender and the session-complete bar ----
    AutoReportSender::Environment sender;
    sender.scheduler = &managers.mainScheduler();
    sender.defaults = &managers.defaults();
    const QPointer<AccountManager> tokenSource(account);
    // The token is asked for at the time of use rather than stored here, so a later sign-in or
    // sign-out is seen. If the account manager has gone, the sender gets no token.
    sender.accessToken = [tokenSource]() -> std::optional<QString> {
        return tokenSource ? tokenSource->accessToken() : std::nullopt;
    };
    m_autoReportSender = std::make_unique<AutoReportSender>(sender);
    SessionCompleteBarModel::Neighbours bar = SessionCompleteBar::neighboursFrom(managers.environment());
    // The defaults come from the environment first; the scheduler and the recording start time are
    // then replaced with this screen's own. The order matters, since the model is moved into the
    // bar two lines down.
    bar.scheduler = &managers.mainScheduler();
    bar.lastRecordingStartedAtEpoch = m_links.lastRecordingStartedAtEpoch;
    view.setSessionCompleteBar(new SessionCompleteBar(std::move(bar)));
    // The steps of finishing a take, in the screen's bottom trailing corner
    // while the details are asked for.
    auto* finalizationPopup = new RecordingFinalizationPopup;
    finalizationPopup->follow(state);
    view.setFinalizationPopup(finalizationPopup);
    // ---- What the screen draws from its neighbours ----
    auto* overlay = new OverlayView(state, &managers.mainScheduler(), {});
    m_overlay = overlay;
    // The overlay asks for its state through this object instead of holding a copy. It is handed
    // to the view and can outlast this object, so the destructor empties the source.
    overlay->setStateSource([this] { return currentOverlayState(); });
    watchOverlayNeighbours(*overlay, managers);
    // A name typed over the picture renames the show as the toolbar's badge
    // does: the show has an unsaved change (asked about at the quit, saved by
    // Save and the autosave).
    overlay->setShowRename([&project = managers.projectManager(), &state](const QString& name) {
        renameShow(project, state, name);
    });
    // Image widgets draw the recorded overlay's pictures (its show folder);
    // a picture read at last goes into the recorded canvas too.
    OverlayPictureCache& pictures = managers.overlayRenderer()->renderer().pictures();
    overlay->setPictures(&pictures);
    connect(&pictures, &OverlayPictureCache::pictureLoaded, this, [this] { refreshOverlaySnapshot(); });
    const auto followTake = [overlay, &state] {
        overlay->setIsRecording(state.isRecording());
        overlay->setIsFinalizing(state.isFinalizingRecording());
    };
    // The two signals below report changes only. This first call covers a screen built while a
    // take is already running or being finalised, which would otherwise look idle until the next
    // change.
    followTake();
    connect(&state, &AppState::isRecordingChanged, overlay, followTake);
    connect(&state, &AppState::isFinalizingRecordingChanged, overlay, followTake);
    view.setOverlayView(overlay);
    connect(&managers.rtmpStreaming(), &RTMPStreamingManager::isStreamingChanged, this,
            [this] { refreshOutputBadges(); });
    connect(&managers.ndiSendManager(), &NDISendManager::isSendingChanged, this, [this] { refreshOutputBadges(); });
    // Shows the badges of outputs that were already running before the signals above were
    // connected.
    refreshOutputBadges();
    view.setNotesCloudClient(&managers.notesCloudClient());
    // ---- TimeWarp: the keys and the cue panel reach the coordinator and
    // its player; the scrub-back surface shows while scrubbing ----
    TimeshiftCoordinator& timeshift = managers.timeshift();
    m_timeWarpCoordinator = new AppTimeWarpCoordinator(timeshift, this);
    m_timeWarpBuffer = new AppTimeWarpBuffer(timeshift.buffer(), this);
    view.setTimeWarp(m_timeWarpCoordinator, m_timeWarpBuffer);
    view.setScrubSurface(new ScrubSurfaceView(state, timeshift.buffer(), timeshift, &managers.cueManager()));

    // Connected at the end, when everything appear() uses has been made: it needs the reactions,
    // the notes and the intervals.
    connect(&view, &LiveView::appeared, this, [this] { appear(); });
    connect(&view, &LiveView::disappeared, this, [this] { disappear(); });
    // A screen already on show (attached late) has had its appearance.
    if (view.isVisible())
        appear();
}

// Detaches first, while the reactions and the controller can still be used. If the view has
// already reported its disappearance, the flag is down and this call does nothing.
AppLiveScreen::~AppLiveScreen()
{
    disappear();
    if (m_controller) {
        // The controller outlives this object for a moment (both are the
        // screen's children): its seams into the notes and the chain go first.
        m_controller->setFlagAction(nullptr);
        m_controller->setTakeFinishedHandler(nullptr);
        m_controller->setOverlaySnapshotRefresh(nullptr);
    }
    if (m_overlay)
        m_overlay->setStateSource({});
}

void AppLiveScreen::appear()
{
    // The view's signal and the direct call at the end of the constructor can both lead here. The
    // flag lets the first one through, so the reactions are not attached twice.
    if (m_appeared)
        return;
    m_appeared = true;
    if (m_controller)
        m_controller->onAppear();
    m_reactions->attach();
    // The presenter is made at the first appearance and kept when the screen disappears. Without
    // the test on the pointer, each return to the screen would bind a further presenter to the
    // same flag.
    if (m_view && !m_noteSheet) {
        auto* sheets = new SheetPresenter(m_view->window(), this);
        m_noteSheet = sheets;
        AppState* state = &m_managers.appState();
        LiveNotes* notes = m_notes.get();
        // The sheet is tied to the state's flag by its getter, setter and change signal, so
        // whoever sets showNoteCapture need not know this screen. The dialog itself is built by
        // the factory, new for each call.
        sheets->bind(Binding<bool>::property(state, &AppState::showNoteCapture, &AppState::setShowNoteCapture,
                                             &AppState::showNoteCaptureChanged),
                     [notes](QWidget* parent) -> QDialog* { return new LiveNoteSheet(*notes, parent); });
    }
    if (m_view && !m_setupSheet) {
        // The New Recording sheet: its start is the take controller's start
        // with the chosen name and note.
        auto* sheets = new SheetPresenter(m_view->window(), this);
        m_setupSheet = sheets;
        AppState* state = &m_managers.appState();
        Scheduler* scheduler = &m_managers.mainScheduler();
        // Guarded because the sheet's start callback runs later, when the person confirms. If the
        // controller has gone by then, no recording is started.
        const QPointer<LiveTakeController> controller = m_controller;
        sheets->bind(Binding<bool>::property(state, &AppState::showSessionSetup, &AppState::setShowSessionSetup,
                                             &AppState::showSessionSetupChanged),
                     [state, scheduler, controller](QWidget* parent) -> QDialog* {
                         return new SessionSetupSheet(
                             *state, *scheduler,
                             [controller](const SessionFilename& info, const std::optional<QString>& note) {
                                 if (controller)
                                     controller->startRecording(info, note, false);
                             },
                             parent);
                     });
    }
    if (m_view && !m_intervalSheet) {
        // The interval suggestions of the after-take chain: the kept ones
        // become the project's interval timings.
        auto* sheets = new SheetPresenter(m_view->window(), this);
        m_intervalSheet = sheets;
        IntervalProjection* intervals = m_intervals.get();
        sheets->bind(Binding<bool>::property(intervals, &IntervalProjection::showIntervalSuggest,
                                             &IntervalProjection::setShowIntervalSuggest,
                                             &IntervalProjection::showIntervalSuggestChanged),
                     [intervals](QWidget* parent) -> QDialog* {
                         // The suggestions are read when the sheet is built, so they must be in
                         // the projection before its flag goes up. Keeping and dismissing both go
                         // back to the projection, which leaves the sheet without any project
                         // access of its own here.
                         return new IntervalSuggestSheet(
                             intervals->intervalSuggestions(),
                             [intervals](const QList<IntervalCandidate>& kept) { intervals->saveDetectedIntervals(kept); },
                             [intervals] { intervals->dismiss(); }, parent);
                     });
    }
}

// Mirrors appear(): the controller is told first, then the reactions are detached. The sheet
// presenters stay for the next appearance. Without the flag, the destructor would detach a second
// time after an ordinary disappearance.
void AppLiveScreen::disappear()
{
    if (!m_appeared)
        return;
    m_appeared = false;
    if (m_controller)
        m_controller->onDisappear();
    m_reactions->detach();
}

void AppLiveScreen::watchOverlayNeighbours(OverlayView& overlay, AppManagers& managers)
{
    using K = OverlayWidgetKind;
    // Each neighbour repaints only the kinds that show its values.
    overlay.watchKinds(&managers.qlab(), &QLabManager::changed, {K::qlabRunningCues});
    // Millumin, Pixera and Disguise repaint the same kind as QLab, despite its name. A cue
    // starting in Pixera, for example, refreshes the qlabRunningCues widgets and leaves the cue
    // number alone.
    overlay.watchKinds(&managers.millumin(), &MilluminManager::runningCuesChanged, {K::qlabRunningCues});
    overlay.watchKinds(&managers.pixera(), &PixeraManager::runningCuesChanged, {K::qlabRunningCues});
    overlay.watchKinds(&managers.disguise(), &DisguiseManager::runningCuesChanged, {K::qlabRunningCues});
    overlay.watchKinds(&managers.theatreMix(), &TheatreMixManager::cueChanged, {K::theatremixCue});
    overlay.watchKinds(&managers.companion(), &CompanionManager::valuesChanged, {K::customText});
    overlay.watchKinds(&managers.companion(), &CompanionManager::statusChanged, {K::customText});
    // One change to the cue list can alter the number, label, line, elapsed time and progress
    // together, so these five kinds are refreshed as a group. A new widget kind that shows cue
    // values belongs in this list.
    overlay.watchKinds(&managers.cueManager(), &CueManager::cuesChanged,
                       {K::cueNumber, K::cueLabel, K::cueLine, K::cueElapsed, K::cueProgress});
    // The second feeds: the latest picture of each source, as published.
    SecondaryVideoSourceManager* feeds = &managers.secondaryVideo();
    // Frames are fetched by source key when the overlay asks, while the signal below merely says
    // that new ones are there. The plain pointer requires the source manager to outlive the
    // overlay's use of it.
    overlay.setFeedFrames([feeds](const QString& key) { return feeds->previewFrame(key); });
    overlay.watchKinds(feeds, &SecondaryVideoSourceManager::previewFramesChanged, {K::videoSource});
}

// Put together from the managers at each call, with nothing cached here, so a caller gets the
// values of that moment. Something new to be shown has to enter through makeOverlayState to reach
// both the screen and the recording.
OverlayState AppLiveScreen::currentOverlayState() const
{
    return makeOverlayState(m_managers.appState(), m_managers.cueManager(), &m_managers.projectManager(),
                            m_links.overlayLinks, m_managers.defaults());
}

// Pushes a snapshot to the recorder, which does not ask for one through this object. A change that
// should appear in the recorded picture therefore has to lead to this call, as a newly loaded
// picture does.
void AppLiveScreen::refreshOverlaySnapshot()
{
    m_managers.recordingManager().refreshOverlaySnapshot(OverlaySnapshotState::make(currentOverlayState()));
}

// Called once at construction and then whenever streaming or NDI sending starts or stops. When no
// badge is wanted the view is given null, which stands for an empty slot.
void AppLiveScreen::refreshOutputBadges()
{
    if (!m_view)
        return;
    RTMPStreamingManager* rtmp = &m_managers.rtmpStreaming();
    NDISendManager* ndiSend = &m_managers.ndiSendManager();
    // A new column each time: the screen sizes its slot from the column's hint.
    m_view->setOutputBadges(OutputBadgeColumn::isWanted(rtmp, ndiSend) ? new OutputBadgeColumn(rtmp, ndiSend)
                                                                       : nullptr);
}

// Without a linked detector nothing is offered. Otherwise the result goes on as it is, even when
// the list is empty, so dealing with no candidates is left to offer().
void AppLiveScreen::suggestIntervals(const QList<CueEvent>& cues, double runningSeconds)
{
    if (!m_links.detectIntervals)
        return;
    m_intervals->offer(m_links.detectIntervals(cues, runningSeconds));
}

// Translates the controller's record of a take into what the chain expects. A field added to
// AfterTakeInputs keeps its default value until it is copied here as well.
AfterTakeInputs AppLiveScreen::afterTakeInputs(const LiveTakeController::FinishedTake& take)
{
    AfterTakeInputs inputs;
    inputs.videoURL = QUrl::fromLocalFile(take.videoPath);
    inputs.cues = take.cues;
    inputs.notes = take.notes;
    inputs.showEvents = take.showEvents;
    inputs.showNumber = take.showNumber;
    inputs.showName = take.showName;
    inputs.sessionLabel = take.sessionLabel;
    inputs.recordingDate = take.recordingDate;
    // A take without an export folder is passed on as an empty QUrl, so the chain has to test
    // isEmpty() where the controller tests an optional.
    inputs.exportFolder = take.exportFolder.value_or(QUrl());
    inputs.exportSummary = take.exportSummary;
    inputs.record = take.record;
    return inputs;
}

void AppLiveScreen::storeTypedShowName()
{
    // Does nothing when there is no overlay. Otherwise the overlay stores names still being typed
    // over the picture, so call this before the show's name is read for saving.
    if (m_overlay)
        m_overlay->storeTypedShowNames();
}

}  // namespace corvallet
