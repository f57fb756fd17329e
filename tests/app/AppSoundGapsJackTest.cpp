// The running application recording its programme sound from a JACK device on
// the dummy server: the server stands still four times for 60 ms during the
// take (cycles lost, each loss shorter than a device gone for a while), and
// the take's record says its sound track holds silence it did not hear
// ("Sound missing") for at least that long, over the stretch of the take
// where the server stopped.

#include "app/delegate/AppDelegate.h"
#include "app/live/AppLiveScreen.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "model/SidecarData.h"
#include "support/JackDummyServer.h"
#include "support/JackSignalPlayer.h"
#include "support/ListedAudioInput.h"
#include "support/TestSupport.h"
#include "ui/live/LiveTakeController.h"
#include "video/CameraManager.h"
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>


namespace AppSoundGapsJackTest_cpp {

using namespace corvallet;

namespace {

class AppSoundGapsJack : public test::JackServerSuite {};

}  // namespace

TEST_F(AppSoundGapsJack, TheTakesRecordSaysWhereItsTrackHoldsSilenceItDidNotHear)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    AudioSetupManager& audio = m.audioSetup();
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings() && camera.selectedCamera() != nullptr; }));
    test::JackSignalPlayer played(*m.audioSystem(),
                                  QStringLiteral("gap-desk-") + QUuid::createUuid().toString(QUuid::Id128).left(8),
                                  {test::JackSignalPlayer::sine(1000, 0.5f)});
    ASSERT_TRUE(played.failure().empty()) << played.failure();
    const QString uid = played.uid();
    const std::optional<AudioDevice> programme = test::listedInput(audio, uid);
    ASSERT_TRUE(programme);
    audio.setPgmDevice(programme);
    camera.setPgmAudio(CameraManager::PGMAudio{camera.audioCaptureDevice(uid), uid});
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(test::waitUntil([&] { return camera.audioCaptureStatus().primaryAudioDeviceUID == uid; }));
    test::setUpDressRehearsalTakes(app);
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.0; }, std::chrono::seconds(30)));

    // Four stops of 60 ms, half a second apart.
    const double pausedAt = state.recordingTimestamp;
    double resumedAt = pausedAt;
    for (int stop = 0; stop < 4; ++stop) {
        const double due = pausedAt + 0.5 * stop;
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp >= due; }, std::chrono::seconds(30)));
        s_server->pauseServer();
        QElapsedTimer stalled;
        stalled.start();
        while (stalled.elapsed() < 60)
            test::processEvents();
        s_server->resumeServer();
        resumedAt = state.recordingTimestamp;
    }
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > resumedAt + 2.0; }, std::chrono::seconds(30)));
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    camera.stopSession();
    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString movie = ended.first().at(1).toString();

    // The record beside the movie: the track's silence, how long it is and
    // where it lies, in the take's time (other cycles the server lost near
    // the stops may lie in the same stretch).
    const QRegularExpression stretch(QStringLiteral(
        "^Audio track 1 holds ([0-9.]+) s of silence it did not hear (?:from|in [0-9]+ gaps between) ([0-9.]+) s "
        "(?:to|and) ([0-9.]+) s of the take"));
    QStringList said;
    const auto covered = [&] {
        said.clear();
        const std::optional<SidecarData> record = CueManager::metadataOnDisk(movie);
        if (!record)
            return false;
        bool found = false;
        for (const ShowEvent& event : record->showEvents.value_or(QList<ShowEvent>{})) {
            if (event.title != QStringLiteral("Sound missing"))
                continue;
            said << event.detail;
            const QRegularExpressionMatch figures = stretch.match(event.detail);
            found = found
                    || (figures.hasMatch() && figures.captured(1).toDouble() >= 0.2
                        && figures.captured(2).toDouble() <= pausedAt + 0.3
                        && figures.captured(3).toDouble() >= resumedAt - 0.3);
        }
        return found;
    };
    EXPECT_TRUE(test::waitUntil(covered, std::chrono::seconds(60)))
        << "stopped four times from " << pausedAt << " s to " << resumedAt << " s; the record says: "
        << said.join(QStringLiteral(" | ")).toStdString();
    std::printf("[ figures  ] server stopped four times for 60 ms from %.2f s to %.2f s of the take; the record "
                "says: %s\n",
                pausedAt, resumedAt, qPrintable(said.join(QStringLiteral(" | "))));
}

}  // namespace AppSoundGapsJackTest_cpp
