// The editor canvas's backdrop over a real camera manager on a test-pattern
// camera: the programme picture fills the canvas, and while a take is
// recorded the paused placeholder stands in for it (no preview exists then).
#include "ui/overlaylayouts/OverlayLayoutCanvas.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "recording/CaptureStallWatch.h"
#include "support/TestSupport.h"
#include "ui/kit/VideoView.h"
#include "ui/live/LivePreview.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace CanvasLivePreviewBackdropTest_cpp {

using namespace corvallet;

namespace {

TEST(CanvasLivePreviewBackdrop, ShowsTheCameraFilledAndThePlaceholderWhileRecording)
{
    ManualScheduler scheduler;
    CaptureStallWatch watch{&scheduler.clock()};
    const QString folder = test::makeTempDir(QStringLiteral("backdrop"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    // A 4:3 picture: the canvas crops it to 16:9 rather than letterboxing.
    const std::vector<CaptureDeviceRef> devices{CaptureDevice::testPattern(
        QStringLiteral("cam-43"), QStringLiteral("Booth"), {CaptureFormat{640, 480, QStringLiteral("rgb24"), {{1, 30}}}})};
    AppState state(defaults, scheduler);
    CameraManager::Options options;
    options.defaults = &defaults;
    options.mainScheduler = &scheduler;
    options.hostClock = &scheduler.clock();
    options.stallWatch = &watch;
    options.log = [](const QString&, const QString&, const QString&, bool) {};
    options.discoverVideoDevices = [devices] { return devices; };
    options.defaultVideoDevice = [device = devices.front()] { return device; };
    auto camera = std::make_unique<CameraManager>(options);
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return camera->selectedCamera() != nullptr;
    }));
    NDIManager::Options ndiOptions;
    ndiOptions.defaults = &defaults;
    ndiOptions.mainScheduler = &scheduler;
    ndiOptions.libraryCandidates = QStringList{folder + QStringLiteral("/no-such-runtime.so")};
    auto ndi = std::make_unique<NDIManager>(ndiOptions);
    camera->startSession();
    // The session's rebuild is debounced on the scheduler; then it runs.
    scheduler.advance(std::chrono::milliseconds(250));
    {
        auto built = std::make_shared<std::atomic<bool>>(false);
        camera->runSessionWork(QStringLiteral("test marker"), [built] { *built = true; });
        ASSERT_TRUE(test::waitUntil([&] { return built->load(); }));
    }

    {
        CanvasLivePreviewBackdrop backdrop(state, camera.get(), ndi.get());
        backdrop.resize(640, 360);
        backdrop.show();
        ASSERT_FALSE(backdrop.showsPlaceholder());
        VideoView* view = backdrop.preview()->videoView();
        EXPECT_EQ(view->contentMode(), VideoView::ContentMode::Fill);
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return view->hasImage();
        }));
        // Filled: the picture covers the whole width and height (cropped).
        const QRectF shown = view->imageRect();
        EXPECT_LE(shown.left(), 0.5);
        EXPECT_GE(shown.right(), view->width() - 0.5);
        EXPECT_LE(shown.top(), 0.5);
        EXPECT_GE(shown.bottom(), view->height() - 0.5);

        state.setRecording(true);
        EXPECT_TRUE(backdrop.showsPlaceholder());
        EXPECT_EQ(backdrop.preview(), nullptr);
        // The dark grey field: lighter at the top than at the bottom.
        const QImage placeholder = backdrop.grab().toImage();
        const QColor top = placeholder.pixelColor(5, 3);
        const QColor bottom = placeholder.pixelColor(5, placeholder.height() - 3);
        EXPECT_GT(top.red(), bottom.red());
        EXPECT_LT(top.red(), 60);
        state.setRecording(false);
        EXPECT_FALSE(backdrop.showsPlaceholder());
    }
    camera->stopSession();
    auto done = std::make_shared<std::atomic<bool>>(false);
    camera->runSessionWork(QStringLiteral("test marker"), [done] { *done = true; });
    EXPECT_TRUE(test::waitUntil([&] { return done->load(); }));
    camera.reset();
    ndi.reset();
    test::processEvents();
}

}  // namespace

}  // namespace CanvasLivePreviewBackdropTest_cpp
