/*
 * Drives the application's source watch through a loss and a return by editing the list of a fake
 * NDI library. The test and the application load the same library file, so a list set through the
 * test's function pointers is what the application discovers. The library path and the settings
 * have to be in place before the application is built. Each change of the list is then followed
 * through the watch, the log and the alert card, and the loss also through the take's events. A
 * last step makes a source missing by changing the overlay layout instead of the list.
 */
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "platform/ndi/NDIRuntime.h"
#include "recording/SourceAvailabilityManager.h"
#include "support/LogCapture.h"
#include "support/fakendi/FakeNDIControl.h"
#include "video/NDIManager.h"
#include "video/VideoSettingsKeys.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace corvallet {
namespace AppSourcesTest_cpp {

namespace {

// Entries are matched by the role they fill, such as "Program NDI", not by the name of the NDI
// source.
bool hasMissing(const SourceAvailabilityManager& watch, const QString& title)
{
    const auto& missing = watch.missing();
    return std::any_of(missing.cbegin(), missing.cend(),
                       [&](const SourceAvailabilityManager::MissingSource& entry) { return entry.title == title; });
}

// The running application watches its programme NDI source (listed by the
// tests' FAKE NDI runtime, not NDI): when it leaves the source list during a
// take, the watch reports it, alerts, and stamps the drop into the take.
TEST(AppSources, AProgrammeSourceThatGoesMissingIsReportedAndStampedIntoTheTake)
{
    const QByteArray library = CORVALLET_FAKE_NDI_DIR "/complete/libndi.so.6";
    // Loading one file twice in a process yields the same library, so state set through this
    // handle is shared with the application's own load.
    void* fake = dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr);
    reinterpret_cast<FakeNDIResetFn>(dlsym(fake, "fake_ndi_reset"))();
    const auto setSources = reinterpret_cast<FakeNDISetSourcesFn>(dlsym(fake, "fake_ndi_set_sources"));
    const char* names[] = {"Stage (CAM 1)"};
    setSources(names, 1, false);

    qputenv(NDIRuntime::kLibraryPathVariable, library);
    {
        // Declared before the application, the capture is there from its start and outlives it.
        test::LogCapture devices(QStringLiteral("devices"));
        test::WiredApp app([](UserDefaults& defaults) {
            defaults.set(QStringLiteral("corvallet.videoSourceMode"), QStringLiteral("NDI"));
            defaults.set(QLatin1String(VideoSettingsKeys::selectedNDISourceName), QStringLiteral("Stage (CAM 1)"));
        });
        SourceAvailabilityManager& watch = app.managers->sourceAvailability();
        NDIManager& ndi = app.managers->ndiManager();
        AppState& state = app.managers->appState();
        ASSERT_TRUE(watch.isAttached());
        ASSERT_TRUE(test::waitUntil([&] { return ndi.sources() == QList<NDISource>{NDISource{"Stage (CAM 1)"}}; }));
        // The source is withdrawn after the watch is armed and has been seen to report nothing
        // missing, so the later report comes from the withdrawal.
        ASSERT_TRUE(test::waitUntil([&] { return watch.isArmed(); }));
        EXPECT_FALSE(hasMissing(watch, QStringLiteral("Program NDI")));

        // Recording is switched on before the list is emptied, since the event expected below
        // belongs to a loss during a take.
        state.setRecording(true);
        setSources(nullptr, 0, false);
        ASSERT_TRUE(test::waitUntil([&] { return hasMissing(watch, QStringLiteral("Program NDI")); }));
        EXPECT_TRUE(devices.waitForLine(
            QStringLiteral("WARN Program NDI disconnected, expected \u201CStage (CAM 1)\u201D. Retrying\u2026")));
        ASSERT_TRUE(watch.alertMessage().has_value());
        EXPECT_TRUE(watch.alertMessage()->startsWith(QStringLiteral("Program NDI disconnected (\u201CStage (CAM 1)\u201D).")));
        ASSERT_TRUE(app.alerts.card().has_value());
        EXPECT_EQ(app.alerts.card()->message, *watch.alertMessage());
        // The last event is the one checked, so earlier events in the take do not matter.
        const QList<ShowEvent> events = app.managers->cueManager().liveShowEvents();
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last().source, QStringLiteral("Recording"));
        EXPECT_EQ(events.last().title, QStringLiteral("Video device lost"));
        EXPECT_EQ(events.last().detail, QStringLiteral("Program NDI disconnected during recording."));

        // The source comes back: the alert goes and the return is logged.
        setSources(names, 1, false);
        EXPECT_TRUE(test::waitUntil([&] { return !hasMissing(watch, QStringLiteral("Program NDI")); }));
        EXPECT_FALSE(watch.alertMessage().has_value());
        EXPECT_FALSE(app.alerts.card().has_value());
        EXPECT_TRUE(devices.waitForLine(QStringLiteral("INFO Program NDI reconnected.")));
        // A second feed of the layout in use that names a source nobody
        // sends is listed too, from the layout change alone.
        state.addOverlayPreset(QStringLiteral("With PiP"));
        // The library and the preset are local copies; the added widget reaches the application
        // through updateOverlayPreset.
        OverlayLayoutLibrary layouts = state.overlayLayoutLibrary();
        OverlayLayoutPreset preset = *layouts.selectedPreset();
        ASSERT_FALSE(preset.isDefault);
        OverlayWidgetConfig pip = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::videoSource);
        pip.pipSource = PiPSource::ndi;
        pip.pipNDIName = QStringLiteral("Wings (CAM 2)");
        preset.widgets.append(pip);
        state.updateOverlayPreset(preset);
        // No wait here: the missing feed has to be listed by the time the preset update returns.
        EXPECT_TRUE(hasMissing(watch, QStringLiteral("Second Feed (NDI)")));

        state.setRecording(false);
    }
    // The environment belongs to the whole process, so the variable is removed for later tests,
    // once the block has destroyed the application.
    qunsetenv(NDIRuntime::kLibraryPathVariable);
}

}  // namespace

}  // namespace AppSourcesTest_cpp
}  // namespace corvallet
