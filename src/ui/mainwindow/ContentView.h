#pragma once

#include "model/AppStateTypes.h"
#include "ui/environment/Environment.h"
#include "ui/mainwindow/LiveStatusChipChoice.h"
#include "ui/mainwindow/MainWindowCardLinks.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/mainwindow/ToolbarRowLinks.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace corvallet {

class ConnectivityStrip;
class CrashRecoveryBanner;
class LiveView;
class MainWindowCards;
class NoticeBannerStack;
class NoticeCardHost;
class OverlayHost;
class PlaybackAudioSync;
class SourceWarningBanner;
class TVTurnOnOverlay;
class ToolbarRowFit;
class WindowAspectKeeper;
class WindowDragHandle;

// The main window's content. One column: the toolbar row (54 high, the
// window's drag handle behind its items, what it cannot hold in its overflow
// button's panel), the banners, a
// divider, the mode area (ScreenHost: the live screen in every mode, the
// playback or director screen over it), a divider and the bottom bar; over
// the whole a layer of floating cards and toasts. Nothing but black shows
// while the project manager asks for the splash state, and only the mode
// area while the full-screen presentation is on.
//
// It also attaches the window-wide behaviour: the 16:9 aspect keeper (on the
// window it is shown in), the audio routing that follows the mode, the
// notice for a refused mode change and the live take's cues put aside and
// back when the mode changes during a take. It starts and stops nothing
// itself: it raises requests and flags on the application state.
//
// The toolbar items, banners, bottom-bar items and cards are placed into the
// slots below by the views that build them.
class ContentView : public QWidget {
    Q_OBJECT

public:
    // Uses the environment's application state (required), project manager,
    // notice centre, cue manager, audio setup and player.
    explicit ContentView(const Environment& environment, QWidget* parent = nullptr);
    ~ContentView() override;

    LiveView* liveView() const { return m_liveView; }
    ScreenHost* screenHost() const { return m_screenHost; }
    WindowAspectKeeper& aspectKeeper() const { return *m_aspectKeeper; }
    WindowDragHandle* dragHandle() const { return m_dragHandle; }
    // Null without an audio setup or a player in the environment.
    PlaybackAudioSync* playbackAudioSync() const { return m_playbackAudioSync; }

    // ---- Slots the toolbar, banners, bottom bar and cards fill ------------
    QWidget* toolbarRow() const { return m_toolbarRow; }
    QHBoxLayout* toolbarLayout() const { return m_toolbarLayout; }
    // What keeps the row's items whole (null until the row is built).
    ToolbarRowFit* toolbarRowFit() const { return m_rowFit; }
    // The banners under the toolbar: the source warnings and the crash
    // notice go before the notice centre's banners, the next-cue bar after.
    QWidget* bannerColumn() const { return m_bannerColumn; }
    QVBoxLayout* bannerLayout() const { return m_bannerLayout; }
    NoticeBannerStack* noticeBanners() const { return m_noticeBanners; }
    // The notice centre's current card, over the whole view.
    NoticeCardHost* noticeCards() const { return m_noticeCards; }
    QWidget* bottomBar() const { return m_bottomBar; }
    // The disk figures and link indicators; src/app gives it the links.
    ConnectivityStrip* connectivityStrip() const { return m_connectivityStrip; }
    QHBoxLayout* bottomBarLayout() const { return m_bottomBarLayout; }
    ToolbarRowFit* bottomBarFit() const { return m_bottomBarFit; }
    // The floating cards and toasts over the whole view, shown in every
    // state (splash and full screen included).
    OverlayHost& overlays() const { return *m_overlays; }
    // The television turn-on effect over the mode area; played whenever a
    // project is created or opened, and by the window when it appears.
    TVTurnOnOverlay* tvOverlay() const { return m_tvOverlay; }

    // The source warning rows and the crash notice at the head of the banner
    // column, the floating cards and the safety toast over the view. Called
    // once, where the managers are at hand; a second call does nothing.
    void buildBannersAndCards(const MainWindowCardLinks& links);
    // Null until built (the source rows also without a source watcher).
    SourceWarningBanner* sourceWarningBanner() const { return m_sourceWarningBanner; }
    CrashRecoveryBanner* crashRecoveryBanner() const { return m_crashRecoveryBanner; }
    MainWindowCards* cards() const { return m_cards; }

    // The playback and director screens, built when their mode is entered
    // (a new playback screen starts from PlaybackScreenSettings::read).
    void setScreenFactory(AppMode mode, ScreenHost::ScreenFactory factory);

    // Fills the toolbar row, in order: the wordmark and project badge, the mode toggle, the TimeWarp button,
    // the audio meters, the status chip slot (fed by the once-a-second
    // silence check) and the trailing action group; also the full-screen
    // presentation's exit button. Called once, by whoever holds the links.
    void buildToolbarRow(const ToolbarRowLinks& links);

    // ---- The toolbar's status chip slot ------------------------------------
    using LiveStatusInputs = LiveStatusChipChoice::Inputs;
    // Whether the slot holds a chip at all (LiveStatusChipChoice decides which).
    static bool showsLiveStatusChip(const LiveStatusInputs& inputs);
    bool showsLiveStatusChip() const;
    // What the slot is decided from now.
    LiveStatusInputs liveStatusInputs() const;
    static QString showNotRecordingAlertKey() { return QStringLiteral("live.showNotRecordingAlert"); }
    // Set by the toolbar's silence check while the silence is past its
    // threshold, none otherwise.
    void setIdleSilentSeconds(std::optional<double> seconds);
    std::optional<double> idleSilentSeconds() const { return m_idleSilentSeconds; }

    // Every mode change discards the crew notes waiting to be shown as
    // toasts. By default the live screen's toasts; the cloud notes client
    // installs its own list's clearing here.
    void setIncomingNoteToastsClearer(std::function<void()> clear) { m_clearIncomingNoteToasts = std::move(clear); }

    bool isShowingSplash() const;
    bool isShowingFullScreen() const;

signals:
    void liveStatusChipChanged(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyPresentation();
    void applyModeChangeRefused();
    void modeChanged();
    void refreshLiveStatusChip();
    void buildBottomBar();
    void buildTvOverlay();

    Environment m_env;
    LiveView* m_liveView = nullptr;
    ScreenHost* m_screenHost = nullptr;
    QWidget* m_toolbarRow = nullptr;
    QHBoxLayout* m_toolbarLayout = nullptr;
    ToolbarRowFit* m_rowFit = nullptr;
    ToolbarRowFit* m_bottomBarFit = nullptr;
    WindowDragHandle* m_dragHandle = nullptr;
    QWidget* m_bannerColumn = nullptr;
    QVBoxLayout* m_bannerLayout = nullptr;
    QWidget* m_topDivider = nullptr;
    QWidget* m_bottomDivider = nullptr;
    QWidget* m_bottomBar = nullptr;
    QHBoxLayout* m_bottomBarLayout = nullptr;
    ConnectivityStrip* m_connectivityStrip = nullptr;
    NoticeBannerStack* m_noticeBanners = nullptr;
    NoticeCardHost* m_noticeCards = nullptr;
    QWidget* m_splashCover = nullptr;
    std::unique_ptr<OverlayHost> m_overlays;
    WindowAspectKeeper* m_aspectKeeper = nullptr;
    PlaybackAudioSync* m_playbackAudioSync = nullptr;
    TVTurnOnOverlay* m_tvOverlay = nullptr;
    AppMode m_mode = AppMode::live;
    std::optional<double> m_idleSilentSeconds;
    std::function<void()> m_clearIncomingNoteToasts;
    bool m_liveStatusChip = false;
    SourceWarningBanner* m_sourceWarningBanner = nullptr;
    CrashRecoveryBanner* m_crashRecoveryBanner = nullptr;
    MainWindowCards* m_cards = nullptr;
};

}  // namespace corvallet
