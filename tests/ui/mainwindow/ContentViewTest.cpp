// The main window's content in the running application (managers, wiring and
// the main window as main() builds them), offscreen: the column's geometry
// and sampled pixels at two screen sizes, the screens by mode with the live
// screen kept alive behind, the splash and full-screen states, the refused
// mode change, the live take's cues across modes and the status chip rule.
#include "app/live/AppLiveScreen.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/live/LiveView.h"
#include "ui/mainwindow/ConnectivityStrip.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/PlaybackAudioSync.h"
#include "ui/mainwindow/TVTurnOnOverlay.h"
#include "ui/mainwindow/WindowAspectKeeper.h"
#include "ui/mainwindow/WindowDragHandle.h"
#include "ui/notices/NoticeBanner.h"
#include "ui/notices/NoticeBannerStack.h"
#include "../../app/WiredApp.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace ContentViewTest_cpp {

using namespace corvallet;

namespace {

// A stand-in screen for a mode whose screen is built elsewhere: a flat colour.
class FlatScreen : public QWidget {
public:
    FlatScreen(QColor colour, QWidget* parent) : QWidget(parent), m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

const QColor kPlaybackColour(40, 90, 160);
const QColor kDirectorColour(150, 60, 40);

struct ContentViewRig {
    // No camera picture: the generated test pattern, always listed, would
    // otherwise fill the picture area once its first frame arrives.
    test::WiredApp app{[](UserDefaults& d) { d.set(QStringLiteral("corvallet.videoSourceMode"), QStringLiteral("NDI")); },
                       test::WiredApp::Windows::mainWindow};
    MainWindow& window = *app.window;
    ContentView& content = *window.contentView();
    AppState& state = app.managers->appState();
    int playbackBuilt = 0;

    ContentViewRig()
    {
        // A project is open: the window shows its screens, not the splash.
        app.managers->projectManager().setShowSplash(false);
        content.setScreenFactory(AppMode::playback, [this](QWidget* parent) {
            ++playbackBuilt;
            auto* screen = new FlatScreen(kPlaybackColour, parent);
            screen->setObjectName(QStringLiteral("playbackScreen"));
            return screen;
        });
        content.setScreenFactory(AppMode::director, [](QWidget* parent) {
            auto* screen = new FlatScreen(kDirectorColour, parent);
            screen->setObjectName(QStringLiteral("directorScreen"));
            return screen;
        });
    }

    // Shows the window on a screen of `visible` and waits for the keeper's
    // deferred re-fits to settle.
    void showOn(const QRect& visible)
    {
        content.aspectKeeper().setVisibleArea([visible](const QWidget&) { return visible; });
        window.setAttribute(Qt::WA_DontShowOnScreen, true);
        window.setGeometry(visible);
        window.show();
        // The keeper's own later re-fits (after the layout measured the mode
        // area) are run here instead of waited for.
        for (int i = 0; i < 4; ++i) {
            test::processEvents();
            content.aspectKeeper().snapToAspect();
        }
        test::processEvents();
        // Showing the window plays the television turn-on over the mode
        // area; a picture taken before it ends catches one of its frames
        // (black, the line or the white bloom) depending on the load.
        EXPECT_TRUE(test::waitUntil([this] { return !content.tvOverlay()->isActive(); }));
        test::processEvents();
    }

    QImage grab(const QString& name) { return test::grabToPng(window, name, window.size()); }
};

QColor over(const QColor& ink, const QColor& background = Qt::black)
{
    return test::composited(ink, background);
}

// ---- The column, as a picture ---------------------------------------------

struct ScreenCase {
    const char* tag;
    const char* name;
    QRect visible;
    bool locked;  // the screen is large enough for the 16:9 lock
};

class ContentViewPicture : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ContentViewPicture, TheIdleWindowLaysItsColumnOutAndKeepsThePictureAreaAtSixteenByNine)
{
    const ScreenCase c = GetParam();
    ContentViewRig rig;
    rig.showOn(c.visible);
    ContentView& content = rig.content;
    const QImage picture = rig.grab(QStringLiteral("main-window-idle-%1").arg(QString::fromLatin1(c.name)));

    // The window fits the screen, never larger than it.
    EXPECT_LE(rig.window.width(), c.visible.width());
    EXPECT_LE(rig.window.height(), c.visible.height());
    EXPECT_EQ(rig.window.minimumSize(), QSize(std::min(1380, c.visible.width()), 720));

    // Toolbar row 54 high across the top of the content, the bottom bar at
    // its foot, the mode area between them the full width.
    const QRect toolbar = test::rectIn(rig.window, *content.toolbarRow(), picture);
    const QRect mode = test::rectIn(rig.window, *content.screenHost(), picture);
    const QRect bottom = test::rectIn(rig.window, *content.bottomBar(), picture);
    EXPECT_EQ(toolbar.height(), 54);
    EXPECT_EQ(toolbar.top(), content.mapTo(&rig.window, QPoint(0, 0)).y());
    EXPECT_EQ(mode.width(), content.width());
    EXPECT_EQ(mode.top(), toolbar.bottom() + 2);  // one divider line between
    EXPECT_EQ(bottom.top(), mode.bottom() + 2);
    EXPECT_EQ(bottom.bottom(), picture.height() - 1);
    EXPECT_EQ(content.dragHandle()->geometry(), content.toolbarRow()->rect());
    EXPECT_EQ(content.liveView()->geometry(), content.screenHost()->rect());
    if (c.locked) {
        EXPECT_LE(std::abs(mode.width() * 9.0 / 16.0 - mode.height()), 1.0) << mode.width() << "x" << mode.height();
    }

    // Sampled pixels: the toolbar's lift off black, the two divider lines
    // (white at 4 % and 8 %), black behind the bottom bar and the idle live
    // screen's black picture area.
    const int x = toolbar.center().x();
    EXPECT_GT(test::pixelsNear(picture, QRect(toolbar.left(), toolbar.top() + 2, toolbar.width(), 2),
                               over(QColor(255, 255, 255, 13)), 2),
              toolbar.width() * 3 / 2);
    EXPECT_EQ(test::pixelsNear(picture, QRect(x, toolbar.bottom() + 1, 1, 1), over(QColor(255, 255, 255, 10)), 2), 1);
    EXPECT_EQ(test::pixelsNear(picture, QRect(x, mode.bottom() + 1, 1, 1), over(QColor(255, 255, 255, 20)), 2), 1);
    // The bar is black beside the disk and link strip, whose own panel is
    // the near-black grey.
    const QRect strip = test::rectIn(rig.window, *content.connectivityStrip(), picture);
    EXPECT_EQ(test::pixelsNear(picture, QRect(strip.left() - 6, bottom.center().y(), 1, 1), Qt::black, 2), 1);
    EXPECT_EQ(test::pixelsNear(picture, QRect(strip.left() + 4, strip.center().y(), 1, 1), QColor(26, 26, 26), 2),
              1);
    EXPECT_GT(test::pixelsNear(picture, mode, Qt::black, 8), mode.width() * mode.height() / 2);
}

INSTANTIATE_TEST_SUITE_P(Screens, ContentViewPicture,
                         ::testing::Values(ScreenCase{"Laptop", "1366x768", QRect(0, 0, 1366, 768), false},
                                           ScreenCase{"FullHD", "1920x1080", QRect(0, 0, 1920, 1080), true}),
                         [](const auto& info) { return std::string(info.param.tag); });

// ---- Screens by mode -------------------------------------------------------

TEST(ContentView, EachModeShowsItsScreenOverTheLiveScreenWhichKeepsRunning)
{
    ContentViewRig rig;
    rig.showOn(QRect(0, 0, 1920, 1080));
    ContentView& content = rig.content;
    LiveView* live = content.liveView();
    QObject* controller = live->takeController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(rig.window.liveView(), live);
    EXPECT_EQ(content.screenHost()->modeScreen(), nullptr);

    rig.state.switchMode(AppMode::playback);
    test::processEvents();
    QPointer<QWidget> playback = content.screenHost()->modeScreen();
    ASSERT_TRUE(playback);
    EXPECT_EQ(playback->objectName(), QStringLiteral("playbackScreen"));
    EXPECT_TRUE(playback->isVisible());
    EXPECT_EQ(playback->geometry(), content.screenHost()->rect());
    // The live screen stays in place underneath, letting clicks through.
    EXPECT_TRUE(live->isVisible());
    EXPECT_TRUE(live->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(content.screenHost()->childAt(content.screenHost()->rect().center()), playback.data());
    QImage picture = rig.grab(QStringLiteral("main-window-playback-1920x1080"));
    const QRect mode = test::rectIn(rig.window, *content.screenHost(), picture);
    EXPECT_GT(test::pixelsNear(picture, mode, kPlaybackColour, 2), mode.width() * mode.height() * 9 / 10);

    // Director replaces the playback screen, which is gone.
    rig.state.switchMode(AppMode::director);
    test::processEvents();
    // Deleted on a later turn (a control inside it may have asked for the
    // switch).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(playback.isNull());
    ASSERT_NE(content.screenHost()->modeScreen(), nullptr);
    EXPECT_EQ(content.screenHost()->modeScreen()->objectName(), QStringLiteral("directorScreen"));

    // Back to live: the same live screen with the same take controller,
    // clickable again; entering playback again builds a fresh screen.
    rig.state.switchMode(AppMode::live);
    test::processEvents();
    EXPECT_EQ(content.screenHost()->modeScreen(), nullptr);
    EXPECT_EQ(content.liveView(), live);
    EXPECT_EQ(live->takeController(), controller);
    EXPECT_FALSE(live->testAttribute(Qt::WA_TransparentForMouseEvents));
    picture = rig.grab(QStringLiteral("main-window-live-again-1920x1080"));
    EXPECT_EQ(test::pixelsNear(picture, test::rectIn(rig.window, *content.screenHost(), picture), kPlaybackColour, 2), 0);
    rig.state.switchMode(AppMode::playback);
    test::processEvents();
    EXPECT_EQ(rig.playbackBuilt, 2);
}

TEST(ContentView, ASwitchRefusedDuringATakeBecomesANoticeAndTheModeStays)
{
    ContentViewRig rig;
    rig.state.setRecording(true);
    rig.state.switchMode(AppMode::playback);
    test::processEvents();
    EXPECT_EQ(rig.state.modeState(), AppMode::live);
    EXPECT_EQ(rig.content.screenHost()->modeScreen(), nullptr);
    EXPECT_EQ(rig.state.modeChangeRefused(), std::nullopt);
    const QList<AppNotice>& banners = rig.app.alerts.banners();
    ASSERT_FALSE(banners.isEmpty());
    EXPECT_EQ(banners.last().title, QStringLiteral("Recording in progress"));
    EXPECT_EQ(banners.last().message, QStringLiteral("Stop recording to open another take. Playback and Director "
                                                     "are not available while recording."));
    EXPECT_FALSE(banners.last().isWarning);
    // Shown in the window's column, under the toolbar.
    const QList<NoticeBanner*> shown = rig.content.noticeBanners()->banners();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last()->notice().title, QStringLiteral("Recording in progress"));
    EXPECT_EQ(rig.content.noticeBanners()->parentWidget(), rig.content.bannerColumn());
    rig.state.setRecording(false);
}

TEST(ContentView, ReturningToLiveDuringATakeBringsTheStashedLiveTakeBack)
{
    ContentViewRig rig;
    int toastClears = 0;
    rig.content.setIncomingNoteToastsClearer([&] { ++toastClears; });
    CueManager& cues = rig.app.managers->cueManager();
    // Without a take nothing is put aside or restored.
    rig.state.switchMode(AppMode::playback);
    test::processEvents();
    cues.stashLiveTake();
    ASSERT_TRUE(cues.hasStash());
    rig.state.switchMode(AppMode::live);
    test::processEvents();
    EXPECT_TRUE(cues.hasStash());

    rig.state.switchMode(AppMode::playback);
    test::processEvents();
    rig.state.setRecording(true);
    rig.state.switchMode(AppMode::live);
    test::processEvents();
    EXPECT_FALSE(cues.hasStash());
    // Every change of mode (four here, none for a repeat) dropped the
    // waiting note toasts.
    rig.state.switchMode(AppMode::live);
    test::processEvents();
    EXPECT_EQ(toastClears, 4);
    rig.state.setRecording(false);
}

TEST(ContentView, TheSplashIsBlackAndFullScreenIsTheModeAreaAlone)
{
    ContentViewRig rig;
    rig.showOn(QRect(0, 0, 1366, 768));
    ContentView& content = rig.content;
    ProjectManager& project = rig.app.managers->projectManager();

    project.setShowSplash(true);
    test::processEvents();
    QImage picture = test::grabToPng(content, QStringLiteral("main-window-splash"), content.size());
    EXPECT_EQ(test::pixelsNear(picture, picture.rect(), Qt::black, 0), picture.width() * picture.height());
    EXPECT_TRUE(content.liveView()->isVisible());  // still running under the black
    project.setShowSplash(false);
    test::processEvents();

    rig.state.setIsFullscreenOverlay(true);
    test::processEvents();
    EXPECT_FALSE(content.toolbarRow()->isVisible());
    EXPECT_FALSE(content.bottomBar()->isVisible());
    EXPECT_EQ(content.screenHost()->geometry(), content.rect());
    rig.state.setIsFullscreenOverlay(false);
    test::processEvents();
    EXPECT_TRUE(content.toolbarRow()->isVisible());
    EXPECT_EQ(content.screenHost()->geometry().top(), 55);
}

// ---- The status chip slot, the running application ------------------------

TEST(ContentView, TheLiveStatusChipSlotRule)
{
    using Inputs = ContentView::LiveStatusInputs;
    struct Case {
        const char* name;
        Inputs inputs;
        bool shown;
    };
    auto with = [](auto edit) {
        Inputs inputs;
        edit(inputs);
        return inputs;
    };
    const Case cases[] = {
        {"idle, warning off", Inputs{}, false},
        {"idle, warning on", with([](Inputs& i) { i.showNotRecordingAlert = true; }), true},
        {"recording, warning on", with([](Inputs& i) { i.showNotRecordingAlert = true; i.isRecording = true; }), false},
        {"finalising", with([](Inputs& i) { i.showNotRecordingAlert = true; i.isFinalizingRecording = true; }), false},
        {"recorder finalising", with([](Inputs& i) { i.showNotRecordingAlert = true; i.recorderFinalizing = true; }), false},
        {"encoder restarting", with([](Inputs& i) { i.encoderRestarting = true; }), true},
        {"silent", with([](Inputs& i) { i.idleSilentSeconds = 12.0; }), true},
        {"silent while recording", with([](Inputs& i) { i.idleSilentSeconds = 12.0; i.isRecording = true; }), true},
        {"playback", with([](Inputs& i) { i.mode = AppMode::playback; i.idleSilentSeconds = 12.0; }), false},
        {"director", with([](Inputs& i) { i.mode = AppMode::director; i.showNotRecordingAlert = true; }), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentView::showsLiveStatusChip(c.inputs), c.shown) << c.name;
}

TEST(ContentView, TheRunningApplicationBuildsItWithTheAudioRoutingFollowingTheMode)
{
    test::WiredApp app{{}, test::WiredApp::Windows::shownMainWindow};
    ContentView* content = app.window->contentView();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(app.window->centralWidget(), content);
    EXPECT_EQ(app.window->liveView(), content->liveView());
    ASSERT_NE(app.delegate->liveScreen(), nullptr);
    ASSERT_NE(content->playbackAudioSync(), nullptr);
    EXPECT_EQ(content->aspectKeeper().window(), app.window.get());

    AudioSetupManager& audio = app.managers->audioSetup();
    EXPECT_FALSE(audio.isPlaybackMode());
    app.managers->appState().switchMode(AppMode::playback);
    test::processEvents();
    EXPECT_TRUE(audio.isPlaybackMode());
    app.managers->appState().switchMode(AppMode::live);
    test::processEvents();
    EXPECT_FALSE(audio.isPlaybackMode());
}

}  // namespace

}  // namespace ContentViewTest_cpp
