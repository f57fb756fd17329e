// The LTC input of the running application on the JACK dummy server: an LTC
// program that restarts under its name is connected again and the take holds
// its timecode after the return, with both events in the log and Show Ready
// saying the input is missing while it is gone; a chosen LTC device that is
// missing stays chosen ("Missing: <name>" on the LTC card and in Show Ready)
// and nothing else is read for LTC meanwhile; a mono LTC device read on
// channel 2 is said to have no such channel on the card and in Show Ready.

#include "app/delegate/AppDelegate.h"
#include "app/live/AppLiveScreen.h"
#include "app/managers/AppManagers.h"
#include "app/wiring/AppWiringPreflight.h"
#include "appstate/AppState.h"
#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "model/SidecarData.h"
#include "model/Timecode.h"
#include "recording/SourceAvailabilityManager.h"
#include "recorder/RecordingManager.h"
#include "recorder/TakeAudioPath.h"
#include "timecode/LTCDecoder.h"
#include "support/BusyLoad.h"
#include "support/JackCycleWatch.h"
#include "support/JackDummyServer.h"
#include "support/JackSignalPlayer.h"
#include "support/JackTapePlayer.h"
#include "support/LTCTakeSupport.h"
#include "support/LTCTrackReading.h"
#include "support/ListedAudioInput.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "ui/live/LiveTakeController.h"
#include "ui/preferences/LTCInputCard.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/preferences/TimecodePreferencesTab.h"
#include "ui/sessions/PreflightChecks.h"
#include "video/CameraManager.h"
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace AppLTCInputTest_cpp {

using namespace corvallet;

namespace {

class AppLTCInputJack : public test::JackServerSuite {
protected:
    // A show computer runs its server in real time: beside other work its
    // cycles then stay on time, and time the server itself lost would cut
    // the very LTC frames these cases count.
    static void SetUpTestSuite()
    {
        s_server = new test::JackDummyServer(256, test::JackDummyServer::Ports{},
                                             test::JackDummyServer::Cycles::realtime);
    }
};

// The Timecode tab's LTC card of the application's preferences window.
LTCInputCard* ltcCard(test::WiredApp& app)
{
    auto* settings = app.window->findChild<QAction*>(QStringLiteral("openPreferences"));
    if (!settings)
        return nullptr;
    settings->trigger();
    test::processEvents();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(QStringLiteral("preferences")));
    if (!preferences)
        return nullptr;
    preferences->selectTab(QStringLiteral("Timecode"));
    test::processEvents();
    return preferences->timecodeTab()->findChild<LTCInputCard*>();
}

// Show Ready's "LTC input" row as the application reads it now.
std::optional<preflight::Line> showReadyLTCRow(test::WiredApp& app)
{
    const preflight::PreflightInputs in = gatherPreflightInputs(*app.managers);
    for (const preflight::Line& line : preflight::audioChecks(in))
        if (line.title == QStringLiteral("LTC input"))
            return line;
    return std::nullopt;
}

QString rowValue(test::WiredApp& app)
{
    const auto row = showReadyLTCRow(app);
    return row ? row->value : QStringLiteral("(no row)");
}

QString uniqueClient(const QString& prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

// The JACK device `uid` playing LTC as the LTC input (the JACK system
// capture as the programme), heard and locked, and a dress rehearsal take
// recording for two seconds (unless `record` is false: set up to record):
// the spies the take's start and end.
void takeOnJackLTC(test::WiredApp& app, const QString& uid, std::optional<QSignalSpy>& started,
                   std::optional<QSignalSpy>& ended, bool record = true)
{
    AppManagers& m = *app.managers;
    AudioSetupManager& audio = m.audioSetup();
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings() && camera.selectedCamera() != nullptr; }));
    const std::optional<AudioDevice> system = test::listedInput(audio, QStringLiteral("JACK:system"));
    const std::optional<AudioDevice> ltc = test::listedInput(audio, uid);
    ASSERT_TRUE(system && ltc);
    audio.setPgmDevice(system);
    audio.setLtcDevice(ltc);
    audio.setLtcChannelIndex(0);
    camera.setPgmAudio(CameraManager::PGMAudio{camera.audioCaptureDevice(system->uid), system->uid});
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    ASSERT_TRUE(test::waitUntil([&] { return camera.audioCaptureStatus().auxSessionUIDs.count(uid) > 0; },
                                std::chrono::seconds(30)));
    ASSERT_TRUE(test::waitUntil([&] { return state.ltcStatus() == LTCStatus::locked; }, std::chrono::seconds(30)))
        << state.timecodeClock().currentLTC().toStdString();

    m.recordingManager().setZoom(4.0, QPointF(0.5, 0.5));
    test::setUpDressRehearsalTakes(app);
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    started.emplace(controller, &LiveTakeController::startFinished);
    ended.emplace(controller, &LiveTakeController::finalizationFinished);
    if (!record)
        return;
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started->count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started->first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.0; }, std::chrono::seconds(30)));
}

// The same with the LTC program `client` playing `tape`: `played` holds it.
void startTakeOnJackLTC(test::WiredApp& app, const QString& client, const std::vector<float>& tape,
                        std::unique_ptr<test::JackSignalPlayer>& played, std::optional<QSignalSpy>& started,
                        std::optional<QSignalSpy>& ended, bool record = true)
{
    played = std::make_unique<test::JackSignalPlayer>(*app.managers->audioSystem(), client,
                                                      std::vector<std::vector<float>>{tape});
    ASSERT_TRUE(played->failure().empty()) << played->failure();
    takeOnJackLTC(app, played->uid(), started, ended, record);
}

}  // namespace

// The LTC program restarts ten times during a take, coming back under the
// same client name 0.3 s after it left (the last time 3 s): each time the log
// says it went and came back, Show Ready says the input is missing while it
// is gone, the capture connects it again, and the take holds timecode that
// began after the last return. The reconnect figures are printed.
TEST_F(AppLTCInputJack, ARestartedLTCProgramIsConnectedAgainAndTheTakeHoldsItsTimecodeAfterTheReturn)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    CueManager& cues = m.cueManager();
    const QString client = uniqueClient(QStringLiteral("ltc-restart-"));
    std::unique_ptr<test::JackSignalPlayer> played;
    std::optional<QSignalSpy> started;
    std::optional<QSignalSpy> ended;
    ASSERT_NO_FATAL_FAILURE(startTakeOnJackLTC(app, client, test::fourSecondsOfLTC(), played, started, ended));
    const QString uid = played->uid();

    test::LogCapture log(QStringLiteral("audio.capture"));
    // The capture's lines about the LTC program: "WARN <name> (<uid>) went
    // away: ..." and "INFO <name> (<uid>) is back: ...".
    const auto lines = [&](const QString& start, const QString& words) {
        return std::count_if(log.lines().begin(), log.lines().end(), [&](const QString& line) {
            return line.startsWith(start) && line.contains(QStringLiteral(" (") + uid + QStringLiteral(") ") + words);
        });
    };
    constexpr int kRestarts = 10;
    int reconnected = 0;
    std::vector<double> reconnectMs;
    bool shownMissing = false;
    double returnedAt = 0;
    for (int i = 0; i < kRestarts; ++i) {
        played->stop();
        played.reset();
        EXPECT_TRUE(test::waitUntil([&] { return lines(QStringLiteral("WARN "), QStringLiteral("went away")) == i + 1; }, std::chrono::seconds(20))) << i;
        shownMissing = shownMissing || rowValue(app).startsWith(QStringLiteral("Missing: "));
        // The last time it stays away long enough for the device list to
        // miss it too.
        QThread::msleep(i == kRestarts - 1 ? 3000 : 300);
        QElapsedTimer back;
        back.start();
        played = std::make_unique<test::JackSignalPlayer>(*m.audioSystem(), client,
                                                          std::vector<std::vector<float>>{test::fourSecondsOfLTC()});
        ASSERT_TRUE(played->failure().empty()) << played->failure();
        returnedAt = state.recordingTimestamp;
        if (test::waitUntil([&] { return lines(QStringLiteral("INFO "), QStringLiteral("is back")) == i + 1; }, std::chrono::seconds(20))) {
            ++reconnected;
            reconnectMs.push_back(double(back.elapsed()));
        }
        // Heard again before the next restart.
        EXPECT_TRUE(test::waitUntil([&] { return state.ltcStatus() == LTCStatus::locked; }, std::chrono::seconds(30))) << i;
    }
    EXPECT_TRUE(shownMissing) << "Show Ready never said the LTC input was missing while it was gone";
    EXPECT_EQ(reconnected, kRestarts);
    // Back, Show Ready no longer says it is missing.
    EXPECT_TRUE(test::waitUntil([&] { return !rowValue(app).startsWith(QStringLiteral("Missing: ")); }))
        << rowValue(app).toStdString();

    // Timecode recorded from the LTC heard after the last return.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QList<TimecodeSegment> runs = cues.timecodeSegmentsIncludingOpen();
            return std::any_of(runs.begin(), runs.end(), [&](const TimecodeSegment& run) {
                return run.startTime >= returnedAt && run.duration > 1.0;
            });
        },
        std::chrono::seconds(60)))
        << "no timecode after the return at take time " << returnedAt;
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended->count() == 1; }, std::chrono::seconds(60)));
    camera.stopSession();
    ASSERT_TRUE(ended->first().at(0).toBool());
    const QString movie = ended->first().at(1).toString();
    std::optional<SidecarData> stored;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            stored = CueManager::metadataOnDisk(movie);
            return stored && stored->timecodeSegments && state.recordingFinalizationTasks().isEmpty();
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(std::any_of(stored->timecodeSegments->begin(), stored->timecodeSegments->end(),
                            [&](const TimecodeSegment& run) { return run.startTime >= returnedAt; }))
        << "the stored take holds no timecode after the return at " << returnedAt;

    std::sort(reconnectMs.begin(), reconnectMs.end());
    std::printf("LTC program restarted %d times, 0.3 s away (the last 3 s): reconnected %d of %d; time from its return to its "
                "ports connected: min %.0f ms, median %.0f ms, max %.0f ms\n",
                kRestarts, reconnected, kRestarts, reconnectMs.empty() ? 0.0 : reconnectMs.front(),
                reconnectMs.empty() ? 0.0 : reconnectMs[reconnectMs.size() / 2],
                reconnectMs.empty() ? 0.0 : reconnectMs.back());
    played.reset();
}

// The LTC program leaves twenty times during a take and each time stays away
// until the device list misses it too, then comes back under its name and
// plays its tape from its start: the capture connects it again and is never
// closed and reopened when the list has it back, so the take's LTC track,
// read back by libltc, holds each return's frames as one unbroken run from
// its first frames to its leaving (but where the sound server itself lost
// time), each run lasting to the return's leaving.
TEST_F(AppLTCInputJack, AReturningLTCProgramLosesNoFrameOfTheTakesLTCTrack)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    const QString client = uniqueClient(QStringLiteral("ltc-return-"));
    // Longer than any stay, so each return's labels only count on.
    const std::vector<float> tape = test::secondsOfLTC(30);
    // Played from the JACK client's own cycles (no queue a busy machine could
    // leave empty), each return's tape from its start once the capture has
    // connected to it: what the take misses of it is only what the server
    // itself lost, however long the connecting took.
    const auto play = [&] {
        return std::make_unique<test::JackTapePlayer>(client, tape, test::JackTapePlayer::Start::onceConnected);
    };
    std::unique_ptr<test::JackTapePlayer> played = play();
    ASSERT_TRUE(played->failure().empty()) << played->failure();
    std::optional<QSignalSpy> started;
    std::optional<QSignalSpy> ended;
    ASSERT_NO_FATAL_FAILURE(takeOnJackLTC(app, played->uid(), started, ended));
    const QString uid = played->uid();
    test::LogCapture log(QStringLiteral("audio.capture"));
    test::LogCapture devices(QStringLiteral("devices"));
    const auto capturing = [&](const QString& words) {
        return std::count_if(log.lines().begin(), log.lines().end(), [&](const QString& line) {
            return line.contains(QStringLiteral(" (") + uid + QStringLiteral(") ") + words);
        });
    };
    const QString back = QStringLiteral("INFO LTC / Timecode Input reconnected.");
    const auto missingLTC = [&] {
        const auto& missing = m.sourceAvailability().missing();
        return std::any_of(missing.begin(), missing.end(),
                           [](const SourceAvailabilityManager::MissingSource& entry) { return entry.id == QStringLiteral("ltc"); });
    };

    // The dummy server keeps its cycles to the clock: one it runs late is
    // an xrun, and the time it lost has no sound. A loss of more than the
    // take's placement tolerance lays silence in the track, where the device
    // gave none, so the timecode after it stays in step with the picture:
    // only the server's losses that long may cut a run, and the cycles the
    // player itself did not run in (its own account), which gave the
    // capture none of its tape.
    test::JackCycleWatch watch(uniqueClient(QStringLiteral("ltc-return-watch-")), 0);
    ASSERT_TRUE(watch.failure().empty()) << watch.failure();
    watch.countTimeLostBeyond(double(TakeAudioPath::kPlacementToleranceSamples) * 1e6 / TakeAudioPath::kOutputRate);
    // The silences the take laid in its LTC track where no sound came (take
    // seconds, length), as the recorder tells them.
    std::vector<std::pair<double, double>> laid;
    QObject context;
    QObject::connect(&m.recordingManager(), &RecordingManager::soundUnheard, &context,
                     [&laid](const QString&, const QString& track, double start, double seconds) {
                         if (track == QStringLiteral("LTC audio"))
                             laid.emplace_back(start, seconds);
                     });
    constexpr int kReturns = 20;
    // How far into its tape each return played before it left (the last one
    // at the take's end), in frames.
    std::vector<std::int64_t> playedFrames(kReturns, 0);
    std::vector<double> leftAt(kReturns, 0);  // host seconds
    // The cycles each return's player did not run in, and their samples.
    std::vector<long> missed(kReturns, 0);
    std::vector<std::uint64_t> missedSamples(kReturns, 0);
    const auto playedSoFar = [&] { return std::int64_t(played->playedSamples() / 1920); };
    for (int i = 0; i < kReturns; ++i) {
        if (i > 0) {
            playedFrames[std::size_t(i - 1)] = playedSoFar();
            leftAt[std::size_t(i - 1)] = monotonicSeconds();
            missed[std::size_t(i - 1)] = played->missedCycles();
            missedSamples[std::size_t(i - 1)] = played->missedSamples();
        }
        played.reset();
        ASSERT_TRUE(test::waitUntil([&] { return capturing(QStringLiteral("went away")) == i + 1; }, std::chrono::seconds(20))) << i;
        ASSERT_TRUE(test::waitUntil(missingLTC, std::chrono::seconds(30))) << i << ": the device list never missed it";
        played = play();
        ASSERT_TRUE(played->failure().empty()) << played->failure();
        ASSERT_TRUE(test::waitUntil([&] { return capturing(QStringLiteral("is back")) == i + 1; }, std::chrono::seconds(20))) << i;
        // The device list has it back (what once closed and reopened the
        // capture), and it plays on two seconds of the take after that.
        ASSERT_TRUE(test::waitUntil([&] { return devices.count(back) == i + 1; }, std::chrono::seconds(30))) << i;
        const double listedAt = state.recordingTimestamp;
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > listedAt + 2.0; }, std::chrono::seconds(30))) << i;
    }
    playedFrames.back() = playedSoFar();
    leftAt.back() = monotonicSeconds();
    missed.back() = played->missedCycles();
    missedSamples.back() = played->missedSamples();
    const double stoppedAt = state.recordingTimestamp;
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended->count() == 1; }, std::chrono::seconds(60)));
    camera.stopSession();
    ASSERT_TRUE(ended->first().at(0).toBool());
    played.reset();
    log.settle();
    const auto restarts = std::count_if(log.lines().begin(), log.lines().end(), [](const QString& line) {
        return line.contains(QStringLiteral("after reconnect"));
    });
    EXPECT_EQ(restarts, 0) << log.lines().join(QLatin1Char('\n')).toStdString();

    // The track's runs of frames that follow each other label for label and
    // sample for sample.
    const test::PeerRate& rate = test::kPeerRates[1];
    const test::LTCTrack ltcTrack = test::ltcTrackOf(ended->first().at(1).toString(), app.folder, rate);
    const std::vector<test::LibltcReading>& track = ltcTrack.frames;
    ASSERT_GT(track.size(), 500u);
    // Its labels, and where in the track (samples) its first frame starts
    // and its last one ends.
    struct Run {
        std::int64_t first = 0;
        std::int64_t last = 0;
        double from = 0;
        double to = 0;
    };
    std::vector<Run> runs;
    const auto count = [&](const test::LibltcReading& frame) {
        const auto label = Timecode::parse(frame.label, false, 25);
        return label ? label->totalFrames() : -1;
    };
    // A frame a break cut through may be read wrong (a label out of place
    // that neither continues the one before it nor is continued by the one
    // after it): it is left out, as a frame missing.
    std::size_t previous = track.size();  // the reading before, of those kept
    for (std::size_t i = 0; i < track.size(); ++i) {
        const std::int64_t at = count(track[i]);
        const bool continues = previous < track.size() && at == count(track[previous]) + 1;
        const bool continued = i + 1 < track.size() && count(track[i + 1]) == at + 1;
        if (at < 0 || (!continues && !continued))
            continue;
        const bool follows = previous < track.size() && !runs.empty() && at == runs.back().last + 1
                             && std::abs(track[i].start - track[previous].end) < 0.25 * 1920;
        if (follows) {
            runs.back().last = at;
            runs.back().to = track[i].end;
        } else {
            runs.push_back({at, at, track[i].start, track[i].end});
        }
        previous = i;
    }
    const std::int64_t tapeStart = Timecode{10, 0, 0, 0, 25, false}.totalFrames();
    // The track's runs as frames into the tape, for a failure to show.
    std::string runsText;
    for (const Run& run : runs)
        runsText += " " + std::to_string(run.first - tapeStart) + "-" + std::to_string(run.last - tapeStart);
    // The take starts on the tape already playing: its first run of some
    // length. Each return after it starts its tape once the capture has
    // connected to it, and a run within its first frames (the capture may
    // hear the connection a cycle after the player does, cutting the first
    // frame); a run that starts later is what is left after a cut, and one
    // that starts later on a tape gone back is a return whose first frames
    // a cut took. A cut the take recorded as lost sound (a silence it laid,
    // told in its record as sound missing: its capture missed the server's
    // cycles there) is what a person is told of; any other cut must be the
    // server's or the player's own loss.
    const auto recorded = [&](const Run& before, const Run& after) {
        return std::any_of(laid.begin(), laid.end(), [&](const std::pair<double, double>& silence) {
            const double at = silence.first * TakeAudioPath::kOutputRate;
            return at >= before.to - 1920 && at <= after.from + 1920;
        });
    };
    constexpr std::int64_t kFirstHeard = 2;
    std::size_t first = 0;
    while (first < runs.size() && runs[first].last - runs[first].first < 5)
        ++first;
    int returns = 0;
    int cuts = 0;
    int recordedCuts = 0;
    std::string cutsText;
    std::int64_t kept = 0;
    std::int64_t lost = 0;
    // The last frame of its tape each return is heard to.
    std::vector<std::int64_t> reached;
    std::vector<double> reachedTo;  // where in the track (samples) that frame ends
    for (std::size_t r = first + 1; r < runs.size(); ++r) {
        const std::int64_t into = runs[r].first - tapeStart;
        if (into >= 0 && into <= kFirstHeard) {
            const bool sameReturn = runs[r - 1].first - tapeStart >= 0 && runs[r - 1].last - tapeStart <= kFirstHeard;
            if (!sameReturn) {
                ++returns;
                reached.push_back(0);
                reachedTo.push_back(0);
            }
            kept += runs[r].last - runs[r].first + 1;
        } else if (into > kFirstHeard && runs[r].last - runs[r].first >= 5) {
            const bool wentBack = runs[r].first <= runs[r - 1].last;
            if (wentBack) {
                ++returns;
                reached.push_back(0);
                reachedTo.push_back(0);
            }
            ++cuts;
            const bool told = recorded(runs[r - 1], runs[r]);
            recordedCuts += told ? 1 : 0;
            kept += runs[r].last - runs[r].first + 1;
            const std::int64_t cutFrames = wentBack ? into : runs[r].first - runs[r - 1].last - 1;
            lost += cutFrames;
            cutsText += " " + std::to_string(double(runs[r - 1].to) / TakeAudioPath::kOutputRate) + "s:"
                        + std::to_string(cutFrames) + (told ? "(recorded)" : "(not recorded)");
        }
        // A few frames heard between lost cycles count as reached too.
        if (!reached.empty() && runs[r].last - tapeStart >= reached.back()) {
            reached.back() = runs[r].last - tapeStart;
            reachedTo.back() = runs[r].to;
        }
    }
    const long serverLosses = watch.timeLosses();
    long playerMisses = 0;
    std::string missedText;
    std::string playedText;
    for (std::size_t r = 0; r < missed.size(); ++r) {
        playerMisses += missed[r];
        missedText += " " + std::to_string(missed[r]) + "/" + std::to_string(missedSamples[r]);
        playedText += " " + std::to_string(playedFrames[r]);
    }
    // What a failure needs to tell a fault of the take from the server's
    // or the player's.
    // A silence the take laid where neither the server nor the player lost
    // time is sound its capture was given late or not at all.
    std::string laidText;
    for (const auto& [at, seconds] : laid)
        laidText += " " + std::to_string(at) + "+" + std::to_string(seconds);
    const std::string account = "; the server lost time " + std::to_string(serverLosses) + " times ("
                                + std::to_string(watch.xruns()) + " xruns); the players missed cycles (times/samples "
                                + "per return):" + missedText + "; the take laid " + std::to_string(laid.size())
                                + " silences in the LTC track (take seconds+length):" + laidText
                                + "; frames each return played:" + playedText + "; runs:" + runsText
                                + "; cuts (take seconds:frames):" + cutsText + "; the track lasts "
                                + std::to_string(double(ltcTrack.samples.size()) / TakeAudioPath::kOutputRate)
                                + " s, the take was stopped at " + std::to_string(stoppedAt) + " s";
    EXPECT_EQ(returns, kReturns) << "returns heard from their tape's start" << account;
    EXPECT_LE(cuts - recordedCuts, serverLosses + playerMisses)
        << cuts << " cuts, " << recordedCuts << " of them recorded as sound missing, " << lost
        << " frames lost in them" << account;
    // Each return is heard on to its leaving: the track holds its tape up
    // to the frames it played last (one heard in part and one on its way
    // through the server may be missing), but for those the server broke.
    // The player's frames are whole in its samples, but a frame during
    // which the server lost time (the watch's own account of its cycles)
    // is laid in the take as it was heard, with that time's silence inside
    // it, and reads as no frame.
    const std::vector<double> lossesAt = watch.timeLossesAt();
    const auto lossesWithin = [&](double from, double until) {
        return std::int64_t(std::count_if(lossesAt.begin(), lossesAt.end(),
                                          [&](double at) { return at >= from && at <= until; }));
    };
    if (returns == kReturns) {
        for (std::size_t r = 0; r < std::size_t(kReturns); ++r) {
            // The last frames played (one more for the cycle on its way),
            // and one more for each of them the server broke.
            std::int64_t missing = 3;
            std::int64_t broken = 0;
            while ((broken = lossesWithin(leftAt[r] - double(missing + 1) * 0.04, leftAt[r])) > missing - 3)
                missing = 3 + broken;
            // Or the take recorded its sound missing from there on (the
            // last return's, at the take's end: still on its way when the
            // stop's wait for it ran out).
            const bool toldMissing = std::any_of(laid.begin(), laid.end(), [&](const std::pair<double, double>& silence) {
                const double at = silence.first * TakeAudioPath::kOutputRate;
                return at >= reachedTo[r] - 1920 && at <= reachedTo[r] + 1920;
            });
            EXPECT_TRUE(toldMissing || reached[r] >= playedFrames[r] - missing)
                << "return " << r << " reached frame " << reached[r] << ", played " << playedFrames[r] << " frames of its tape, the server lost time "
                << broken << " times in its last ones" << account;
        }
    }
    std::printf("LTC program returned %d times during a take: %d returns start a run in the take's LTC track, %d cuts "
                "later in a return (%lld frames lost in them), %lld frames kept from the returns; the sound server "
                "reported %ld xruns and lost more time than the take's LTC gap %ld times, the players missed %ld "
                "cycles, the take laid %zu silences; runs:%s\n",
                kReturns, returns, cuts, static_cast<long long>(lost), static_cast<long long>(kept), watch.xruns(),
                serverLosses, playerMisses, laid.size(), runsText.c_str());
}

// The sound server stalls for three seconds under a running LTC capture and
// goes on, its LTC program playing on: the capture, which heard nothing for
// that long, gives sound again and the timecode locks again, and the log
// says the capture was silent while its source was there.
TEST_F(AppLTCInputJack, ACaptureSilentWhileItsSourcePlaysIsSaidAndOpenedAgain)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    AppState& state = m.appState();
    std::unique_ptr<test::JackSignalPlayer> played;
    std::optional<QSignalSpy> started;
    std::optional<QSignalSpy> ended;
    ASSERT_NO_FATAL_FAILURE(startTakeOnJackLTC(app, uniqueClient(QStringLiteral("ltc-stall-")), test::secondsOfLTC(120),
                                               played, started, ended, false));
    test::LogCapture log(QStringLiteral("audio.capture"));
    s_server->pauseServer();
    QElapsedTimer stalled;
    stalled.start();
    // The events run meanwhile, this thread sleeping between them.
    (void)test::waitUntil([&] { return stalled.elapsed() >= 3000; }, std::chrono::seconds(63));
    s_server->resumeServer();
    ASSERT_TRUE(test::waitUntil([&] { return state.ltcStatus() != LTCStatus::locked; }, std::chrono::seconds(30)));
    EXPECT_TRUE(test::waitUntil([&] { return state.ltcStatus() == LTCStatus::locked; }, std::chrono::seconds(30)))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    log.settle();
    // The LTC capture is said once (the programme input of the same stalled
    // server may be said too, in a line of its own).
    // Said by the watch while it lasts, or as the sound comes back by itself.
    const QString silent = QStringLiteral(" (") + played->uid() + QStringLiteral(") has given no sound for ");
    const auto said = std::count_if(log.lines().begin(), log.lines().end(), [&](const QString& line) {
        return line.startsWith(QStringLiteral("WARN ")) && line.contains(silent)
               && line.contains(QStringLiteral(" s while it is there"));
    });
    EXPECT_EQ(said, 1) << log.lines().join(QLatin1Char('\n')).toStdString();
}

// The sound server stalls for three seconds during a take whose programme
// input is a JACK program playing a sine, and goes on, the program playing
// on: the programme capture, which heard nothing for that long, is said and
// opened again while the picture records on, and the take's programme track,
// read back by ffmpeg, holds the sine played after the stall. The figures
// are printed.
TEST_F(AppLTCInputJack, AProgrammeCaptureSilentWhileItsSourcePlaysIsSaidAndTheTakesProgrammeTrackResumes)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    AudioSetupManager& audio = m.audioSetup();
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings() && camera.selectedCamera() != nullptr; }));
    test::JackSignalPlayer played(*m.audioSystem(), uniqueClient(QStringLiteral("pgm-stall-")),
                                  {test::JackSignalPlayer::sine(1000, 0.5f)});
    ASSERT_TRUE(played.failure().empty()) << played.failure();
    const QString uid = played.uid();
    ASSERT_TRUE(test::useAsProgrammeInput(audio, camera, uid));
    // A small crop of the picture keeps the encoder light: the sound is what
    // is checked.
    m.recordingManager().setZoom(4.0, QPointF(0.5, 0.5));
    test::setUpDressRehearsalTakes(app);
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.0; }, std::chrono::seconds(30)));

    test::LogCapture log(QStringLiteral("audio.capture"));
    const auto said = [&](const QString& start, const QString& words) {
        return std::count_if(log.lines().begin(), log.lines().end(),
                             [&](const QString& line) { return line.startsWith(start) && line.contains(words); });
    };
    // Said by the watch while it lasts, or as the sound comes back by itself.
    const QString silent = QStringLiteral(" (") + uid + QStringLiteral(") has given no sound for ");
    const double pausedAt = state.recordingTimestamp;
    s_server->pauseServer();
    QElapsedTimer stalled;
    stalled.start();
    // The events run meanwhile, this thread sleeping between them.
    (void)test::waitUntil([&] { return stalled.elapsed() >= 3000; }, std::chrono::seconds(63));
    s_server->resumeServer();
    const double resumedAt = state.recordingTimestamp;
    EXPECT_TRUE(test::waitUntil([&] { return said(QStringLiteral("WARN "), silent) > 0; }, std::chrono::seconds(30)))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    const QString resumed = QStringLiteral("buffers resumed from ") + uid.mid(uid.indexOf(QLatin1Char(':')) + 1);
    EXPECT_TRUE(test::waitUntil([&] { return said(QStringLiteral("INFO "), resumed) > 0; }, std::chrono::seconds(30)))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    // Four seconds of the take after that.
    const double reopenedAt = state.recordingTimestamp;
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > reopenedAt + 4.0; }, std::chrono::seconds(30)));
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    camera.stopSession();
    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString movie = ended.first().at(1).toString();
    log.settle();
    EXPECT_EQ(said(QStringLiteral("WARN "), silent), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(said(QStringLiteral("ERROR "), QStringLiteral("still gives no sound")), 0);

    // The programme track: the sine before the stall, then, laid on after it,
    // the sine captured once the capture was opened again.
    const std::vector<float> sound = test::soundTrackOf(movie, app.folder, QStringLiteral("0:a:0"));
    const std::size_t window = 480;
    const auto sineAt = [&](std::size_t at) {
        double energy = 0;
        for (std::size_t i = at; i < at + window; ++i)
            energy += double(sound[i]) * sound[i];
        return std::sqrt(energy / double(window)) > 0.2;  // a 0.5 sine is 0.35, silence 0
    };
    const auto sineSeconds = [&](double from) {
        int windows = 0;
        for (std::size_t at = std::size_t(from * 48000); at + window <= sound.size(); at += window)
            windows += sineAt(at) ? 1 : 0;
        return double(windows) * double(window) / 48000;
    };
    const double before = sineSeconds(0) - sineSeconds(pausedAt);
    const double after = sineSeconds(pausedAt);
    std::printf("[ figures  ] programme track %.2f s: sine %.2f s before the stall (paused at %.2f s of the take, "
                "resumed at %.2f s), %.2f s after it; the capture opened again at %.2f s\n",
                double(sound.size()) / 48000, before, pausedAt, resumedAt, after, reopenedAt);
    EXPECT_GT(before, pausedAt - 1.0);
    EXPECT_GT(after, 3.0) << log.lines().join(QLatin1Char('\n')).toStdString();
}

// Three takes in a row on a machine busy twice over (two busy processes per
// core), while the LTC program plays on: each take's own LTC track, read
// back by libltc, carries at the take's first picture the start label the
// take stored, as on a quiet machine (counted in the tape's sound, which
// stood still where the server did), and each run starts at that picture.
TEST_F(AppLTCInputJack, OnABusyMachineEachTakesLTCTrackCarriesItsStoredStartLabelAtItsFirstPicture)
{
    const test::BusyLoad load(2);
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    CueManager& cues = m.cueManager();
    // Played from the JACK client's own cycles: the busy processes would
    // hold back a thread that queued it, and the tape would break where
    // that thread left the queue empty, whatever the take did.
    test::JackTapePlayer played(uniqueClient(QStringLiteral("ltc-busy-")), test::secondsOfLTC(120));
    ASSERT_EQ(played.failure(), "");
    std::optional<QSignalSpy> started;
    std::optional<QSignalSpy> ended;
    const test::PeerRate& rate = test::kPeerRates[1];
    constexpr int kTakes = 3;
    ASSERT_NO_FATAL_FAILURE(takeOnJackLTC(app, played.uid(), started, ended, false));
    // Its rate proven, so each take's run starts with the take.
    ASSERT_TRUE(test::waitUntil([&] { return state.detectedFps() == 25.0; }, std::chrono::seconds(30)));
    for (int take = 0; take < kTakes; ++take) {
        state.setRequestRecord(true);
        ASSERT_TRUE(test::waitUntil([&] { return started->count() == take + 1; }, std::chrono::seconds(30))) << take;
        ASSERT_TRUE(started->at(take).first().toBool()) << take;
        // A loaded sound server plays slower than the picture runs and loses
        // cycles, while the reading freewheels over them: the take goes on
        // until three seconds of the tape have been read in it, counted from
        // its first picture (a busy machine can take a while from the Record
        // to that, and the tape read meanwhile is in no take's track).
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 0; }, std::chrono::seconds(60))) << take;
        const long missedBefore = played.missedCycles();
        const std::uint64_t readBefore = corvallet::LTCDecoder::shared()->statistics().framesReported;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return !cues.timecodeSegmentsIncludingOpen().isEmpty() && state.recordingTimestamp >= 1.5
                       && corvallet::LTCDecoder::shared()->statistics().framesReported >= readBefore + 75;
            },
            std::chrono::seconds(60)))
            << take << " " << corvallet::LTCDecoder::shared()->statistics().framesReported - readBefore << " frames read";
        const TimecodeSegment run = cues.timecodeSegmentsIncludingOpen().first();
        EXPECT_EQ(run.startTime, 0) << take;
        const long missedInTake = played.missedCycles() - missedBefore;
        state.setRequestStop(true);
        ASSERT_TRUE(test::waitUntil([&] { return ended->count() == take + 1; }, std::chrono::seconds(60))) << take;
        ASSERT_TRUE(ended->at(take).at(0).toBool()) << take;
        const test::LTCTrack track = test::ltcTrackOf(ended->at(take).at(1).toString(), app.folder, rate);
        // The tape read in the take is in its track: from the first frame
        // libltc reads there to the last, two seconds of tape at least. (A
        // frame the loaded server's lost cycles cut through, where the take
        // laid silence at the stall's real time while the tape stood still,
        // does not decode; the frames on either side do.)
        ASSERT_FALSE(track.frames.empty()) << take;
        const auto frameOf = [](const QString& label) {
            const QStringList parts = label.split(QRegularExpression(QStringLiteral("[:;.]")));
            return parts.size() == 4 ? ((parts[0].toInt() * 60 + parts[1].toInt()) * 60 + parts[2].toInt()) * 25
                                           + parts[3].toInt()
                                     : -1;
        };
        const int spanned = frameOf(track.frames.back().label) - frameOf(track.frames.front().label) + 1;
        EXPECT_GT(spanned, 50) << take << ": " << track.frames.size() << " frames read from "
                               << track.frames.front().label.toStdString() << " to "
                               << track.frames.back().label.toStdString() << "; the player missed " << missedInTake
                               << " cycles in the take";
        EXPECT_GT(track.frames.size(), std::size_t(spanned) / 3)
            << take << ": " << track.frames.size() << " frames read of " << spanned << " spanned; the player missed "
            << missedInTake << " cycles in the take";
        // The tape player, a client of the same server, stood still with it.
        test::expectRunStartsOnTrack(track, run, rate,
                                     {test::playedFrameSamples(rate), test::TapeOverSilence::stoodStill});
        ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording() && state.recordingFinalizationTasks().isEmpty(); },
                                    std::chrono::seconds(60)));
    }
    camera.stopSession();
}

// A tape whose speed flutters 1 % at 8 Hz plays 25 fps LTC into the LTC
// input: the log's LOCKED line gives it at 25 fps and no other line follows
// during the take, the take holds one timecode run from its first picture to
// its end, and its LTC track, read back by libltc, holds the tape's frames
// one after the other, but where the take laid silence for time the sound
// server lost, and that silence is the time the server lost.
TEST_F(AppLTCInputJack, AFlutteringTapeStaysLockedAndTheTakesLTCTrackHoldsItsFrames)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    CueManager& cues = m.cueManager();
    const test::PeerRate& rate = test::kPeerRates[1];
    // Longer than the test plays it: no loop back to its start.
    const test::PeerSignal tape =
        test::libltcSignal(rate, 25 * 90, test::Playback{.waverDepth = 0.01, .waverHz = 8});
    // Played from the JACK client's own cycles, so a busy machine loses only
    // what the server itself loses; a watch counts those losses.
    test::JackTapePlayer played(uniqueClient(QStringLiteral("ltc-flutter-")), tape.samples);
    ASSERT_EQ(played.failure(), "");
    test::JackCycleWatch watch(uniqueClient(QStringLiteral("ltc-flutter-watch-")), 0);
    ASSERT_EQ(watch.failure(), "");
    watch.countTimeLostBeyond(double(TakeAudioPath::kPlacementToleranceSamples) * 1e6 / TakeAudioPath::kOutputRate);
    std::optional<QSignalSpy> started;
    std::optional<QSignalSpy> ended;
    // The application's timecode lines ("LOCKED <label> @ 25.00fps ...").
    QStringList timecode;
    QObject context;
    QObject::connect(&app.log, &AppLogManager::entryAdded, &context, [&timecode](const AppLogEntry& entry) {
        if (entry.category == QStringLiteral("ltc"))
            timecode.append(entry.message);
    });
    ASSERT_NO_FATAL_FAILURE(takeOnJackLTC(app, played.uid(), started, ended, false));
    // The silence the take's LTC track laid where no sound came (take
    // seconds, length), as the recorder tells it, for each take.
    std::map<QString, std::vector<std::pair<double, double>>> laid;
    QObject::connect(&m.recordingManager(), &RecordingManager::soundUnheard, &context,
                     [&laid](const QString& take, const QString& track, double start, double seconds) {
                         if (track == QStringLiteral("LTC audio"))
                             laid[take].emplace_back(start, seconds);
                     });
    ASSERT_TRUE(test::waitUntil([&] { return state.detectedFps() == 25.0; }, std::chrono::seconds(30)));
    ASSERT_TRUE(test::waitUntil([&] {
        app.log.flush();
        return !timecode.filter(QStringLiteral("LOCKED ")).isEmpty();
    })) << timecode.join(QLatin1Char('\n')).toStdString();
    const QStringList locked = timecode.filter(QStringLiteral("LOCKED "));
    EXPECT_TRUE(locked.last().contains(QStringLiteral(" @ 25.00fps"))) << locked.last().toStdString();
    const qsizetype linesBefore = timecode.size();

    // Eight seconds of the tape read during the take.
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started->count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started->first().first().toBool());
    const std::uint64_t readBefore = corvallet::LTCDecoder::shared()->statistics().framesReported;
    ASSERT_TRUE(test::waitUntil(
        [&] { return corvallet::LTCDecoder::shared()->statistics().framesReported >= readBefore + 200; },
        std::chrono::seconds(60)));
    const QList<TimecodeSegment> runs = cues.timecodeSegmentsIncludingOpen();
    const double takeSeconds = state.recordingTimestamp;
    // The host time of the take's first picture.
    const double now = monotonicSeconds();
    const double takeStart =
        now - state.recordingTimestamp.at(std::chrono::nanoseconds(std::llround(now * 1e9)));
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended->count() == 1; }, std::chrono::seconds(60)));
    camera.stopSession();
    ASSERT_TRUE(ended->first().at(0).toBool());
    app.log.flush();
    test::processEvents(10);
    const QStringList during = timecode.mid(linesBefore);
    EXPECT_TRUE(during.filter(QStringLiteral("SIGNAL")).isEmpty()) << during.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.first().startTime, 0);
    EXPECT_GT(runs.first().duration, takeSeconds - 1.0);

    // The track's frames: each label the one after the label before, but
    // where the take laid silence. The tape player, a client of the same
    // server, stood still while the server lost time, so its sound goes on
    // whole over the silence: a silence cuts the frame it falls in (none
    // when it falls between two). A silence laid for a cycle the server ran
    // without the take's client (a loaded machine holds even its thread now
    // and then; the later check keeps such silence within the stamps'
    // jitter) stands where the tape played on: that cycle's sound is lost,
    // and libltc, its bit clock thrown by the lost bits, loses the frame
    // after too when they were the last of a frame (a lost 256-sample cycle
    // cut two frames at 30 of 240 places in a frame, never three). So each
    // frame missing is one of the one or two a silence cut, and a frame
    // missing beyond that is sound lost or misplaced. The silences are told in the take's time, from its first
    // picture, which the track's first sound may come some frames before
    // (a run under load put every break some tens of milliseconds from the
    // silences told): they are counted against the frames missing, not
    // placed at each break.
    const QString movie = ended->first().at(1).toString();
    const std::vector<std::pair<double, double>>& silences = laid[movie];
    const test::LTCTrack ltc = test::ltcTrackOf(movie, app.folder, rate);
    const std::vector<test::LibltcReading>& track = ltc.frames;
    ASSERT_GT(track.size(), 100u);
    const auto frameAt = [&track](std::size_t i) {
        const auto label = Timecode::parse(track[i].label, false, 25);
        return label ? label->totalFrames() : -1;
    };
    // The track's first sound may start inside a frame: libltc, its bit
    // clock still settling, takes that frame's first bits for zeros, and
    // the label it reads is not continued by the next one. That frame, cut
    // by the take's start, is left out.
    const std::size_t from = track.size() > 1 && frameAt(1) != frameAt(0) + 1 ? 1 : 0;
    // A frame a silence cut may also be read, but wrong: over a silence of
    // some bits' length libltc's bit clock runs on, and the frame's bits
    // come out shifted (a frame read as the one before it, or as one some
    // frames back). Such a label neither continues the one before it nor is
    // continued by the one after it, and lies out of order between them: it
    // is that cut frame, left out and so counted among the missing (a frame
    // read right between two cut ones lies in order). Sound heard twice
    // reads on from where it went back, and is caught as a label no later
    // than the one before.
    std::vector<std::int64_t> read;
    std::int64_t misread = 0;
    std::int64_t breaks = 0;
    for (std::size_t i = from; i < track.size(); ++i) {
        const std::int64_t at = frameAt(i);
        const bool continues = !read.empty() && at == read.back() + 1;
        const std::int64_t next = i + 1 < track.size() ? frameAt(i + 1) : -1;
        const bool continued = next == at + 1;
        const bool inOrder = !read.empty() && at > read.back() && (next < 0 || at < next);
        if (at < 0 || (!read.empty() && !continues && !continued && !inOrder)) {
            ++misread;
            continue;
        }
        if (!read.empty() && !continues) {
            ++breaks;
            EXPECT_GT(at, read.back()) << track[i - 1].label.toStdString() << " then " << track[i].label.toStdString();
        }
        read.push_back(at);
    }
    ASSERT_FALSE(read.empty());
    const std::int64_t spanned = read.back() - read.front() + 1;
    const std::int64_t missing = spanned - std::int64_t(read.size());
    EXPECT_LE(missing, 2 * std::int64_t(silences.size()))
        << missing << " frames are missing (" << misread << " of them read wrong) and the take laid "
        << silences.size() << " silences";
    std::printf("[ figures  ] fluttering tape (1 %% at 8 Hz): take %.2f s, LTC track %zu frames of %lld spanned, %lld "
                "missing (%lld read wrong), %lld breaks; timecode run %.2f s from %s\n",
                takeSeconds, read.size(), static_cast<long long>(spanned), static_cast<long long>(missing),
                static_cast<long long>(misread), static_cast<long long>(breaks), runs.first().duration, qPrintable(runs.first().startLTC));
    // The silence is the time the server lost (small losses added up, a
    // late cycle the next one made up for left out): at each silence laid
    // and at the take's end the track keeps to its capture times within the
    // drift limit and the stamps' jitter, and over the take it has laid no
    // more than the server lost but for that jitter. A loss is confirmed
    // kPlacementLossConfirmSamples after it. The watch is another client,
    // whose own cycles a loaded machine delays too: it may see a loss some
    // cycles after the take laid its silence (seen: 69 ms laid by 1.25 s
    // against 20 ms lost by the watch's count then, 364 against 364 ms over
    // the take), so no silence is held to the watch's count at its own
    // instant, only to what the watch had seen well before it.
    const double takeEnd = double(ltc.samples.size()) / TakeAudioPath::kOutputRate;
    const double confirm = double(TakeAudioPath::kPlacementLossConfirmSamples) / TakeAudioPath::kOutputRate;
    const double drift = double(TakeAudioPath::kPlacementDriftLimit) / TakeAudioPath::kOutputRate;
    const double jitter = double(TakeAudioPath::kPlacementJitterLimit) / TakeAudioPath::kOutputRate;
    const auto lostUntil = [&](double takeTime) {
        return watch.timeLostBetween(takeStart, takeStart + std::max(0.0, takeTime));
    };
    double silent = 0;
    for (const auto& [at, seconds] : silences) {
        EXPECT_GE(silent, lostUntil(at - confirm) - drift - jitter)
            << "the take laid " << silent * 1000 << " ms of silence before " << at << " s";
        silent += seconds;
    }
    const double lost = lostUntil(takeEnd);
    EXPECT_GE(silent, lostUntil(takeEnd - confirm) - drift - jitter);
    EXPECT_LE(silent, lost + jitter);
    std::printf("[ figures  ] the take laid %zu silences, %.1f ms in all; the sound server lost %.1f ms over the take "
                "and more time than the take's placement tolerance from one cycle to the next %ld times\n",
                silences.size(), silent * 1000, lost * 1000, watch.timeLosses());
    // It holds the 200 frames the application read during the take (a few
    // of them heard just before its first picture).
    EXPECT_GE(spanned, 195);
}

// The stored LTC device is not there at launch: it stays chosen (its key
// kept), the card and Show Ready say "Missing: <name>", and the programme
// input, which plays LTC, is not read for LTC meanwhile.
TEST_F(AppLTCInputJack, AChosenLTCDeviceThatIsMissingStaysChosenAndNothingElseIsReadForLTC)
{
    const QString gone = QStringLiteral("JACK:") + uniqueClient(QStringLiteral("ltc-gone-"));
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.audio.ltcDeviceUID"), gone);
            d.set(QStringLiteral("corvallet.audio.expectedLTCUID"), gone);
            d.set(QStringLiteral("corvallet.audio.expectedLTCName"), QStringLiteral("Timecode Box"));
        },
        test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    AudioSetupManager& audio = m.audioSetup();
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings() && camera.selectedCamera() != nullptr; }));

    EXPECT_EQ(app.defaults.stringValue(QStringLiteral("corvallet.audio.ltcDeviceUID")), gone);
    ASSERT_TRUE(audio.ltcDevice());
    EXPECT_EQ(audio.ltcDevice()->uid, gone);
    LTCInputCard* card = ltcCard(app);
    ASSERT_NE(card, nullptr);
    auto* menu = card->findChild<QComboBox*>(QStringLiteral("Device"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return menu->currentText() == QStringLiteral("Missing: Timecode Box"); }))
        << menu->currentText().toStdString();
    EXPECT_EQ(rowValue(app).toStdString(), "Missing: Timecode Box");

    // The programme input plays LTC; it is recorded, never decoded.
    test::JackSignalPlayer played(*m.audioSystem(), uniqueClient(QStringLiteral("pgm-ltc-")), {test::fourSecondsOfLTC()});
    ASSERT_TRUE(played.failure().empty()) << played.failure();
    const std::optional<AudioDevice> pgm = test::listedInput(audio, played.uid());
    ASSERT_TRUE(pgm);
    audio.setPgmDevice(pgm);
    audio.setLtcChannelIndex(0);
    camera.setPgmAudio(CameraManager::PGMAudio{camera.audioCaptureDevice(pgm->uid), pgm->uid});
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    // The programme's sound arrives (its track meter moves) ...
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QList<float> levels = audio.meters().trackLevels();
            return std::any_of(levels.begin(), levels.end(), [](float level) { return level > 0.01f; });
        },
        std::chrono::seconds(30)));
    // ... for four seconds of its LTC, and the decoder heard none of it.
    QElapsedTimer heard;
    heard.start();
    test::waitUntil([&] { return heard.elapsed() > 4000; }, std::chrono::seconds(10));
    EXPECT_EQ(state.ltcStatus(), LTCStatus::noSignal);
    EXPECT_TRUE(audio.ltcDevice() && audio.ltcDevice()->uid == gone);
    camera.stopSession();
}

// A mono device chosen for LTC while the channel stays the default (channel
// 2): the LTC card and Show Ready say it has no such channel.
TEST_F(AppLTCInputJack, AMonoLTCDeviceOnChannelTwoIsSaidToHaveNoSuchChannel)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    AudioSetupManager& audio = m.audioSetup();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings(); }));
    const QString client = uniqueClient(QStringLiteral("mono-ltc-"));
    test::JackSignalPlayer played(*m.audioSystem(), client, {test::fourSecondsOfLTC()});
    ASSERT_TRUE(played.failure().empty()) << played.failure();
    const std::optional<AudioDevice> mono = test::listedInput(audio, played.uid());
    ASSERT_TRUE(mono);
    ASSERT_EQ(mono->inputChannels, 1);
    audio.setLtcDevice(mono);
    ASSERT_EQ(audio.ltcChannelIndex(), 1);  // the default, channel 2

    const std::string expected = (client + QStringLiteral(" has no channel 2")).toStdString();
    LTCInputCard* card = ltcCard(app);
    ASSERT_NE(card, nullptr);
    auto* problem = card->findChild<QLabel*>(QStringLiteral("ltcInputProblem"));
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return !problem->isHidden() && problem->text().toStdString() == expected; }))
        << problem->text().toStdString();
    const auto row = showReadyLTCRow(app);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value.toStdString(), expected);
    EXPECT_EQ(row->status, preflight::CheckStatus::failure);

    // Channel 1, which it has: nothing to say.
    audio.setLtcChannelIndex(0);
    EXPECT_TRUE(test::waitUntil([&] { return problem->isHidden(); }));
    EXPECT_FALSE(rowValue(app).contains(QStringLiteral("no channel")));
}

}  // namespace AppLTCInputTest_cpp
