// What the live screen shows: the picture fitted 16:9, the recording and
// finalising borders, the idle wordmark, zoom over the picture as displayed,
// TimeWarp's blur and side inset, and nothing at all outside live mode.

#include "LiveRig.h"

#include "support/WidgetGrab.h"
#include "ui/kit/VideoView.h"
#include "ui/live/LivePictureLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace corvallet::test {
namespace LiveViewLookTest_cpp {

namespace {

const QColor kRed(220, 30, 30);
const QColor kGreen(30, 200, 40);
const QColor kBlue(30, 40, 220);
const QColor kYellow(230, 220, 20);

QImage grab(LiveRig& rig, const char* name)
{
    return grabToPng(*rig.window, QString::fromLatin1(name), rig.window->size());
}

// The colour at a point of the picture given in unit coordinates of the
// preview area.
QColor sampleAt(const QImage& picture, const QRect& area, double ux, double uy)
{
    return picture.pixelColor(area.left() + static_cast<int>(ux * area.width()),
                              area.top() + static_cast<int>(uy * area.height()));
}

bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(LivePictureRect, FitsSixteenByNineCentred)
{
    struct Case {
        QSizeF area;
        QRectF picture;
    };
    const Case cases[] = {
        {{1920, 1080}, {0, 0, 1920, 1080}},
        {{2000, 1000}, {(2000 - 1777.7777777777778) / 2, 0, 1777.7777777777778, 1000}},  // wider: full height
        {{800, 800}, {0, 175, 800, 450}},                                                 // taller: full width
        {{0, 500}, {}},
    };
    for (const Case& c : cases) {
        const QRectF got = LivePictureLayer::pictureRect(c.area);
        EXPECT_NEAR(got.x(), c.picture.x(), 1e-6) << c.area.width() << "x" << c.area.height();
        EXPECT_NEAR(got.y(), c.picture.y(), 1e-6);
        EXPECT_NEAR(got.width(), c.picture.width(), 1e-6);
        EXPECT_NEAR(got.height(), c.picture.height(), 1e-6);
    }
}

TEST(LiveViewLook, BorderIsRedWhileRecordingBlueWhileFinalisingAndGoneWhenIdle)
{
    // Taller than 16:9, so a band lies below the picture for the wordmark.
    LiveRig rig(QSize(800, 600));
    const QRect picture = rig.view->pictureLayer()->pictureRect().toAlignedRect();
    ASSERT_EQ(picture, QRect(0, 75, 800, 450));
    // Two pixels in from the picture's left edge, half way down.
    const QPoint onBorder(picture.left() + 2, picture.center().y());

    const QImage idle = grab(rig, "live-idle");
    EXPECT_TRUE(near(idle.pixelColor(onBorder), Qt::black, 30));
    EXPECT_TRUE(rig.view->pictureLayer()->showsWordmark());
    // The wordmark: faint white text in the middle of the lower band.
    const QRect band(300, 525, 200, 75);
    int lit = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            lit += qGray(idle.pixel(x, y)) > 20 ? 1 : 0;
    EXPECT_GT(lit, 30);

    rig.appState->setRecording(true);
    test::processEvents();
    const QImage recording = grab(rig, "live-recording");
    const QColor red = recording.pixelColor(onBorder);
    EXPECT_GT(red.red(), 180);
    EXPECT_LT(red.green(), 40);
    EXPECT_LT(red.blue(), 40);
    EXPECT_FALSE(rig.view->pictureLayer()->showsWordmark());

    rig.appState->setRecording(false);
    rig.appState->setIsFinalizingRecording(true);
    test::processEvents();
    const QImage finalising = grab(rig, "live-finalising");
    const QColor blue = finalising.pixelColor(onBorder);
    // The application blue (59, 110, 246) at 85 % over black.
    EXPECT_TRUE(near(blue, QColor(50, 94, 209), 20)) << blue.name().toStdString();

    rig.appState->setIsFinalizingRecording(false);
    test::processEvents();
    const QImage after = grab(rig, "live-after-take");
    EXPECT_TRUE(near(after.pixelColor(onBorder), Qt::black, 30));
    EXPECT_TRUE(rig.view->pictureLayer()->showsWordmark());
}

TEST(LiveViewLook, WordmarkOnlyWithABandTallerThanEight)
{
    LiveRig rig(QSize(960, 540));  // exactly 16:9: no band
    EXPECT_FALSE(rig.view->pictureLayer()->showsWordmark());
    rig.window->resize(960, 556);  // a band of 8
    test::processEvents();
    EXPECT_FALSE(rig.view->pictureLayer()->showsWordmark());
    rig.window->resize(960, 560);  // a band of 10
    test::processEvents();
    EXPECT_TRUE(rig.view->pictureLayer()->showsWordmark());
    EXPECT_DOUBLE_EQ(rig.view->pictureLayer()->wordmarkPointSize(), 5.0);
}

struct ZoomCase {
    const char* name;
    double zoom;
    QPointF centre;
    // Expected colours at the four probe points (quarter and three quarter
    // positions of the area), read left to right, top to bottom.
    QColor tl, tr, bl, br;
};

class LiveViewZoom : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(LiveViewZoom, ShowsTheWindowOverThePictureAsDisplayed)
{
    const ZoomCase& c = GetParam();
    LiveRig rig(QSize(640, 360));
    rig.appState->setVideoZoomCenterX(c.centre.x());
    rig.appState->setVideoZoomCenterY(c.centre.y());
    rig.appState->setVideoZoom(c.zoom);
    ASSERT_EQ(rig.camera.tapCount(), 1);
    rig.camera.deliverFromThread(quadrantSample(kRed, kGreen, kBlue, kYellow));
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return rig.view->preview()->videoView()->hasImage();
    }));
    const QImage shot = grab(rig, (std::string("live-zoom-") + c.name).c_str());
    const QRect area = rig.view->previewArea();
    EXPECT_TRUE(near(sampleAt(shot, area, 0.25, 0.25), c.tl)) << c.name;
    EXPECT_TRUE(near(sampleAt(shot, area, 0.75, 0.25), c.tr)) << c.name;
    EXPECT_TRUE(near(sampleAt(shot, area, 0.25, 0.75), c.bl)) << c.name;
    EXPECT_TRUE(near(sampleAt(shot, area, 0.75, 0.75), c.br)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveViewZoom,
    ::testing::Values(ZoomCase{"none", 1.0, {0.5, 0.5}, kRed, kGreen, kBlue, kYellow},
                      // Below 1 counts as 1.
                      ZoomCase{"half", 0.5, {0.0, 0.0}, kRed, kGreen, kBlue, kYellow},
                      ZoomCase{"below-threshold", 1.00005, {0.0, 0.0}, kRed, kGreen, kBlue, kYellow},
                      // Twice, top-left corner: the top-left quarter fills the view.
                      ZoomCase{"top-left", 2.0, {0.0, 0.0}, kRed, kRed, kRed, kRed},
                      ZoomCase{"bottom-right", 2.0, {1.0, 1.0}, kYellow, kYellow, kYellow, kYellow},
                      ZoomCase{"top-right", 2.0, {1.0, 0.0}, kGreen, kGreen, kGreen, kGreen},
                      // The middle: the inner half, each quarter still in its corner.
                      ZoomCase{"middle", 2.0, {0.5, 0.5}, kRed, kGreen, kBlue, kYellow}),
    [](const ::testing::TestParamInfo<ZoomCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(LiveViewZoom, AZoomJustAboveTheThresholdMagnifies)
{
    LiveRig rig(QSize(640, 360));
    rig.appState->setVideoZoom(1.0002);
    EXPECT_FALSE(rig.view->preview()->videoView()->displayTransform().isIdentity());
    rig.appState->setVideoZoom(1.00005);
    EXPECT_TRUE(rig.view->preview()->videoView()->displayTransform().isIdentity());
}

TEST(LiveViewZoom, MirroredCameraPictureIsShownAsDeliveredAndZoomFollowsIt)
{
    // The capture session turns the picture before the tap sees it; the
    // preview must not turn it a second time. A left-right flip swaps the
    // source's quarters (source red top-left arrives as green top-left).
    LiveRig rig(QSize(640, 360));
    rig.appState->setVideoZoom(2.0);
    rig.appState->setVideoZoomCenterX(0.0);
    rig.appState->setVideoZoomCenterY(0.0);
    rig.camera.deliverFromThread(quadrantSample(kGreen, kRed, kYellow, kBlue));
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return rig.view->preview()->videoView()->hasImage();
    }));
    const QImage shot = grab(rig, "live-zoom-mirrored");
    // The mirrored picture's top-left quarter: the source's top-right.
    EXPECT_TRUE(near(sampleAt(shot, rig.view->previewArea(), 0.5, 0.5), kGreen));
}

// A picture larger than the view is scaled once, to the lines the view
// shows (times the zoom), not to 1080 lines for the painter to scale again on
// the main thread; it still shows the whole picture.
TEST(LiveViewPreview, ALargePictureIsConvertedToTheLinesItIsShownWith)
{
    LiveRig rig(QSize(640, 360));
    VideoView* view = rig.view->preview()->videoView();
    const int shown = int(std::ceil(view->height() * view->devicePixelRatioF()));
    ASSERT_GT(shown, 0);
    ASSERT_LT(2 * shown, 1080);
    const VideoSample large = quadrantSample(kRed, kGreen, kBlue, kYellow, 1920, 1080);
    const auto convertedAbove = [&](int lines) {
        return waitUntil([&] {
            rig.camera.deliverFromThread(large);
            processEvents();
            return view->currentImage().height() > lines;
        });
    };
    ASSERT_TRUE(convertedAbove(0));
    QImage image = view->currentImage();
    EXPECT_EQ(image.height(), shown);
    EXPECT_NEAR(image.width(), shown * 16 / 9, 1);
    EXPECT_TRUE(near(image.pixelColor(image.width() / 4, image.height() / 4), kRed));
    EXPECT_TRUE(near(image.pixelColor(3 * image.width() / 4, 3 * image.height() / 4), kYellow));

    // Zoomed in twice, the window over it needs twice the lines.
    rig.appState->setVideoZoom(2.0);
    ASSERT_TRUE(convertedAbove(shown));
    EXPECT_EQ(view->currentImage().height(), std::min(2 * shown, LivePreview::kMaxHeight));
}

TEST(LiveViewPreview, TapsOnlyTheCurrentSourceAndOnlyInLiveMode)
{
    LiveRig rig(QSize(640, 360));
    EXPECT_EQ(rig.camera.tapCount(), 1);
    EXPECT_EQ(rig.ndi.tapCount(), 0);
    rig.appState->setVideoSourceMode(VideoSourceMode::ndi);
    EXPECT_EQ(rig.camera.tapCount(), 0);
    EXPECT_EQ(rig.ndi.tapCount(), 1);
    // The cleared picture is painted before the new source's first frame.
    processEvents();

    rig.ndi.deliverFromThread(quadrantSample(kBlue, kBlue, kBlue, kBlue));
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return rig.view->preview()->videoView()->hasImage();
    }));
    EXPECT_TRUE(near(rig.view->preview()->videoView()->currentImage().pixelColor(5, 5), kBlue, 6));

    rig.appState->switchMode(AppMode::playback);
    processEvents();
    EXPECT_EQ(rig.ndi.tapCount(), 0);
    EXPECT_TRUE(rig.view->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QImage hidden = grab(rig, "live-in-playback-mode");
    // Nothing drawn: the window's own background shows through.
    EXPECT_FALSE(near(hidden.pixelColor(320, 180), kBlue, 20));

    rig.appState->switchMode(AppMode::live);
    processEvents();
    EXPECT_EQ(rig.ndi.tapCount(), 1);
    EXPECT_FALSE(rig.view->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(LiveViewPreview, AMinimisedWindowStopsThePreviewAndRestoringStartsIt)
{
    LiveRig rig(QSize(640, 360));
    ASSERT_EQ(rig.camera.tapCount(), 1);
    rig.window->setWindowState(Qt::WindowMinimized);
    processEvents();
    EXPECT_EQ(rig.camera.tapCount(), 0);
    rig.window->setWindowState(Qt::WindowNoState);
    processEvents();
    EXPECT_EQ(rig.camera.tapCount(), 1);
    rig.window->hide();
    processEvents();
    EXPECT_EQ(rig.camera.tapCount(), 0);
}

TEST(LiveViewPreview, ImageAdjustmentIsBakedIntoThePreviewFrames)
{
    LiveRig rig(QSize(640, 360));
    rig.appState->setImageBrightness(0.2);
    rig.camera.deliverFromThread(quadrantSample(QColor(100, 100, 100), QColor(100, 100, 100), QColor(100, 100, 100),
                                                QColor(100, 100, 100)));
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return rig.view->preview()->videoView()->hasImage();
    }));
    // Brightness 0.2 adds about 51 to each channel.
    const QColor shown = rig.view->preview()->videoView()->currentImage().pixelColor(10, 10);
    EXPECT_NEAR(shown.red(), 151, 3);
}

TEST(LiveViewTimeWarp, FullBlursSideMovesThePictureCornerNeither)
{
    LiveRig rig(QSize(1000, 500));
    // Full-screen TimeWarp opens the cue panel; floating, it leaves the width alone.
    rig.view->setCuePanelDocked(false);
    rig.appState->setTimeWarpSideInset(300);
    const int fullWidth = rig.view->previewArea().width();
    ASSERT_EQ(fullWidth, 1000);

    struct Case {
        TimeWarpLayout layout;
        bool blurred;
        int width;
    };
    for (const Case& c : {Case{TimeWarpLayout::full, true, 1000}, Case{TimeWarpLayout::side, false, 700},
                          Case{TimeWarpLayout::corner, false, 1000}}) {
        rig.appState->setTimeWarpLayout(c.layout);
        rig.appState->setTimeshiftScrubbing(true);
        processEvents();
        EXPECT_EQ(rig.view->isPreviewBlurred(), c.blurred) << static_cast<int>(c.layout);
        EXPECT_EQ(rig.view->previewArea().width(), c.width) << static_cast<int>(c.layout);
        rig.appState->setTimeshiftScrubbing(false);
        processEvents();
        EXPECT_FALSE(rig.view->isPreviewBlurred());
        EXPECT_EQ(rig.view->previewArea().width(), 1000);
    }
}

}  // namespace

}  // namespace LiveViewLookTest_cpp
}  // namespace corvallet::test

namespace corvallet::test {
namespace LiveViewLookTest_cpp {

namespace {

TEST(LiveViewSlots, NeighboursViewsArePlacedWhereTheScreenSays)
{
    LiveRig rig(QSize(1000, 600));
    auto* popup = new QWidget;
    popup->setFixedSize(300, 120);
    rig.view->setFinalizationPopup(popup);
    auto* badges = new QWidget;
    badges->setFixedSize(80, 40);
    rig.view->setOutputBadges(badges);
    auto* overlay = new QWidget;
    rig.view->setOverlayView(overlay);
    auto* surface = new QWidget;
    rig.view->setScrubSurface(surface);
    processEvents();

    // The popup waits for tasks and the details flag.
    EXPECT_FALSE(popup->isVisible());
    rig.appState->setRecordingFinalizationTasks({RecordingFinalizationTask{}});
    rig.appState->setShowRecordingFinalizationDetails(true);
    processEvents();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->geometry(), QRect(1000 - 20 - 300, 600 - 20 - 120, 300, 120));
    rig.appState->setShowRecordingFinalizationDetails(false);
    processEvents();
    EXPECT_FALSE(popup->isVisible());

    EXPECT_EQ(badges->geometry(), QRect(1000 - 16 - 80, 12, 80, 40));
    EXPECT_TRUE(badges->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The overlays' view covers the 16:9 picture (562.5 high from 18.75).
    EXPECT_EQ(overlay->geometry(), QRect(0, 18, 1000, 564));

    // The scrub-back surface is there only while scrubbing, over the content.
    EXPECT_FALSE(surface->isVisible());
    rig.appState->setTimeWarpLayout(TimeWarpLayout::corner);
    rig.appState->setTimeshiftScrubbing(true);
    processEvents();
    EXPECT_TRUE(surface->isVisible());
    EXPECT_EQ(surface->geometry(), QRect(0, 0, 1000, 600));
}

}  // namespace

}  // namespace LiveViewLookTest_cpp
}  // namespace corvallet::test
