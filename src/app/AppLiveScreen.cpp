/*
 * Assembles the live screen. The constructor builds the take controller, notes, prompts, start-up
 * wiring and change handlers over the shared managers and joins them through callbacks, in an
 * order where later helpers take references to earlier ones. The view's appeared and disappeared
 * signals then drive appear() and disappear(), which start and stop the controller and the change
 * handlers as a pair, with m_appeared keeping the two in step. A finished take leaves through
 * afterTakeInputs() into the linked after-take chain.
 */
#include "app/AppLiveScreen.h"

#include "app/AppManagers.h"
#include "app/AppTimeWarpBuffer.h"
#include "app/AppTimeWarpCoordinator.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "model/AfterTakeInputs.h"
#include "playback/PlayerManager.h"
#include "recorder/RecordingManager.h"
#include "timeshift/TimeshiftCoordinator.h"
#include "ui/kit/Binding.h"
#include "ui/kit/SheetPresenter.h"
#include "ui/live/CameraLiveCapture.h"
#include "ui/live/IntervalProjection.h"
#include "ui/live/LiveNoteSheet.h"
#include "ui/live/LiveNotes.h"
#include "ui/live/LiveReactions.h"
#include "ui/live/LiveScreenWiring.h"
#include "ui/live/LiveView.h"
#include "ui/live/MainCueListPrompts.h"
#include "ui/timeshift/ScrubSurfaceView.h"

namespace corvallet {

// Being a child of the view, this object goes with it at the latest. The links are moved in here,
// so the body must read m_links and not the emptied parameter.
AppLiveScreen::AppLiveScreen(AppManagers& managers, LiveView& view, Links links)
    : QObject(&view), m_managers(managers), m_view(&view), m_links(std::move(links))
{
    AppState& state = managers.appState();
    // The entries are matched by position, so they must keep the order that Managers expects.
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
                                              nullptr};
    auto* controller = new LiveTakeController(takeManagers);
    m_controller = controller;
    // The screen owns its take controller.
    view.setTakeController(controller);
    view.setRecorder(&managers.recordingManager());

    m_capture = std::make_unique<CameraLiveCapture>(managers.cameraManager());
    m_notes = LiveNotes::make(state, managers.cueManager(), managers.defaults(), managers.recordingManager(),
                              managers.projectManager());
    m_intervals = std::make_unique<IntervalProjection>(managers.projectManager(), managers.log());
    // The prompts' callback holds this plain pointer, so the projection has to exist before the
    // prompts and stay for as long as they may ask.
    IntervalProjection* intervals = m_intervals.get();
    m_prompts = std::make_unique<MainCueListPrompts>(state, managers.cueManager(), managers.oscManager(),
                                                     managers.projectManager(), managers.defaults(), managers.alerts(),
                                                     [intervals] { return intervals->showIntervalSuggest(); });

    // ---- The take controller's seams ----
    LiveNotes* notes = m_notes.get();
    controller->onFlag = [notes] { notes->addFlagMarker(); };
    PlayerManager* player = &managers.player();
    controller->playerHasRecording = [player] { return player->loadedURL().has_value(); };
    controller->loadIntoPlayer = [player](const QString& path) { player->load(QUrl::fromLocalFile(path)); };
    // The callback gets its own copy of the function and does not reach back into m_links. It is
    // set only when a chain was linked, since calling an empty std::function throws.
    const std::function<void(AfterTakeInputs)> chain = m_links.runAfterTakeChain;
    if (chain)
        controller->onTakeFinished = [chain](const LiveTakeController::FinishedTake& take) {
            chain(afterTakeInputs(take));
        };

    // ---- The start-up wiring's peers ----
    LiveScreenWiring::Peers peers = LiveScreenWiring::recorderPeers(managers.recordingManager());
    // Added to the recorder's peers before they are moved into the wiring below; a later
    // assignment would not reach it.
    peers.registerSleepWakeObservers = m_links.registerSleepWakeObservers;
    m_wiring = std::make_unique<LiveScreenWiring>(state, managers.audioSetup(), *m_capture, managers.mainScheduler(),
                                                  std::move(peers));

    // ---- The change handlers and the screen's view side ----
    const QPointer<LiveView> weakView(&view);
    LiveReactions::Screen screen;
    screen.showCloudSyncToast = [weakView](const QString& text) {
        if (weakView)
            weakView->showCloudSyncToast(text);
    };
    screen.animateCuePanel = [weakView](bool open) {
        if (weakView)
            weakView->setCuePanelVisible(open);
    };
    screen.showCuePanel = [weakView] { return weakView && weakView->showCuePanel(); };
    // Takes the notes, prompts, intervals and wiring by reference, so all four must be built by
    // now.
    m_reactions = std::make_unique<LiveReactions>(state, managers.cueManager(), managers.recordingManager(),
                                                  managers.defaults(), *m_notes, *m_prompts, *m_intervals, *m_wiring,
                                                  std::move(screen));
    LiveReactions* reactions = m_reactions.get();
    // With the reactions as the context object, Qt drops this connection when they are destroyed,
    // so the plain pointer is not used after that.
    connect(&view, &LiveView::cuePanelVisibleChanged, reactions, [reactions] { reactions->cuePanelVisibilityChanged(); });

    // The prompts' question waiting for the take to end is the screen's state.
    MainCueListPrompts* prompts = m_prompts.get();
    // The prompts are the sender, so their plain pointer is valid whenever this runs. The choice
    // and its signature are copied together to keep the view's pair matching.
    connect(prompts, &MainCueListPrompts::queuedLightingListChoiceChanged, &view, [prompts, weakView] {
        if (!weakView)
            return;
        weakView->setQueuedLightingListChoice(prompts->queuedLightingListChoice());
        weakView->setLastLightingListPromptSignature(prompts->lastLightingListPromptSignature());
    });

    // ---- TimeWarp: the keys and the cue panel reach the coordinator and
    // its player; the scrub-back surface shows while scrubbing ----
    TimeshiftCoordinator& timeshift = managers.timeshift();
    // Both adapters are children of this object and need no delete of their own.
    m_timeWarpCoordinator = new AppTimeWarpCoordinator(timeshift, this);
    m_timeWarpBuffer = new AppTimeWarpBuffer(timeshift.buffer(), this);
    view.setTimeWarp(m_timeWarpCoordinator, m_timeWarpBuffer);
    view.setScrubSurface(new ScrubSurfaceView(state, timeshift.buffer(), timeshift, &managers.cueManager()));

    // Connected last, because appear() uses the reactions and notes built above.
    connect(&view, &LiveView::appeared, this, [this] { appear(); });
    connect(&view, &LiveView::disappeared, this, [this] { disappear(); });
    // A screen already on show (attached late) has had its appearance.
    if (view.isVisible())
        appear();
}

// Stops the controller and the reactions while both can still be called; if the view has already
// disappeared, that call returns at once.
AppLiveScreen::~AppLiveScreen()
{
    disappear();
    if (m_controller) {
        // The controller outlives this object for a moment (both are the
        // screen's children): its seams into the notes and the chain go first.
        m_controller->onFlag = nullptr;
        m_controller->onTakeFinished = nullptr;
    }
}

// Only the first call after construction or after disappear() has an effect, so the constructor's
// direct call followed by an appeared signal does not start the controller twice.
void AppLiveScreen::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    if (m_controller)
        m_controller->onAppear();
    m_reactions->attach();
    // Made at the first appearance because it needs the view's window, then kept through later
    // ones, so a second presenter is never bound to the same flag.
    if (m_view && !m_noteSheet) {
        auto* sheets = new SheetPresenter(m_view->window(), this);
        m_noteSheet = sheets;
        AppState* state = &m_managers.appState();
        LiveNotes* notes = m_notes.get();
        // The note sheet follows showNoteCapture in the state: the binding names its getter,
        // setter and change signal, and the lambda builds a sheet over the shared notes.
        sheets->bind(Binding<bool>::property(state, &AppState::showNoteCapture, &AppState::setShowNoteCapture,
                                             &AppState::showNoteCaptureChanged),
                     [notes](QWidget* parent) -> QDialog* { return new LiveNoteSheet(*notes, parent); });
    }
}

// Undoes appear() in the same order, controller first and then reactions. The note sheet's
// presenter stays for the next appearance.
void AppLiveScreen::disappear()
{
    if (!m_appeared)
        return;
    m_appeared = false;
    if (m_controller)
        m_controller->onDisappear();
    m_reactions->detach();
}

// Without a linked detector nothing is offered. Otherwise the detector's result goes on to the
// projection as it is, even when it found nothing.
void AppLiveScreen::suggestIntervals(const QList<CueEvent>& cues, double runningSeconds)
{
    if (!m_links.detectIntervals)
        return;
    m_intervals->offer(m_links.detectIntervals(cues, runningSeconds));
}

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
    // A take without an export folder arrives as an empty URL, so the chain has to test for that
    // and not for a missing value.
    inputs.exportFolder = take.exportFolder.value_or(QUrl());
    inputs.exportSummary = take.exportSummary;
    return inputs;
}

}  // namespace corvallet
