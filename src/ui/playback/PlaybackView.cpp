/*
 * Builds the playback screen and routes its operations between the managers reached through the
 * links and the widgets on show. Manager signals and the screen's own stateChanged feed a
 * coalescer, which calls refresh(); that reads the current state again and picks the opening page,
 * the recordings list or the recording's column. Opening a recording goes through loadRecording(),
 * which clears the previous one and hands over to PlaybackLoadRoutine. Slow file reads run on
 * folder queues or in the project manager, and their answers come back through weak pointers and
 * are used only while they still fit the loaded file. Most links may be absent, so operations test
 * the ones they need before acting.
 */
#include "ui/playback/PlaybackView.h"
#include "ui/kit/HandBackOf.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/UndoManager.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"
#include "cues/StandingLightingCue.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "library/ThumbnailProvider.h"
#include "log/AppNotifications.h"
#include "model/CrewLabels.h"
#include "model/LXTrackKey.h"
#include "playback/FollowShowController.h"
#include "playback/OnlineTrainingRequest.h"
#include "playback/PlaybackSettingsKeys.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/KeyMap.h"
#include "ui/kit/Motion.h"
#include "ui/kit/OverlayHost.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SheetPresenter.h"
#include "ui/kit/TextEditingFocus.h"
#include "ui/kit/Typography.h"
#include "ui/mainwindow/PlaybackScreenSettings.h"
#include "ui/playback/MissingFileCard.h"
#include "ui/playback/PlaybackAccessBanner.h"
#include "ui/playback/PlaybackIncomingNoteToast.h"
#include "ui/playback/PlaybackLoadRoutine.h"
#include "ui/playback/PlaybackLoadingCard.h"
#include "ui/playback/PlaybackMainColumn.h"
#include "ui/playback/PlaybackMarkerSheet.h"
#include "ui/playback/PlaybackPlayerView.h"
#include "ui/playback/PlaybackReportSources.h"
#include "ui/playback/PlaybackSidePanel.h"
#include "ui/playback/PlaybackTimelineFeed.h"
#include "ui/playback/PlaybackToastLayer.h"
#include "ui/playback/PlaybackToolbar.h"
#include "ui/playback/SideSplitHandle.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

// Two absent URLs do not count as the same file: with nothing loaded the answer is false, so
// callers go on to open the file. Comparing local paths ignores any other difference between the
// two URL objects.
bool playbackViewSameFile(const std::optional<QUrl>& a, const std::optional<QUrl>& b)
{
    return a && b && a->toLocalFile() == b->toLocalFile();
}

// Auto fill is needed because a plain QWidget does not paint its palette's Window colour by itself
// when it has a parent. The page comes back without a parent; the stack it is added to takes
// ownership.
QWidget* playbackViewBlackPage()
{
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Qt::black);
    page->setPalette(palette);
    return page;
}

}  // namespace

// The order of the steps matters. The settings are read before the layout, whose split handle
// takes its width from them; the layout comes before the coalescer, because refresh() uses the
// pages and overlays without null checks; the coalescer comes before connectManagers(), which
// registers signals with it.
PlaybackView::PlaybackView(const PlaybackScreenLinks& links, QWidget* parent)
    : QWidget(parent), m_links(links), m_settings(std::make_unique<PlaybackScreenSettings>()),
      m_timelineFeed(std::make_unique<PlaybackTimelineFeed>(*this))
{
    setObjectName(QStringLiteral("playbackView"));
    // Each screen starts with Follow Show off and its warning due again.
    if (m_links.followShow)
        m_links.followShow->resetForNewScreen();
    if (m_links.defaults)
        *m_settings = PlaybackScreenSettings::read(*m_links.defaults);
    buildLayout();
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    connectManagers();
    // The shown URL and section count start from the player's current values, so the change
    // handlers can tell a real change from a repeated signal. With a file already loaded, its next
    // identical loadedURLChanged does nothing.
    m_shownLoadedURL = m_links.player ? m_links.player->loadedURL() : std::nullopt;
    m_shownLTCSectionCount = m_links.player ? int(m_links.player->ltcSections().size()) : 0;
    // The first refresh runs at once instead of waiting for the coalescer, so the right page is
    // chosen before the constructor returns.
    m_refresh->refreshNow();
}

// The availability tick renews itself every time it fires, so the pending one is cancelled here.
// Its closure also holds only a weak pointer to the view.
PlaybackView::~PlaybackView()
{
    m_availabilityTick.cancel();
}

// A scheduler from the links takes the place of the main thread's one. The delayed panel opening,
// the availability tick and the toast layer get theirs here, so they all run on the same clock.
Scheduler& PlaybackView::scheduler() const
{
    return m_links.scheduler ? *m_links.scheduler : mainThreadScheduler();
}

// ---- Layout ----------------------------------------------------------------------------

void PlaybackView::buildLayout()
{
    // The row holds three parts: the stacked main area, which takes the stretch, the split handle
    // and the side panel. The last two are shown only with a loaded recording outside full screen,
    // which refresh() decides.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_mainArea = new QStackedWidget;
    m_mainArea->setObjectName(QStringLiteral("playbackMainArea"));
    m_mainArea->setMinimumWidth(860);

    m_openingPage = playbackViewBlackPage();
    m_openingPage->setObjectName(QStringLiteral("playbackOpeningPage"));
    auto* openingLayout = new QVBoxLayout(m_openingPage);
    m_openingCard = new PlaybackLoadingCard(PlaybackLoadingCard::Kind::opening);
    openingLayout->addWidget(m_openingCard, 0, Qt::AlignCenter);
    m_mainArea->addWidget(m_openingPage);

    m_listPage = playbackViewBlackPage();
    m_listPage->setObjectName(QStringLiteral("playbackRecordingsList"));
    auto* listLayout = new QVBoxLayout(m_listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    PlaybackRecordingsListActions actions;
    // The list's actions capture a weak pointer, since the list is made by a hook from the links
    // and may keep its copies of them longer than this view lives. After that each action does
    // nothing.
    QPointer<PlaybackView> self(this);
    actions.onBrowse = [self] {
        if (self)
            self->setShowFilePanel(true);
    };
    actions.onNotice = [self](const QString& text) {
        if (self)
            self->showInfoToast(text);
    };
    actions.onLoad = [self](const QUrl& file) {
        if (self)
            self->loadRecording(file);
    };
    actions.onLoadSeeking = [self](const QUrl& file, double seconds) {
        if (self)
            self->loadRecording(file, seconds, false);
    };
    actions.onAudioSettings = [self](const QUrl& file) {
        if (!self || !self->m_links.player)
            return;
        // The loaded file's routing opens at once; another file is opened
        // first and its load opens the routing.
        if (playbackViewSameFile(self->m_links.player->loadedURL(), file)) {
            if (self->m_links.openChannelRouting)
                self->m_links.openChannelRouting(file);
            return;
        }
        self->m_pendingChannelSheetURL = file;
        self->loadRecording(file);
    };
    // The hook may be unset or may return null. In both cases a small stand-alone page with a
    // title and an open button is built, so the list page has content and a file can still be
    // opened.
    QWidget* list = m_links.makeRecordingsList ? m_links.makeRecordingsList(actions, m_listPage) : nullptr;
    if (!list) {
        list = new QWidget;
        auto* column = new QVBoxLayout(list);
        column->setAlignment(Qt::AlignCenter);
        auto* title = new PlainLabel(QStringLiteral("No recording open"));
        title->setFont(Typography::systemFont(16, Typography::Weight::Bold));
        column->addWidget(title, 0, Qt::AlignHCenter);
        auto* browse = new QPushButton(QStringLiteral("Open Recording…"));
        browse->setObjectName(QStringLiteral("browseRecordings"));
        connect(browse, &QPushButton::clicked, this, [this] { setShowFilePanel(true); });
        column->addWidget(browse, 0, Qt::AlignHCenter);
    }
    listLayout->addWidget(list);
    m_mainArea->addWidget(m_listPage);

    // Both cards are created before the column because its constructor takes them. Their signals
    // are handled here, so the three answers to a missing file stay with the view's other ways of
    // opening and closing a recording.
    m_missingCard = new MissingFileCard;
    connect(m_missingCard, &MissingFileCard::locateRequested, this, [this] { setShowFilePanel(true); });
    connect(m_missingCard, &MissingFileCard::keepMetadataOnlyRequested, this, [this] { keepMetadataOnly(); });
    connect(m_missingCard, &MissingFileCard::removeRequested, this, [this] { removeMissingRecording(); });
    m_preparingCard = new PlaybackLoadingCard(PlaybackLoadingCard::Kind::preparing);
    m_column = new PlaybackMainColumn(*this, m_missingCard, m_preparingCard);
    m_mainArea->addWidget(m_column);
    row->addWidget(m_mainArea, 1);

    // The handle reads the width through a function instead of keeping its own copy, so it starts
    // from the stored value. It reports changes to setSidePanelWidth(), which stores and publishes
    // them; 280 and 760 are handed to the handle, and the setter itself has no range check.
    m_splitHandle = new SideSplitHandle([this] { return m_settings->sidePanelWidth; },
                                        [this](double width) { setSidePanelWidth(width); }, 280, 760);
    row->addWidget(m_splitHandle);
    m_sidePanel = new PlaybackSidePanel(*this);
    row->addWidget(m_sidePanel);

    m_toasts = new PlaybackToastLayer(this, scheduler());

    // The newest note arriving from the crew, at the top centre.
    m_incomingNote = new PlaybackIncomingNoteToast;
    // This placement serves two overlays: the incoming note and the access banner below both sit
    // at the top centre with an edge distance of 16.
    OverlayHost::Placement top;
    top.alignment = Qt::AlignTop | Qt::AlignHCenter;
    top.edgeDistance = 16;
    m_toasts->overlays()->addOverlay(m_incomingNote, top, AnimatedVisibility::moveAndFade(AnimatedVisibility::Edge::Top),
                                     Motion::spring028());
    connect(m_incomingNote, &SurfaceWidget::clicked, this, [this] { jumpToIncomingNote(); });
    connect(m_incomingNote, &PlaybackIncomingNoteToast::closeRequested, this, [this] {
        if (m_links.notesCloudClient)
            m_links.notesCloudClient->clearIncomingNoteToasts();
    });

    // The live notes the cloud refuses for this recording's show.
    m_accessBanner = new PlaybackAccessBanner(*this);
    m_toasts->overlays()->addOverlay(m_accessBanner, top,
                                     AnimatedVisibility::moveAndFade(AnimatedVisibility::Edge::Top), Motion::spring028());
    connect(m_accessBanner, &PlaybackAccessBanner::changed, this, [this] { notifyState(); });

    // "Enable Online Training…": its checks, the mint and the one-line reports.
    OnlineTrainingRequest::Hooks training;
    // The hooks look the player and project up when they are called, so a request works with the
    // file and timing of that moment. Without a project manager the timing keeps its default
    // values.
    QPointer<PlaybackView> trainingView(this);
    training.loadedURL = [trainingView]() -> std::optional<QUrl> {
        return trainingView && trainingView->m_links.player ? trainingView->m_links.player->loadedURL() : std::nullopt;
    };
    training.timing = [trainingView] {
        OnlineTrainingRequest::Timing timing;
        if (trainingView && trainingView->m_links.projectManager) {
            ProjectManager* project = trainingView->m_links.projectManager;
            timing.showStartCue = project->showStartCue();
            timing.intervals = project->timingIntervals();
            timing.showEndCue = project->showEndCue();
        }
        return timing;
    };
    training.accessToken = m_links.lanes.accessToken;
    training.mint = m_links.lanes.mintTrainingToken;
    m_training = new OnlineTrainingRequest(training, this);
    connect(m_training, &OnlineTrainingRequest::toast, this, [this](const QString& text) { showToast(text); });

    // The marker and cuepoint sheet, open while showMarkerSheet is.
    m_sheets = new SheetPresenter(this, this);
    m_sheets->setTrackingName(QStringLiteral("sheet: Marker"));
    // The binding ties the sheet to the showMarkerSheet property in both directions, with
    // stateChanged as its notification. The sheet is built when the flag goes up, so beginMarker()
    // and editMarker() fill the marker fields before they raise it. Without defaults no sheet can
    // be made and the factory returns null.
    m_sheets->bind(Binding<bool>::property(this, &PlaybackView::showMarkerSheet, &PlaybackView::setShowMarkerSheet,
                                           &PlaybackView::stateChanged),
                   [this](QWidget* parent) -> QDialog* {
                       if (!m_links.defaults)
                           return nullptr;
                       return new PlaybackMarkerSheet(*this, *m_links.defaults, parent);
                   });
}

// Connects nothing unless player, cue manager and app state are all there, as handlers below use
// them without testing again. The project, cloud, audio and Follow Show links stay optional and
// are tested one by one. Signals fall into two groups: those that only need a redraw go to the
// coalescer, those that start work get a handler.
void PlaybackView::connectManagers()
{
    PlayerManager* player = m_links.player;
    CueManager* cues = m_links.cueManager;
    AppState* state = m_links.appState;
    if (!player || !cues || !state)
        return;
    // These signals only ask for a redraw. Several of them arriving together, as when a file
    // opens, can share one refresh, which reads the player's state afresh instead of relying on
    // the order in which they came.
    for (auto signal : {&PlayerManager::isPlayingChanged, &PlayerManager::durationChanged,
                        &PlayerManager::loadedURLChanged, &PlayerManager::isLoadingMetadataChanged,
                        &PlayerManager::sourceUnavailableMessageChanged, &PlayerManager::isBuildingWaveformChanged,
                        &PlayerManager::waveformBinsChanged, &PlayerManager::trackWaveformsChanged,
                        &PlayerManager::loopInChanged, &PlayerManager::loopOutChanged, &PlayerManager::isLoopingChanged,
                        &PlayerManager::lastPlayStartChanged, &PlayerManager::ltcMarkersChanged,
                        &PlayerManager::ltcSectionsChanged, &PlayerManager::fpsChanged,
                        &PlayerManager::playbackSourceNamesChanged})
        m_refresh->watch(player, signal);
    for (auto signal : {&CueManager::cuesChanged, &CueManager::notesChanged, &CueManager::restoredFromBackupChanged,
                        &CueManager::healNoticeChanged, &CueManager::mainLXTrackKeyChanged,
                        &CueManager::recordingDateChanged})
        m_refresh->watch(cues, signal);
    for (auto signal : {&AppState::playbackLoadingURLChanged, &AppState::isFullscreenOverlayChanged,
                        &AppState::modeStateChanged, &AppState::outputsArmedChanged,
                        &AppState::requestPlaybackFileURLChanged})
        m_refresh->watch(state, signal);
    if (m_links.projectManager)
        m_refresh->watch(m_links.projectManager, &ProjectManager::timecodeSectionsChanged);
    if (m_links.notesCloudClient)
        m_refresh->watch(m_links.notesCloudClient, &NotesCloudClient::incomingNoteToastsChanged);
    if (m_links.audioSetup) {
        m_refresh->watch(m_links.audioSetup, &AudioSetupManager::playbackMutedRowsChanged);
        m_refresh->watch(m_links.audioSetup, &AudioSetupManager::playbackSoloRowsChanged);
        m_refresh->watch(m_links.audioSetup, &AudioSetupManager::outputMatrixChanged);
        m_refresh->watch(m_links.audioSetup, &AudioSetupManager::outputBusesChanged);
    }
    // Closes the loop from the view's own state to the screen: notifyState() emits stateChanged,
    // which schedules a refresh. Code that runs inside refresh() must therefore not notify
    // unconditionally, or each refresh would schedule the next one.
    connect(this, &PlaybackView::stateChanged, m_refresh, &RefreshCoalescer::schedule);

    // Change handlers (never for the value the screen starts with).
    m_subscriptions += connect(cues, &CueManager::cueLoadRevisionChanged, this, [this] { reloadChain(); });
    m_subscriptions += connect(player, &PlayerManager::loadedURLChanged, this, [this] { loadedURLChanged(); });
    m_subscriptions += connect(player, &PlayerManager::playbackSourceNamesChanged, this, [this] { sourceNamesChanged(); });
    // Only a change in the number of sections may move the tab. If the player reports its sections
    // again with the count still at 3, an operator who has gone back to the timecodes tab stays
    // there.
    m_subscriptions += connect(player, &PlayerManager::ltcSectionsChanged, this, [this] {
        const int count = int(m_links.player->ltcSections().size());
        if (count == m_shownLTCSectionCount)
            return;
        m_shownLTCSectionCount = count;
        autoSelectTab(m_links.cueManager->lightingCues());
    });
    // The playhead moves many times a second during playback, so its signal goes through the
    // coalescer and never straight to refresh().
    m_subscriptions += connect(player, &PlayerManager::currentTimeChanged, this, [this] { m_refresh->schedule(); });
    if (FollowShowController* follow = m_links.followShow) {
        m_subscriptions += connect(follow, &FollowShowController::followShowEnabledChanged, this, [this] { notifyState(); });
        // The signal comes both when the warning is raised and when it is withdrawn.
        // presentFollowWarning() tests the flag itself, so calling it on withdrawal opens nothing.
        m_subscriptions += connect(follow, &FollowShowController::showFollowWarningChanged, this, [this] {
            presentFollowWarning();
            notifyState();
        });
        m_subscriptions += connect(follow, &FollowShowController::toast, this, [this](const QString& text) { showToast(text); });
    }
    m_subscriptions += connect(state, &AppState::requestOpenRecordingPanelChanged, this, [this] {
        if (!m_links.appState->requestOpenRecordingPanel())
            return;
        m_links.appState->setRequestOpenRecordingPanel(false);
        setShowFilePanel(true);
    });
    m_subscriptions += connect(state, &AppState::requestPlaybackFileURLChanged, this, [this] {
        // The main column takes requests; the full-screen picture has none.
        if (m_links.appState->isFullscreenOverlay())
            return;
        const std::optional<QUrl> request = m_links.appState->requestPlaybackFileURL();
        if (!request)
            return;
        // The request is cleared before the file opens. The change signal that this may cause
        // finds no request and returns, and canStepLibrary(), which refuses while one is pending,
        // is free to answer again.
        m_links.appState->setRequestPlaybackFileURL(std::nullopt);
        openRequestedRecording(*request);
    });
    // The menus' one-shot requests: cleared first, then served or dropped.
    const auto takeUp = [this, state](auto getter, auto setter, auto signal, bool playbackOnly, bool needsRecording,
                                      std::function<void()> PlaybackScreenLinks::*seam) {
        // The inner lambda copies the member pointers and flags, so it stays valid after the local
        // takeUp is gone. Clearing may emit the same signal again; the test at its top then sees
        // false and returns. A request that fails its mode or recording test is dropped, not kept
        // for later: a still asked for outside playback mode does not appear on the next switch to
        // it.
        m_subscriptions += connect(state, signal, this, [this, state, getter, setter, playbackOnly, needsRecording, seam] {
            if (!(state->*getter)())
                return;
            (state->*setter)(false);
            if (playbackOnly && state->modeState() != AppMode::playback)
                return;
            if (needsRecording && !isPlaybackReady())
                return;
            if (m_links.*seam)
                (m_links.*seam)();
        });
    };
    m_subscriptions += connect(state, &AppState::requestExportSummaryChanged, this, [this, state] {
        if (!state->requestExportSummary())
            return;
        state->setRequestExportSummary(false);
        openSessionSummary();
    });
    // The flag goes down whatever the mode, but the reports open only in playback mode. The
    // session summary above has no such test and is served in every mode.
    m_subscriptions += connect(state, &AppState::requestGenerateReportsChanged, this, [this, state] {
        if (!state->requestGenerateReports())
            return;
        state->setRequestGenerateReports(false);
        if (state->modeState() == AppMode::playback)
            openGenerateReports();
    });
    m_subscriptions += connect(state, &AppState::requestNotesReelChanged, this, [this, state] {
        if (!state->requestNotesReel())
            return;
        state->setRequestNotesReel(false);
        openNotesReel();
    });
    takeUp(&AppState::requestExportStill, &AppState::setRequestExportStill, &AppState::requestExportStillChanged, true,
           true, &PlaybackScreenLinks::exportStill);
    m_subscriptions += connect(state, &AppState::requestEnableTrainerChanged, this, [this, state] {
        if (!state->requestEnableTrainer())
            return;
        state->setRequestEnableTrainer(false);
        enableOnlineTraining();
    });
    // The recovery itself answers "Open a recording first." without one.
    takeUp(&AppState::requestRecoverTimecode, &AppState::setRequestRecoverTimecode,
           &AppState::requestRecoverTimecodeChanged, false, false, &PlaybackScreenLinks::recoverTimecode);
    // The timecode output holding during playback says why, as a toast.
    m_subscriptions += connect(&AppNotifications::shared(), &AppNotifications::timecodeOutputHeld, this,
                               [this](const QString& reason) { showToast(reason); });
    // Coming back to the application is taken as the moment to look for notes written at other
    // stations. A hidden screen skips it, since its toast would not be seen.
    m_subscriptions += connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive && isVisible())
            mergeNotesFromOtherStations();
    });
}

// Brings the widgets in line with the managers and may run at any time and any number of times. It
// needs the player and the app state; without either, the screen stays as it is.
void PlaybackView::refresh()
{
    PlayerManager* player = m_links.player;
    AppState* state = m_links.appState;
    if (!player || !state)
        return;
    const std::optional<QUrl> loaded = player->loadedURL();
    const std::optional<QUrl> loading = state->playbackLoadingURL();
    const bool fullscreen = state->isFullscreenOverlay();
    // The column is the default, and full screen keeps it whatever is loaded. Otherwise a file
    // being opened with nothing loaded yet gives the opening page, and nothing loaded and nothing
    // opening gives the list. A loaded file keeps the column even while a loading URL is still
    // set.
    QWidget* page = m_column;
    if (!fullscreen) {
        if (loading && !loaded)
            page = m_openingPage;
        else if (!loaded)
            page = m_listPage;
    }
    if (m_mainArea->currentWidget() != page) {
        // The recording's column leaving the screen pauses playback.
        if (m_mainArea->currentWidget() == m_column && player->isPlaying())
            player->pause();
        m_mainArea->setCurrentWidget(page);
    }
    // The lower limit of 860 would keep the picture from fitting a smaller screen, so full screen
    // drops it to 0; the next refresh after leaving full screen restores it.
    m_mainArea->setMinimumWidth(fullscreen ? 0 : 860);
    m_openingCard->setFileName(loading ? std::optional<QString>(QFileInfo(loading->toLocalFile()).fileName())
                                       : std::nullopt);
    m_sidePanel->setVisible(loaded.has_value() && !fullscreen);
    m_splitHandle->setVisible(loaded.has_value() && !fullscreen);
    refreshIncomingNote();
    // The banner's refresh() stands first in the condition on purpose: it runs in full screen too,
    // where the second test then keeps the banner hidden. Swapping the two would leave its content
    // unrefreshed there.
    m_toasts->overlays()->setPresented(m_accessBanner, m_accessBanner->refresh() && !fullscreen);
    m_sidePanel->refresh();
    m_column->refresh();
}

// The card gets new content only while there are toasts. When the list empties, it keeps the last
// note's text and is merely taken off the screen, so it does not go blank while it moves out. The
// colours and icons of the departments come from the recording's sidecar and are empty maps
// without one.
void PlaybackView::refreshIncomingNote()
{
    const QList<IncomingNoteToast> toasts =
        m_links.notesCloudClient ? m_links.notesCloudClient->incomingNoteToasts() : QList<IncomingNoteToast>();
    if (!toasts.isEmpty()) {
        const std::optional<SidecarData>& sidecar = m_links.cueManager ? m_links.cueManager->sidecarMeta : std::nullopt;
        m_incomingNote->setToasts(toasts, sidecar ? sidecar->departmentColors.value_or(QMap<QString, QString>{})
                                                  : QMap<QString, QString>{},
                                  sidecar ? sidecar->departmentIcons.value_or(QMap<QString, QString>{})
                                          : QMap<QString, QString>{});
    }
    m_toasts->overlays()->setPresented(m_incomingNote, !toasts.isEmpty());
    // The new content may have changed the card's size, so the overlays are laid out again after
    // it is set.
    m_toasts->overlays()->relayout();
}

void PlaybackView::jumpToIncomingNote()
{
    NotesCloudClient* cloud = m_links.notesCloudClient;
    if (!cloud || cloud->incomingNoteToasts().isEmpty())
        return;
    // The toast is copied before the list is cleared, because its id and time are still needed
    // afterwards. Of several waiting toasts only the last is followed, yet clicking dismisses them
    // all, even when playback is not ready and no jump follows.
    const IncomingNoteToast latest = cloud->incomingNoteToasts().last();
    cloud->clearIncomingNoteToasts();
    if (!isPlaybackReady())
        return;
    PlayerManager* player = m_links.player;
    const QList<NoteEvent>& notes = m_links.cueManager->notes();
    const auto found = std::find_if(notes.cbegin(), notes.cend(), [&](const NoteEvent& n) { return n.id == latest.id; });
    // A note already in the cue manager gives its own timecode and a position with preroll
    // applied. One that has not arrived there is reached by the toast's own video time, without
    // preroll.
    if (found != notes.cend()) {
        player->setCurrentTimecode(found->ltcTimecode);
        player->seek(player->applyPreroll(found->videoTimestamp), true);
    } else {
        player->seek(latest.videoTimestamp, true);
    }
    setRightPanelTab(RightTab::notes);
    setFocused();
}

void PlaybackView::notifyState()
{
    emit stateChanged();
}

// ---- Appearance --------------------------------------------------------------------------

void PlaybackView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt also sends show events when a minimised window returns, and the matching hide leaves the
    // monitor in place. The test keeps a second monitor from being installed, which would answer
    // one key press twice.
    if (!m_shiftSpaceMonitor.isActive())
        m_shiftSpaceMonitor = EventMonitor::addLocalMonitor(
            EventMonitor::KeyDown, [this](const EventMonitor::Event& e) { return handleShiftSpace(e); });
    // The first show runs appear() once in the view's life. Later shows leave the cues, the tab
    // and the tick alone; a second call would start another tick chain beside the first.
    if (!m_appeared) {
        m_appeared = true;
        appear();
    }
}

void PlaybackView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and keeps the monitor.
    // It is removed when the application itself hides the view, so that Shift-Space does not act
    // for a screen that is not in use.
    if (!event->spontaneous())
        m_shiftSpaceMonitor.remove();
}

// Takes Shift-Space for the return to the last play start, and returns true for that key alone. It
// declines while a modal dialog is active or the focused widget takes typed text, so a capital
// letter followed by a space typed with Shift still down stays text.
bool PlaybackView::handleShiftSpace(const EventMonitor::Event& event)
{
    if (event.macKeyCode != KeyMap::kVKSpace)
        return false;
    const KeyMap::MacModifiers modifiers = KeyMap::fromQt(event.modifiers);
    // Only the four main modifiers count, and Shift must be the only one among them.
    // Shift-Command-Space is declined, while any other modifier bit, outside these four, makes no
    // difference.
    if ((modifiers & (KeyMap::Shift | KeyMap::Control | KeyMap::Option | KeyMap::Command)) != KeyMap::Shift)
        return false;
    const auto* dialog = qobject_cast<const QDialog*>(QApplication::activeWindow());
    if (dialog && dialog->windowModality() != Qt::NonModal)
        return false;
    if (focusTakesTypedText(QApplication::focusWidget()))
        return false;
    QPointer<PlayerManager> player = m_links.player;
    // The jump is posted to the main thread's queue instead of being made inside the event
    // monitor. The weak pointer covers a player destroyed before it runs.
    runOnMain([player] {
        if (player)
            player->returnToLastPlayStart();
    });
    return true;
}

// First-time setup, called from showEvent(). The cue list is set before ensureCueLaneAvailable(),
// which works from it, and requests left in the app state before this view existed are served at
// the end, since their change signals have already passed.
void PlaybackView::appear()
{
    ensureMetadataForLoadedFile();
    setLoadedCues(firableCues());
    if (m_links.player)
        m_links.player->reloadLTCMarkers();
    if (m_links.cueManager)
        autoSelectTab(m_links.cueManager->lightingCues());
    ensureCueLaneAvailable();
    refreshRecordingHasPSN();
    setFocused();
    scheduleAvailabilityTick();
    AppState* state = m_links.appState;
    if (!state)
        return;
    if (state->requestOpenRecordingPanel()) {
        state->setRequestOpenRecordingPanel(false);
        QPointer<PlaybackView> self(this);
        // The file panel waits 100 ms, so it is not opened from inside the show event. The request
        // itself is cleared at once and cannot be served a second time.
        scheduler().schedule(std::chrono::milliseconds(100), [self] {
            if (self)
                self->setShowFilePanel(true);
        });
    }
    if (const std::optional<QUrl> request = state->requestPlaybackFileURL()) {
        state->setRequestPlaybackFileURL(std::nullopt);
        openRequestedRecording(*request);
    }
}

// A chain of single timers: each run checks the file and then books the next one 2 seconds later.
// A slow check therefore delays the next and runs never pile up. Assigning m_availabilityTick each
// time keeps the handle for the destructor current.
void PlaybackView::scheduleAvailabilityTick()
{
    QPointer<PlaybackView> self(this);
    m_availabilityTick = scheduler().schedule(std::chrono::seconds(2), [self] {
        if (!self)
            return;
        self->checkAvailability();
        self->scheduleAvailabilityTick();
    });
}

// Once the player has a message about an unavailable source, the check stops asking, so the same
// loss is not looked up again every 2 seconds. It resumes when that message is gone.
void PlaybackView::checkAvailability()
{
    PlayerManager* player = m_links.player;
    if (!player || !player->loadedURL() || player->sourceUnavailableMessage())
        return;
    player->checkSourceAvailable();
}

// ---- Opening ----------------------------------------------------------------------------

bool PlaybackView::isPlaybackReady() const
{
    // Ready means three things together: a file is loaded, its source is reachable and its
    // metadata is no longer being read. Seeks from the panels, marker resume, clip export and
    // scrubbing depend on this, so loosening it affects them all.
    const PlayerManager* player = m_links.player;
    return player && player->loadedURL() && !player->sourceUnavailableMessage() && !player->isLoadingMetadata();
}

// The one way into a new recording, used by the list, the file panel, requests and playLatest().
// The old file is unloaded before the loading URL is set, so that refresh() sees a file loading
// with nothing loaded and shows the opening page.
void PlaybackView::loadRecording(const QUrl& file, std::optional<double> seekTo, bool play)
{
    if (!m_links.player || !m_links.appState)
        return;
    m_links.player->unload();
    m_links.appState->setPlaybackLoadingURL(file);
    m_suggestedProject.reset();
    m_loadedCues.clear();
    // The revision gets a new id whenever the loaded cue list is replaced or emptied, so the list
    // can be recognised as changed without comparing its cues. Code that touches m_loadedCues must
    // renew it too.
    m_cueListRevision = QUuid::createUuid();
    // Follow Show never carries over to another recording: the operator
    // turns it on again for this one.
    if (m_links.followShow && m_links.followShow->followShowEnabled())
        m_links.followShow->disableFollowShow();
    if (m_links.clearCloudAccessDenial)
        m_links.clearCloudAccessDenial();
    // The access denial and its banner belong to the recording being left. They are reset before
    // the load starts, so that a refusal reported for the new file is not wiped out.
    m_accessBanner->recordingSwitched();
    notifyState();
    PlaybackLoadRoutine::start(*this, file, seekTo, play);
}

void PlaybackView::openRequestedRecording(const QUrl& file)
{
    AppState* state = m_links.appState;
    if (!state || !m_links.player)
        return;
    // Both values are taken out of the app state as they are read, so a seek or play wish meant
    // for this file cannot carry over to the next request.
    const std::optional<double> seek = std::exchange(state->requestPlaybackSeek, std::nullopt);
    const bool play = std::exchange(state->requestPlayAfterOpen, false);
    // With a position given and the same file loaded, a seek is enough: a request for 42.5 seconds
    // of the open recording moves the playhead without reloading. The same request without a
    // position falls through and loads the file again.
    if (seek && playbackViewSameFile(m_links.player->loadedURL(), file)) {
        m_links.player->seek(*seek, true);
        return;
    }
    loadRecording(file, seek, play);
}

// The flag guards against a second panel: a repeated request while one is open returns at the
// first test. The panel's answer clears the flag, also on cancel, so the next request can open it
// again.
void PlaybackView::setShowFilePanel(bool show)
{
    if (m_showFilePanel == show)
        return;
    m_showFilePanel = show;
    notifyState();
    if (show)
        runFilePanel();
}

void PlaybackView::runFilePanel()
{
    emit filePanelRequested();
    FilePanels::OpenOptions options;
    options.title = QStringLiteral("Open Recording");
    options.allowedExtensions = {QStringLiteral("mp4"), QStringLiteral("mov")};
    QPointer<PlaybackView> self(this);
    FilePanels::shared().beginOpenPanel(options, window(), [self](const FilePanels::OpenResult& result) {
        if (!self)
            return;
        self->m_showFilePanel = false;
        self->notifyState();
        // A cancelled panel gives no result or an empty one, and whatever is loaded then stays.
        // Otherwise only the first chosen file is opened.
        if (result && !result->isEmpty())
            self->loadRecording(QUrl::fromLocalFile(result->first()));
    });
}

void PlaybackView::setLoadedCues(const QList<CueEvent>& cues)
{
    m_loadedCues = cues;
    m_cueListRevision = QUuid::createUuid();
    notifyState();
}

// Runs when the cue manager reports a new load revision. The steps follow from each other: the
// fresh cue list is stored first, then the tab is chosen from the lighting cues and the lane is
// checked against the stored list.
void PlaybackView::reloadChain()
{
    ensureMetadataForLoadedFile();
    setLoadedCues(firableCues());
    if (m_links.player)
        m_links.player->reloadLTCMarkers();
    if (m_links.cueManager)
        autoSelectTab(m_links.cueManager->lightingCues());
    ensureCueLaneAvailable();
    checkRecordingStartTime();
}

// Fetches the cue metadata for a loaded file the cue manager does not yet hold. It stays out of
// the way while a recording is being finalised or a file is opening, and returns at once when the
// manager already has this file's record, so calling it often costs little.
void PlaybackView::ensureMetadataForLoadedFile()
{
    AppState* state = m_links.appState;
    PlayerManager* player = m_links.player;
    CueManager* cues = m_links.cueManager;
    if (!state || !player || !cues || state->isFinalizingRecording() || state->playbackLoadingURL())
        return;
    const std::optional<QUrl> loaded = player->loadedURL();
    if (!loaded || cues->metadataVideoURL == loaded->toLocalFile())
        return;
    // Read off the main thread; published only when the engine still has
    // the same file and no open started meanwhile.
    const QString path = loaded->toLocalFile();
    // The backup store and the shared store are fetched here on the calling thread. The queued
    // work then uses only its own copies and does not touch the cue manager from another thread.
    const CueBackupStore backups = cues->cueBackupStore();
    const auto store = cues->sharedMetadataStore();
    QPointer<PlaybackView> self(this);
    FolderQueues::run(FolderQueues::folderOf(path), [self, back = handBackOf(*this), path, backups, store] {
        CueManager::MetadataRead read = CueManager::readMetadata(path, backups, store);
        back.post([self, read = std::move(read)] {
            if (!self || !self->m_links.player || !self->m_links.cueManager || !self->m_links.appState)
                return;
            // All conditions are tested again when the read comes back. If file A was queued and B
            // is loaded by then, the paths differ and A's record is dropped; a read is also
            // dropped when the manager got this file's record in another way meanwhile.
            const std::optional<QUrl> now = self->m_links.player->loadedURL();
            if (!now || now->toLocalFile() != read.videoPath || self->m_links.appState->playbackLoadingURL()
                || self->m_links.cueManager->metadataVideoURL == read.videoPath)
                return;
            self->m_links.cueManager->applyMetadataRead(read);
        });
    });
}

QList<CueEvent> PlaybackView::firableCues() const
{
    return m_links.cueManager ? PlaybackScreenRules::firableCues(m_links.cueManager->cues()) : QList<CueEvent>();
}

// Moves the operator only from the timecodes tab, and only when there are lighting cues to show.
// Someone on the notes or events tab is never moved by a reload.
void PlaybackView::autoSelectTab(const QList<CueEvent>& lightingCues)
{
    if (m_rightPanelTab == RightTab::timecodes && !lightingCues.isEmpty())
        setRightPanelTab(RightTab::cues);
}

void PlaybackView::ensureCueLaneAvailable()
{
    if (!m_links.cueManager)
        return;
    // The offered lanes depend on the loaded cues, the full cue list, the notes and the
    // numbered-only setting. The rules then turn the current lane into one to use, and
    // setCueLane() notifies only if that differs from the present one.
    const QList<CueLane> offered = PlaybackScreenRules::availableCueLanes(
        m_loadedCues, m_links.cueManager->cues(), m_links.cueManager->notes(), qlabNumberedOnly());
    setCueLane(PlaybackScreenRules::ensureCueLaneAvailable(m_cueLane, offered));
}

// Finds out whether the recording has a tracking file with data. The stage view can be expanded
// only when it has, so a negative answer also collapses it.
void PlaybackView::refreshRecordingHasPSN()
{
    const std::optional<QUrl> loaded = m_links.player ? m_links.player->loadedURL() : std::nullopt;
    if (!loaded || !m_links.trackingFileHasData) {
        m_recordingHasPSN = false;
        m_stageExpanded = false;
        notifyState();
        return;
    }
    const QFileInfo movie(loaded->toLocalFile());
    // The tracking file lies beside the movie under its base name: /shows/Act.1.mp4 gives
    // /shows/Act.1_psn.bin, since completeBaseName() removes only the last suffix.
    const QString tracking = movie.absolutePath() + QLatin1Char('/') + movie.completeBaseName() + QStringLiteral("_psn.bin");
    const auto reads = m_links.trackingFileHasData;
    const QString path = loaded->toLocalFile();
    QPointer<PlaybackView> self(this);
    FolderQueues::run(FolderQueues::folderOf(tracking), [self, back = handBackOf(*this), reads, tracking, path] {
        const bool has = reads(tracking);
        back.post([self, has, path] {
            if (!self || !self->m_links.player)
                return;
            // The answer counts only if the same path is still loaded. A slow answer for the
            // previous recording would otherwise set the flag for the new one.
            const std::optional<QUrl> now = self->m_links.player->loadedURL();
            if (!now || now->toLocalFile() != path)
                return;
            self->m_recordingHasPSN = has;
            if (!has)
                self->m_stageExpanded = false;
            self->notifyState();
        });
    });
}

// Asks for the start time only when the recording has no date yet, and once in a row for the same
// file. Both reloadChain() and sourceNamesChanged() call it, so without the remembered URL one
// opening could start the detection several times.
void PlaybackView::checkRecordingStartTime()
{
    const std::optional<QUrl> loaded = m_links.player ? m_links.player->loadedURL() : std::nullopt;
    if (!loaded || !m_links.cueManager || m_links.cueManager->recordingDate())
        return;
    if (m_startTimeCheckedURL == loaded)
        return;
    m_startTimeCheckedURL = loaded;
    if (m_links.detectRecordingStartTime)
        m_links.detectRecordingStartTime(*loaded);
}

QSet<int> PlaybackView::shownAudioLaneRows() const
{
    return PlaybackScreenRules::parseLaneRows(m_settings->shownLaneRows);
}

// Mutes and solos are kept by row number, and row 2 of one file need not be the same source in the
// next, so both sets are emptied for a new file. The lane counter goes up with them, as it does
// when a single row's mix changes.
void PlaybackView::resetAudioRowsForNewFile()
{
    if (m_links.audioSetup) {
        m_links.audioSetup->setPlaybackMutedRows({});
        m_links.audioSetup->setPlaybackSoloRows({});
    }
    ++m_laneRefresh;
    notifyState();
}

// Compares with the last URL handled, so a repeated signal for the same file does not throw away
// the operator's mutes and solos. Unloading counts as a change too, and goes through the same two
// steps with no URL.
void PlaybackView::loadedURLChanged()
{
    const std::optional<QUrl> loaded = m_links.player->loadedURL();
    if (loaded == m_shownLoadedURL)
        return;
    m_shownLoadedURL = loaded;
    refreshRecordingHasPSN();
    resetAudioRowsForNewFile();
}

void PlaybackView::sourceNamesChanged()
{
    checkRecordingStartTime();
    const QStringList names = m_links.player->playbackSourceNames();
    // Three cases: names present are passed on and the shown lanes get their waveforms; no names
    // and no file clears the names; no names while a file is loaded changes nothing, so the names
    // set earlier stay until new ones come.
    if (!names.isEmpty()) {
        if (m_links.audioSetup)
            m_links.audioSetup->setPlaybackSourceNames(names);
        for (int row : shownAudioLaneRows())
            m_links.player->ensureLaneWaveform(row);
    } else if (!m_links.player->loadedURL() && m_links.audioSetup) {
        m_links.audioSetup->setPlaybackSourceNames({});
    }
}

void PlaybackView::mergeNotesFromOtherStations()
{
    if (!m_links.cueManager)
        return;
    QPointer<PlaybackView> self(this);
    m_links.cueManager->pickUpRemoteNoteChanges([self](int changes) {
        // Zero or fewer changes stay silent, so returning to the application does not bring up an
        // empty message. A count of 1 has its own singular wording.
        if (!self || changes <= 0)
            return;
        self->showInfoToast(changes == 1 ? QStringLiteral("1 note updated from another station.")
                                         : QStringLiteral("%1 notes updated from another station.").arg(changes));
    });
}

// ---- Reports -----------------------------------------------------------------------------

void PlaybackView::showToast(const QString& text)
{
    m_toasts->showToast(text);
}

void PlaybackView::showInfoToast(const QString& text)
{
    m_toasts->showInfoToast(text);
}

std::optional<QString> PlaybackView::firedToast() const
{
    return m_toasts->firedToast();
}

std::optional<QString> PlaybackView::infoToast() const
{
    return m_toasts->infoToast();
}

// ---- Small operations --------------------------------------------------------------------

void PlaybackView::beginMarker(MarkerKind kind, NoteCategory category)
{
    // Prepares a new marker. The absent editing id is what makes commitMarker() add instead of
    // edit, and the time is taken here, before the sheet pauses playback, so the marker belongs to
    // the moment of the call and not to the commit.
    if (m_links.cueManager)
        m_links.cueManager->recordMarkAuthoring(kind == MarkerKind::cuepoint);
    m_editingMarkerID.reset();
    m_markerTime = m_links.player ? m_links.player->currentTime() : 0;
    m_markerText.clear();
    m_markerCategory = category;
    m_markerKind = kind;
    m_markerFade.reset();
    m_markerLead.reset();
    m_markerPron.clear();
    setShowMarkerSheet(true);
    emit markerSheetRequested();
}

void PlaybackView::editMarker(const NoteEvent& note)
{
    // Copies the note's values into the same fields beginMarker() uses, but keeps its id, which
    // sends commitMarker() down the editing path. A note without a stored kind is treated as a
    // plain marker.
    m_editingMarkerID = note.id;
    m_markerTime = note.videoTimestamp;
    m_markerText = note.text;
    m_markerCategory = note.category;
    m_markerKind = note.markerKind.value_or(MarkerKind::marker);
    m_markerFade = note.fadeSeconds;
    m_markerLead = note.callerLeadSeconds;
    m_markerPron = note.pronunciation.value_or(QString());
    setShowMarkerSheet(true);
}

void PlaybackView::commitMarker(const QString& text, NoteCategory category)
{
    PlayerManager* player = m_links.player;
    CueManager* cues = m_links.cueManager;
    if (!player || !cues)
        return;
    const std::optional<QUrl> loaded = player->loadedURL();
    const std::optional<QString> recording = loaded ? std::optional<QString>(loaded->toLocalFile()) : std::nullopt;
    // Spaces alone count as no pronunciation: "  " is stored as absent, and " lee-oh " as
    // "lee-oh".
    const std::optional<QString> pronunciation =
        m_markerPron.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(m_markerPron.trimmed());
    if (!m_editingMarkerID) {
        const QString timecode = player->timecodeString(m_markerTime);
        const QList<TimecodeSection> sections =
            m_links.projectManager ? m_links.projectManager->timecodeSections() : QList<TimecodeSection>();
        const NoteEvent note = cues->addMarker(text, category, timecode, m_markerKind, m_markerFade, m_markerTime,
                                               m_markerLead, pronunciation, sections, recording, false);
        // Only a new plain marker gets a still; cuepoints and edits do not. The still is taken for
        // m_markerTime, the time the note was given.
        if (m_markerKind == MarkerKind::marker)
            captureNoteSnapshot(note.id, m_markerTime);
    } else {
        cues->editNote(*m_editingMarkerID, text, category, m_markerFade, m_markerLead, pronunciation, recording);
    }
    if (m_links.publishDirectorCuepoints)
        m_links.publishDirectorCuepoints();
    if (m_markerKind == MarkerKind::cuepoint) {
        // The members are set directly instead of through their setters, so that tab, lane and the
        // cleared editing id reach the listeners in the single notification at the end.
        m_rightPanelTab = RightTab::cues;
        m_cueLane = CueLane::cuepoints;
    } else {
        m_rightPanelTab = RightTab::events;
    }
    m_editingMarkerID.reset();
    notifyState();
}

// Saves the notes held by the cue manager and shows the caller's text if that fails. A failure has
// two ways to appear, a save that is not queued or one that comes back unsuccessful, and both use
// the same closure. Callers must have checked the cue manager, which is used here without a test.
void PlaybackView::saveNotes(const QString& failure)
{
    const std::optional<QUrl> loaded = m_links.player ? m_links.player->loadedURL() : std::nullopt;
    QPointer<PlaybackView> self(this);
    const auto failed = [self, failure] {
        if (self)
            self->showInfoToast(failure);
    };
    const bool queued = m_links.cueManager->saveMetadata(
        loaded ? std::optional<QString>(loaded->toLocalFile()) : std::nullopt, [failed](bool saved) {
            if (!saved)
                failed();
        });
    if (!queued)
        failed();
}

void PlaybackView::addNote(const QString& text, NoteCategory category, const std::optional<QString>& author,
                           const std::optional<QString>& role)
{
    PlayerManager* player = m_links.player;
    CueManager* cues = m_links.cueManager;
    if (!player || !cues)
        return;
    // The position is read once and used for the note, its formatted time and the still. Playback
    // may go on meanwhile, and a second reading could give the still another moment than the note.
    const double t = player->currentTime();
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = t;
    // The note starts out with the player's marker for no timecode. It then goes to the
    // standing-cue placement with the current cues, and is added only after that, as the cue
    // manager gets the finished note.
    note.ltcTimecode = QString::fromLatin1(PlayerManager::kNoTimecode);
    note.lockedTime = PlaybackScreenRules::formatElapsedTime(t);
    note.text = text;
    note.category = category;
    note.wallClock = QDateTime::currentDateTimeUtc();
    placeAfterStandingLightingCue(note, cues->cues());
    // An author or role of spaces alone is stored as absent, not as an empty name; other values
    // lose the spaces around them.
    const auto trimmedOrNone = [](const std::optional<QString>& value) -> std::optional<QString> {
        if (!value || value->trimmed().isEmpty())
            return std::nullopt;
        return value->trimmed();
    };
    note.author = trimmedOrNone(author);
    note.authorRole = trimmedOrNone(role);
    cues->addNote(note, {.intoLiveTake = false, .inWallClockOrder = false, .thisStation = true});
    saveNotes(QStringLiteral("Couldn't save note metadata to this recording."));
    captureNoteSnapshot(note.id, t);
}

void PlaybackView::setNoteDone(const QUuid& id, bool done)
{
    CueManager* cues = m_links.cueManager;
    if (!cues)
        return;
    // Three possible names are collected, from the settings, the signed-in account and the system
    // user, and operatorDisplayName() settles which one is recorded with the tick. Any of them may
    // be absent.
    const std::optional<QString> stored =
        m_links.defaults ? m_links.defaults->stringValue(QStringLiteral("notes.authorName")) : std::nullopt;
    const std::optional<QString> account = m_links.accountUserName ? m_links.accountUserName() : std::nullopt;
    const std::optional<QString> system = cues->systemFullUserName();
    cues->setNoteDone(id, done, operatorDisplayName(stored, account, system));
    saveNotes(QStringLiteral("Couldn't save note metadata to this recording."));
}

void PlaybackView::saveNoteAnnotation(const QUuid& id, const std::optional<QList<AnnotationShape>>& shapes)
{
    if (!m_links.cueManager)
        return;
    m_links.cueManager->setNoteAnnotation(shapes, id);
    saveNotes(QStringLiteral("Couldn't save annotation to this recording."));
}

void PlaybackView::showNoteAnnotation(const NoteEvent& note)
{
    if (isPlaybackReady())
        m_links.player->seek(note.videoTimestamp, true);
}

void PlaybackView::requestNoteClipExport(const NoteEvent& note)
{
    // Taken up once: the request is cleared before the export opens.
    m_exportClipNote = note;
    const NoteEvent request = *std::exchange(m_exportClipNote, std::nullopt);
    if (m_links.openNoteClipExport)
        m_links.openNoteClipExport(request);
}

void PlaybackView::requestCueClipExport(const CueEvent& cue)
{
    if (m_links.openCueClipExport)
        m_links.openCueClipExport(cue);
}

void PlaybackView::deleteNote(const QUuid& id)
{
    QPointer<PlaybackView> self(this);
    // Runs with the outcome of the cloud deletion. A refusal is text for the operator and leaves
    // the note in place; no refusal means the local note may go. Without a cloud hook it is called
    // at once with no refusal, so both ways share one removal.
    const auto remove = [self, id](std::optional<QString> refusal) {
        if (!self || !self->m_links.cueManager)
            return;
        if (refusal) {
            self->showInfoToast(*refusal);
            return;
        }
        CueManager* cues = self->m_links.cueManager;
        cues->removeNote(id);
        cues->scheduleRecoveryFlush();
        // The sidecar record keeps its own list of notes. It is brought level after the removal
        // and before the save, so the record does not still list the deleted note.
        if (cues->sidecarMeta)
            cues->sidecarMeta->notes = cues->notes();
        self->saveNotes(QStringLiteral("Couldn't save note metadata to this recording."));
    };
    if (m_links.deleteCloudNote)
        m_links.deleteCloudNote(id, remove);
    else
        remove(std::nullopt);
}

void PlaybackView::deleteMarker(const QUuid& id)
{
    if (!m_links.cueManager || !m_links.player)
        return;
    // The path of the loaded file is passed along with the deletion, so there is no separate
    // saveNotes() here as in deleteNote(). The director's cuepoints are published afterwards and
    // so reflect the list without this marker.
    const std::optional<QUrl> loaded = m_links.player->loadedURL();
    m_links.cueManager->deleteNote(id, loaded ? std::optional<QString>(loaded->toLocalFile()) : std::nullopt);
    if (m_links.publishDirectorCuepoints)
        m_links.publishDirectorCuepoints();
}

void PlaybackView::captureNoteSnapshot(const QUuid& note, double time)
{
    const std::optional<QUrl> loaded = m_links.player ? m_links.player->loadedURL() : std::nullopt;
    // Stills are optional: no file, no hook for making them or the setting turned off ends this
    // quietly, and the note stands without a picture.
    if (!loaded || !m_links.stillForNote || !m_links.appState || !m_links.appState->noteSnapshotsEnabled())
        return;
    QPointer<PlaybackView> self(this);
    const QUrl movie = *loaded;
    m_links.stillForNote(movie, note, time, [self, movie, note](std::optional<QString> fileName) {
        if (!fileName || !self || !self->m_links.player || !self->m_links.cueManager)
            return;
        // A still for a recording closed meanwhile stays on disk unattached.
        if (!playbackViewSameFile(self->m_links.player->loadedURL(), movie))
            return;
        // The file name is attached to the note first and the record saved after it, to the movie
        // the still was made for. The order matters, as a save made earlier would not contain the
        // name.
        self->m_links.cueManager->setNoteSnapshotFilename(fileName, note);
        self->m_links.cueManager->saveMetadata(movie.toLocalFile());
    });
}

void PlaybackView::jumpToCuepoint(bool forward)
{
    if (!m_links.player || !m_links.cueManager)
        return;
    CueManager* cues = m_links.cueManager;
    // The rules find the cuepoint before or after the current position. They get a function that
    // turns timecode seconds into video time, so cuepoints can be compared on the video's own
    // scale. No target in that direction leaves playhead and tab untouched.
    const std::optional<double> target = PlaybackScreenRules::cuepointJumpTarget(
        cues->notes(), m_links.player->currentTime(), forward,
        [cues](double seconds) { return cues->videoTimeForTimecode(seconds); });
    if (!target)
        return;
    m_links.player->seek(*target, true);
    setRightPanelTab(RightTab::cues);
    setCueLane(CueLane::cuepoints);
    setFocused();
}

std::optional<TimecodeSection> PlaybackView::currentTimecodeSection() const
{
    if (!m_links.player || !m_links.projectManager)
        return std::nullopt;
    // A timecode that cannot be parsed, as when the recording has none at this point, gives no
    // section. The lookup uses the player's timecode, not its video time.
    const std::optional<double> seconds = parseTimecodeComponents(m_links.player->currentTimecode());
    if (!seconds)
        return std::nullopt;
    return TimecodeSection::sectionContaining(m_links.projectManager->timecodeSections(), *seconds);
}

void PlaybackView::seekFromPanel(double seconds)
{
    if (!isPlaybackReady())
        return;
    m_links.player->seek(seconds, true);
    setFocused();
}

void PlaybackView::closeRecording()
{
    PlayerManager* player = m_links.player;
    CueManager* cues = m_links.cueManager;
    if (!player || !cues)
        return;
    // Notes written during the review reach the recording before the cue
    // manager forgets them; the save runs on the metadata queue with the
    // record as it is now, and a failure is told whenever it comes back.
    if (!cues->notes().isEmpty()) {
        const std::optional<QUrl> loaded = player->loadedURL();
        QPointer<PlaybackView> self(this);
        const auto failed = [self] {
            if (self)
                self->showInfoToast(QStringLiteral("Couldn't save note metadata before closing."));
        };
        // The save is requested before unload() and clearMetadata(), while the loaded path and the
        // notes can still be read. Closing does not wait for it: the screen empties at once, and a
        // failure arrives later as a toast.
        const bool queued = cues->saveMetadata(loaded ? std::optional<QString>(loaded->toLocalFile()) : std::nullopt,
                                               [failed](bool saved) {
                                                   if (!saved)
                                                       failed();
                                               });
        if (!queued)
            failed();
    }
    player->unload();
    cues->clearMetadata();
    m_loadedCues.clear();
    if (m_links.audioSetup)
        m_links.audioSetup->setPlaybackSourceNames({});
    m_cueListRevision = QUuid::createUuid();
    if (m_links.appState)
        m_links.appState->setPlaybackLoadingURL(std::nullopt);
    setFocused();
    notifyState();
}

// Lets go of the player's file but keeps the cue manager's metadata and the loaded cue list. That
// is the difference from removeMissingRecording(), which clears both.
void PlaybackView::keepMetadataOnly()
{
    if (m_links.player)
        m_links.player->unload();
    if (m_links.audioSetup)
        m_links.audioSetup->setPlaybackSourceNames({});
    if (m_links.appState)
        m_links.appState->setPlaybackLoadingURL(std::nullopt);
    setFocused();
    notifyState();
}

void PlaybackView::removeMissingRecording()
{
    // Unlike closeRecording(), this does not save the notes first. Player, cues and source names
    // are emptied together, and a new list revision marks the cue list as replaced.
    if (m_links.player)
        m_links.player->unload();
    if (m_links.cueManager)
        m_links.cueManager->clearMetadata();
    m_loadedCues.clear();
    if (m_links.audioSetup)
        m_links.audioSetup->setPlaybackSourceNames({});
    m_cueListRevision = QUuid::createUuid();
    m_rightPanelTab = RightTab::cues;
    if (m_links.appState)
        m_links.appState->setPlaybackLoadingURL(std::nullopt);
    setFocused();
    notifyState();
}

void PlaybackView::togglePlayPause()
{
    PlayerManager* player = m_links.player;
    if (!player)
        return;
    // The shuttle rate is set to zero before the state is read, so ordinary playback does not
    // start or pause with a shuttle speed still in force.
    player->setShuttleRate(0);
    if (player->isPlaying())
        player->pause();
    else
        player->play(false);
}

// Stepping is refused during playback, while a file is opening and while a request is still
// waiting. Quick repeated key presses therefore cannot queue several files behind one another.
bool PlaybackView::canStepLibrary() const
{
    const AppState* state = m_links.appState;
    return state && m_links.player && state->modeState() == AppMode::playback && !m_links.player->isPlaying()
        && !state->playbackLoadingURL() && !state->requestPlaybackFileURL();
}

void PlaybackView::stepLibrary(int offset)
{
    if (!canStepLibrary() || !m_links.projectManager)
        return;
    // Answered once the Library's extra files are listed off the main thread;
    // taken while stepping still makes sense then.
    QPointer<PlaybackView> self(this);
    // The neighbour is not loaded here. It is set as a request in the app state, whose change
    // handler opens it, so stepping takes the same path as files asked for elsewhere.
    m_links.projectManager->neighbourLibraryURL(offset, m_links.player->loadedURL(),
                                                [self](const std::optional<QUrl>& next) {
                                                    if (self && next && self->canStepLibrary())
                                                        self->m_links.appState->setRequestPlaybackFileURL(next);
                                                });
}

// Both points must be set and in must lie strictly before out: 10 and 12.5 pass, while 10 and 10
// fail, since that clip would have no length. Playback must be ready as well.
bool PlaybackView::isInOutRangeValid() const
{
    const PlayerManager* player = m_links.player;
    return player && player->loopIn() && player->loopOut() && *player->loopIn() < *player->loopOut()
        && isPlaybackReady();
}

void PlaybackView::exportInOutClip()
{
    if (!isInOutRangeValid() || !m_links.requestInOutClipExport || !m_links.cueManager)
        return;
    // Points, file and export hook are copied before the work leaves this thread. Moving the in
    // point or opening another file during the sidecar read does not alter the clip that was asked
    // for.
    const double in = *m_links.player->loopIn();
    const double out = *m_links.player->loopOut();
    const QUrl source = *m_links.player->loadedURL();
    // The sidecar is read from disk off the main thread.
    const auto store = m_links.cueManager->sharedMetadataStore();
    const auto request = m_links.requestInOutClipExport;
    QPointer<PlaybackView> self(this);
    FolderQueues::run(FolderQueues::folderOf(source.toLocalFile()), [self, back = handBackOf(*this), store, source, in, out, request] {
        std::optional<SidecarData> metadata = CueMetadataReader::recordOf(source.toLocalFile(), *store);
        back.post([self, source, in, out, request, metadata = std::move(metadata)] {
            if (self)
                request(source, in, out, metadata);
        });
    });
}

void PlaybackView::toggleFollowShow()
{
    // The controller reads its state at the click; its warning comes back
    // through showFollowWarningChanged.
    if (m_links.followShow)
        m_links.followShow->toggleFollowShow();
}

bool PlaybackView::followShowEnabled() const
{
    return m_links.followShow && m_links.followShow->followShowEnabled();
}

bool PlaybackView::showFollowWarning() const
{
    return m_links.followShow && m_links.followShow->showFollowWarning();
}

void PlaybackView::presentFollowWarning()
{
    FollowShowController* follow = m_links.followShow;
    // The flag keeps one sheet at a time: the warning signal may come again while the sheet is
    // open, and would otherwise put a second one over it.
    if (!follow || !follow->showFollowWarning() || m_followWarningPresented)
        return;
    m_followWarningPresented = true;
    AlertDialog::Spec spec;
    spec.style = AlertDialog::Style::warning;
    spec.messageText = QString::fromLatin1(FollowShowController::kAlertTitle);
    spec.informativeText = follow->alertMessage();
    spec.buttons = {QStringLiteral("Enable Anyway"), QStringLiteral("Cancel"),
                    QStringLiteral("Enable & Don't Warn Again")};
    spec.destructiveButton = 0;
    QPointer<PlaybackView> self(this);
    AlertPresenter::shared().beginSheet(spec, window(), [self](const AlertDialog::Result& result) {
        if (!self)
            return;
        // The flag is lowered before the answer is passed on, so that a warning raised as a result
        // of the answer can be shown.
        self->m_followWarningPresented = false;
        // The indexes follow the order of spec.buttons: 0 enables, 1 cancels, 2 enables and stops
        // the warning. Index 1 has no case of its own and shares the default, so any other result
        // also cancels. Reordering the buttons means changing these cases.
        switch (result.buttonIndex()) {
        case 0:
            self->answerFollowWarning(FollowWarningAnswer::enableAnyway);
            break;
        case 2:
            self->answerFollowWarning(FollowWarningAnswer::enableAndDontWarnAgain);
            break;
        default:
            self->answerFollowWarning(FollowWarningAnswer::cancel);
            break;
        }
    });
}

void PlaybackView::setFollowShowEnabled(bool enabled)
{
    if (!m_links.followShow)
        return;
    if (enabled)
        m_links.followShow->enableFollowShow();
    else
        m_links.followShow->disableFollowShow();
}

void PlaybackView::answerFollowWarning(FollowWarningAnswer answer)
{
    FollowShowController* follow = m_links.followShow;
    if (!follow)
        return;
    switch (answer) {
    case FollowWarningAnswer::enableAnyway:
        follow->alertEnableAnyway();
        break;
    case FollowWarningAnswer::cancel:
        follow->alertCancel();
        break;
    case FollowWarningAnswer::enableAndDontWarnAgain:
        follow->alertEnableAndDontWarnAgain();
        break;
    }
}

// Tells Follow Show that the cues up to this time count as passed. Code that moves the playhead
// without wanting the cues in between to fire calls this with the new position.
void PlaybackView::movedPlayheadTo(double time)
{
    if (m_links.followShow)
        m_links.followShow->setLastFiredCueTime(time);
}

void PlaybackView::toggleOutputsArmed()
{
    if (m_links.appState)
        m_links.appState->setOutputsArmed(!m_links.appState->outputsArmed());
}

// Opens the newest recording of the library and plays it, but only with the setting on and nothing
// loaded or loading. The library answers later, so the loaded and loading tests are repeated then;
// a file the operator opened in the meantime wins.
void PlaybackView::playLatest()
{
    AppState* state = m_links.appState;
    if (!state || !m_links.projectManager || !m_links.defaults || state->playbackLoadingURL())
        return;
    if (m_links.player && m_links.player->loadedURL())
        return;
    if (!m_links.defaults->boolFor(PlaybackSettingsKeys::playbackPlayLatestOnPlay))
        return;
    QPointer<PlaybackView> self(this);
    m_links.projectManager->latestLibraryURL([self](const std::optional<QUrl>& latest) {
        // Nothing was opened meanwhile.
        if (!self || !latest || !self->m_links.appState || self->m_links.appState->playbackLoadingURL() ||
            (self->m_links.player && self->m_links.player->loadedURL()))
            return;
        self->loadRecording(*latest, std::nullopt, true);
    });
}

void PlaybackView::removeRecordingAndOpenNext()
{
    PlayerManager* player = m_links.player;
    if (!player)
        return;
    const std::optional<QUrl> url = player->loadedURL();
    if (!url)
        return;
    // Playback stops before anything else, even if no project manager is there to carry out the
    // removal.
    player->pause();
    if (!m_links.projectManager)
        return;
    // Without an undo manager the registrar stays an empty function and is handed on as such. The
    // closure holds the undo manager weakly, so a registration that comes after its window is gone
    // does nothing.
    ProjectManager::UndoRegistrar registrar;
    if (const QPointer<UndoManager> undo = m_links.lanes.undoManager ? m_links.lanes.undoManager() : nullptr) {
        registrar = [undo](const QString& name, std::function<void()> action) {
            if (undo)
                undo->registerUndo(name, std::move(action));
        };
    }
    // The take is removed once the project's files are found, and the file
    // to show instead is known once the Library's extra files are listed,
    // both off the main thread.
    QPointer<PlaybackView> self(this);
    m_links.projectManager->removeRecordingAtURL(
        *url,
        [self, removed = *url](const std::optional<QUrl>& next) {
            // Only while the removed file is still the one shown.
            if (!self || !self->m_links.player || self->m_links.player->loadedURL() != removed)
                return;
            if (next) {
                if (self->m_links.appState)
                    self->m_links.appState->setRequestPlaybackFileURL(next);
                return;
            }
            // The only recording of the library: nothing to show in its place.
            self->m_links.player->unload();
            self->m_loadedCues.clear();
            self->m_cueListRevision = QUuid::createUuid();
            self->notifyState();
        },
        registrar);
}

void PlaybackView::enableOnlineTraining()
{
    // Without the trainer client's mint, an application-side handler may
    // still take the request for a loaded recording.
    if (!m_links.lanes.mintTrainingToken && m_links.enableTrainer && m_links.player && m_links.player->loadedURL()) {
        m_links.enableTrainer();
        return;
    }
    m_training->enableOnlineTraining();
}

void PlaybackView::openNotesReel()
{
    // Needs a loaded recording, else the request ends without a message. The lane's opener gets
    // notes, file and show name directly; the older-style hook without arguments is called only
    // when that opener or the cue manager is absent. A recording without sidecar passes an empty
    // show name.
    if (!m_links.player || !m_links.player->loadedURL())
        return;
    if (m_links.lanes.openNotesReel && m_links.cueManager) {
        const std::optional<SidecarData>& metadata = m_links.cueManager->sidecarMeta;
        m_links.lanes.openNotesReel(m_links.cueManager->notes(), *m_links.player->loadedURL(),
                                    metadata ? metadata->showName : QString());
        return;
    }
    if (m_links.showNotesReel)
        m_links.showNotesReel();
}

namespace {

// Gathers what the session summary and the report batch have in common, so both describe the same
// take. Each part is copied from its manager as it is now; a missing manager leaves its part at
// the default value.
PlaybackReportSources::Take playbackViewReportTake(const PlaybackScreenLinks& links)
{
    PlaybackReportSources::Take take;
    take.loaded = links.player ? links.player->loadedURL() : std::nullopt;
    if (links.cueManager) {
        take.metadata = links.cueManager->sidecarMeta;
        take.cues = links.cueManager->cues();
        take.notes = links.cueManager->notes();
        take.showEvents = links.cueManager->showEvents();
    }
    if (links.player)
        take.ltcSections = links.player->ltcSections();
    take.runLabel = PlaybackReportSources::runLabel(
        take.loaded, links.lanes.libraryRecordings ? links.lanes.libraryRecordings() : QList<LibraryRecording>());
    return take;
}

}  // namespace

PlaybackSummarySheetInputs PlaybackView::sessionSummaryInputs() const
{
    return PlaybackReportSources::summaryInputs(playbackViewReportTake(m_links), QDateTime::currentDateTime());
}

PlaybackReportBatchInputs PlaybackView::reportBatchInputs() const
{
    // The project's part is filled from two sources: recordings, sections and curtain time from
    // the project manager, company name and logo from the app state. Either can be absent, and the
    // reports then get default values for it.
    PlaybackReportSources::Project project;
    if (ProjectManager* manager = m_links.projectManager) {
        project.recordings = manager->recordings();
        project.sections = manager->timecodeSections();
        project.nextCurtain = manager->nextCurtainTime();
    }
    if (m_links.appState) {
        project.companyName = m_links.appState->sessionReportCompanyName();
        project.logoPNGData = m_links.appState->sessionReportLogoData();
    }
    // The cue timing across recordings reads other takes' files: the sheet's
    // opener fills it in away from the main thread.
    return PlaybackReportSources::reportInputs(playbackViewReportTake(m_links), project, QDateTime::currentDateTime());
}

void PlaybackView::openSessionSummary()
{
    // The opener that takes prepared inputs comes first and the plain hook second, so the inputs
    // are gathered only if someone receives them. openGenerateReports() follows the same pattern.
    if (m_links.lanes.openSessionSummary)
        m_links.lanes.openSessionSummary(sessionSummaryInputs());
    else if (m_links.showSessionSummary)
        m_links.showSessionSummary();
}

void PlaybackView::openGenerateReports()
{
    if (m_links.lanes.openGenerateReports)
        m_links.lanes.openGenerateReports(reportBatchInputs());
    else if (m_links.showGenerateReports)
        m_links.showGenerateReports();
}

void PlaybackView::linksChanged()
{
    notifyState();
}

// ---- Timeline ----------------------------------------------------------------------------

TimelineScrubberInputs PlaybackView::timelineInputs()
{
    return m_timelineFeed->inputs();
}

void PlaybackView::toggleAudioLaneShown(int row)
{
    // Works on the parsed set and writes it back as text. With rows 1 and 3 shown, toggling 3
    // leaves 1, and toggling 5 then gives 1 and 5. Only a row being shown needs its waveform, so
    // hiding asks the player for nothing.
    QSet<int> rows = shownAudioLaneRows();
    if (rows.contains(row)) {
        rows.remove(row);
    } else {
        rows.insert(row);
        if (m_links.player)
            m_links.player->ensureLaneWaveform(row);
    }
    m_settings->shownLaneRows = PlaybackScreenRules::formatLaneRows(rows);
    if (m_links.defaults)
        m_settings->write(*m_links.defaults);
    notifyState();
}

void PlaybackView::toggleAudioLaneMix(int row, bool solo)
{
    AudioSetupManager* audio = m_links.audioSetup;
    if (!audio)
        return;
    QSet<int> rows = solo ? audio->playbackSoloRows() : audio->playbackMutedRows();
    // remove() returns false when the row was not in the set, and only then is it inserted, which
    // makes the pair a toggle. With rows 2 and 4 muted, toggling 2 leaves 4. Solo and mute are
    // separate sets, so changing one leaves the other alone.
    if (!rows.remove(row))
        rows.insert(row);
    if (solo)
        audio->setPlaybackSoloRows(rows);
    else
        audio->setPlaybackMutedRows(rows);
    ++m_laneRefresh;
    notifyState();
}

TrackpadScrubConfig PlaybackView::trackpadScrubConfiguration()
{
    QPointer<PlaybackView> self(this);
    TrackpadScrubConfig scrub;
    scrub.isEnabled = [self] {
        return self && self->m_settings->trackpadScrubEnabled && self->m_links.appState
            && self->m_links.appState->modeState() == AppMode::playback && self->isPlaybackReady();
    };
    // The sensitivity is a plain number fixed when the configuration is built, and inverting flips
    // its sign: 1.5 becomes -1.5. The functions around it read the live state on each call, so a
    // changed sensitivity needs a new configuration while a moved playhead does not.
    scrub.sensitivity = m_settings->trackpadScrubInvert ? -m_settings->trackpadScrubSensitivity
                                                        : m_settings->trackpadScrubSensitivity;
    scrub.playhead = [self] { return self && self->m_links.player ? self->m_links.player->currentTime() : 0.0; };
    scrub.duration = [self] { return self && self->m_links.player ? self->m_links.player->duration() : 0.0; };
    scrub.perform = [self](const TrackpadScrubAction& action) {
        if (self)
            self->handleTrackpadScrub(action);
    };
    return scrub;
}

QList<ShowSpan> PlaybackView::showSpans() const
{
    return m_timelineFeed->showSpans();
}

void PlaybackView::handleTrackpadScrub(const TrackpadScrubAction& action)
{
    PlayerManager* player = m_links.player;
    if (!player)
        return;
    // Scrubbing sends previews while the fingers move and a final action at the end. A preview
    // pauses playback only on its first step and moves the picture only if the source can still be
    // reached.
    if (action.kind == TrackpadScrubAction::Kind::preview) {
        if (!isPlaybackReady())
            return;
        if (action.starting && player->isPlaying())
            player->pause();
        if (player->checkSourceAvailable())
            player->previewSeek(action.to);
        return;
    }
    // The final action pauses even if playback is not ready, but then does not seek. The full seek
    // is made here once, where the previews used the player's separate preview call.
    if (player->isPlaying())
        player->pause();
    if (isPlaybackReady()) {
        player->seek(action.to, true);
        // The cues passed while scrubbing are not fired.
        movedPlayheadTo(action.to);
    }
}

// ---- View state --------------------------------------------------------------------------

void PlaybackView::setRightPanelTab(RightTab tab)
{
    // Returning on an equal value avoids needless refreshes, and lets callers such as
    // jumpToCuepoint() set tab and lane without checking them first.
    if (m_rightPanelTab == tab)
        return;
    m_rightPanelTab = tab;
    notifyState();
}

void PlaybackView::setCueLane(CueLane lane)
{
    if (m_cueLane == lane)
        return;
    m_cueLane = lane;
    notifyState();
}

void PlaybackView::setShowMarkerSheet(bool show)
{
    // This test also protects the resume flag. Suppose playback was running and the sheet opened:
    // a second call with true would find the player paused, record false, and playback would not
    // resume on closing.
    if (m_showMarkerSheet == show)
        return;
    PlayerManager* player = m_links.player;
    // Playback pauses while the sheet is open and resumes afterwards.
    if (show) {
        m_resumeAfterMarkerSheet = player && player->isPlaying();
        if (m_resumeAfterMarkerSheet)
            player->pause();
    } else if (std::exchange(m_resumeAfterMarkerSheet, false) && player && isPlaybackReady()) {
        player->play(true);
    }
    m_showMarkerSheet = show;
    notifyState();
}

void PlaybackView::setSelectedNoteID(const std::optional<QUuid>& id)
{
    // There is no test for an equal id, so choosing the selected note again still notifies the
    // listeners.
    m_selectedNoteID = id;
    notifyState();
}

void PlaybackView::setNoteComposeRequested(bool requested)
{
    m_noteComposeRequested = requested;
    notifyState();
}

void PlaybackView::setSuggestedProject(const std::optional<ProjectSuggestion::Match>& match)
{
    m_suggestedProject = match;
    notifyState();
}

void PlaybackView::openSuggestedProject()
{
    // The suggestion is taken out and the change announced before the project opens, so it leaves
    // the screen at once and a second click finds nothing to open. A hook from the links comes
    // first; without one the project manager opens it in the background.
    const std::optional<ProjectSuggestion::Match> match = std::exchange(m_suggestedProject, std::nullopt);
    notifyState();
    if (!match)
        return;
    if (m_links.openRecentProject)
        m_links.openRecentProject(match->url);
    else if (m_links.projectManager && m_links.appState)
        m_links.projectManager->openRecentProjectInBackground(match->url, *m_links.appState);
}

void PlaybackView::dismissProjectSuggestion()
{
    m_suggestedProject.reset();
    notifyState();
}

void PlaybackView::setStageExpanded(bool expanded)
{
    // Asking for the expanded stage without tracking data gives a collapsed one.
    // refreshRecordingHasPSN() collapses it too when the data goes away, so an expanded stage
    // always goes with a recording that has tracking data.
    m_stageExpanded = expanded && m_recordingHasPSN;
    notifyState();
}

void PlaybackView::setTimelineLabelMode(PlaybackTimelineLabelMode mode)
{
    m_timelineLabelMode = mode;
    notifyState();
}

bool PlaybackView::skipIntervals() const
{
    return m_settings->skipIntervals;
}

void PlaybackView::setSkipIntervals(bool skip)
{
    // The settings object is changed first and then written out whole. Without defaults the choice
    // still holds for the life of this screen.
    m_settings->skipIntervals = skip;
    if (m_links.defaults)
        m_settings->write(*m_links.defaults);
    notifyState();
}

double PlaybackView::sidePanelWidth() const
{
    return m_settings->sidePanelWidth;
}

void PlaybackView::setSidePanelWidth(double width)
{
    // The split handle calls this with each new width. The value goes to the settings, then to the
    // defaults, and the notification makes the refresh apply it.
    m_settings->sidePanelWidth = width;
    if (m_links.defaults)
        m_settings->write(*m_links.defaults);
    notifyState();
}

bool PlaybackView::qlabNumberedOnly() const
{
    return m_settings->qlabNumberedOnly;
}

bool PlaybackView::isFocused() const
{
    return m_column->hasFocus();
}

void PlaybackView::setFocused()
{
    // Focus goes to the column, not to the view itself, and isFocused() asks the same widget.
    // Operations such as closing or jumping end with this call, so that key presses reach the
    // column again.
    m_column->setFocus(Qt::OtherFocusReason);
}

QWidget* PlaybackView::mainColumn() const
{
    return m_column;
}

PlaybackPlayerView* PlaybackView::playerView() const
{
    return m_column->playerView();
}

PlaybackToolbar* PlaybackView::toolbar() const
{
    return m_column->toolbar();
}

QWidget* PlaybackView::timelineWidget() const
{
    return m_column->timeline();
}

}  // namespace corvallet
