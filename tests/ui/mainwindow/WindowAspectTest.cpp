// The 16:9 window aspect: the geometry by tables, the keeper on a real
// top-level widget (driven by a manual scheduler), and the drag handle.
#include "foundation/Clock.h"
#include "support/TestSupport.h"
#include "ui/mainwindow/WindowAspectKeeper.h"
#include "ui/mainwindow/WindowAspectModel.h"
#include "ui/mainwindow/WindowDragHandle.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace WindowAspectTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

const QRect kFullHD(0, 0, 1920, 1080);
const QRect kLaptop(0, 0, 1366, 768);

WindowAspectModel modelWith(double chrome, double extra = 0)
{
    WindowAspectModel model;
    model.setChrome(chrome);
    if (extra != 0)
        model.dockWidthChanged(extra, QRect(), QRect());
    return model;
}

// ---- Aspect height, screen fit, minimum size --------------------------------

struct HeightCase {
    double chrome, extra, width;
    int height;
};

TEST(WindowAspectModel, TheHeightFollowsTheWidthAtSixteenByNineRoundedHalfAway)
{
    for (const HeightCase& c : {HeightCase{90, 0, 1380, 866},    // 90 + 776.25
                                HeightCase{90, 0, 1600, 990},    // 90 + 900
                                HeightCase{90, 0, 1000, 653},    // 90 + 562.5: half away from zero
                                HeightCase{90, 300, 1680, 866},  // the dock is not part of the picture
                                HeightCase{120, 0, 1920, 1200}}) {
        EXPECT_EQ(modelWith(c.chrome, c.extra).aspectHeight(c.width), c.height)
            << c.chrome << " " << c.extra << " " << c.width;
    }
}

struct FitCase {
    double extra;
    QRect visible;
    bool fits;
    QSize minimum;
};

TEST(WindowAspectModel, TheLockNeedsAScreenForTheBaseSizeAndTheMinimumNeverExceedsTheScreen)
{
    const FitCase cases[] = {
        {0, kFullHD, true, {1380, 720}},
        {0, QRect(0, 0, 1380, 866), false, {1380, 720}},  // 866 < 90 + 776.25
        {0, QRect(0, 0, 1380, 867), true, {1380, 720}},
        {0, QRect(0, 0, 1379, 1000), false, {1379, 720}},
        // The small laptop screen: the minimum is clamped to it (the window's
        // own 1380 x 720 would not fit on it).
        {0, kLaptop, false, {1366, 720}},
        {0, QRect(0, 0, 1280, 700), false, {1280, 700}},
        {300, kFullHD, true, {1680, 720}},
        {300, QRect(0, 0, 1679, 1000), false, {1679, 720}},
        {300, QRect(0, 0, 1600, 900), false, {1600, 720}},
    };
    for (const FitCase& c : cases) {
        const WindowAspectModel model = modelWith(90, c.extra);
        EXPECT_EQ(model.screenFits(c.visible), c.fits) << c.extra << " " << c.visible.width() << "x" << c.visible.height();
        EXPECT_EQ(model.lockApplies(c.visible, false), c.fits);
        EXPECT_FALSE(model.lockApplies(c.visible, true));
        EXPECT_EQ(model.minimumSize(c.visible), c.minimum) << c.extra << " " << c.visible.width();
    }
}

TEST(WindowAspectModel, AWindowLargerThanTheScreenIsBroughtInsideIt)
{
    struct Case {
        QRect frame, visible;
        std::optional<QRect> fitted;
    };
    const QRect belowPanel(0, 27, 1366, 741);
    for (const Case& c : {Case{QRect(0, 0, 1380, 820), kLaptop, QRect(0, 0, 1366, 768)},
                          Case{QRect(-7, -26, 1380, 720), kLaptop, QRect(0, 0, 1366, 720)},
                          Case{QRect(100, 100, 1300, 700), kLaptop, QRect(66, 68, 1300, 700)},
                          Case{QRect(10, 10, 1300, 700), belowPanel, QRect(10, 27, 1300, 700)},
                          Case{QRect(0, 0, 1300, 700), kLaptop, std::nullopt},
                          Case{QRect(0, 0, 1300, 700), QRect(), std::nullopt}}) {
        EXPECT_EQ(WindowAspectModel::fittedFrame(c.frame, c.visible), c.fitted) << c.frame.x() << "," << c.frame.y();
    }
}

TEST(WindowAspectModel, ALiveResizeKeepsTheWidthOnlyWhileTheLockAppliesAndNeverPassesTheScreen)
{
    struct Case {
        const char* name;
        double chrome;
        QSize proposed;
        QRect visible;
        bool fullScreen;
        std::optional<QSize> size;
    };
    const QRect belowPanel(0, 27, 1920, 1053);
    const Case cases[] = {
        {"width kept", 90, {1500, 700}, kFullHD, false, QSize(1500, 934)},  // 90 + 843.75
        {"full screen", 90, {1500, 700}, kFullHD, true, std::nullopt},
        {"small screen", 90, {1300, 700}, kLaptop, false, std::nullopt},
        // 105 + 1012.5 is more than the screen holds: the height is the
        // screen's and the width 16/9 of the picture's height (975).
        {"taller than the screen", 105, {1800, 1000}, kFullHD, false, QSize(1733, 1080)},
        {"taller than below the panel", 105, {1800, 1000}, belowPanel, false, QSize(1685, 1053)},
        {"just fits", 90, {1760, 900}, kFullHD, false, QSize(1760, 1080)},
        {"wider than the screen", 90, {2000, 900}, kFullHD, false, QSize(1760, 1080)},
    };
    for (const Case& c : cases) {
        const std::optional<QSize> size = modelWith(c.chrome).resizedSize(c.proposed, c.visible, c.fullScreen);
        EXPECT_EQ(size, c.size) << c.name;
        if (size) {
            EXPECT_LE(size->height(), c.visible.height()) << c.name;
        }
    }
}

// ---- Snap -------------------------------------------------------------------

struct SnapCase {
    const char* name;
    QRect frame;
    QRect visible;
    bool fullScreen;
    std::optional<QRect> snapped;
};

TEST(WindowAspectModel, ASnapKeepsTopAndLeftLimitsToTheScreenAndLeavesNearFitsAlone)
{
    const QRect belowPanel(0, 27, 1920, 1053);
    const SnapCase cases[] = {
        {"too low", QRect(100, 100, 1500, 700), kFullHD, false, QRect(100, 100, 1500, 934)},
        {"within a point below", QRect(100, 100, 1500, 933), kFullHD, false, std::nullopt},
        {"within a point above", QRect(100, 100, 1500, 935), kFullHD, false, std::nullopt},
        {"two points off", QRect(100, 100, 1500, 936), kFullHD, false, QRect(100, 100, 1500, 934)},
        // 90 + 1080 is taller than the screen: the height is the screen's and
        // the width 16/9 of the picture's height.
        {"taller than the screen", QRect(0, 0, 1920, 1080), kFullHD, false, QRect(0, 0, 1760, 1080)},
        {"moved back inside", QRect(600, 300, 1500, 700), kFullHD, false, QRect(420, 146, 1500, 934)},
        {"top below the panel", QRect(0, 10, 1400, 700), belowPanel, false, QRect(0, 27, 1400, 878)},
        {"full screen", QRect(0, 0, 1500, 700), kFullHD, true, std::nullopt},
        {"small screen", QRect(0, 0, 1366, 700), kLaptop, false, std::nullopt},
        {"no screen", QRect(0, 0, 1500, 700), QRect(), false, std::nullopt},
    };
    for (const SnapCase& c : cases)
        EXPECT_EQ(modelWith(90).snappedFrame(c.frame, c.visible, c.fullScreen), c.snapped) << c.name;
}

// ---- Measured chrome, dock width ------------------------------------------

TEST(WindowAspectModel, OnlyAChromeChangeOfMoreThanAPointIsTaken)
{
    struct Case {
        double window, modeArea;
        bool taken;
        double chrome;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{900, 800, true, 100}, Case{900, 810, false, 90}, Case{900, 809, false, 90},
                          Case{900, 808, true, 92}, Case{900, 0, false, 90}, Case{900, -5, false, 90},
                          Case{nan, 800, false, 90}, Case{900, nan, false, 90}}) {
        WindowAspectModel model;
        EXPECT_EQ(model.takeMeasuredContentHeight(c.window, c.modeArea), c.taken) << c.window << " " << c.modeArea;
        EXPECT_EQ(model.chrome(), c.chrome);
    }
}

TEST(WindowAspectModel, TheDockWidensTheWindowSidewaysAndKeepsThePicturesHeight)
{
    struct Case {
        const char* name;
        double from, to;
        QRect frame, visible;
        std::optional<QRect> result;
    };
    const Case cases[] = {
        {"opens", 0, 300, QRect(100, 50, 1500, 934), kFullHD, QRect(100, 50, 1800, 934)},
        {"moves left at the edge", 0, 300, QRect(400, 50, 1500, 934), kFullHD, QRect(120, 50, 1800, 934)},
        // The width is limited to the screen; the height follows that width.
        {"limited to the screen", 0, 300, QRect(0, 50, 1800, 934), kFullHD, QRect(0, 50, 1920, 1001)},
        {"closes", 300, 0, QRect(100, 50, 1800, 934), kFullHD, QRect(100, 50, 1500, 934)},
        {"unchanged", 300, 300, QRect(100, 50, 1800, 934), kFullHD, std::nullopt},
        {"small screen", 0, 300, QRect(0, 0, 1366, 700), kLaptop, std::nullopt},
    };
    for (const Case& c : cases) {
        WindowAspectModel model = modelWith(90, c.from);
        EXPECT_EQ(model.dockWidthChanged(c.to, c.frame, c.visible), c.result) << c.name;
        EXPECT_EQ(model.extra(), c.to) << c.name;
    }
}

// Opened on one frame and closed on another: the dock closing on the window
// its opening left gives back the frame from before, wherever the opening
// moved or limited it; closing on a window resized meanwhile shrinks it by the
// dock's width.
TEST(WindowAspectModel, ClosingTheDockGivesBackTheFrameFromBeforeItOpened)
{
    struct Case {
        const char* name;
        QRect before, whenClosed;
        std::optional<QRect> opened;  // checked when set
        QRect closed;
    };
    const Case cases[] = {
        {"room beside it", QRect(100, 50, 1500, 934), QRect(100, 50, 1800, 934), QRect(100, 50, 1800, 934),
         QRect(100, 50, 1500, 934)},
        {"moved left at the edge", QRect(400, 50, 1500, 934), QRect(120, 50, 1800, 934), QRect(120, 50, 1800, 934),
         QRect(400, 50, 1500, 934)},
        {"limited to the screen", QRect(0, 50, 1800, 934), QRect(0, 50, 1920, 1001), QRect(0, 50, 1920, 1001),
         QRect(0, 50, 1800, 934)},
        // The taller window the screen's width gives is kept on the screen.
        {"low on the screen", QRect(0, 140, 1800, 934), QRect(0, 79, 1920, 1001), QRect(0, 79, 1920, 1001),
         QRect(0, 140, 1800, 934)},
        {"moved after opening", QRect(100, 50, 1500, 934), QRect(20, 30, 1800, 934), std::nullopt,
         QRect(20, 30, 1500, 934)},
        {"resized after opening", QRect(100, 50, 1500, 934), QRect(100, 50, 1700, 878), std::nullopt,
         QRect(100, 50, 1400, 878)},
    };
    for (const Case& c : cases) {
        WindowAspectModel model = modelWith(90);
        const std::optional<QRect> opened = model.dockWidthChanged(300, c.before, kFullHD);
        ASSERT_TRUE(opened) << c.name;
        if (c.opened) {
            EXPECT_EQ(*opened, *c.opened) << c.name;
        }
        EXPECT_TRUE(kFullHD.contains(*opened)) << c.name;
        EXPECT_EQ(model.dockWidthChanged(0, c.whenClosed, kFullHD), c.closed) << c.name;
    }
}

// ---- The keeper on a window -------------------------------------------------

struct KeeperRig {
    ManualScheduler scheduler;
    QWidget window;
    WindowAspectKeeper keeper{&scheduler};
    QRect visible = kFullHD;

    KeeperRig()
    {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        // The main window's own minimum.
        window.setMinimumSize(1380, 720);
        keeper.setVisibleArea([this](const QWidget&) { return visible; });
    }
    void show(QRect frame)
    {
        window.setGeometry(frame);
        window.show();
        test::processEvents();
    }
    void settle()
    {
        test::processEvents();
        scheduler.runDue();
        test::processEvents();
    }
};

TEST(WindowAspectKeeper, AttachingFitsTheWindowAndLaterSnapsRefitIt)
{
    KeeperRig rig;
    rig.show(QRect(100, 100, 1500, 700));
    rig.keeper.attach(&rig.window);
    EXPECT_EQ(rig.window.geometry(), QRect(100, 100, 1500, 934));
    rig.keeper.attach(&rig.window);  // again: nothing more
    EXPECT_EQ(rig.keeper.snapCount(), 1);

    // The window manager put the window elsewhere after showing it: the
    // delayed snaps bring it back to its aspect.
    rig.window.setGeometry(QRect(100, 100, 1500, 700));
    rig.scheduler.advance(150ms);
    test::processEvents();
    EXPECT_EQ(rig.window.geometry(), QRect(100, 100, 1500, 934));
}

TEST(WindowAspectKeeper, AResizedWindowKeepsItsWidthAndTheHeightFollows)
{
    KeeperRig rig;
    rig.show(QRect(0, 0, 1500, 934));
    rig.keeper.attach(&rig.window);
    rig.window.resize(1600, 700);
    rig.settle();
    EXPECT_EQ(rig.window.size(), QSize(1600, 990));
}

// A window set to 1800 x 1000 on a 1080-high screen, with the chrome the
// main window measures, follows to what the screen holds and stays on it.
TEST(WindowAspectKeeper, AResizeWhoseHeightWouldPassTheScreenStopsAtTheScreen)
{
    KeeperRig rig;
    rig.show(QRect(0, 0, 1500, 934));
    rig.keeper.attach(&rig.window);
    rig.keeper.model().setChrome(105);
    rig.window.setGeometry(QRect(60, 40, 1800, 1000));
    rig.settle();
    EXPECT_EQ(rig.window.geometry(), QRect(60, 0, 1733, 1080));
    EXPECT_TRUE(kFullHD.contains(rig.window.geometry()));
}

TEST(WindowAspectKeeper, OnASmallScreenTheScreenWinsOverTheMinimumAndNothingSnaps)
{
    KeeperRig rig;
    rig.visible = kLaptop;
    rig.show(QRect(0, 0, 1380, 820));
    rig.keeper.attach(&rig.window);
    EXPECT_EQ(rig.window.minimumSize(), QSize(1366, 720));
    EXPECT_EQ(rig.window.geometry(), kLaptop);
    rig.window.setGeometry(kLaptop);
    rig.settle();
    rig.scheduler.advance(1s);
    test::processEvents();
    EXPECT_EQ(rig.window.geometry(), kLaptop);
    EXPECT_EQ(rig.keeper.snapCount(), 1);  // the fit onto the screen, no aspect snap
}

TEST(WindowAspectKeeper, TheMeasuredChromeAndTheDockWidthRefitTheWindow)
{
    KeeperRig rig;
    rig.show(QRect(100, 50, 1500, 934));
    rig.keeper.attach(&rig.window);
    // The mode area measures 800 in a 934 window: the chrome is 134, so the
    // window grows to 134 + 843.75 on the next turn.
    rig.keeper.updateMeasuredContentHeight(800);
    EXPECT_EQ(rig.window.height(), 934);
    rig.settle();
    EXPECT_EQ(rig.window.geometry(), QRect(100, 50, 1500, 978));

    // A 300-point dock widens the window by 300 and keeps its height.
    rig.keeper.updateDockWidth(300);
    rig.settle();
    EXPECT_EQ(rig.window.geometry(), QRect(100, 50, 1800, 978));
    EXPECT_EQ(rig.window.minimumSize(), QSize(1680, 720));
}

// A window manager answers each request in its own time: the answer to the
// keeper's earlier request (the larger minimum the dock brings) arrives after
// the keeper asked for the dock's frame. That late answer is no resize to
// follow; the dock's frame then comes, and closing the dock gives back the
// frame from before. A size the keeper never asked for is a person's, and
// the height follows it.
TEST(WindowAspectKeeper, ALateAnswerToAnEarlierRequestIsNotFollowed)
{
    KeeperRig rig;
    rig.show(QRect(480, 40, 1440, 915));
    rig.keeper.model().setChrome(105);
    rig.keeper.attach(&rig.window);
    rig.settle();
    const QRect before = rig.window.geometry();
    ASSERT_EQ(before, QRect(480, 40, 1440, 915));

    rig.keeper.updateDockWidth(320);
    rig.settle();
    const QRect opened = rig.window.geometry();
    ASSERT_EQ(opened, QRect(160, 40, 1760, 915));

    // The late answer to the minimum's resize, then to the dock's frame.
    rig.window.resize(1700, 915);
    rig.settle();
    EXPECT_EQ(rig.window.size(), QSize(1700, 915));
    rig.window.resize(opened.size());
    rig.settle();
    EXPECT_EQ(rig.window.geometry(), opened);

    rig.keeper.updateDockWidth(0);
    rig.settle();
    EXPECT_EQ(rig.window.geometry(), before);

    // The person's own resize.
    rig.window.resize(1700, 915);
    rig.settle();
    EXPECT_EQ(rig.window.size(), QSize(1700, 1061));
}

// ---- The drag handle ---------------------------------------------------------

TEST(WindowDragHandle, TheDoubleClickFollowsTheDesktopPreference)
{
    using Action = WindowDragHandle::DoubleClickAction;
    struct Case {
        QString preference;
        Action action;
    };
    for (const Case& c : {Case{QString(), Action::Zoom}, Case{QStringLiteral("Maximize"), Action::Zoom},
                          Case{QStringLiteral("Minimize"), Action::Minimize}, Case{QStringLiteral("None"), Action::None},
                          Case{QStringLiteral("something else"), Action::Zoom}})
        EXPECT_EQ(WindowDragHandle::actionFor(c.preference), c.action) << c.preference.toStdString();

    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto* handle = new WindowDragHandle(&window);
    handle->setGeometry(0, 0, 400, 54);
    window.resize(800, 600);
    window.show();
    test::processEvents();
    const auto doubleClick = [&] {
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(10, 10), handle->mapToGlobal(QPointF(10, 10)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
        test::processEvents();
    };
    QString preference = QStringLiteral("None");
    handle->setDoubleClickPreference([&] { return preference; });
    doubleClick();
    EXPECT_FALSE(window.isMaximized());
    EXPECT_FALSE(window.isMinimized());
    preference.clear();
    doubleClick();
    EXPECT_TRUE(window.isMaximized());
    doubleClick();
    EXPECT_FALSE(window.isMaximized());
    preference = QStringLiteral("Minimize");
    doubleClick();
    EXPECT_TRUE(window.isMinimized());

    // A single press starts the window system's move.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), handle->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &press);
    EXPECT_EQ(handle->dragsStarted(), 1);
}

}  // namespace

}  // namespace WindowAspectTest_cpp
