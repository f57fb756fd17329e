// The camera's drops during a take of the running application (its
// pictures held up on their way, as a busy computer holds them) are said in
// the log and kept in the take's record as the log says them, read back from
// the disk once the take is saved.

#include "app/delegate/AppDelegate.h"
#include "app/live/AppLiveScreen.h"
#include "app/managers/AppManagers.h"
#include "app/wiring/AppWiringPictureLoss.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "model/SidecarData.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"
#include "ui/live/LiveTakeController.h"
#include "video/CameraManager.h"
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace AppCameraDropsJackTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

class AppCameraDropsJack : public test::JackServerSuite {};

TEST_F(AppCameraDropsJack, TheDropsTheLogSaysAreInTheTakesRecord)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    test::setUpDressRehearsalTakes(app);
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    // A consumer of the camera's pictures that stalls once for half a second
    // on the camera's own delivery: the pictures that come meanwhile are
    // dropped, as late.
    std::atomic<bool> stall{false};
    camera.setOnVideoFramePiP([&stall](const VideoSample&) {
        if (stall.exchange(false))
            std::this_thread::sleep_for(500ms);
    });
    const auto unhooked = qScopeGuard([&] { camera.setOnVideoFramePiP({}); });
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    // Every run the camera says, with when it began (this computer's
    // monotonic clock), and when the take stopped recording.
    struct Run {
        int count;
        std::chrono::steady_clock::time_point began;
    };
    std::vector<Run> runs;
    QObject::connect(&camera, &CameraManager::dropRunSaid, &camera,
                     [&runs](int count, const QString&, double, double startedAgo) {
                         runs.push_back({count, std::chrono::steady_clock::now()
                                                    - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(startedAgo))});
                     });
    std::optional<std::chrono::steady_clock::time_point> stoppedAt;
    QObject::connect(&state, &AppState::isRecordingChanged, &camera, [&] {
        if (!state.isRecording() && !stoppedAt)
            stoppedAt = std::chrono::steady_clock::now();
    });
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(30)));
    const int atStall = camera.droppedFrameCount();
    stall = true;
    ASSERT_TRUE(test::waitUntil([&] { return camera.droppedFrameCount() > atStall; }, std::chrono::seconds(30)))
        << "the stalled delivery dropped no picture";
    const double saidAt = state.recordingTimestamp;
    // Stopped as the first drop is said: the rest of the run waits behind
    // the log's line a second, and the stop says it.
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    camera.stopSession();
    ASSERT_TRUE(ended.first().at(0).toBool());
    ASSERT_TRUE(stoppedAt.has_value());
    const QString movie = ended.first().at(1).toString();
    int before = 0;
    for (const Run& run : runs)
        if (run.began <= *stoppedAt)
            before += run.count;

    // The record on the disk: every run said that began while the take
    // recorded, with its count and where in the take it began.
    std::optional<SidecarData> record;
    ASSERT_TRUE(test::waitUntil([&] { return (record = CueManager::metadataOnDisk(movie)).has_value(); },
                                std::chrono::seconds(60)));
    static const QRegularExpression said(
        QStringLiteral("^The camera dropped ([0-9]+) picture\\(s\\) over ([0-9.]+) s from ([0-9.]+) s of the take, "
                       "reason: (.+)$"));
    int kept = 0;
    bool stallFound = false;
    QStringList details;
    for (const ShowEvent& event : record->showEvents.value_or(QList<ShowEvent>{})) {
        if (event.title != kCameraDropsTitle)
            continue;
        details.append(event.detail);
        const QRegularExpressionMatch match = said.match(event.detail);
        ASSERT_TRUE(match.hasMatch()) << event.detail.toStdString();
        kept += match.captured(1).toInt();
        EXPECT_NEAR(event.videoTimestamp, match.captured(3).toDouble(), 0.01);
        if (match.captured(4) == QStringLiteral("FrameWasLate") && event.videoTimestamp >= 0.5
            && event.videoTimestamp <= saidAt + 0.5)
            stallFound = true;
    }
    std::printf("[ figures  ] the camera said %d dropped picture(s) in %zu run(s) begun before the stop (%d from the "
                "stall on); the record keeps %d in %lld run(s): %s\n",
                before, runs.size(), camera.droppedFrameCount() - atStall, kept,
                static_cast<long long>(details.size()), qPrintable(details.join(QStringLiteral(" | "))));
    EXPECT_TRUE(stallFound) << details.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(kept, before) << details.join(QStringLiteral(" | ")).toStdString();
}

}  // namespace AppCameraDropsJackTest_cpp
