#include "ContentView.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "foundation/AppInfo.h"
#include "foundation/UserDefaults.h"
#include "log/AlertCenter.h"
#include "log/AppNotice.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recording/RecordingRateMeter.h"
#include "recording/SourceAvailabilityManager.h"
#include "recording/SystemMonitor.h"
#include "ui/kit/OverlayHost.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/live/LiveView.h"
#include "ui/live/RecordingFreeSpaceProbe.h"
#include "ui/mainwindow/BottomBarFigures.h"
#include "ui/mainwindow/BottomBarShortcut.h"
#include "ui/mainwindow/ConnectivityStrip.h"
#include "ui/mainwindow/CpuReadout.h"
#include "ui/mainwindow/CrashRecoveryBanner.h"
#include "ui/mainwindow/FullScreenExitButton.h"
#include "ui/mainwindow/MainWindowCards.h"
#include "ui/mainwindow/ModeToggle.h"
#include "ui/mainwindow/NoticesButton.h"
#include "ui/mainwindow/SourceWarningBanner.h"
#include "ui/mainwindow/PlaybackAudioSync.h"
#include "ui/mainwindow/PlaybackTimecodeChip.h"
#include "ui/mainwindow/TVTurnOnOverlay.h"
#include "ui/mainwindow/TimeWarpButton.h"
#include "ui/mainwindow/ToolbarAudioMeters.h"
#include "ui/mainwindow/ToolbarIdentityBlock.h"
#include "ui/mainwindow/ToolbarIconButton.h"
#include "ui/mainwindow/ToolbarMainActionGroup.h"
#include "ui/mainwindow/ToolbarRowFit.h"
#include "ui/mainwindow/ToolbarSilenceCheck.h"
#include "ui/mainwindow/ToolbarStatusSlot.h"
#include "ui/mainwindow/WindowAspectKeeper.h"
#include "ui/mainwindow/WindowDragHandle.h"
#include "ui/notices/NoticeBannerStack.h"
#include "ui/notices/NoticeCardHost.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace corvallet {

namespace {
constexpr int kToolbarHeight = 54;

// A plain area filled with `colour` over whatever lies behind it.
QWidget* contentViewFill(QWidget* parent, const QColor& colour, const QString& name)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    return widget;
}
}  // namespace

ContentView::ContentView(const Environment& environment, QWidget* parent) : QWidget(parent), m_env(environment)
{
    Q_ASSERT(m_env.appState);
    setObjectName(QStringLiteral("contentView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    AppState& state = *m_env.appState;
    m_mode = state.modeState();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The toolbar row, with the window's drag handle behind its items; the
    // material behind it is a faint lift off the black.
    m_toolbarRow = contentViewFill(this, Palette::withOpacity(Palette::white(), 0.05), QStringLiteral("toolbarRow"));
    m_toolbarRow->setFixedHeight(kToolbarHeight);
    m_dragHandle = new WindowDragHandle(m_toolbarRow);
    m_dragHandle->lower();
    m_toolbarRow->installEventFilter(this);
    m_toolbarLayout = new QHBoxLayout(m_toolbarRow);
    m_toolbarLayout->setContentsMargins(12, 0, 12, 0);
    m_toolbarLayout->setSpacing(12);
    m_toolbarLayout->setAlignment(Qt::AlignVCenter);
    column->addWidget(m_toolbarRow);

    // Source warnings, the crash notice, the notice banners and the next-cue
    // bar stack here; empty, the column takes no room.
    m_bannerColumn = new QWidget(this);
    m_bannerColumn->setObjectName(QStringLiteral("bannerColumn"));
    m_bannerLayout = new QVBoxLayout(m_bannerColumn);
    m_bannerLayout->setContentsMargins(0, 0, 0, 0);
    m_bannerLayout->setSpacing(0);
    AlertCenter& notices = m_env.alerts ? *m_env.alerts : AlertCenter::shared();
    m_noticeBanners = new NoticeBannerStack(notices, m_bannerColumn);
    m_bannerLayout->addWidget(m_noticeBanners);
    column->addWidget(m_bannerColumn);

    m_topDivider = contentViewFill(this, Palette::withOpacity(Palette::white(), 0.04), QStringLiteral("topDivider"));
    m_topDivider->setFixedHeight(1);
    column->addWidget(m_topDivider);

    m_liveView = new LiveView(m_env, this);
    m_liveView->setObjectName(QStringLiteral("liveView"));
    m_screenHost = new ScreenHost(state, m_liveView, this);
    column->addWidget(m_screenHost, 1);

    m_bottomDivider = contentViewFill(this, Palette::withOpacity(Palette::white(), 0.08), QStringLiteral("bottomDivider"));
    m_bottomDivider->setFixedHeight(1);
    column->addWidget(m_bottomDivider);

    m_bottomBar = contentViewFill(this, Palette::withOpacity(Palette::black(), 0.40), QStringLiteral("bottomBar"));
    m_bottomBarLayout = new QHBoxLayout(m_bottomBar);
    m_bottomBarLayout->setContentsMargins(18, 3, 18, 3);
    m_bottomBarLayout->setSpacing(12);
    column->addWidget(m_bottomBar);
    buildBottomBar();

    buildTvOverlay();

    m_splashCover = contentViewFill(this, Palette::black(), QStringLiteral("splashCover"));
    m_splashCover->hide();
    m_overlays = std::make_unique<OverlayHost>(this);
    m_noticeCards = new NoticeCardHost(notices, this);

    m_aspectKeeper = new WindowAspectKeeper(nullptr, this);
    connect(m_screenHost, &ScreenHost::heightChanged, this,
            [this](int height) { m_aspectKeeper->updateMeasuredContentHeight(height); });
    connect(&state, &AppState::liveCueDockInsetChanged, this,
            [this] { m_aspectKeeper->updateDockWidth(m_env.appState->liveCueDockInset()); });

    m_clearIncomingNoteToasts = [live = QPointer<LiveView>(m_liveView)] {
        if (live)
            live->setIncomingNoteToasts({});
    };

    if (m_env.audioSetup && m_env.player)
        m_playbackAudioSync = new PlaybackAudioSync(state, *m_env.audioSetup, *m_env.player, this);

    connect(&state, &AppState::isFullscreenOverlayChanged, this, &ContentView::applyPresentation);
    if (m_env.projectManager)
        connect(m_env.projectManager, &ProjectManager::showSplashChanged, this, &ContentView::applyPresentation);
    connect(&state, &AppState::modeChangeRefusedChanged, this, &ContentView::applyModeChangeRefused);
    connect(&state, &AppState::modeStateChanged, this, &ContentView::modeChanged);
    for (auto signal : {&AppState::isRecordingChanged, &AppState::isFinalizingRecordingChanged,
                        &AppState::encoderRestartChanged})
        connect(&state, signal, this, &ContentView::refreshLiveStatusChip);
    applyPresentation();
    applyModeChangeRefused();
    refreshLiveStatusChip();
}

ContentView::~ContentView() = default;

void ContentView::setScreenFactory(AppMode mode, ScreenHost::ScreenFactory factory)
{
    m_screenHost->setScreenFactory(mode, std::move(factory));
}

void ContentView::buildBannersAndCards(const MainWindowCardLinks& links)
{
    if (m_cards)
        return;
    AppState& state = *m_env.appState;
    // The source rows first, the crash notice directly below them; the crash
    // notice stands on its own, whether or not a source is missing.
    int at = 0;
    if (links.sourceAvailability) {
        auto catalog = [camera = QPointer<CameraManager>(m_env.cameraManager),
                        ndi = QPointer<NDIManager>(m_env.ndiManager),
                        audio = QPointer<AudioSetupManager>(m_env.audioSetup)] {
            SourceWarningRows::Catalog sources;
            if (camera) {
                for (const CaptureDeviceRef& device : camera->availableCameras()) {
                    if (device)
                        sources.cameras.append({device->uniqueID(), device->localizedName()});
                }
            }
            if (ndi) {
                for (const NDISource& source : ndi->sources())
                    sources.ndiSources.append(source.name);
            }
            if (audio)
                sources.audioDevices = audio->inputDevices();
            return sources;
        };
        m_sourceWarningBanner = new SourceWarningBanner(*links.sourceAvailability, catalog, m_bannerColumn);
        m_bannerLayout->insertWidget(at++, m_sourceWarningBanner);
    }
    m_crashRecoveryBanner = new CrashRecoveryBanner(state, m_bannerColumn);
    m_bannerLayout->insertWidget(at, m_crashRecoveryBanner);

    m_cards = new MainWindowCards(*m_overlays, state, m_env.cameraManager, links, this);
    applyPresentation();
}

bool ContentView::isShowingSplash() const
{
    return m_env.projectManager && m_env.projectManager->showSplash();
}

bool ContentView::isShowingFullScreen() const
{
    return !isShowingSplash() && m_env.appState->isFullscreenOverlay();
}

void ContentView::applyPresentation()
{
    const bool splash = isShowingSplash();
    const bool fullScreen = m_env.appState->isFullscreenOverlay();
    // The full-screen presentation is the mode area alone.
    for (QWidget* chrome : {m_toolbarRow, m_bannerColumn, m_topDivider, m_bottomDivider, m_bottomBar})
        chrome->setVisible(!fullScreen);
    // The splash hides the screens behind black without removing them: the
    // live screen's take and notes keep running under it.
    m_splashCover->setGeometry(rect());
    m_splashCover->setVisible(splash);
    if (splash)
        m_splashCover->raise();
    // The floating cards and the notice card stay above the splash.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (m_overlays->contains(child))
            child->raise();
    }
    if (m_noticeCards->isVisible())
        m_noticeCards->raise();
}

void ContentView::applyModeChangeRefused()
{
    AppState& state = *m_env.appState;
    const std::optional<QString> refused = state.modeChangeRefused();
    if (!refused || refused->isEmpty())
        return;
    if (m_env.alerts) {
        AppNotice notice;
        notice.title = QStringLiteral("Recording in progress");
        notice.message = *refused;
        notice.style = AppNotice::Style::banner;
        notice.isWarning = false;
        m_env.alerts->post(notice);
    }
    state.setModeChangeRefused(std::nullopt);
}

void ContentView::modeChanged()
{
    AppState& state = *m_env.appState;
    const AppMode mode = state.modeState();
    // Every assignment is signalled, repeats included.
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (m_clearIncomingNoteToasts)
        m_clearIncomingNoteToasts();
    // During a take a recording from the library may be opened: the live
    // take's cue state is put aside while another mode shows, and comes back
    // with live mode.
    if (state.isRecording() && m_env.cueManager) {
        if (mode == AppMode::live)
            m_env.cueManager->restoreStashedLiveTake();
        else
            m_env.cueManager->stashLiveTake();
    }
    refreshLiveStatusChip();
}

bool ContentView::showsLiveStatusChip(const LiveStatusInputs& inputs)
{
    return LiveStatusChipChoice::choose(inputs).kind != LiveStatusChipChoice::Kind::none;
}

bool ContentView::showsLiveStatusChip() const
{
    return showsLiveStatusChip(liveStatusInputs());
}

ContentView::LiveStatusInputs ContentView::liveStatusInputs() const
{
    const AppState& state = *m_env.appState;
    LiveStatusInputs inputs;
    inputs.mode = state.modeState();
    inputs.idleSilentSeconds = m_idleSilentSeconds;
    // A missing or mistyped setting is off, its stated default.
    inputs.showNotRecordingAlert =
        m_env.defaults && m_env.defaults->boolValue(showNotRecordingAlertKey()).value_or(false);
    inputs.encoderRestarting = state.encoderRestart().kind() == EncoderRestartState::Kind::restarting;
    inputs.isRecording = state.isRecording();
    inputs.isFinalizingRecording = state.isFinalizingRecording();
    // The take writer's own finalising state reaches the application state's
    // flag through the recorder wiring.
    inputs.recorderFinalizing = false;
    return inputs;
}

void ContentView::setIdleSilentSeconds(std::optional<double> seconds)
{
    m_idleSilentSeconds = seconds;
    refreshLiveStatusChip();
}

void ContentView::refreshLiveStatusChip()
{
    const bool shown = showsLiveStatusChip();
    if (shown == m_liveStatusChip)
        return;
    m_liveStatusChip = shown;
    emit liveStatusChipChanged(shown);
}

void ContentView::buildToolbarRow(const ToolbarRowLinks& links)
{
    // Built once: the row's items live as long as the view.
    if (m_toolbarRow->findChild<ToolbarMainActionGroup*>())
        return;
    AppState& state = *m_env.appState;
    QHBoxLayout* row = m_toolbarLayout;

    ToolbarIdentityBlock* identity = nullptr;
    if (m_env.projectManager) {
        identity = new ToolbarIdentityBlock(state, *m_env.projectManager, m_env.player, links.projectCommands,
                                            m_toolbarRow);
        row->addWidget(identity);
    }
    auto* modeToggle = new ModeToggle(state, m_toolbarRow);
    modeToggle->setObjectName(QStringLiteral("toolbarModeToggle"));
    row->addSpacing(8);
    row->addWidget(modeToggle);
    // The button also makes the deferred time-shift entry after a switch to live.
    auto* timeWarp = new TimeWarpButton(state, links.timeWarp, m_toolbarRow);
    timeWarp->setObjectName(QStringLiteral("toolbarTimeWarp"));
    row->addWidget(timeWarp);
    ToolbarAudioMeters* meters = nullptr;
    if (m_env.audioSetup) {
        meters = new ToolbarAudioMeters(m_env, *m_env.audioSetup, m_toolbarRow);
        meters->setObjectName(QStringLiteral("toolbarAudioMeters"));
        row->addWidget(meters);
    }
    row->addStretch(1);

    // The status chip slot keeps at least 10 points from what follows; hidden
    // it takes no room at all.
    auto* slot = new ToolbarStatusSlot(state.scheduler(), m_toolbarRow);
    slot->layout()->setContentsMargins(0, 0, 10, 0);
    row->addWidget(slot);
    const auto refreshSlot = [this, slot] { slot->apply(LiveStatusChipChoice::choose(liveStatusInputs())); };
    connect(this, &ContentView::liveStatusChipChanged, slot, refreshSlot);
    connect(&state, &AppState::encoderRestartChanged, slot, refreshSlot);
    if (m_env.audioSetup) {
        // Runs in every mode for as long as the row exists.
        auto* silence = new ToolbarSilenceCheck(*m_env.audioSetup, state.scheduler(), slot);
        connect(silence, &ToolbarSilenceCheck::idleSilentSecondsChanged, slot, [this, silence, refreshSlot] {
            setIdleSilentSeconds(silence->idleSilentSeconds());
            refreshSlot();
        });
    }
    refreshSlot();

    auto* timecode = new PlaybackTimecodeChip(m_env, m_toolbarRow);
    row->addWidget(timecode);
    auto* actions = new ToolbarMainActionGroup(m_env, links, m_toolbarRow);
    row->addWidget(actions);
    // On a row too narrow for all (a small screen, a desktop scaled up), the
    // timecode leaves first for the overflow button, then the time-shift
    // button, the show's name and the mode switch, then the buttons beside
    // Stop (a laptop's screen at 200 %), so Record, Note and Stop keep their
    // words. The meters stay: their panels open on hover, and a click in one
    // would close a popup they sat in.
    QList<QWidget*> givingWay;
    for (QWidget* item : std::initializer_list<QWidget*>{timecode, timeWarp, identity, modeToggle,
                                                         actions->fullScreenButton(), actions->stageVisualizerButton(),
                                                         actions->projectSettingsButton(), actions->preferencesButton()})
        if (item)
            givingWay.append(item);
    m_rowFit = new ToolbarRowFit(m_toolbarRow, row, slot->silentChip(), givingWay, slot);
    new FullScreenExitButton(state, this);
}

void ContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::black());
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_splashCover->setGeometry(rect());
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The aspect keeper installs itself on the window that shows the view.
    if (QWidget* top = window(); top && top != this) {
        m_aspectKeeper->attach(top);
        // The mode area may have been laid out before the keeper had a
        // window to measure against.
        m_aspectKeeper->updateMeasuredContentHeight(m_screenHost->height());
    }
}

void ContentView::buildBottomBar()
{
    // Show Ready? and Compare only raise their flags (never toggle them); the
    // sheets are presented where those flags are watched.
    auto* showReady = new BottomBarShortcut(QStringLiteral("checklist"), QStringLiteral("Show Ready?"),
                                            QStringLiteral("Open the show-ready pre-flight check"), m_bottomBar);
    showReady->setObjectName(QStringLiteral("showReadyShortcut"));
    connect(showReady, &QAbstractButton::clicked, this, [this] { m_env.appState->setShowPreflight(true); });
    auto* compare =
        new BottomBarShortcut(QStringLiteral("arrow.left.arrow.right"), QStringLiteral("Compare"),
                              QStringLiteral("Compare two recordings: timing, cues, notes and incidents"), m_bottomBar);
    compare->setObjectName(QStringLiteral("compareShortcut"));
    connect(compare, &QAbstractButton::clicked, this, [this] { m_env.appState->setShowCompare(true); });
    AlertCenter& notices = m_env.alerts ? *m_env.alerts : AlertCenter::shared();
    auto* noticesButton = new NoticesButton(notices, m_bottomBar);

    // The disk is read on the strip's queue with what the main thread knows
    // now: the folder, the file being written and the nominal rate. While
    // nothing records the meter is asked with no file, so an old take's
    // measurement never stands in for the next one's rate.
    // The strip's own rate meter over the same file as the take's: a reading
    // may outlive the window (the strip never waits for the disk), so it
    // shares ownership of the meter instead of pointing into the state.
    auto meter = std::make_shared<RecordingRateMeter>();
    ConnectivityStrip::DiskReadMaker disk = [this, meter]() -> ConnectivityStrip::DiskRead {
        AppState& state = *m_env.appState;
        const QString folder = state.recordingFolder().toLocalFile();
        std::optional<QUrl> writing;
        if (m_env.recorder && m_env.recorder->isRecording() && !m_env.recorder->outputURL().isEmpty())
            writing = QUrl::fromLocalFile(m_env.recorder->outputURL());
        const double estimate = state.estimatedRecordingBytesPerSecond(1920, 1080);
        return [folder, writing, estimate, meter] {
            ConnectivityStrip::DiskReading reading;
            reading.freeBytes = VolumeFreeSpaceProbe().read(folder).freeBytes;
            const std::optional<double> rate = meter->bytesPerSecond(writing, QDateTime::currentDateTime());
            if (reading.freeBytes)
                reading.secondsLeft = BottomBarFigures::recordingSecondsLeft(*reading.freeBytes, rate, estimate);
            return reading;
        };
    };
    ConnectivityStrip::MirrorRead mirror;
    if (m_env.recorder) {
        mirror = [recorder = QPointer<RecordingManager>(m_env.recorder)](
                     std::function<void(std::optional<qint64>)> done) {
            if (recorder)
                recorder->mirrorFreeBytes(std::move(done));
        };
    }
    auto* strip = new ConnectivityStrip(std::move(disk), std::move(mirror), nullptr, m_bottomBar);
    m_connectivityStrip = strip;

    auto* cpu = new CpuReadout(
        [monitor = QPointer<SystemMonitor>(m_env.systemMonitor)] { return monitor ? monitor->cpuPercent() : 0.0; },
        nullptr, m_bottomBar);

    auto* version = new PlainLabel(BottomBarFigures::versionText(AppInfo::version()), m_bottomBar);
    version->setObjectName(QStringLiteral("versionLabel"));
    version->setFont(Typography::monospacedFont(10));
    version->setToolTip(QStringLiteral("Corvallet version"));
    QPalette versionPalette = version->palette();
    versionPalette.setColor(QPalette::WindowText, Palette::white62());
    version->setPalette(versionPalette);

    m_bottomBarLayout->addWidget(showReady);
    m_bottomBarLayout->addWidget(compare);
    m_bottomBarLayout->addWidget(noticesButton);
    m_bottomBarLayout->addStretch(1);
    m_bottomBarLayout->addWidget(strip);
    m_bottomBarLayout->addStretch(1);
    m_bottomBarLayout->addWidget(cpu);
    m_bottomBarLayout->addWidget(version);
    // On a narrow window (a laptop at 200 %) the bar's items at their least
    // width do not fit it: rather than each squeezed with its text cut (the
    // messages button to nothing), the figures and then the ways in leave
    // for the bar's overflow, as the toolbar's do; the strip stays, with
    // what it cannot show whole in its own (the indicators are the bar's
    // reason to be: the others leave before it hands any away).
    m_bottomBarFit = new ToolbarRowFit(m_bottomBar, m_bottomBarLayout, nullptr,
                                       {version, cpu, compare, showReady, noticesButton}, nullptr,
                                       QStringLiteral("More of the bottom bar"), QStringLiteral("bottomBarOverflow"));
}

void ContentView::buildTvOverlay()
{
    m_tvOverlay = new TVTurnOnOverlay(m_screenHost);
    // A new identifier is issued whenever a project is created or opened.
    if (m_env.projectManager)
        connect(m_env.projectManager, &ProjectManager::tvTurnOnIDChanged, m_tvOverlay, &TVTurnOnOverlay::trigger);
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_toolbarRow && event->type() == QEvent::Resize)
        m_dragHandle->setGeometry(m_toolbarRow->rect());
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvallet
