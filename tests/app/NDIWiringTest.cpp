/*
 * Runs the whole wired application against a scripted NDI library and checks that sources, tally
 * and received timecode travel between that library and the managers. Three tests open the library
 * themselves, reset and script it, point the environment variable at it and only then build the
 * application. They steer and observe the fake through its own exported functions, while the
 * application uses it as its runtime. The application works asynchronously, so most results are
 * polled with waitUntil. The last test runs with the variable unset.
 */
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "timecode/NetworkTimecodeManager.h"
#include "platform/ndi/NDIRuntime.h"
#include "support/fakendi/FakeNDIControl.h"
#include "video/NDIManager.h"
#include "video/VideoSettingsKeys.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace corvallet {
namespace NDIWiringTest_cpp {

namespace {

// The application finds the NDI runtime where the override variable points:
// here the tests' FAKE runtime (tests/support/fakendi), not NDI, listing one
// scripted source.
TEST(NDIWiring, TheRunningApplicationLoadsTheRuntimeAndListsSources)
{
    const QByteArray library = CORVALLET_FAKE_NDI_DIR "/complete/libndi.so.6";
    // Loading the same path again in one process yields the same library instance, so what is
    // scripted here is what the application sees. The handle stays open, which keeps the counters
    // readable after the application is gone.
    void* fake = dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr);
    // The library's state outlives a single test, so it is cleared before the exact counts below
    // are compared.
    reinterpret_cast<FakeNDIResetFn>(dlsym(fake, "fake_ndi_reset"))();
    const char* names[] = {"Stage (CAM 1)"};
    reinterpret_cast<FakeNDISetSourcesFn>(dlsym(fake, "fake_ndi_set_sources"))(names, 1, false);

    qputenv(NDIRuntime::kLibraryPathVariable, library);
    {
        // The stored name is deliberately not the listed source: a remembered selection must
        // survive even when discovery doesn't find it.
        test::WiredApp app([](UserDefaults& defaults) {
            defaults.set(QLatin1String(VideoSettingsKeys::selectedNDISourceName), QStringLiteral("Elsewhere"));
        });
        NDIManager& ndi = app.managers->ndiManager();
        EXPECT_EQ(ndi.selectedSourceName(), QStringLiteral("Elsewhere"));
        EXPECT_TRUE(test::waitUntil([&] { return ndi.isAvailable(); }));
        EXPECT_TRUE(test::waitUntil([&] { return ndi.sources() == QList<NDISource>{NDISource{"Stage (CAM 1)"}}; }));
    }
    qunsetenv(NDIRuntime::kLibraryPathVariable);

    FakeNDIStats stats{};
    const auto readStats = reinterpret_cast<FakeNDIStatsFn>(dlsym(fake, "fake_ndi_stats"));
    // The finder goes with the application, after the managers were released,
    // and every user of the runtime (the receivers, the sender) ends its use.
    EXPECT_TRUE(test::waitUntil([&] {
        readStats(&stats);
        // Exact equality also catches a second finder, or an initialize without its matching
        // destroy.
        return stats.findDestroys == 1 && stats.initializeCalls == 2 && stats.destroyCalls == 2;
    }));
}

// A take being recorded lights the programme source's tally, and its end
// puts it out again.
TEST(NDIWiring, RecordingLightsTheProgrammeSourcesTally)
{
    const QByteArray library = CORVALLET_FAKE_NDI_DIR "/complete/libndi.so.6";
    void* fake = dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr);
    reinterpret_cast<FakeNDIResetFn>(dlsym(fake, "fake_ndi_reset"))();
    const char* names[] = {"Stage (CAM 1)"};
    reinterpret_cast<FakeNDISetSourcesFn>(dlsym(fake, "fake_ndi_set_sources"))(names, 1, false);
    const auto readStats = reinterpret_cast<FakeNDIStatsFn>(dlsym(fake, "fake_ndi_stats"));
    FakeNDIStats stats{};

    qputenv(NDIRuntime::kLibraryPathVariable, library);
    {
        test::WiredApp app;
        NDIManager& ndi = app.managers->ndiManager();
        ASSERT_TRUE(test::waitUntil([&] { return ndi.isAvailable(); }));
        ndi.connect(QStringLiteral("Stage (CAM 1)"));
        // The tally is sent through a receiver, so recording starts only once one exists.
        ASSERT_TRUE(test::waitUntil([&] {
            readStats(&stats);
            return stats.receiversCreated == 1;
        }));

        app.managers->appState().setRecording(true);
        // Seeing the tally lit first gives the later wait its meaning: an unlit tally would also
        // satisfy it if recording had never reached the source.
        EXPECT_TRUE(test::waitUntil([&] {
            readStats(&stats);
            return stats.lastTallyProgram;
        }));
        app.managers->appState().setRecording(false);
        EXPECT_TRUE(test::waitUntil([&] {
            readStats(&stats);
            return !stats.lastTallyProgram;
        }));
    }
    qunsetenv(NDIRuntime::kLibraryPathVariable);
}

// The timecode stamped on the programme source's frames is one of the
// network timecode inputs.
TEST(NDIWiring, TimecodeOfReceivedFramesReachesTheNetworkTimecodeInput)
{
    const QByteArray library = CORVALLET_FAKE_NDI_DIR "/complete/libndi.so.6";
    void* fake = dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr);
    reinterpret_cast<FakeNDIResetFn>(dlsym(fake, "fake_ndi_reset"))();
    const char* names[] = {"Stage (CAM 1)"};
    reinterpret_cast<FakeNDISetSourcesFn>(dlsym(fake, "fake_ndi_set_sources"))(names, 1, false);
    const auto pushVideo = reinterpret_cast<FakeNDIPushVideoFn>(dlsym(fake, "fake_ndi_push_video"));

    qputenv(NDIRuntime::kLibraryPathVariable, library);
    {
        test::WiredApp app;
        NetworkTimecodeManager& input = app.managers->networkTimecode();
        input.setNdiEnabled(true);
        NDIManager& ndi = app.managers->ndiManager();
        ASSERT_TRUE(test::waitUntil([&] { return ndi.isAvailable(); }));
        FakeNDIVideo frame;
        frame.xres = 16;
        frame.yres = 8;
        frame.fourCC = ndi::kFourCCBGRA;
        frame.rateN = 25;
        frame.rateD = 1;
        // Timecode counts 100 ns units: 36,000,000,000 is one hour, and the remaining 200,000 is
        // 20 ms, half of a 40 ms frame at 25 fps. The expected 01:00:00:01 shows that the half
        // frame rounds up.
        frame.timecode = 36'000'200'000;  // one hour and half a frame
        pushVideo("Stage (CAM 1)", &frame);
        // 30000/1001 is about 29.97 fps, not a whole number, so this second frame must produce the
        // note.
        frame.rateN = 30000;
        frame.rateD = 1001;
        pushVideo("Stage (CAM 1)", &frame);
        // Both frames were pushed before this connection, so the new receiver has them to read in
        // order.
        ndi.connect(QStringLiteral("Stage (CAM 1)"));
        EXPECT_TRUE(test::waitUntil([&] { return input.ndiTimecode() == QStringLiteral("01:00:00:01"); }));
        EXPECT_TRUE(test::waitUntil(
            [&] { return input.ndiNote() == QStringLiteral("Frame rate not supported yet (whole-number rates only)"); }));
    }
    qunsetenv(NDIRuntime::kLibraryPathVariable);
}

// Passes only where no runtime can be found without the variable.
TEST(NDIWiring, WithoutARuntimeTheApplicationRunsWithNDIOff)
{
    qunsetenv(NDIRuntime::kLibraryPathVariable);
    test::WiredApp app;
    // Availability is false and the list empty before the lookup too, so the checks below count
    // only once it has finished.
    ASSERT_TRUE(test::waitUntil([&] { return app.managers->ndiManager().hasCheckedRuntime(); }));
    EXPECT_FALSE(app.managers->ndiManager().isAvailable());
    EXPECT_TRUE(app.managers->ndiManager().sources().isEmpty());
}

}  // namespace

}  // namespace NDIWiringTest_cpp
}  // namespace corvallet
