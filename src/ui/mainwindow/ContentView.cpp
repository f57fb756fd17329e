#include "ContentView.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "foundation/UserDefaults.h"
#include "log/AlertCenter.h"
#include "log/AppNotice.h"
#include "project/ProjectManager.h"
#include "recording/SourceAvailabilityManager.h"
#include "ui/kit/OverlayHost.h"
#include "ui/kit/Palette.h"
#include "ui/live/LiveView.h"
#include "ui/mainwindow/CrashRecoveryBanner.h"
#include "ui/mainwindow/MainWindowCards.h"
#include "ui/mainwindow/SourceWarningBanner.h"
#include "ui/mainwindow/PlaybackAudioSync.h"
#include "ui/mainwindow/WindowAspectKeeper.h"
#include "ui/mainwindow/WindowDragHandle.h"
#include "ui/notices/NoticeBannerStack.h"
#include "ui/notices/NoticeCardHost.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace corvallet {

namespace {
constexpr int kToolbarHeight = 54;
constexpr int kToolbarMinimumWidth = 1240;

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
    m_toolbarRow->setMinimumWidth(kToolbarMinimumWidth);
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
    return showsLiveStatusChip(inputs);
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

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_toolbarRow && event->type() == QEvent::Resize)
        m_dragHandle->setGeometry(m_toolbarRow->rect());
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvallet
