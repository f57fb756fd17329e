// The running application's take while the JACK server its programme sound
// comes from stands stopped (SIGSTOP, as a killed client's timeout holds a
// server) for 15 s: as Record is asked for (with the session as it runs,
// rebuilt, or started again for the take) and in the middle of the take
// (with the session rebuilt under it, or not).
// The camera's pictures keep coming, the take starts
// with its picture and records it to its end, and its record says where the
// programme's sound is missing; read back from the disk once the take is
// saved.

#include "app/delegate/AppDelegate.h"
#include "app/live/AppLiveScreen.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "model/SidecarData.h"
#include "recorder/RecordingManager.h"
#include "support/JackDummyServer.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"
#include "ui/live/LiveTakeController.h"
#include "video/CameraManager.h"
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace AppPictureBesideStoppedJackTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

enum class StandsStill { atTheRecord, midTake, aRebuildAtTheRecord, aRebuildMidTake, aStoppedCameraAtTheRecord };

struct StallCase {
    const char* name;
    StandsStill when;
};

class AppPictureBesideStoppedJack : public test::JackServerSuite, public ::testing::WithParamInterface<StallCase> {};

constexpr double kStandsSeconds = 15.0;

double hostSeconds()
{
    return std::chrono::duration<double>(monotonicNow()).count();
}

TEST_P(AppPictureBesideStoppedJack, TheTakeRecordsItsPicturesAndSaysTheSoundsGap)
{
    const StallCase& c = GetParam();
    test::JackDummyServer& server = *s_server;
    const auto goesOn = qScopeGuard([&] { server.resumeServer(); });
    double stoppedAt = 0;
    const auto standStill = [&] {
        ASSERT_TRUE(server.pauseServer()) << "the JACK server did not stop";
        stoppedAt = hostSeconds();
    };
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    AppState& state = m.appState();
    CameraManager& camera = m.cameraManager();

    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    test::setUpDressRehearsalTakes(app);
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    if (c.when == StandsStill::atTheRecord)
        ASSERT_NO_FATAL_FAILURE(standStill());
    // The programme's input chosen again just before the Record: the
    // session is rebuilt as the take starts.
    if (c.when == StandsStill::aRebuildAtTheRecord) {
        ASSERT_NO_FATAL_FAILURE(standStill());
        camera.requestRebuild(QStringLiteral("PGM audio device changed"));
    }
    // The camera stopped before the Record: the take's start starts it again.
    if (c.when == StandsStill::aStoppedCameraAtTheRecord) {
        camera.stopSession();
        ASSERT_TRUE(test::waitUntil([&] { return !camera.isRunning(); }, std::chrono::seconds(30)));
        ASSERT_NO_FATAL_FAILURE(standStill());
    }
    const double askedAt = hostSeconds();
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(60)))
        << "Record was not answered";
    ASSERT_TRUE(started.first().first().toBool()) << "the take did not start";
    const double startedAt = hostSeconds();
    const bool standsMidTake = c.when == StandsStill::midTake || c.when == StandsStill::aRebuildMidTake;
    if (standsMidTake) {
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.0; }, std::chrono::seconds(30)));
        ASSERT_NO_FATAL_FAILURE(standStill());
    }
    const double stillFrom = standsMidTake ? double(state.recordingTimestamp) : 0.0;
    // The programme's input chosen again while the take runs on the
    // standing server: the session is rebuilt under the take.
    QSignalSpy rebuilds(&camera, &CameraManager::rebuildStarted);
    if (c.when == StandsStill::aRebuildMidTake) {
        camera.requestRebuild(QStringLiteral("PGM audio device changed"));
        ASSERT_TRUE(test::waitUntil([&] { return rebuilds.count() == 1; }, std::chrono::seconds(30)));
    }
    // The take goes on while the server stands.
    test::waitUntil([&] { return hostSeconds() > stoppedAt + kStandsSeconds || !state.isRecording(); },
                    std::chrono::seconds(60));
    ASSERT_TRUE(state.isRecording()) << "the take ended while the sound server stood still";
    server.resumeServer();
    const double stillTo = state.recordingTimestamp;
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > stillTo + 3.0 || !state.isRecording(); },
                                std::chrono::seconds(60)));
    ASSERT_TRUE(state.isRecording()) << "the take ended after the sound server went on";
    const double stopAt = state.recordingTimestamp;
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(90)));
    camera.stopSession();
    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString movie = ended.first().at(1).toString();

    // The movie: its pictures from the take's start to its Stop, with no
    // hole where the server stood.
    const std::vector<double> pictures = test::takePictureTimes(movie);
    ASSERT_GT(pictures.size(), 10u) << movie.toStdString();
    double hole = 0, holeAt = 0;
    for (std::size_t i = 1; i < pictures.size(); ++i)
        if (pictures[i] - pictures[i - 1] > hole) {
            hole = pictures[i] - pictures[i - 1];
            holeAt = pictures[i - 1];
        }

    // The record: the programme's sound missing over the stall.
    const QRegularExpression stretch(QStringLiteral(
        "^(.+) holds ([0-9.]+) s of silence it did not hear (?:from|in [0-9]+ gaps between) ([0-9.]+) s "
        "(?:to|and) ([0-9.]+) s of the take"));
    QStringList said;
    double unheardFrom = 1e9, unheardTo = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            said.clear();
            const std::optional<SidecarData> record = CueManager::metadataOnDisk(movie);
            if (!record || !state.recordingFinalizationTasks().isEmpty())
                return false;
            for (const ShowEvent& event : record->showEvents.value_or(QList<ShowEvent>{})) {
                if (event.title != QStringLiteral("Sound missing"))
                    continue;
                said << event.detail;
                const QRegularExpressionMatch figures = stretch.match(event.detail);
                if (!figures.hasMatch())
                    continue;
                unheardFrom = std::min(unheardFrom, figures.captured(3).toDouble());
                unheardTo = std::max(unheardTo, figures.captured(4).toDouble());
            }
            return true;
        },
        std::chrono::seconds(60)));
    std::printf("[ figures  ] %s: Record answered %.2f s after it was asked; %zu pictures from %.3f to %.3f s of a "
                "%.2f s take, the widest hole %.3f s at %.3f s; the server stood %.2f-%.2f s of the take; the record "
                "says: %s\n",
                c.name, startedAt - askedAt, pictures.size(), pictures.front(), pictures.back(), stopAt, hole, holeAt,
                stillFrom, stillTo, qPrintable(said.join(QStringLiteral(" | "))));
    EXPECT_LT(pictures.front(), 0.5);
    EXPECT_GT(pictures.back(), stopAt - 1.0);
    EXPECT_LT(hole, 1.0) << "at " << holeAt << " s";
    EXPECT_LE(unheardFrom, stillFrom + 0.5) << said.join(QStringLiteral(" | ")).toStdString();
    EXPECT_GE(unheardTo, stillTo - 0.5) << said.join(QStringLiteral(" | ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Stands, AppPictureBesideStoppedJack,
                         ::testing::Values(StallCase{"atTheRecord", StandsStill::atTheRecord},
                                           StallCase{"midTake", StandsStill::midTake},
                                           StallCase{"aRebuildAtTheRecord", StandsStill::aRebuildAtTheRecord},
                                           StallCase{"aRebuildMidTake", StandsStill::aRebuildMidTake},
                                           StallCase{"aStoppedCameraAtTheRecord", StandsStill::aStoppedCameraAtTheRecord}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

}  // namespace AppPictureBesideStoppedJackTest_cpp
