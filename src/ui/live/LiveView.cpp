/*
 * Lays out the live screen and keeps it in step with the application state. Changes arrive as
 * signals, the apply methods turn them into settings of the preview, blur, dock inset and panel,
 * and layoutChildren places the children from the resulting values. The stage carries the preview
 * stack, scrub surface, cue panel and banners; the preview stack carries the picture with its bar,
 * badges and popup, so one blur covers them together. Dismissing a banner or being refused a scrub
 * is written to AppState first, whose change signal then updates the strip or raises the notice.
 */
#include "ui/live/LiveView.h"

#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"
#include "foundation/UserDefaults.h"
#include "log/AlertCenter.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "ui/kit/AnimatedVisibility.h"
#include "ui/kit/SettingBinding.h"
#include "ui/live/LiveBanners.h"
#include "ui/live/LiveKeyMonitor.h"
#include "ui/live/LivePictureLayer.h"
#include "ui/live/LivePreview.h"
#include "ui/live/LiveStyle.h"
#include "ui/live/LiveTimeWarpBuffer.h"
#include "ui/live/LiveTimeWarpCoordinator.h"
#include "appstate/AppStateSettingsKeys.h"
#include "ui/live/LiveViewSettingsKeys.h"
#include "ui/live/RecordingFinalizationPopup.h"
#include "ui/timeshift/TimeWarpTransition.h"
#include "video/ImageAdjustment.h"

#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace corvallet {

LiveView::LiveView(const Environment& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    // The constructor uses the state without further checks, so it must be there. The defaults may
    // be left out and are then taken from the state.
    Q_ASSERT(env.appState);
    AppState* state = env.appState;
    UserDefaults& defaults = env.defaults ? *env.defaults : state->defaults();
    m_askMainListAfterTake = new SettingBinding(defaults, AppStateSettingsKeys::askMainListAfterTake, true, this);
    m_cuePanelDocked = new SettingBinding(defaults, LiveViewSettingsKeys::liveCuePanelDocked, true, this);
    m_cuePanelOpenByDefault = new SettingBinding(defaults, LiveViewSettingsKeys::liveCuePanelOpenByDefault, false, this);

    setFocusPolicy(Qt::NoFocus);

    // Everything the screen draws sits on the stage, so that outside live
    // mode one switch hides it all while the screen itself stays in place.
    m_stage = new QWidget(this);
    m_stage->setAttribute(Qt::WA_NoSystemBackground);
    m_previewStack = new QWidget(m_stage);
    m_previewStack->setAttribute(Qt::WA_NoSystemBackground);
    m_preview = new LivePreview(m_previewStack);
    m_preview->setSources(LivePreview::cameraSource(env.cameraManager), LivePreview::ndiSource(env.ndiManager));
    m_pictureLayer = new LivePictureLayer(m_previewStack);
    // A neighbour's view that changes its size (the finalisation popup
    // growing with its rows) asks its parent for a new layout.
    m_previewStack->installEventFilter(this);

    m_cuePanel = new LiveCueListPanel(m_stage);
    m_cuePanel->setDocked(cuePanelDocked());
    connect(m_cuePanel, &LiveCueListPanel::visibilityRequested, this, &LiveView::setCuePanelVisible);

    m_banners = new LiveBanners(m_stage, state->scheduler());
    m_banners->raise();
    // Closing the strip only clears the banner in AppState; topBannerChanged, connected below,
    // then brings the empty value back to the strip. The state so remains the one place that
    // decides what is shown.
    connect(m_banners, &LiveBanners::topBannerDismissed, this, [this] {
        if (m_env.appState)
            m_env.appState->setTopBanner(std::nullopt);
    });

    m_dockAnimation = new QVariantAnimation(this);
    // Each step moves the inset actually shown and lays the screen out again, so the picture
    // narrows gradually instead of jumping to its new width.
    connect(m_dockAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_dockInsetShown = value.toDouble();
        layoutChildren();
    });
    m_blurAnimation = new QVariantAnimation(this);
    connect(m_blurAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setBlurRadius(value.toDouble()); });

    // Runs whoever changed the setting, setCuePanelDocked included. The layout is redone at once
    // besides the animated inset, because the floating panel's TimeWarp inset depends on docking
    // too.
    connect(m_cuePanelDocked, &SettingBinding::valueChanged, this, [this] {
        m_cuePanel->setDocked(cuePanelDocked());
        applyDockInset();
        layoutChildren();
    });

    connect(state, &AppState::modeStateChanged, this, &LiveView::applyMode);
    connect(state, &AppState::isRecordingChanged, this, &LiveView::applyTakeState);
    connect(state, &AppState::isFinalizingRecordingChanged, this, &LiveView::applyTakeState);
    // One handler sends mode, zoom and adjustment as a whole, so it need not know which of them
    // changed.
    for (auto signal : {&AppState::videoSourceModeChanged, &AppState::videoZoomChanged, &AppState::videoZoomCenterXChanged,
                        &AppState::videoZoomCenterYChanged, &AppState::imageBrightnessChanged,
                        &AppState::imageContrastChanged, &AppState::imageSaturationChanged})
        connect(state, signal, this, &LiveView::applyPicture);
    for (auto signal : {&AppState::timeshiftScrubbingChanged, &AppState::timeWarpLayoutChanged,
                        &AppState::timeWarpSideInsetChanged})
        connect(state, signal, this, &LiveView::applyTimeWarp);
    connect(state, &AppState::topBannerChanged, this, [this] {
        if (m_env.appState)
            m_banners->setTopBanner(m_env.appState->topBanner());
    });
    connect(state, &AppState::scrubEntryErrorChanged, this, &LiveView::raiseScrubEntryError);
    connect(state, &AppState::encoderRecoveryTickChanged, this,
            [this] { showCloudSyncToast(QStringLiteral("Recording continued, new file (encoder hiccup)")); });
    // The finalisation popup's visibility is decided during layout, so both the switch and the
    // task list lead there.
    for (auto signal : {&AppState::showRecordingFinalizationDetailsChanged, &AppState::recordingFinalizationTasksChanged})
        connect(state, signal, this, &LiveView::layoutChildren);

    // Change handlers act on later changes only: the values found now are
    // the starting point, not news.
    m_wasRecording = state->isRecording();
    m_wasTimeWarpFullScreen = isTimeWarpFullScreen();
    m_banners->setTopBanner(state->topBanner());
    applyTakeState();
    applyPicture();
    applyTimeWarp();
    applyDockInset();
    applyMode();
}

LiveView::~LiveView()
{
    // Sent at destruction and not on hide: appeared is sent once, at the first show, and hiding in
    // between does not end that.
    emit disappeared();
    // The preview's taps go before the sources can.
    delete m_preview;
    m_preview = nullptr;
}

// ---- Neighbours ------------------------------------------------------------

void LiveView::setRecorder(RecordingManager* recorder)
{
    // Without this the former recorder would go on raising errors and switching the stalled banner
    // of this screen.
    if (m_recorder)
        disconnect(m_recorder, nullptr, this, nullptr);
    m_recorder = recorder;
    if (!recorder) {
        m_banners->setVideoStalled(false);
        return;
    }
    connect(recorder, &RecordingManager::videoStalledChanged, this, [this](bool stalled) {
        m_banners->setVideoStalled(stalled);
    });
    connect(recorder, &RecordingManager::recordingErrorChanged, this, [this](const QString& error) {
        // An error going back to empty is a reset, not something to announce.
        if (!error.isEmpty())
            setErrorMessage(error);
    });
    // The signal tells of later changes only, so a stall already under way is picked up here.
    m_banners->setVideoStalled(recorder->videoStalled());
}

// Takes effect for later jumps at once, since jumpIntoTimeWarp reads both members on each call.
// The installed key monitor is given the new pair only once this screen has appeared and if the
// monitor serves the same AppState; a monitor working for another state is left alone.
void LiveView::setTimeWarp(LiveTimeWarpCoordinator* coordinator, LiveTimeWarpBuffer* buffer)
{
    m_coordinator = coordinator;
    m_buffer = buffer;
    // The monitor this screen installed follows its TimeWarp neighbours.
    if (LiveKeyMonitor* monitor = LiveKeyMonitor::installed();
        monitor && m_appeared && monitor->peers().appState == m_env.appState)
        monitor->setPeers({m_env.appState, m_coordinator, m_buffer, m_env.cueManager});
}

void LiveView::setTakeController(QObject* controller)
{
    if (m_controller == controller)
        return;
    // The former controller is deleted only while it is still this screen's child; one that has
    // been given another parent belongs to that parent.
    if (m_controller && m_controller->parent() == this)
        delete m_controller;
    m_controller = controller;
    if (controller)
        controller->setParent(this);
}

// Puts a neighbour's view into one of the screen's slots. The parent owns the new view from here
// on; the former one is deleted when control returns to the event loop, so it may itself be the
// cause of the exchange. Setting the same view again does nothing, and null empties the slot.
void LiveView::placeSlot(QPointer<QWidget>& slot, QWidget* view, QWidget* parent)
{
    if (slot == view)
        return;
    if (slot)
        slot->deleteLater();
    slot = view;
    if (view) {
        view->setParent(parent);
        // Changing a widget's parent hides it, so it has to be shown again.
        view->show();
    }
}

void LiveView::setOverlayView(QWidget* view)
{
    m_pictureLayer->setOverlayView(view);
}

void LiveView::setSessionCompleteBar(QWidget* bar)
{
    placeSlot(m_sessionCompleteBar, bar, m_previewStack);
    layoutChildren();
}

void LiveView::setOutputBadges(QWidget* badges)
{
    placeSlot(m_outputBadges, badges, m_previewStack);
    // Clicks on the badges go through to what lies beneath them.
    if (badges)
        badges->setAttribute(Qt::WA_TransparentForMouseEvents);
    layoutChildren();
}

void LiveView::setFinalizationPopup(QWidget* popup)
{
    // The visibility helper is this screen's child, not the popup's, so it does not go with the
    // popup and must be removed before the popup is exchanged.
    delete m_finalizationVisibility;
    m_finalizationVisibility = nullptr;
    placeSlot(m_finalizationPopup, popup, m_previewStack);
    if (popup) {
        // placeSlot has just shown the popup. It starts hidden instead, and the layout below
        // brings it in if there are tasks to show.
        popup->hide();
        m_finalizationVisibility = new AnimatedVisibility(
            popup, AnimatedVisibility::moveAndFade(AnimatedVisibility::Edge::Bottom), LiveStyle::standardAnimation(), this);
    }
    layoutChildren();
}

void LiveView::setScrubSurface(QWidget* surface)
{
    if (m_scrubSurface == surface)
        return;
    delete m_scrubTransition;
    placeSlot(m_scrubSurface, surface, m_stage);
    if (surface)
        m_scrubTransition = new TimeWarpTransition(surface, this);
    // Gives the new transition the present scrubbing flag, so a surface set in the middle of a
    // scrub is presented too.
    applyTimeWarp();
}

void LiveView::setCuePanelContent(QWidget* content)
{
    m_cuePanel->setContent(content);
}

// Builds the callbacks through which the cue panel reaches the screen and its neighbours. They
// hold weak pointers and so may outlive all three: without a buffer the playhead reads 0, without
// a project the list is empty, and seek and close do nothing once the screen is gone. The playhead
// comes from the buffer known at this call, while a seek goes through the screen and uses its
// current one.
LiveCueListPanel::Inputs LiveView::cuePanelInputs() const
{
    QPointer<LiveTimeWarpBuffer> buffer = m_buffer;
    QPointer<ProjectManager> project = m_env.projectManager;
    QPointer<const LiveView> self(this);
    LiveCueListPanel::Inputs inputs;
    inputs.playheadNow = [buffer] { return buffer ? buffer->currentTakeTime() : 0.0; };
    inputs.onSeek = [self](double time) {
        if (self)
            const_cast<LiveView*>(self.data())->jumpIntoTimeWarp(time);
    };
    inputs.onClose = [self] {
        if (self)
            const_cast<LiveView*>(self.data())->setCuePanelVisible(false);
    };
    inputs.bibleEntries = [project](double time) {
        return project ? LiveCueListPanel::bibleEntriesAt(project->showBible(), time) : QList<ShowBibleEntry>{};
    };
    return inputs;
}

// ---- State -----------------------------------------------------------------

bool LiveView::cuePanelDocked() const
{
    return m_cuePanelDocked->boolValue();
}

void LiveView::setCuePanelDocked(bool docked)
{
    m_cuePanelDocked->setValue(docked);
}

bool LiveView::cuePanelOpenByDefault() const
{
    return m_cuePanelOpenByDefault->boolValue();
}

void LiveView::setCuePanelOpenByDefault(bool open)
{
    m_cuePanelOpenByDefault->setValue(open);
}

bool LiveView::askMainListAfterTake() const
{
    return m_askMainListAfterTake->boolValue();
}

void LiveView::setAskMainListAfterTake(bool ask)
{
    m_askMainListAfterTake->setValue(ask);
}

void LiveView::setQueuedLightingListChoice(const std::optional<MainLightingListChoice>& choice)
{
    // An equal choice sends no signal, so a listener that writes the same value back does not
    // start a loop.
    if (choice == m_queuedLightingListChoice)
        return;
    m_queuedLightingListChoice = choice;
    emit queuedLightingListChoiceChanged();
}

void LiveView::setLastLightingListPromptSignature(const std::optional<QString>& signature)
{
    m_lastLightingListPromptSignature = signature;
}

bool LiveView::isTimeWarpFullScreen() const
{
    const AppState* state = m_env.appState;
    return state && state->timeshiftScrubbing() && state->timeWarpLayout() == TimeWarpLayout::full;
}

// The width a floating panel must keep clear of in TimeWarp's side layout. It is 0 for a docked
// panel, which has its own strip beside the content, and 0 when not scrubbing or in full layout.
double LiveView::floatingPanelTimeWarpInset() const
{
    const AppState* state = m_env.appState;
    if (state && state->timeshiftScrubbing() && state->timeWarpLayout() == TimeWarpLayout::side && !cuePanelDocked())
        return state->timeWarpSideInset();
    return 0;
}

double LiveView::dockInset() const
{
    return m_showCuePanel && cuePanelDocked() ? LiveStyle::cuePanelWidth : 0;
}

bool LiveView::isPreviewBlurred() const
{
    return m_blur != nullptr;
}

QRect LiveView::previewArea() const
{
    return m_previewStack->geometry();
}

// ---- Operations ------------------------------------------------------------

void LiveView::setCuePanelVisible(bool visible)
{
    // Both the panel's own request and the screen's automatic openings end up here, so a repeated
    // request must neither restart the animation nor send the signal again.
    if (visible == m_showCuePanel)
        return;
    // Set before applyDockInset, which works out its target from this flag.
    m_showCuePanel = visible;
    m_cuePanel->setOpen(visible);
    applyDockInset();
    emit cuePanelVisibleChanged(visible);
}

// Moves the playhead to a time of the take, entering TimeWarp first if needed. When already
// scrubbing it only seeks; when the coordinator refuses, the reason goes to AppState, whose signal
// leads to raiseScrubEntryError, and no seek follows.
void LiveView::jumpIntoTimeWarp(double time)
{
    AppState* state = m_env.appState;
    if (!state)
        return;
    if (!state->timeshiftScrubbing()) {
        if (!m_coordinator)
            return;
        if (const std::optional<QString> refusal = m_coordinator->beginScrub()) {
            state->setScrubEntryError(*refusal);
            return;
        }
    }
    if (m_buffer)
        m_buffer->seek(time);
}

void LiveView::setErrorMessage(const QString& message)
{
    m_errorMessage = message;
    const NoticeFromMessage raiser{QStringLiteral("Recording Error"), AppNotice::Style::banner, true, std::nullopt,
                                   std::nullopt};
    raiser.trigger(m_errorMessage, m_env.alerts ? *m_env.alerts : AlertCenter::shared());
}

void LiveView::raiseScrubEntryError()
{
    AppState* state = m_env.appState;
    if (!state)
        return;
    std::optional<QString> message = state->scrubEntryError();
    // Clearing the error at the end is a change as well; a call that follows from it finds no
    // message and stops here.
    if (!message || message->isEmpty())
        return;
    const NoticeFromMessage raiser{QStringLiteral("Can't start TimeWarp"), AppNotice::Style::banner, true,
                                   std::nullopt, std::nullopt};
    raiser.trigger(message, m_env.alerts ? *m_env.alerts : AlertCenter::shared());
    // Cleared once raised, so the same refusal can be raised again.
    state->setScrubEntryError(std::nullopt);
}

void LiveView::showCloudSyncToast(const QString& text)
{
    m_banners->showCloudSyncToast(text);
}

void LiveView::setIncomingNoteToasts(const QList<IncomingNoteToast>& toasts)
{
    m_banners->setIncomingNoteToasts(toasts);
}

void LiveView::setNotesCloudClient(NotesCloudClient* client)
{
    // Only this one connection is cut, by its handle, so other connections to the former client
    // stay. On the first call the handle is empty and nothing happens.
    disconnect(m_notesCloudToasts);
    m_notesCloudClient = client;
    if (!client)
        return;
    m_notesCloudToasts = connect(client, &NotesCloudClient::incomingNoteToastsChanged, this,
                                 [this, client] { setIncomingNoteToasts(client->incomingNoteToasts()); });
    // Catch up with toasts that came before the screen followed the client.
    m_banners->setIncomingNoteToasts(client->incomingNoteToasts());
}

// ---- Following the application state ----------------------------------------

void LiveView::applyMode()
{
    // Without an application state the screen counts as live, as it does in updatePreviewActive
    // and paintEvent.
    const bool live = !m_env.appState || m_env.appState->modeState() == AppMode::live;
    // Outside live mode the screen stays in place under the other screens,
    // invisible and letting every click through.
    setAttribute(Qt::WA_TransparentForMouseEvents, !live);
    setAttribute(Qt::WA_NoSystemBackground, !live);
    m_stage->setVisible(live);
    update();
    reportDockInset();
    updatePreviewActive();
}

void LiveView::applyTakeState()
{
    const AppState* state = m_env.appState;
    if (!state)
        return;
    const bool recording = state->isRecording();
    m_pictureLayer->setTakeState(recording, state->isFinalizingRecording());
    // The panel opens with each take when asked to.
    if (recording && !m_wasRecording && cuePanelOpenByDefault())
        setCuePanelVisible(true);
    // This handler also runs when finalising changes. Without the remembered value a panel closed
    // by hand during a take would open again at such a call.
    m_wasRecording = recording;
}

void LiveView::applyPicture()
{
    const AppState* state = m_env.appState;
    if (!state)
        return;
    m_preview->setMode(state->videoSourceMode());
    m_preview->setZoom(state->videoZoom(), QPointF(state->videoZoomCenterX(), state->videoZoomCenterY()));
    const auto triple = state->imageAdjustments();
    m_preview->setImageAdjustment(ImageAdjustment{triple.brightness, triple.contrast, triple.saturation});
}

void LiveView::applyTimeWarp()
{
    const AppState* state = m_env.appState;
    if (!state)
        return;
    const bool full = isTimeWarpFullScreen();
    const double radius = full ? 22.0 : 0.0;
    const int duration = Motion::durationMs(Motion::easeInOut(0.3));
    m_blurAnimation->stop();
    // The animation starts from the blur now on screen, with no effect meaning 0. Leaving full
    // screen while the blur has only reached 9 runs from 9 to 0, without a jump to 22 first.
    const double from = m_blur ? m_blur->blurRadius() : 0.0;
    if (duration <= 0 || from == radius) {
        setBlurRadius(radius);
    } else {
        m_blurAnimation->setDuration(duration);
        m_blurAnimation->setEasingCurve(Motion::easingCurve(Motion::easeInOut(0.3)));
        m_blurAnimation->setStartValue(from);
        m_blurAnimation->setEndValue(radius);
        m_blurAnimation->start();
    }
    // In when scrubbing starts, out when it ends, whoever changed the flag;
    // a layout change while scrubbing plays neither.
    if (m_scrubTransition)
        m_scrubTransition->setPresented(state->timeshiftScrubbing());
    // The panel opens when TimeWarp takes the whole screen.
    if (full && !m_wasTimeWarpFullScreen)
        setCuePanelVisible(true);
    // This handler also runs when the layout or the side inset changes, so the panel may open only
    // on the step into full screen, not at each call during it.
    m_wasTimeWarpFullScreen = full;
    layoutChildren();
}

void LiveView::setBlurRadius(double radius)
{
    if (radius <= 0.01) {
        // A sharp picture paints without an offscreen pass.
        if (m_blur)
            m_previewStack->setGraphicsEffect(nullptr);
        // The widget deletes its effect when another or none is set, so the pointer must be
        // dropped with it. isPreviewBlurred also relies on null meaning sharp.
        m_blur = nullptr;
        return;
    }
    if (!m_blur) {
        m_blur = new QGraphicsBlurEffect(m_previewStack);
        m_previewStack->setGraphicsEffect(m_blur);
    }
    m_blur->setBlurRadius(radius);
}

// Moves the shown inset towards dockInset(), starting from where it stands, so closing the panel
// while it is still opening turns around smoothly. With no duration or no distance the inset is
// set directly. AppState is told the final inset straight away, not the steps in between.
void LiveView::applyDockInset()
{
    const double target = dockInset();
    const int duration = Motion::durationMs(LiveStyle::standardAnimation());
    m_dockAnimation->stop();
    if (duration <= 0 || target == m_dockInsetShown) {
        m_dockInsetShown = target;
        layoutChildren();
    } else {
        m_dockAnimation->setDuration(duration);
        m_dockAnimation->setEasingCurve(Motion::easingCurve(LiveStyle::standardAnimation()));
        m_dockAnimation->setStartValue(m_dockInsetShown);
        m_dockAnimation->setEndValue(target);
        m_dockAnimation->start();
    }
    reportDockInset();
}

void LiveView::reportDockInset()
{
    AppState* state = m_env.appState;
    if (!state)
        return;
    // The panel may stay open while another mode is on, yet it takes no room there, so 0 is
    // reported until live mode returns.
    const double inset = state->modeState() == AppMode::live ? dockInset() : 0.0;
    if (state->liveCueDockInset() != inset)
        state->setLiveCueDockInset(inset);
}

void LiveView::updatePreviewActive()
{
    bool active = isVisible() && (!m_env.appState || m_env.appState->modeState() == AppMode::live);
    // Qt counts a minimised window's widgets as visible, so isVisible() alone would keep the
    // preview running.
    if (active && window() && (window()->windowState() & Qt::WindowMinimized))
        active = false;
    m_preview->setActive(active);
}

// ---- Layout and events -------------------------------------------------------

// The size a neighbour's view asks for: its hint, or its own size when it
// gives none, within its limits.
static QSize liveViewSlotSize(const QWidget* view)
{
    QSize size = view->sizeHint();
    // A plain widget without a layout gives an invalid hint of -1 by -1.
    if (!size.isValid())
        size = view->size();
    return size.expandedTo(view->minimumSize()).boundedTo(view->maximumSize());
}

// Works out all rectangles anew from the current state and can be called at any time, also from
// within the dock animation. Widths come off the right edge: 1400 wide with 300 of dock shown and
// a side inset of 400 leaves 1100 for the content and 700 for the preview stack.
void LiveView::layoutChildren()
{
    const QRect all = rect();
    m_stage->setGeometry(all);
    const int dock = static_cast<int>(std::lround(m_dockInsetShown));
    const QRect content = all.adjusted(0, 0, -dock, 0);
    const AppState* state = m_env.appState;
    int side = 0;
    if (state && state->timeshiftScrubbing() && state->timeWarpLayout() == TimeWarpLayout::side)
        side = static_cast<int>(std::lround(state->timeWarpSideInset()));
    const QRect stack = content.adjusted(0, 0, -side, 0);
    m_previewStack->setGeometry(stack);
    // Children of the preview stack are placed in its own coordinates, so their rectangle starts
    // at 0,0.
    const QRect inner(QPoint(0, 0), stack.size());
    m_preview->setGeometry(inner);
    if (m_sessionCompleteBar)
        m_sessionCompleteBar->setGeometry(inner);
    m_pictureLayer->setGeometry(inner);
    if (m_outputBadges) {
        const QSize hint = liveViewSlotSize(m_outputBadges);
        // QRect::right() is the last pixel inside, hence the + 1. In a stack 1000 wide, badges 80
        // wide start at 904 and end 16 short of the edge.
        m_outputBadges->setGeometry(inner.right() + 1 - 16 - hint.width(), 12, hint.width(), hint.height());
    }
    if (m_finalizationPopup && m_finalizationVisibility) {
        const QSize hint = liveViewSlotSize(m_finalizationPopup);
        // The card sits 20 from the corner; the room for its shadow lies outside.
        QMargins shadow;
        if (qobject_cast<RecordingFinalizationPopup*>(m_finalizationPopup.data()))
            shadow = RecordingFinalizationPopup::shadowMargins();
        // With a shadow margin of 12, a popup 324 wide in a stack 1000 wide starts at 668 and ends
        // at 992; less the shadow, the card itself ends at 980, which is 20 from the edge.
        const QRect popup(inner.right() + 1 - 20 + shadow.right() - hint.width(),
                          inner.bottom() + 1 - 20 + shadow.bottom() - hint.height(), hint.width(), hint.height());
        m_finalizationPopup->resize(popup.size());
        // While the popup is moving in or out, its position belongs to the animation. Only the
        // resting place is updated then, and a move here would make it jump.
        m_finalizationVisibility->setRestingPos(popup.topLeft());
        if (!m_finalizationVisibility->isAnimating())
            m_finalizationPopup->move(popup.topLeft());
        const bool wanted = state && state->showRecordingFinalizationDetails()
                            && !state->recordingFinalizationTasks().isEmpty();
        // Layout runs often, at each resize and dock step, so the helper is called only when the
        // wanted state differs.
        if (wanted != m_finalizationVisibility->isShown())
            m_finalizationVisibility->setVisible(wanted);
    }
    // Back to front in the preview stack.
    m_preview->lower();
    m_pictureLayer->raise();
    // The take's bar over the picture's layer: its row (the only part of it
    // that takes clicks) gets them where it overlaps the picture's overlays,
    // the show's name among them.
    if (m_sessionCompleteBar)
        m_sessionCompleteBar->raise();
    if (m_outputBadges)
        m_outputBadges->raise();
    if (m_finalizationPopup)
        m_finalizationPopup->raise();
    // The surface covers the whole content, including the strip the preview stack gives up in side
    // layout, and lies above that stack.
    if (m_scrubSurface) {
        m_scrubSurface->setGeometry(content);
        m_scrubSurface->raise();
    }
    m_cuePanel->layoutIn(all, floatingPanelTimeWarpInset());
    m_banners->layoutIn(all);
    // Last, so that the banners stay above whatever was raised before them.
    m_banners->raise();
}

void LiveView::paintEvent(QPaintEvent*)
{
    // Outside live mode nothing is painted, which leaves the screens beneath visible.
    if (m_env.appState && m_env.appState->modeState() != AppMode::live)
        return;
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

void LiveView::resizeEvent(QResizeEvent*)
{
    layoutChildren();
}

void LiveView::showEvent(QShowEvent*)
{
    QWidget* top = window();
    // The screen may have come into another window since it was last shown; the filter must move
    // along, or minimising the new window would go unnoticed.
    if (top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        if (top && top != this)
            top->installEventFilter(this);
    }
    // Only the first show counts as appearing and installs the key monitor; later shows just bring
    // the preview's activity up to date.
    if (!m_appeared) {
        m_appeared = true;
        emit appeared();
        LiveKeyMonitor::installKeyMonitor({m_env.appState, m_coordinator, m_buffer, m_env.cueManager}, top);
    }
    updatePreviewActive();
}

void LiveView::hideEvent(QHideEvent*)
{
    updatePreviewActive();
}

bool LiveView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        updatePreviewActive();
    // The stack has no layout object of its own, so a child's request for new room has to be
    // answered by hand.
    if (watched == m_previewStack && event->type() == QEvent::LayoutRequest)
        layoutChildren();
    // Both events are only observed; they still reach the window and the stack.
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvallet
