/*
 * Drives one NDI picture from a fake library through the wired application to the preview frames
 * and PiPFrameStore, then hides the widget and expects both to drop it. The test and the
 * application meet in the fake library: the test fills it through dlsym, and the environment
 * variable names the same file to the application. The source name ties the steps together, plain
 * in the widget and prefixed with ndi: as the key of both stores.
 */
#include "WiredApp.h"

#include "video/NDITestSupport.h"
#include "appstate/AppState.h"
#include "platform/ndi/NDIRuntime.h"
#include "video/NDIManager.h"
#include "video/PiPFrameStore.h"
#include "video/SecondaryVideoSourceManager.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace AppSecondaryVideoTest_cpp {

namespace {

// A picture-in-picture widget of the layout in use that names an NDI source
// (sent by the tests' FAKE NDI runtime, not NDI) gets its pictures in the
// running application, for the recorded overlay and the previews.
TEST(AppSecondaryVideo, AWidgetNamingAnNDISourceGetsItsPictures)
{
    const QByteArray library = CORVALLET_FAKE_NDI_DIR "/complete/libndi.so.6";
    // Loading a file already loaded yields the same library within a process, so the source and
    // picture set here are there for whoever opens this path later.
    void* fake = dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr);
    reinterpret_cast<FakeNDIResetFn>(dlsym(fake, "fake_ndi_reset"))();
    const char* names[] = {"Wings (CAM 2)"};
    reinterpret_cast<FakeNDISetSourcesFn>(dlsym(fake, "fake_ndi_set_sources"))(names, 1, false);
    FakeNDIVideo picture = test::FakeNDI::picture(5, 960, 540);
    reinterpret_cast<FakeNDIPushVideoFn>(dlsym(fake, "fake_ndi_push_video"))("Wings (CAM 2)", &picture);

    // Set before the application is built, so that the path is in place whenever its start looks
    // for the library.
    qputenv(NDIRuntime::kLibraryPathVariable, library);
    {
        test::WiredApp app;
        AppState& state = app.managers->appState();
        SecondaryVideoSourceManager& feeds = app.managers->secondaryVideo();
        ASSERT_TRUE(feeds.isAttached());
        ASSERT_TRUE(test::waitUntil([&] { return app.managers->ndiManager().isAvailable(); }));

        state.addOverlayPreset(QStringLiteral("With PiP"));
        // A copy: the appended widget reaches the state only through updateOverlayPreset.
        OverlayLayoutPreset preset = *state.overlayLayoutLibrary().selectedPreset();
        OverlayWidgetConfig pip = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::videoSource);
        pip.pipSource = PiPSource::ndi;
        pip.pipNDIName = QStringLiteral("Wings (CAM 2)");
        preset.widgets.append(pip);
        state.updateOverlayPreset(preset);

        EXPECT_EQ(feeds.pipNDIKey(), QStringLiteral("ndi:Wings (CAM 2)"));
        ASSERT_TRUE(test::waitUntil([&] { return feeds.previewFrames().contains(QStringLiteral("ndi:Wings (CAM 2)")); }));
        // The 960 by 540 picture arrives in the previews at half its size each way, 480 by 270.
        EXPECT_EQ(feeds.previewFrames().value(QStringLiteral("ndi:Wings (CAM 2)")).size(), QSize(480, 270));
        EXPECT_TRUE(PiPFrameStore::shared().image(QStringLiteral("ndi:Wings (CAM 2)")).has_value());

        // The widget hidden: its pictures go from both stores.
        state.setOverlayWidgetVisible(pip.id, false);
        // Checked without waiting, unlike the arrival above: hiding has to clear the key and both
        // stores before the call returns.
        EXPECT_FALSE(feeds.pipNDIKey().has_value());
        EXPECT_FALSE(feeds.previewFrames().contains(QStringLiteral("ndi:Wings (CAM 2)")));
        EXPECT_FALSE(PiPFrameStore::shared().image(QStringLiteral("ndi:Wings (CAM 2)")).has_value());
    }
    qunsetenv(NDIRuntime::kLibraryPathVariable);
}

}  // namespace

}  // namespace AppSecondaryVideoTest_cpp
}  // namespace corvallet
