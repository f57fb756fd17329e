// The video settings as the running application has them: the preferences'
// source menu reaching the NDI receiver, and the crop and image settings
// reaching the take writer's side of the link.
#include "WiredApp.h"

#include "app/links/ProgrammePictureLink.h"
#include "appstate/AppState.h"
#include "foundation/Subscriptions.h"
#include "platform/ndi/NDIRecords.h"
#include "platform/ndi/NDIRuntime.h"
#include "ui/kit/VideoView.h"
#include "support/fakendi/FakeNDIControl.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/preferences/VideoPreferencesTab.h"
#include "ui/preferences/VideoSourceMenu.h"
#include "ui/preferences/VideoSourceSection.h"
#include "video/ImageAdjustment.h"
#include "video/NDIManager.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <vector>

namespace corvallet {
namespace VideoPreferencesWiringTest_cpp {

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The tests' FAKE NDI runtime (tests/support/fakendi), not NDI, lists one
// scripted source; picking it in the Video tab's menu makes NDI the
// programme source and connects the application's receiver to it.
TEST(VideoPreferencesWiring, ChoosingAnNDISourceInTheVideoTabConnectsTheReceiver)
{
    const QByteArray library = CORVALLET_FAKE_NDI_DIR "/complete/libndi.so.6";
    void* fake = dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr);
    reinterpret_cast<FakeNDIResetFn>(dlsym(fake, "fake_ndi_reset"))();
    const char* names[] = {"Stage (CAM 1)"};
    reinterpret_cast<FakeNDISetSourcesFn>(dlsym(fake, "fake_ndi_set_sources"))(names, 1, false);
    const auto readStats = reinterpret_cast<FakeNDIStatsFn>(dlsym(fake, "fake_ndi_stats"));

    qputenv(NDIRuntime::kLibraryPathVariable, library);
    {
        test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
        NDIManager& ndi = app.managers->ndiManager();
        ASSERT_TRUE(test::waitUntil([&] { return !ndi.sources().isEmpty(); }));
        ASSERT_EQ(app.managers->appState().videoSourceMode(), VideoSourceMode::camera);

        auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.open(PreferencesWindow::windowID()));
        ASSERT_NE(preferences, nullptr);
        preferences->selectTab(s("Video"));
        VideoSourceMenu& menu = *preferences->videoTab()->sourceSection()->sourceMenu();
        menu.rebuildMenu();
        QAction* entry = nullptr;
        for (QAction* action : menu.menu()->actions())
            if (action->text() == s("Stage (CAM 1)"))
                entry = action;
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->property(VideoSourceMenu::kSymbolProperty), s("dot.radiowaves.left.and.right"));
        entry->trigger();

        EXPECT_EQ(app.managers->appState().videoSourceMode(), VideoSourceMode::ndi);
        EXPECT_EQ(app.defaults.stringValue(s("corvallet.videoSourceMode")), s("NDI"));
        FakeNDIStats stats{};
        EXPECT_TRUE(test::waitUntil([&] {
            readStats(&stats);
            return stats.receiversCreated == 1;
        }));
        EXPECT_TRUE(test::waitUntil([&] { return ndi.selectedSourceName() == s("Stage (CAM 1)"); }));
        EXPECT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return menu.label()->toolTip() == s("Stage (CAM 1)");
        }));
        menu.rebuildMenu();
        for (QAction* action : menu.menu()->actions())
            if (action->text() == s("Stage (CAM 1)")) {
                EXPECT_EQ(action->property(VideoSourceMenu::kSymbolProperty), s("checkmark"));
            }

        // The source section now speaks of the NDI connection.
        VideoSourceSection& section = *preferences->videoTab()->sourceSection();
        EXPECT_TRUE(section.ndiStatusRow()->isVisible());
        EXPECT_FALSE(section.ndiRuntimeMissingNotice()->isVisible());
        EXPECT_FALSE(section.cameraControls()->isVisible());
        EXPECT_EQ(section.ndiStatusText()->text(), s("Not connected"));
        EXPECT_TRUE(section.noSignalLabel()->isVisible());

        // Pictures arriving: connected, the tile shows them, the status line
        // gives their size.
        const auto pushVideo = reinterpret_cast<FakeNDIPushVideoFn>(dlsym(fake, "fake_ndi_push_video"));
        FakeNDIVideo video;
        video.xres = 64;
        video.yres = 36;
        video.fourCC = ndi::kFourCCBGRA;
        EXPECT_TRUE(test::waitUntil([&] {
            video.marker = std::uint8_t(video.marker + 1);
            pushVideo("Stage (CAM 1)", &video);
            test::processEvents();
            return section.ndiStatusText()->text() == s("Connected") && section.tileView()->hasImage();
        }, std::chrono::seconds(10))) << section.ndiStatusText()->text().toStdString();
        EXPECT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return section.statusLine()->text() == s("64×36 · receiving");
        })) << section.statusLine()->text().toStdString();
        EXPECT_TRUE(section.tileView()->isVisible());
    }
    qunsetenv(NDIRuntime::kLibraryPathVariable);
}

// What the take writer is given: the crop limited to zoom 1...8 and centres
// 0...1, and the image adjustment limited, once at launch and again with the
// latest of each value whenever one changes.
TEST(VideoPreferencesWiring, TheCropAndImageSettingsReachTheWriterLimited)
{
    test::WiredApp app([](UserDefaults& d) {
        d.set(s("corvallet.videoZoom"), 12.0);
        d.set(s("corvallet.videoZoomCenterX"), -0.5);
        d.set(s("corvallet.image.brightness"), 0.9);
    });
    AppState& state = app.managers->appState();
    struct Zoom {
        double factor;
        QPointF centre;
    };
    std::vector<Zoom> zooms;
    std::vector<ImageAdjustment> images;
    QObject context;
    Subscriptions subscriptions;
    linkProgrammePicture(state, &context,
                         {[&](double factor, QPointF centre) { zooms.push_back({factor, centre}); },
                          [&](const ImageAdjustment& limited) { images.push_back(limited); }},
                         subscriptions);
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_EQ(zooms[0].factor, 8.0);
    EXPECT_EQ(zooms[0].centre, QPointF(0.0, 0.5));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0], (ImageAdjustment{0.5, 1.0, 1.0}));
    // The stored value itself stays as it was found.
    EXPECT_EQ(state.imageBrightness(), 0.9);

    state.setVideoZoomCenterY(0.25);
    ASSERT_EQ(zooms.size(), 2u);
    EXPECT_EQ(zooms[1].factor, 8.0);
    EXPECT_EQ(zooms[1].centre, QPointF(0.0, 0.25));
    state.setImageSaturation(1.5);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[1], (ImageAdjustment{0.5, 1.0, 1.5}));

    subscriptions.clear();
    state.setVideoZoom(2.0);
    EXPECT_EQ(zooms.size(), 2u);
}

}  // namespace

}  // namespace VideoPreferencesWiringTest_cpp
}  // namespace corvallet
