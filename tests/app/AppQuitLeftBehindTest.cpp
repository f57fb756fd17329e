// The end of a launch while a capture session call hangs in a look at the
// JACK server: the camera manager leaves the call behind, and the process
// then ends without running its exit handlers under it, whichever way it
// ends (its main returning, exit() from elsewhere).

#include "app/managers/AppManagers.h"
#include "platform/audio/RtAudioSystem.h"
#include "recording/CaptureStallWatch.h"
#include "support/JackDummyServer.h"
#include "support/JackProbeHold.h"
#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"
#include "video/CameraManager.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace AppQuitLeftBehindTest_cpp {

using namespace corvallet;

namespace {

constexpr auto kEndVariable = "CORVALLET_LEFT_BEHIND_END";
constexpr auto kExitHandlerLine = "an exit handler ran";
constexpr auto kEndedLine = "the launch ended";

class AppQuitLeftBehind : public test::JackServerSuite {};

// The child: a launch whose camera session lists the sound devices while
// the process' JACK probe client is held (a server that does not answer),
// and that ends once that call has waited a second and more.
TEST(AppQuitLeftBehindChild, DISABLED_EndsWhileASessionListingIsHeld)
{
    const QByteArray end = qgetenv(kEndVariable);
    ASSERT_FALSE(end.isEmpty()) << "runs only as the child of AppQuitLeftBehind.EndsWithoutExitHandlersWhileALeftBehindListingIsHeld";
    // Set up before anything is left behind, as the libraries' own are.
    std::atexit([] {
        std::printf("%s\n", kExitHandlerLine);
        std::fflush(stdout);
    });
    auto app = std::make_unique<test::WiredApp>();
    CameraManager& camera = app->managers->cameraManager();
    // Never let go: the listing below stays in its look until the process ends.
    new test::JackProbeHold;
    const auto listed = std::make_shared<std::atomic<bool>>(false);
    camera.runSessionWork(QStringLiteral("a listing of the sound devices"), [listed] {
        RtAudioSystem::create(AudioBackend::jack)->devices();
        listed->store(true);
    });
    // Past the second after which the quit calls a capture call stuck.
    ASSERT_TRUE(test::waitUntil([] { return CaptureStallWatch::shared().oldestPendingLabel(1.0).has_value(); }));
    app.reset();
    ASSERT_FALSE(listed->load());
    std::printf("%s\n", kEndedLine);
    std::fflush(stdout);
    if (end == "exit")
        std::exit(0);
    // Otherwise the test program's main ends it.
}

struct EndCase {
    const char* name;
    const char* end;
};

class EndWays : public AppQuitLeftBehind, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndWays, EndsWithoutExitHandlersWhileALeftBehindListingIsHeld)
{
    const test::TestProgramRun run = test::rerunTestProgram(
        QStringLiteral("AppQuitLeftBehindChild.DISABLED_EndsWhileASessionListingIsHeld"), QString::fromLatin1(kEndVariable),
        QString::fromLatin1(GetParam().end), std::chrono::minutes(3));
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QString::fromLatin1(kEndedLine))) << run.output.toStdString();
    // The listing was still held as the process ended, and nothing ran under it.
    EXPECT_TRUE(run.output.contains(QStringLiteral(
        "Ending the process without its exit handlers: a capture session call (a listing of the sound devices) has not returned.")))
        << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QString::fromLatin1(kExitHandlerLine))) << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ends, EndWays,
                         ::testing::Values(EndCase{"ByTheProgramsMain", "main"}, EndCase{"ByExit", "exit"}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace

}  // namespace AppQuitLeftBehindTest_cpp
