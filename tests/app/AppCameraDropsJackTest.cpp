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
#include "recorder/RecordingManager.h"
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

// Where the camera's stall falls: mid-take, the Stop coming as its first
// drop is said; or at the Stop, the main thread busy between the Stop's
// change of the screen's recording state and the recorder's own stop (as a
// loaded computer holds it), the drops beginning meanwhile.
struct DropsCase {
    const char* name;
    bool atTheStop;
};

class AppCameraDropsJack : public test::JackServerSuite, public ::testing::WithParamInterface<DropsCase> {};

TEST_P(AppCameraDropsJack, TheDropsTheLogSaysAreInTheTakesRecord)
{
    const DropsCase& c = GetParam();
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
    // monotonic clock, in seconds), and when the recorder stopped taking the
    // take's pictures: its take clock's end, on the same clock. A Stop leaves
    // the screen's recording state first; the pictures captured until the
    // recorder stops are the take's.
    struct Run {
        int count;
        double began;
        double ended;
    };
    std::vector<Run> runs;
    QObject::connect(&camera, &CameraManager::dropRunSaid, &camera,
                     [&runs](int count, const QString&, double seconds, double, double startedAt) {
                         runs.push_back({count, startedAt, startedAt + seconds});
                     });
    RecordingManager& recorder = m.recordingManager();
    std::optional<double> stoppedAt;
    QObject::connect(&recorder, &RecordingManager::isRecordingChanged, &camera, [&](bool recording) {
        if (recording || stoppedAt)
            return;
        if (const std::optional<std::chrono::nanoseconds> at = recorder.takeClock()->endedAt())
            stoppedAt = std::chrono::duration<double>(*at).count();
    });
    std::optional<double> stallAt;
    QObject::connect(&state, &AppState::isRecordingChanged, &camera, [&] {
        if (!c.atTheStop || state.isRecording() || !recorder.isRecording())
            return;
        stallAt = double(state.recordingTimestamp);
        stall = true;
        std::this_thread::sleep_for(300ms);
    });
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(30)));
    // The take's first picture, captured on the same clock: a run that ended
    // before it fell before the take.
    const std::optional<std::chrono::nanoseconds> firstPicture = recorder.takeClock()->hostTimeAt(0);
    ASSERT_TRUE(firstPicture);
    const double began = std::chrono::duration<double>(*firstPicture).count();
    const int atStall = camera.droppedFrameCount();
    if (!c.atTheStop) {
        stallAt = double(state.recordingTimestamp);
        stall = true;
        ASSERT_TRUE(test::waitUntil([&] { return camera.droppedFrameCount() > atStall; }, std::chrono::seconds(30)))
            << "the stalled delivery dropped no picture";
    }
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
        if (run.began < *stoppedAt && run.ended >= began)
            before += run.count;

    // The record on the disk: every run said that began before the take's
    // end and went on to its first picture at least, with its count and
    // where in the take it began.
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
        if (match.captured(4) == QStringLiteral("FrameWasLate") && stallAt && event.videoTimestamp >= *stallAt - 0.1
            && event.videoTimestamp <= *stallAt + 0.5)
            stallFound = true;
    }
    std::printf("[ figures  ] %s: the camera said %d dropped picture(s) in %zu run(s) begun before the stop (%d from the "
                "stall on); the record keeps %d in %lld run(s): %s\n",
                c.name, before, runs.size(), camera.droppedFrameCount() - atStall, kept,
                static_cast<long long>(details.size()), qPrintable(details.join(QStringLiteral(" | "))));
    EXPECT_TRUE(stallFound) << details.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(kept, before) << details.join(QStringLiteral(" | ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Stalls, AppCameraDropsJack,
                         ::testing::Values(DropsCase{"midTake", false}, DropsCase{"atTheStop", true}),
                         [](const ::testing::TestParamInfo<DropsCase>& info) { return std::string(info.param.name); });

// A Stop, then a Record at once: the camera stalls as the recorder stops
// taking the first take's pictures (the Record comes once those drops are
// counted) and again just after the next take's first picture, the two
// stalls within the log's second, so the drops not said yet fall on both
// sides of the next take's start. Each run the log
// says is in the record of the take its drops fell in: one that went on past
// the next take's first picture in that take's, one that began before the
// first take's end in the first take's, one that fell wholly between the two
// in neither, and none in both.
class AppCameraDropsNextTakeJack : public test::JackServerSuite {};

TEST_F(AppCameraDropsNextTakeJack, ARunAcrossTheNextTakesStartIsInThatTakesRecord)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    test::setUpDressRehearsalTakes(app);
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    RecordingManager& recorder = m.recordingManager();
    std::atomic<bool> stall{false};
    camera.setOnVideoFramePiP([&stall](const VideoSample&) {
        if (stall.exchange(false))
            std::this_thread::sleep_for(300ms);
    });
    const auto unhooked = qScopeGuard([&] { camera.setOnVideoFramePiP({}); });
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    // Every run said: its count, when it began and ended (the host's
    // monotonic clock, in seconds).
    struct Run {
        int count;
        double began;
        double ended;
    };
    std::vector<Run> runs;
    QObject::connect(&camera, &CameraManager::dropRunSaid, &camera,
                     [&runs](int count, const QString&, double seconds, double, double startedAt) {
                         runs.push_back({count, startedAt, startedAt + seconds});
                     });
    // Each take's end as the recorder stopped taking its pictures; the first
    // take's stall begins there.
    std::vector<double> stoppedAt;
    QObject::connect(&recorder, &RecordingManager::isRecordingChanged, &camera, [&](bool recording) {
        if (recording)
            return;
        if (const std::optional<std::chrono::nanoseconds> at = recorder.takeClock()->endedAt()) {
            stoppedAt.push_back(std::chrono::duration<double>(*at).count());
            if (stoppedAt.size() == 1)
                stall = true;
        }
    });
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(30)));
    const int beforeFirstStall = camera.droppedFrameCount();
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return stoppedAt.size() == 1; }, std::chrono::seconds(60)));
    // The Record once the first stall's drops are counted (not said yet: the
    // log's line waits for its second), before the next take's first picture.
    ASSERT_TRUE(test::waitUntil([&] { return camera.droppedFrameCount() > beforeFirstStall; },
                                std::chrono::seconds(30)))
        << "the first stall dropped no picture";
    state.setRequestRecord(true);
    // The next take's first picture, captured on the same clock: the second
    // stall comes right after it.
    std::optional<double> secondBegan;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const std::optional<std::chrono::nanoseconds> at = recorder.takeClock()->hostTimeAt(0);
            if (!recorder.isRecording() || !at || std::chrono::duration<double>(*at).count() <= stoppedAt.front())
                return false;
            secondBegan = std::chrono::duration<double>(*at).count();
            return true;
        },
        std::chrono::seconds(60)))
        << "the next take recorded no picture";
    const int beforeSecondStall = camera.droppedFrameCount();
    stall = true;
    ASSERT_TRUE(test::waitUntil([&] { return camera.droppedFrameCount() > beforeSecondStall; },
                                std::chrono::seconds(30)))
        << "the second stall dropped no picture";
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.0; }, std::chrono::seconds(30)));
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 2; }, std::chrono::seconds(60)));
    camera.stopSession();
    ASSERT_TRUE(ended.at(0).at(0).toBool());
    ASSERT_TRUE(ended.at(1).at(0).toBool());
    ASSERT_EQ(stoppedAt.size(), 2u);

    // Where each run's drops fell.
    int inFirst = 0;
    int inSecond = 0;
    int between = 0;
    for (const Run& run : runs) {
        if (run.ended >= *secondBegan && run.began < stoppedAt[1])
            inSecond += run.count;
        else if (run.began < stoppedAt[0])
            inFirst += run.count;
        else if (run.began < *secondBegan)
            between += run.count;
    }
    static const QRegularExpression said(
        QStringLiteral("^The camera dropped ([0-9]+) picture\\(s\\) over ([0-9.]+) s from ([0-9.]+) s of the take, "
                       "reason: (.+)$"));
    const auto keptIn = [&](const QString& movie, QStringList& details) {
        std::optional<SidecarData> record;
        if (!test::waitUntil([&] { return (record = CueManager::metadataOnDisk(movie)).has_value(); },
                             std::chrono::seconds(60)))
            return -1;
        int kept = 0;
        for (const ShowEvent& event : record->showEvents.value_or(QList<ShowEvent>{})) {
            if (event.title != kCameraDropsTitle)
                continue;
            details.append(event.detail);
            const QRegularExpressionMatch match = said.match(event.detail);
            if (match.hasMatch())
                kept += match.captured(1).toInt();
        }
        return kept;
    };
    QStringList firstDetails;
    QStringList secondDetails;
    const int keptFirst = keptIn(ended.at(0).at(1).toString(), firstDetails);
    const int keptSecond = keptIn(ended.at(1).at(1).toString(), secondDetails);
    std::printf("[ figures  ] %zu run(s) said; drops in the first take %d (kept %d: %s), between %d, in the next "
                "take %d (kept %d: %s)\n",
                runs.size(), inFirst, keptFirst, qPrintable(firstDetails.join(QStringLiteral(" | "))), between,
                inSecond, keptSecond, qPrintable(secondDetails.join(QStringLiteral(" | "))));
    ASSERT_GT(inSecond, 0) << "no run went on past the next take's first picture";
    EXPECT_EQ(keptFirst, inFirst) << firstDetails.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(keptSecond, inSecond) << secondDetails.join(QStringLiteral(" | ")).toStdString();
}

}  // namespace AppCameraDropsJackTest_cpp
