// The whole main window as pictures: idle, recording and in playback on a
// laptop screen (1366 x 768) and a full-HD one, each grabbed offscreen and
// checked by its widgets' geometry (no toolbar or bottom-bar item clipped,
// squeezed below its size or over another) and by sampled pixels.
#include "appstate/AppState.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/kit/Palette.h"
#include "ui/mainwindow/ContentView.h"
#include "audio/AudioSetupManager.h"
#include "audio/AudioTrack.h"
#include "ui/mainwindow/StopControl.h"
#include "ui/mainwindow/ToolbarAudioMeters.h"
#include "ui/mainwindow/ToolbarStatusSlot.h"
#include "ui/mainwindow/TVTurnOnOverlay.h"
#include "ui/mainwindow/TimeWarpButton.h"
#include "ui/mainwindow/ToolbarMainActionGroup.h"
#include "ui/mainwindow/ToolbarPillButton.h"
#include "ui/mainwindow/WindowAspectKeeper.h"
#include "../../app/WiredApp.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

namespace MainWindowPicturesTest_cpp {

using namespace corvallet;

namespace {

// The playback check counts pixels within 2 of this colour, so it has to differ clearly from what
// the window paints around the screen.
const QColor kPicturesPlayback(40, 90, 160);

// Fills its whole area with one colour, so the number of matching pixels measures how much of the
// mode area the screen covers, with no media needed.
class PicturesFlatScreen : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kPicturesPlayback); }
};

// crowded: idle with the most the row holds then, three input meters and
// the NOT RECORDING chip. finishing: a take records while the one before it
// is still being finished.
enum class WindowState { idle, crowded, recording, finishing, playback };

struct PictureCase {
    const char* tag;
    // Serves both as the visible area given to the aspect keeper and as the window's first
    // geometry.
    QRect screen;
    WindowState state;
};

// The visible widgets a row lays out, with their rectangles in `root`.
QList<std::pair<QWidget*, QRect>> picturesRowItems(QLayout* layout, QWidget* root)
{
    QList<std::pair<QWidget*, QRect>> items;
    for (int i = 0; i < layout->count(); ++i) {
        // Spacers and nested layouts have no widget and are skipped, so the contents of a nested
        // row need a call of their own.
        QWidget* widget = layout->itemAt(i)->widget();
        // isVisibleTo asks whether the widget would show if root did, which leaves out hidden
        // widgets. Those squeezed to zero width take no room and are left out too.
        if (!widget || !widget->isVisibleTo(root) || widget->width() <= 0)
            continue;
        // Mapped to root because positions relative to different parents could not be compared
        // with each other or with the row.
        items.append({widget, QRect(widget->mapTo(root, QPoint(0, 0)), widget->size())});
    }
    return items;
}

// Checks each item against the row, its own least width and the items after it. `row` must be in
// the same coordinates as the item rectangles; `where` only labels the failures.
void expectLaidOutCleanly(const QList<std::pair<QWidget*, QRect>>& items, const QRect& row, const char* where)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        const auto& [widget, rect] = items[i];
        const std::string name = widget->objectName().isEmpty() ? widget->metaObject()->className()
                                                                 : widget->objectName().toStdString();
        EXPECT_TRUE(row.contains(rect)) << where << ": " << name << " clipped";
        // A widget without a layout or a hint of its own reports an invalid size, which sets no
        // limit. An Ignored horizontal policy means the widget may shrink below its hint, so it is
        // exempt from the width check.
        const QSize least = widget->minimumSizeHint();
        if (least.isValid() && widget->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) {
            EXPECT_GE(rect.width(), least.width()) << where << ": " << name << " squeezed to " << rect.width();
        }
        // Starting after i compares each pair once. Neighbours that merely touch pass: a rectangle
        // covering x 0 to 9 and one starting at x 10 share no pixel.
        for (qsizetype j = i + 1; j < items.size(); ++j)
            EXPECT_FALSE(rect.intersects(items[j].second))
                << where << ": " << name << " over " << items[j].first->metaObject()->className();
    }
}

class MainWindowPictures : public ::testing::TestWithParam<PictureCase> {};

// Builds the wired app, lets the window settle at the case's size, puts it in the case's state and
// grabs one picture. The layout checks are the same for all states; the switch at the end looks
// for what the single state must show.
TEST_P(MainWindowPictures, NothingInTheBarsIsClippedOrOverlapsAndTheStateShows)
{
    const PictureCase c = GetParam();
    const auto settings = [&c](UserDefaults& defaults) {
        // Only the crowded case turns on the alert whose chip is expected in the status slot
        // further down.
        if (c.state == WindowState::crowded)
            defaults.set(ContentView::showNotRecordingAlertKey(), true);
    };
    test::WiredApp app{settings, test::WiredApp::Windows::mainWindow};
    MainWindow& window = *app.window;
    ContentView& content = *window.contentView();
    AppState& state = app.managers->appState();
    app.managers->projectManager().setShowSplash(false);
    // Registered before the switch to playback below, so the flat screen is the one made for that
    // mode.
    content.setScreenFactory(AppMode::playback, [](QWidget* parent) { return new PicturesFlatScreen(parent); });
    // Pins the visible area to the case's screen, so the size the window snaps to does not depend
    // on the monitor of the machine running the test. The rectangle is captured by copy.
    content.aspectKeeper().setVisibleArea([screen = c.screen](const QWidget&) { return screen; });
    // Must be set before show(): the window is then laid out and painted as if visible, but never
    // appears on the desktop.
    window.setAttribute(Qt::WA_DontShowOnScreen, true);
    window.setGeometry(c.screen);
    window.show();
    // A snap can resize the window, and the resize posts new layout work that the next snap has to
    // take into account. Alternating the two for a few rounds lets the size settle before anything
    // is measured.
    for (int i = 0; i < 4; ++i) {
        test::processEvents();
        content.aspectKeeper().snapToAspect();
    }
    if (c.state == WindowState::crowded) {
        QList<AudioTrack> tracks;
        // Eight tracks are set although the row is expected to show three meters, so this also
        // covers the limit on the bars.
        for (int i = 0; i < 8; ++i) {
            AudioTrack track;
            track.id = QUuid::createUuid();
            track.name = QStringLiteral("Track %1").arg(i + 1);
            tracks.append(track);
        }
        app.managers->audioSetup().setTracks(tracks);
    }
    if (c.state == WindowState::recording || c.state == WindowState::finishing) {
        state.setRecording(true);
        // Arming makes the TimeWarp button show the red capsule that the recording case samples.
        state.setTimeWarpArmed(true);
    }
    // Comes on top of the recording flag set above; the two together make up this state.
    if (c.state == WindowState::finishing)
        state.setIsFinalizingRecording(true);
    if (c.state == WindowState::playback) {
        state.switchMode(AppMode::playback);
    }
    // Lets the bars lay themselves out again for the new state before their geometry is read.
    test::processEvents();
    // The window's turn-on effect has played out before the picture is taken.
    ASSERT_TRUE(test::waitUntil([&] { return !content.tvOverlay()->isActive(); }));
    // Grabbed at the window's own size, so pixels in the picture and widget coordinates in the
    // window correspond.
    const QImage picture = test::grabToPng(window, QStringLiteral("main-window-%1").arg(QString::fromLatin1(c.tag)),
                                           window.size());

    QWidget* root = &window;
    const QRect toolbar = test::rectIn(window, *content.toolbarRow(), picture);
    expectLaidOutCleanly(picturesRowItems(content.toolbarLayout(), root), toolbar, "toolbar");
    auto* group = content.toolbarRow()->findChild<ToolbarMainActionGroup*>();
    ASSERT_NE(group, nullptr);
    // The group's buttons sit in its own layout, out of reach of the toolbar pass, so they get a
    // second one. They are still measured against the whole toolbar.
    expectLaidOutCleanly(picturesRowItems(group->layout(), root), toolbar, "action group");
    const QRect bottom = test::rectIn(window, *content.bottomBar(), picture);
    expectLaidOutCleanly(picturesRowItems(content.bottomBarLayout(), root), bottom, "bottom bar");

    const QRect mode = test::rectIn(window, *content.screenHost(), picture);
    switch (c.state) {
    // Checks what crowding adds and then falls through, because a crowded window is also idle and
    // must still show the Record pill.
    case WindowState::crowded: {
        auto* slot = content.toolbarRow()->findChild<ToolbarStatusSlot*>();
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(slot->isVisibleTo(root));
        EXPECT_EQ(slot->kind(), LiveStatusChipChoice::Kind::notRecording);
        auto* meters = content.toolbarRow()->findChild<ToolbarAudioMeters*>();
        ASSERT_NE(meters, nullptr);
        EXPECT_EQ(meters->shownBars().size(), 3);
        [[fallthrough]];
    }
    case WindowState::idle: {
        ASSERT_TRUE(group->recordButton()->isVisibleTo(root));
        // The Record pill's white text on its faint capsule.
        const QRect record = test::rectIn(window, *group->recordButton(), picture);
        EXPECT_GT(test::pixelsNear(picture, record, Qt::white, 60), 10);
        EXPECT_FALSE(group->stopControl()->isVisibleTo(root));
        break;
    }
    case WindowState::recording: {
        ASSERT_TRUE(group->elapsedLabel()->isVisibleTo(root));
        EXPECT_FALSE(group->recordButton()->isVisibleTo(root));
        // The elapsed time in red, and the TimeWarp capsule's red gradient.
        const QRect elapsed = test::rectIn(window, *group->elapsedLabel(), picture);
        EXPECT_GT(test::pixelsNear(picture, elapsed, Palette::red(), 70), 10);
        auto* timeWarp = content.toolbarRow()->findChild<TimeWarpButton*>();
        ASSERT_NE(timeWarp, nullptr);
        ASSERT_TRUE(timeWarp->model().isAvailable());
        const QRect capsule = test::rectIn(window, *timeWarp, picture);
        // Asks for more than four matching pixels per column of width on average, so a 100-pixel
        // capsule needs over 400. A thin outline in that red would not be enough.
        EXPECT_GT(test::pixelsNear(picture, capsule, QColor(224, 56, 70), 40), capsule.width() * 4);
        break;
    }
    case WindowState::finishing:
        // The take that records keeps its time and Stop, whole; the earlier
        // take's finishing stands beside them.
        EXPECT_TRUE(group->elapsedLabel()->isVisibleTo(root));
        EXPECT_TRUE(group->stopControl()->isVisibleTo(root));
        EXPECT_TRUE(group->processingGroup()->isVisibleTo(root));
        EXPECT_FALSE(group->recordButton()->isVisibleTo(root));
        break;
    case WindowState::playback:
        // Nine tenths of the area, multiplied before the integer division: 1000 by 600 needs more
        // than 540000 pixels. The rest leaves room for anything drawn over the screen.
        EXPECT_GT(test::pixelsNear(picture, mode, kPicturesPlayback, 2), mode.width() * mode.height() * 9 / 10);
        break;
    }
    // Returns the state to rest before the app is torn down at the end of the scope.
    if (c.state == WindowState::recording || c.state == WindowState::finishing)
        state.setRecording(false);
    state.setIsFinalizingRecording(false);
}

// The crowded and finishing states run only at the narrower width, where the bars have the least
// room.
INSTANTIATE_TEST_SUITE_P(
    Windows, MainWindowPictures,
    ::testing::Values(PictureCase{"idle-1366x768", QRect(0, 0, 1366, 768), WindowState::idle},
                      PictureCase{"crowded-1366x768", QRect(0, 0, 1366, 768), WindowState::crowded},
                      PictureCase{"recording-1366x768", QRect(0, 0, 1366, 768), WindowState::recording},
                      PictureCase{"finishing-1366x768", QRect(0, 0, 1366, 768), WindowState::finishing},
                      PictureCase{"playback-1366x768", QRect(0, 0, 1366, 768), WindowState::playback},
                      PictureCase{"idle-1920x1080", QRect(0, 0, 1920, 1080), WindowState::idle},
                      PictureCase{"recording-1920x1080", QRect(0, 0, 1920, 1080), WindowState::recording},
                      PictureCase{"playback-1920x1080", QRect(0, 0, 1920, 1080), WindowState::playback}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so idle-1366x768 becomes
        // idle_1366x768.
        QString tag = QString::fromLatin1(info.param.tag);
        tag.replace(QLatin1Char('-'), QLatin1Char('_'));
        return tag.toStdString();
    });

}  // namespace

}  // namespace MainWindowPicturesTest_cpp
