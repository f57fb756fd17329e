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
#include <functional>
#include <memory>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace AppCameraDropsJackTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

// The running application recording from its camera, a consumer of the
// camera's pictures that stalls once, for `stallFor`, on the camera's own
// delivery each time `stall` is set (the pictures that come meanwhile are
// dropped, as late); every run the camera says, and each take's end.
struct DropsRig {
    test::WiredApp app;
    AppManagers& m = *app.managers;
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    RecordingManager& recorder = m.recordingManager();
    std::atomic<bool> stall{false};
    LiveTakeController* controller = nullptr;
    std::unique_ptr<QSignalSpy> started;
    std::unique_ptr<QSignalSpy> ended;
    // Every run the camera says: its count, when it began and ended (this
    // computer's monotonic clock, in seconds).
    struct Run {
        int count;
        double began;
        double ended;
    };
    std::vector<Run> runs;
    // Each take's end as the recorder stopped taking its pictures (its take
    // clock's end, on the same clock): a Stop leaves the screen's recording
    // state first, and the pictures captured until the recorder stops are
    // the take's. `onStopped` runs at each.
    std::vector<double> stoppedAt;
    std::function<void()> onStopped;

    explicit DropsRig(std::chrono::milliseconds stallFor)
        : app({}, test::WiredApp::Windows::shownMainWindow)
    {
        camera.setOnVideoFramePiP([this, stallFor](const VideoSample&) {
            if (stall.exchange(false))
                std::this_thread::sleep_for(stallFor);
        });
        QObject::connect(&camera, &CameraManager::dropRunSaid, &camera,
                         [this](int count, const QString&, double seconds, double, double startedAt) {
                             runs.push_back({count, startedAt, startedAt + seconds});
                         });
        QObject::connect(&recorder, &RecordingManager::isRecordingChanged, &camera, [this](bool recording) {
            if (recording)
                return;
            if (const std::optional<std::chrono::nanoseconds> at = recorder.takeClock()->endedAt()) {
                stoppedAt.push_back(std::chrono::duration<double>(*at).count());
                if (onStopped)
                    onStopped();
            }
        });
    }
    ~DropsRig() { camera.setOnVideoFramePiP({}); }

    // The camera and sound as a take records them, the dress rehearsal's
    // takes, the live screen's controller.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
        test::setUpDressRehearsalTakes(app);
        controller = app.delegate->liveScreen()->takeController();
        ASSERT_NE(controller, nullptr);
        started = std::make_unique<QSignalSpy>(controller, &LiveTakeController::startFinished);
        ended = std::make_unique<QSignalSpy>(controller, &LiveTakeController::finalizationFinished);
    }

    // A drops line of a take's record as the log says it.
    struct Said {
        int count = 0;
        double from = 0;
        QString reason;
        double at = 0;  // where the record lays it in the take
    };
    // The drops lines of the record on the disk of `movie`, each detail in
    // `details`; none when no record was read or a line is not as the log
    // says it (added to `details`).
    static std::optional<std::vector<Said>> saidIn(const QString& movie, QStringList& details)
    {
        static const QRegularExpression said(
            QStringLiteral("^The camera dropped ([0-9]+) picture\\(s\\) over ([0-9.]+) s from ([0-9.]+) s of the "
                           "take, reason: (.+)$"));
        std::optional<SidecarData> record;
        if (!test::waitUntil([&] { return (record = CueManager::metadataOnDisk(movie)).has_value(); },
                             std::chrono::seconds(60))) {
            details.append(QStringLiteral("no record of ") + movie);
            return std::nullopt;
        }
        std::vector<Said> lines;
        bool whole = true;
        for (const ShowEvent& event : record->showEvents.value_or(QList<ShowEvent>{})) {
            if (event.title != kCameraDropsTitle)
                continue;
            details.append(event.detail);
            const QRegularExpressionMatch match = said.match(event.detail);
            if (!match.hasMatch()) {
                whole = false;
                continue;
            }
            lines.push_back({match.captured(1).toInt(), match.captured(3).toDouble(), match.captured(4),
                             event.videoTimestamp});
        }
        if (!whole)
            return std::nullopt;
        return lines;
    }
    static int countOf(const std::vector<Said>& lines)
    {
        int kept = 0;
        for (const Said& line : lines)
            kept += line.count;
        return kept;
    }
};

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
    DropsRig rig(500ms);
    ASSERT_NO_FATAL_FAILURE(rig.start());
    AppState& state = rig.state;
    CameraManager& camera = rig.camera;
    RecordingManager& recorder = rig.recorder;
    std::optional<double> stallAt;
    QObject::connect(&state, &AppState::isRecordingChanged, &camera, [&] {
        if (!c.atTheStop || state.isRecording() || !recorder.isRecording())
            return;
        stallAt = double(state.recordingTimestamp);
        rig.stall = true;
        std::this_thread::sleep_for(300ms);
    });
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.started->count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(rig.started->first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(30)));
    // The take's first picture, captured on the same clock: a run that ended
    // before it fell before the take.
    const std::optional<std::chrono::nanoseconds> firstPicture = recorder.takeClock()->hostTimeAt(0);
    ASSERT_TRUE(firstPicture);
    const double began = std::chrono::duration<double>(*firstPicture).count();
    const int atStall = camera.droppedFrameCount();
    if (!c.atTheStop) {
        stallAt = double(state.recordingTimestamp);
        rig.stall = true;
        ASSERT_TRUE(test::waitUntil([&] { return camera.droppedFrameCount() > atStall; }, std::chrono::seconds(30)))
            << "the stalled delivery dropped no picture";
    }
    // Stopped as the first drop is said: the rest of the run waits behind
    // the log's line a second, and the stop says it.
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.ended->count() == 1; }, std::chrono::seconds(60)));
    camera.stopSession();
    ASSERT_TRUE(rig.ended->first().at(0).toBool());
    ASSERT_FALSE(rig.stoppedAt.empty());
    const double stoppedAt = rig.stoppedAt.front();
    const QString movie = rig.ended->first().at(1).toString();
    int before = 0;
    for (const DropsRig::Run& run : rig.runs)
        if (run.began < stoppedAt && run.ended >= began)
            before += run.count;

    // The record on the disk: every run said that began before the take's
    // end and went on to its first picture at least, with its count and
    // where in the take it began.
    QStringList details;
    const std::optional<std::vector<DropsRig::Said>> lines = DropsRig::saidIn(movie, details);
    ASSERT_TRUE(lines) << details.join(QStringLiteral(" | ")).toStdString();
    bool stallFound = false;
    for (const DropsRig::Said& line : *lines) {
        EXPECT_NEAR(line.at, line.from, 0.01);
        if (line.reason == QStringLiteral("FrameWasLate") && stallAt && line.at >= *stallAt - 0.1
            && line.at <= *stallAt + 0.5)
            stallFound = true;
    }
    const int kept = DropsRig::countOf(*lines);
    std::printf("[ figures  ] %s: the camera said %d dropped picture(s) in %zu run(s) begun before the stop (%d from the "
                "stall on); the record keeps %d in %lld run(s): %s\n",
                c.name, before, rig.runs.size(), camera.droppedFrameCount() - atStall, kept,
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
// first take's end (and went on to its first picture) in the first take's,
// one that fell wholly between the two or before the first take in neither,
// and none in both.
class AppCameraDropsNextTakeJack : public test::JackServerSuite {};

TEST_F(AppCameraDropsNextTakeJack, ARunAcrossTheNextTakesStartIsInThatTakesRecord)
{
    DropsRig rig(300ms);
    // The first take's stall begins at its end.
    rig.onStopped = [&rig] {
        if (rig.stoppedAt.size() == 1)
            rig.stall = true;
    };
    ASSERT_NO_FATAL_FAILURE(rig.start());
    AppState& state = rig.state;
    CameraManager& camera = rig.camera;
    RecordingManager& recorder = rig.recorder;
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.started->count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(rig.started->first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(30)));
    // The first take's first picture, on the same clock: a run that ended
    // before it (the camera starting on a busy computer) is no take's.
    const std::optional<std::chrono::nanoseconds> firstPicture = recorder.takeClock()->hostTimeAt(0);
    ASSERT_TRUE(firstPicture);
    const double firstBegan = std::chrono::duration<double>(*firstPicture).count();
    const int beforeFirstStall = camera.droppedFrameCount();
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.stoppedAt.size() == 1; }, std::chrono::seconds(60)));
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
            if (!recorder.isRecording() || !at
                || std::chrono::duration<double>(*at).count() <= rig.stoppedAt.front())
                return false;
            secondBegan = std::chrono::duration<double>(*at).count();
            return true;
        },
        std::chrono::seconds(60)))
        << "the next take recorded no picture";
    const int beforeSecondStall = camera.droppedFrameCount();
    rig.stall = true;
    ASSERT_TRUE(test::waitUntil([&] { return camera.droppedFrameCount() > beforeSecondStall; },
                                std::chrono::seconds(30)))
        << "the second stall dropped no picture";
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.0; }, std::chrono::seconds(30)));
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.ended->count() == 2; }, std::chrono::seconds(60)));
    camera.stopSession();
    ASSERT_TRUE(rig.ended->at(0).at(0).toBool());
    ASSERT_TRUE(rig.ended->at(1).at(0).toBool());
    ASSERT_EQ(rig.stoppedAt.size(), 2u);

    // Where each run's drops fell.
    int beforeAny = 0;
    int inFirst = 0;
    int inSecond = 0;
    int between = 0;
    for (const DropsRig::Run& run : rig.runs) {
        if (run.ended >= *secondBegan && run.began < rig.stoppedAt[1])
            inSecond += run.count;
        else if (run.ended < firstBegan)
            beforeAny += run.count;
        else if (run.began < rig.stoppedAt[0])
            inFirst += run.count;
        else if (run.began < *secondBegan)
            between += run.count;
    }
    const auto keptIn = [](const QString& movie, QStringList& details) {
        const std::optional<std::vector<DropsRig::Said>> lines = DropsRig::saidIn(movie, details);
        return lines ? DropsRig::countOf(*lines) : -1;
    };
    QStringList firstDetails;
    QStringList secondDetails;
    const int keptFirst = keptIn(rig.ended->at(0).at(1).toString(), firstDetails);
    const int keptSecond = keptIn(rig.ended->at(1).at(1).toString(), secondDetails);
    std::printf("[ figures  ] %zu run(s) said; drops before the first take %d, in it %d (kept %d: %s), between %d, "
                "in the next take %d (kept %d: %s)\n",
                rig.runs.size(), beforeAny, inFirst, keptFirst, qPrintable(firstDetails.join(QStringLiteral(" | "))),
                between, inSecond, keptSecond, qPrintable(secondDetails.join(QStringLiteral(" | "))));
    ASSERT_GT(inSecond, 0) << "no run went on past the next take's first picture";
    EXPECT_EQ(keptFirst, inFirst) << firstDetails.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(keptSecond, inSecond) << secondDetails.join(QStringLiteral(" | ")).toStdString();
}

}  // namespace AppCameraDropsJackTest_cpp
