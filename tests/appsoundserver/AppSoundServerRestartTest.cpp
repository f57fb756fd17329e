// The running application recording a take from three JACK devices (the
// programme input, an audio track's own device and the LTC input), each a
// client that beeps at every whole second of the host clock, while the JACK
// server stands still for 0.3 s and later is killed and started again under
// its name. The application opens every capture again by itself once its
// device is back, and the take, read back by ffmpeg, holds each beep at its
// second of the picture's clock, within a frame, on every track to the end
// of the take, silence where the server was gone, and its record lists that
// silence for every track. So it does too when the devices' program quits
// before the server is killed (each capture heard its device leave first).
// A server in real time that stands still past the silence watch's time
// keeps its captures: none is opened again, and every beep after it that the
// server did not cut itself is whole on every track.
//
// A program of its own, with a /dev/shm of its own: libjack frees every
// client of a process whose server died at the next client the process
// opens, so the case runs alone in its process, and the beepers play from a
// child process (this program again), as a desk's program would.

#include "app/LiveTakeCapture.h"
#include "app/WiredApp.h"
#include "app/delegate/AppDelegate.h"
#include "app/live/AppLiveScreen.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "model/SidecarData.h"
#include "support/JackBeeper.h"
#include "support/JackDummyServer.h"
#include "support/LTCTrackReading.h"
#include "support/ListedAudioInput.h"
#include "support/LogCapture.h"
#include "support/ProcessHoldings.h"
#include "support/TakeBeeps.h"
#include "support/TestSupport.h"
#include "ui/live/LiveTakeController.h"
#include "video/CameraAudioCapture.h"
#include "video/CameraManager.h"

#include <QElapsedTimer>
#include <QMap>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace AppSoundServerRestartTest_cpp {

using namespace corvallet;

namespace {

class AppSoundServerRestartJack : public test::JackServerSuite {};

// Its server runs in real time, as a show computer runs it: a loaded
// computer's work at normal scheduling does not starve its cycles, so the
// beeps after each stall are there to be heard.
class AppSoundServerStallJack : public test::JackServerSuite {
protected:
    static void SetUpTestSuite()
    {
        s_server = new test::JackDummyServer(256, test::JackDummyServer::Ports{}, test::JackDummyServer::Cycles::realtime);
    }
};

constexpr double kFrame = 1.0 / 25;

using test::Beep;
using test::beepsOf;
using test::trackStart;

// Heard whole: a cut beep's start is not where it was due.
bool whole(const Beep& beep)
{
    return test::wholeBeep(beep, test::JackBeeper::kBeepSeconds);
}

// The beepers' process: this program again, running only the child case
// below with the devices' names.
constexpr const char* kBeeperNamesVariable = "CORVALLET_RESTART_BEEPERS";
constexpr const char* kBeeping = "[ beepers  ] beeping";
// Then, as they end, one line a beep the server cut: "<prefix><name> <second>".
constexpr const char* kCut = "[ beepers  ] cut ";

void startBeepers(const QStringList& names, std::unique_ptr<QProcess>& beepers)
{
    beepers = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kBeeperNamesVariable), names.join(QLatin1Char(',')));
    beepers->setProcessEnvironment(environment);
    beepers->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It ends with the test, however the test ends.
    const pid_t test = ::getpid();
    beepers->setChildProcessModifier([test] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != test)
            ::_exit(1);
    });
    beepers->start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_also_run_disabled_tests"),
                    QStringLiteral("--gtest_filter=AppSoundServerRestartChild.DISABLED_BeepsUntilItsServerGoes")});
    QByteArray said;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            said += beepers->readAllStandardOutput();
            return said.contains(kBeeping) || beepers->state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(said.contains(kBeeping)) << said.toStdString();
}

}  // namespace

// The child half: the beepers, on the server the test started, until that
// server goes away. It runs only when that test asks for it by name.
TEST(AppSoundServerRestartChild, DISABLED_BeepsUntilItsServerGoes)
{
    const QStringList names = qEnvironmentVariable(kBeeperNamesVariable).split(QLatin1Char(','), Qt::SkipEmptyParts);
    ASSERT_FALSE(names.isEmpty()) << "the beepers' names come from the JACK cases that start this case";
    std::vector<std::unique_ptr<test::JackBeeper>> beepers;
    for (const QString& name : names) {
        beepers.push_back(std::make_unique<test::JackBeeper>(name, 1));
        ASSERT_EQ(beepers.back()->failure(), "");
    }
    // Until the server goes or the test closes this process's input.
    auto closed = std::make_shared<std::atomic<bool>>(false);
    std::thread([closed] {
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        closed->store(true);
    }).detach();
    std::printf("%s\n", kBeeping);
    std::fflush(stdout);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return closed->load()
                   || std::all_of(beepers.begin(), beepers.end(), [](const auto& beeper) { return beeper->serverWentAway(); });
        },
        std::chrono::hours(1)));
    for (const auto& beeper : beepers)
        for (const std::int64_t second : beeper->cutSeconds())
            std::printf("%s%s %lld\n", kCut, qPrintable(beeper->name()), static_cast<long long>(second));
    std::fflush(stdout);
}

// The seconds of the host clock whose beep the server cut, by beeper, as
// the beepers' process said when it ended (read once it has).
std::map<QString, std::set<std::int64_t>> cutBeeps(QProcess& beepers)
{
    std::map<QString, std::set<std::int64_t>> cut;
    for (const QByteArray& line : beepers.readAllStandardOutput().split('\n')) {
        if (!line.startsWith(kCut))
            continue;
        const QList<QByteArray> fields = line.mid(qsizetype(std::strlen(kCut))).trimmed().split(' ');
        if (fields.size() == 2)
            cut[QString::fromUtf8(fields[0])].insert(fields[1].toLongLong());
    }
    return cut;
}

// The three devices `names` beeping from their own process (`beepers`):
// the programme input, audio track 2's device and the LTC input of the live
// view, every capture open.
void recordBeepers(test::WiredApp& app, const QStringList& names, std::unique_ptr<QProcess>& beepers)
{
    AppManagers& m = *app.managers;
    AudioSetupManager& audio = m.audioSetup();
    CameraManager& camera = m.cameraManager();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings() && camera.selectedCamera() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(startBeepers(names, beepers));
    const QString deskUID = QStringLiteral("JACK:") + names[0];
    const QString auxUID = QStringLiteral("JACK:") + names[1];
    const QString ltcUID = QStringLiteral("JACK:") + names[2];
    const std::optional<AudioDevice> desk = test::listedInput(audio, deskUID);
    const std::optional<AudioDevice> aux = test::listedInput(audio, auxUID);
    const std::optional<AudioDevice> ltc = test::listedInput(audio, ltcUID);
    ASSERT_TRUE(desk && aux && ltc);
    audio.setPgmDevice(desk);
    QList<AudioTrack> tracks = audio.tracks();
    ASSERT_GE(tracks.size(), 2);
    tracks[1].deviceUID = auxUID;
    tracks[1].channelIndex = 0;
    tracks[1].isEnabled = true;
    for (int i = 2; i < tracks.size(); ++i)
        tracks[i].isEnabled = false;
    audio.setTracks(tracks);
    audio.setLtcDevice(ltc);
    audio.setLtcChannelIndex(0);
    camera.setPgmAudio(CameraManager::PGMAudio{camera.audioCaptureDevice(deskUID), deskUID});
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto status = camera.audioCaptureStatus();
            return status.primaryAudioDeviceUID == deskUID && status.auxSessionUIDs.count(auxUID) > 0
                   && status.auxSessionUIDs.count(ltcUID) > 0;
        },
        std::chrono::seconds(30)));
}

// The take's tracks, read back.
const struct {
    const char* stream;
    QString label;
    float level;
} kStreams[] = {{"a:0", QStringLiteral("Audio track 1"), test::JackBeeper::kLevel},
                {"a:1", QStringLiteral("Audio track 2"), test::JackBeeper::kLevel},
                {"a:2", QStringLiteral("LTC audio"), test::JackBeeper::kLevel / 2}};

// Each track's beeps in seconds of the take, read back by ffmpeg.
void beepsOfTracks(const QString& movie, const QString& folder, std::vector<std::vector<Beep>>& heard)
{
    for (const auto& track : kStreams) {
        const QString stream = QString::fromLatin1(track.stream);
        heard.push_back(beepsOf(test::soundTrackOf(movie, folder, QStringLiteral("0:") + stream), track.level));
        const std::optional<double> start = trackStart(movie, stream);
        ASSERT_TRUE(start) << track.stream;
        for (Beep& beep : heard.back())
            beep.at += *start;
    }
}

// The take across a pause and a restart of the server. With
// `devicesLeaveFirst` the devices' program quits before the server is
// killed, so each capture has heard its device leave (and waits for it) when
// its server goes; either way it opens again once server and device are back.
void recordAcrossAPausedAndARestartedServer(test::JackDummyServer& server, bool devicesLeaveFirst)
{
    test::JackDummyServer* const s_server = &server;
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();

    // The three devices, beeping in a process of their own (as a desk's
    // program would), started again once the server is back.
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QStringList names{QStringLiteral("restart-desk-") + suffix, QStringLiteral("restart-aux-") + suffix,
                            QStringLiteral("restart-ltc-") + suffix};
    std::unique_ptr<QProcess> beepers;
    ASSERT_NO_FATAL_FAILURE(recordBeepers(app, names, beepers));
    m.recordingManager().setZoom(4.0, QPointF(0.5, 0.5));
    test::setUpDressRehearsalTakes(app);
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    test::LogCapture log(QStringLiteral("audio.capture"));
    test::LogCapture recording(QStringLiteral("recording"));
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.5; }, std::chrono::seconds(30)));

    // The server stands still for 0.3 s, from 0.55 s past a second of the
    // host clock, so that a beep is due 0.15 s after it goes on (a stamp
    // smoothed over the server's cycles would still be making up the stop).
    const auto pastSecond = [] { return std::fmod(double(monotonicNow().count()) / 1e9, 1.0); };
    ASSERT_TRUE(test::waitUntil([&] { return pastSecond() >= 0.55 && pastSecond() < 0.6; }, std::chrono::seconds(10)));
    const double pausedAt = state.recordingTimestamp;
    s_server->pauseServer();
    QElapsedTimer stalled;
    stalled.start();
    test::runEventsFor(std::chrono::milliseconds(300) - std::chrono::milliseconds(stalled.elapsed()));
    s_server->resumeServer();
    const double resumedAt = state.recordingTimestamp;
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > resumedAt + 2.5; }, std::chrono::seconds(30)));

    // It is killed, as a crash kills it, and started again under its name;
    // the devices come back with it.
    const auto resumedLines = [&](const QString& name) {
        const QString words = QStringLiteral("buffers resumed from ") + name;
        return std::count_if(log.lines().begin(), log.lines().end(),
                             [&](const QString& line) { return line.contains(words); });
    };
    std::vector<long> resumedBefore;
    for (const QString& name : names)
        resumedBefore.push_back(long(resumedLines(name)));
    if (devicesLeaveFirst) {
        beepers->closeWriteChannel();
        ASSERT_TRUE(test::waitUntil([&] { return beepers->state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
        const auto left = [&](const QString& name) {
            const QString words = name + QStringLiteral(" (JACK:") + name + QStringLiteral(") went away");
            return std::any_of(log.lines().begin(), log.lines().end(),
                               [&](const QString& line) { return line.contains(words); });
        };
        ASSERT_TRUE(test::waitUntil([&] { return std::all_of(names.begin(), names.end(), left); },
                                    std::chrono::seconds(30)))
            << log.lines().join(QLatin1Char('\n')).toStdString();
    }
    const double killedAt = state.recordingTimestamp;
    s_server->killServer();
    // The beepers' process ends with its server.
    ASSERT_TRUE(test::waitUntil([&] { return beepers->state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    ASSERT_TRUE(s_server->restartServer()) << s_server->failure();
    const double restartedAt = state.recordingTimestamp;
    ASSERT_NO_FATAL_FAILURE(startBeepers(names, beepers));
    // Every capture opened again by the application itself, its sound back.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_TRUE(test::waitUntil([&] { return resumedLines(names[i]) > resumedBefore[std::size_t(i)]; },
                                    std::chrono::seconds(60)))
            << names[i].toStdString() << " never gave sound again:\n"
            << log.lines().join(QLatin1Char('\n')).toStdString();
    const double returnedAt = state.recordingTimestamp;
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > returnedAt + 4.0; }, std::chrono::seconds(30)));
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    camera.stopSession();
    // The beepers leave the server before it goes (a client killed under a
    // synchronous server holds its cycles up until the server gives up on it).
    beepers->closeWriteChannel();
    ASSERT_TRUE(test::waitUntil([&] { return beepers->state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString movie = ended.first().at(1).toString();

    // Each track's beeps, read back. The picture's seconds: the beeps'
    // common phase (the median of the whole programme beeps' before the
    // kill, from the first of them). Every whole beep of every track lies
    // within a frame of one of those seconds, none lies where the server
    // was gone, and each track beeps again after the return. The LTC track
    // holds its input at half its level.
    const auto& streams = kStreams;
    std::vector<std::vector<Beep>> heard;
    ASSERT_NO_FATAL_FAILURE(beepsOfTracks(movie, app.folder, heard));
    const auto phase = [](double at, double from) { return (at - from) - std::round(at - from); };
    // Not looked for: a beep due while the server stood still (its beeper
    // stood still too). The beeps right after it are: a smoothed stamp would
    // still be making up the time the stop took.
    const auto settling = [&](double due) { return due > pausedAt - 0.05 && due < resumedAt + 0.05; };
    double second = 0;
    {
        const auto first = std::find_if(heard[0].begin(), heard[0].end(), whole);
        std::string listed;
        for (const Beep& beep : heard[0])
            listed += " " + std::to_string(beep.at) + (whole(beep) ? "" : "(cut)");
        ASSERT_TRUE(first != heard[0].end() && first->at < pausedAt)
            << "no whole beep before the pause at " << pausedAt << " s; beeps:" << listed;
        std::vector<double> phases;
        for (const Beep& beep : heard[0])
            if (whole(beep) && beep.at < killedAt && !settling(beep.at - phase(beep.at, first->at)))
                phases.push_back(phase(beep.at, first->at));
        std::sort(phases.begin(), phases.end());
        second = first->at + phases[phases.size() / 2];
    }
    std::string figures;
    for (std::size_t t = 0; t < heard.size(); ++t) {
        const auto& track = streams[t];
        SCOPED_TRACE(track.stream);
        std::string listed;
        double worst = 0;
        int afterReturn = 0;
        int checked = 0;
        int cut = 0;
        int skipped = 0;
        for (const Beep& beep : heard[t]) {
            listed += " " + std::to_string(beep.at) + (whole(beep) ? "" : "(cut)");
            EXPECT_FALSE(beep.at > killedAt + 0.1 && beep.at < restartedAt)
                << "beep at " << beep.at << " s, while the server was gone (" << killedAt << " s to " << restartedAt
                << " s)";
            afterReturn += beep.at > returnedAt ? 1 : 0;
            // A beep the server cut does not start where it was due.
            if (!whole(beep)) {
                ++cut;
                continue;
            }
            const double off = phase(beep.at, second);
            if (settling(beep.at - off)) {
                ++skipped;
                continue;
            }
            ++checked;
            worst = std::abs(off) > std::abs(worst) ? off : worst;
            EXPECT_LE(std::abs(off), kFrame) << "beep at " << beep.at << " s lies " << off * 1000 << " ms off its second";
        }
        EXPECT_GE(checked, 4) << "beeps:" << listed;
        EXPECT_GE(afterReturn, 3) << "beeps:" << listed << "\n" << log.lines().join(QLatin1Char('\n')).toStdString()
                                  << "\n" << recording.lines().join(QLatin1Char('\n')).toStdString();
        figures += std::string(" ") + track.stream + ": " + std::to_string(heard[t].size()) + " beeps (" + std::to_string(cut)
                   + " cut, " + std::to_string(skipped) + " after the pause), worst "
                   + std::to_string(int(std::lround(worst * 1000))) + " ms;";
    }

    // The record lists each track's silence, over the pause and the outage.
    const QRegularExpression stretch(QStringLiteral(
        "^(.+) holds ([0-9.]+) s of silence it did not hear (?:from|in [0-9]+ gaps between) ([0-9.]+) s "
        "(?:to|and) ([0-9.]+) s of the take"));
    QStringList said;
    QMap<QString, double> unheard;
    QMap<QString, double> from;
    QMap<QString, double> to;
    const auto listed = [&] {
        said.clear();
        unheard.clear();
        from.clear();
        to.clear();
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
            const QString label = figures.captured(1);
            unheard[label] += figures.captured(2).toDouble();
            from[label] = from.contains(label) ? std::min(from[label], figures.captured(3).toDouble())
                                               : figures.captured(3).toDouble();
            to[label] = std::max(to.value(label), figures.captured(4).toDouble());
        }
        return true;
    };
    ASSERT_TRUE(test::waitUntil(listed, std::chrono::seconds(60)));
    const double gone = (resumedAt - pausedAt) + (restartedAt - killedAt);
    for (const auto& track : streams) {
        EXPECT_GE(unheard.value(track.label), gone - 0.3)
            << track.label.toStdString() << "; the record says: " << said.join(QStringLiteral(" | ")).toStdString();
        EXPECT_LE(from.value(track.label, 1e9), pausedAt + 0.3) << track.label.toStdString();
        EXPECT_GE(to.value(track.label), restartedAt - 0.3) << track.label.toStdString();
    }
    std::printf("[ figures  ] paused %.2f-%.2f s, killed %.2f s, restarted %.2f s, every capture back by %.2f s of the "
                "take;%s the record says: %s\n",
                pausedAt, resumedAt, killedAt, restartedAt, returnedAt, figures.c_str(),
                qPrintable(said.join(QStringLiteral(" | "))));
}

// The server stands still (SIGSTOP) for longer than the silence watch's time,
// twice, and goes on (SIGCONT): each capture is said silent with its server
// stalled and waits for it, opened again by nobody, so every beep due after
// the server went on is on every track, whole and within a frame of its
// second.
TEST_F(AppSoundServerStallJack, EveryTracksBeepsAfterTheServerStoodStillPastTheSilenceWatchAreWhole)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QStringList names{QStringLiteral("stall-desk-") + suffix, QStringLiteral("stall-aux-") + suffix,
                            QStringLiteral("stall-ltc-") + suffix};
    std::unique_ptr<QProcess> beepers;
    ASSERT_NO_FATAL_FAILURE(recordBeepers(app, names, beepers));
    m.recordingManager().setZoom(4.0, QPointF(0.5, 0.5));
    test::setUpDressRehearsalTakes(app);
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    test::LogCapture log(QStringLiteral("audio.capture"));
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.5; }, std::chrono::seconds(30)));

    // Each stall ends 0.85 s past a second of the host clock, so a beep is
    // due 0.15 s after the server goes on, where a capture opened again
    // would still be opening. The first stands only just past the silence
    // watch's time, and lasts until the watch has said every capture silent:
    // on a busy computer the watch's look came after the server had gone on
    // again (the watch's word, not a time, ends it). The second stands 4 s.
    const auto host = [] { return double(monotonicNow().count()) / 1e9; };
    const auto pastSecond = [&] { return std::fmod(host(), 1.0); };
    const auto silentLines = [&] {
        return std::count_if(log.lines().begin(), log.lines().end(),
                             [](const QString& line) { return line.contains(QStringLiteral("has given no sound for")); });
    };
    const double stalls[] = {std::chrono::duration<double>(CameraAudioCapture::kSilentReopen).count() + 0.25, 4.0};
    std::vector<std::pair<double, double>> stood;
    // The take's seconds less the host clock's, read as each stall ends.
    std::vector<double> takeLessHost;
    for (const double& stall : stalls) {
        const bool untilSaid = &stall == &stalls[0];
        const double startPast = std::fmod(0.85 - stall + 10.0, 1.0);
        ASSERT_TRUE(test::waitUntil([&] { return pastSecond() >= startPast && pastSecond() < startPast + 0.05; },
                                    std::chrono::seconds(10)));
        const long saidBefore = long(silentLines());
        const auto said = [&] { return silentLines() >= saidBefore + names.size(); };
        const double pausedAt = state.recordingTimestamp;
        s_server->pauseServer();
        QElapsedTimer stalled;
        stalled.start();
        test::runEventsFor(std::chrono::milliseconds(qint64(stall * 1000) - stalled.elapsed()));
        // (Within 30 s: the server goes on all the same.)
        if (untilSaid && !said() && test::waitUntil(said, std::chrono::seconds(30))) {
            const double goesOn = std::floor(host() - 0.85) + 1.85;
            test::waitUntil([&] { return host() >= goesOn; }, std::chrono::seconds(5));
        }
        const qint64 stoodMs = stalled.elapsed();
        s_server->resumeServer();
        const double resumedAt = state.recordingTimestamp;
        takeLessHost.push_back(resumedAt - host());
        stood.emplace_back(pausedAt, resumedAt);
        // The watch saw every capture silent past its time.
        EXPECT_TRUE(test::waitUntil(said, std::chrono::seconds(30)))
            << "after a stall of " << stoodMs << " ms:\n" << log.lines().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > resumedAt + 3.5; }, std::chrono::seconds(30)));
    }
    const double stoppedAt = state.recordingTimestamp;
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    camera.stopSession();
    beepers->closeWriteChannel();
    ASSERT_TRUE(test::waitUntil([&] { return beepers->state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    const std::map<QString, std::set<std::int64_t>> cut = cutBeeps(*beepers);
    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString movie = ended.first().at(1).toString();
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("opening its capture again"))) << line.toStdString();

    std::vector<std::vector<Beep>> heard;
    ASSERT_NO_FATAL_FAILURE(beepsOfTracks(movie, app.folder, heard));
    // The picture's seconds: the median phase of the programme's whole beeps
    // before the first stall.
    double second = 0;
    {
        const auto first = std::find_if(heard[0].begin(), heard[0].end(), whole);
        ASSERT_TRUE(first != heard[0].end() && first->at < stood[0].first) << "no whole beep before the first stall";
        std::vector<double> phases;
        for (const Beep& beep : heard[0])
            if (whole(beep) && beep.at < stood[0].first - 0.1)
                phases.push_back(test::offTheSecond(beep.at, first->at));
        std::sort(phases.begin(), phases.end());
        second = first->at + phases[phases.size() / 2];
    }
    std::string figures;
    for (std::size_t t = 0; t < heard.size(); ++t) {
        SCOPED_TRACE(kStreams[t].stream);
        std::string listed;
        for (const Beep& beep : heard[t])
            listed += " " + std::to_string(beep.at) + (whole(beep) ? "" : "(cut)");
        // Every beep due from each resume to the next stall (or the end)
        // lies there whole, within a frame of its second, but for one the
        // server cut (its beeper lost time inside it: a loaded computer
        // starves a server at normal scheduling), which no capture could
        // hear whole.
        const auto cutOfTrack = cut.find(names[t]);
        int due = 0;
        int cutByServer = 0;
        double worst = 0;
        for (std::size_t s = 0; s < stood.size(); ++s) {
            const double from = stood[s].second + 0.05;
            const double to = s + 1 < stood.size() ? stood[s + 1].first - 0.2 : stoppedAt - 0.5;
            for (double at = second + std::ceil(from - second); at < to; at += 1.0) {
                ++due;
                if (cutOfTrack != cut.end() && cutOfTrack->second.count(std::llround(at - takeLessHost[s])) > 0) {
                    ++cutByServer;
                    continue;
                }
                const auto found = std::find_if(heard[t].begin(), heard[t].end(),
                                                [&](const Beep& beep) { return std::abs(beep.at - at) < 0.5; });
                ASSERT_TRUE(found != heard[t].end()) << "no beep due at " << at << " s, " << at - stood[s].second
                                                     << " s after the server went on; beeps:" << listed << "\n"
                                                     << log.lines().join(QLatin1Char('\n')).toStdString();
                EXPECT_TRUE(whole(*found)) << "the beep due at " << at << " s is cut; beeps:" << listed;
                worst = std::abs(found->at - at) > std::abs(worst) ? found->at - at : worst;
                EXPECT_LE(std::abs(found->at - at), kFrame) << "the beep due at " << at << " s lies at " << found->at;
            }
        }
        EXPECT_GE(due, 6);
        EXPECT_GE(due - cutByServer, 4) << "the server cut " << cutByServer << " of the " << due
                                        << " beeps due after the stalls: too few left to tell what the capture kept";
        figures += std::string(" ") + kStreams[t].stream + ": " + std::to_string(due) + " beeps due after the stalls ("
                   + std::to_string(cutByServer) + " cut by the server), worst "
                   + std::to_string(int(std::lround(worst * 1000))) + " ms;";
    }
    std::printf("[ figures  ] stalls %.2f-%.2f s and %.2f-%.2f s of the take;%s\n", stood[0].first, stood[0].second,
                stood[1].first, stood[1].second, figures.c_str());
}

// What the process holds (threads and descriptors by name, pooled threads
// apart) and the JACK clients of its own on the server (by the names of
// their ports, those of the beepers and the server's own left out).
struct Held {
    test::ProcessHoldings process;
    int clients = 0;
};

int descriptorsOpen()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot).size());
}

// What the process holds, by thread name and descriptor target, counted.
std::map<QString, int> heldByName()
{
    std::map<QString, int> named;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            ++named[QStringLiteral("thread ") + QString::fromUtf8(comm.readAll().trimmed())];
    }
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(QStringLiteral("/work/wt/")) || target.contains(QStringLiteral("socket:")) || target.contains(QStringLiteral("pipe:")) || target.contains(QStringLiteral("anon_inode")))
            target = target.section(QLatin1Char('['), 0, 0);
        ++named[QStringLiteral("fd ") + target];
    }
    return named;
}

// -1 when jack_lsp cannot list them.
int ownJackClients(const QStringList& beepers)
{
    QProcess lsp;
    lsp.start(QStringLiteral("jack_lsp"), {});
    if (!lsp.waitForFinished(30000) || lsp.exitCode() != 0)
        return -1;
    std::set<QString> clients;
    for (const QByteArray& line : lsp.readAllStandardOutput().split('\n')) {
        const QString port = QString::fromUtf8(line).trimmed();
        const QString client = port.section(QLatin1Char(':'), 0, 0);
        if (client.isEmpty() || client == QStringLiteral("system") || beepers.contains(client))
            continue;
        clients.insert(client);
    }
    return int(clients.size());
}

Held heldNow(const QStringList& beepers)
{
    return Held{test::processHoldingsNow(), ownJackClients(beepers)};
}

// What `now` holds beyond `bound`, named; empty once it is back within it
// (threads of a pool that ended their work leave on their own).
std::string heldBeyond(const Held& now, const Held& bound)
{
    std::string grown = test::processHoldingsGrown(now.process, bound.process);
    if (now.clients < 0 || now.clients > bound.clients)
        grown += "\n  JACK clients: " + std::to_string(bound.clients) + " -> " + std::to_string(now.clients);
    return grown;
}

std::string said(const Held& held)
{
    return test::processHoldingsSaid(held.process) + ", " + std::to_string(held.clients) + " JACK clients";
}

// Ten kills and starts again of the server in a take, and ten between two
// takes: after each, every capture is opened again by the application and
// gives sound, and the process holds no more threads, descriptors or JACK
// clients than after an early one (each outage's are let go of). Each take's
// tracks beep whole within a frame of the picture's seconds outside the
// outages, and the second take, begun after the last restart, has every
// track's sound.
TEST_F(AppSoundServerRestartJack, RestartsInATakeAndBetweenTakesLeaveNothingBehindAndEveryTrackBeepsOnItsSecond)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QStringList names{QStringLiteral("rounds-desk-") + suffix, QStringLiteral("rounds-aux-") + suffix,
                            QStringLiteral("rounds-ltc-") + suffix};
    std::unique_ptr<QProcess> beepers;
    ASSERT_NO_FATAL_FAILURE(recordBeepers(app, names, beepers));
    ASSERT_GE(ownJackClients(names), 1) << "jack_lsp lists no client of the application's";
    test::setUpDressRehearsalTakes(app);
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    test::LogCapture log(QStringLiteral("audio.capture"));
    const auto resumedLines = [&](const QString& name) {
        const QString words = QStringLiteral("buffers resumed from ") + name;
        return long(std::count_if(log.lines().begin(), log.lines().end(),
                                  [&](const QString& line) { return line.contains(words); }));
    };
    // One kill and start again, the beepers back with the server; every
    // capture gives sound again. The outage's span in the take, if one runs.
    std::vector<std::pair<double, double>> outages;
    const auto round = [&](bool inTake) {
        std::vector<long> before;
        for (const QString& name : names)
            before.push_back(resumedLines(name));
        const double killedAt = state.recordingTimestamp;
        s_server->killServer();
        ASSERT_TRUE(test::waitUntil([&] { return beepers->state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
        ASSERT_TRUE(s_server->restartServer()) << s_server->failure();
        ASSERT_NO_FATAL_FAILURE(startBeepers(names, beepers));
        for (int i = 0; i < names.size(); ++i)
            ASSERT_TRUE(test::waitUntil([&] { return resumedLines(names[i]) > before[std::size_t(i)]; },
                                        std::chrono::seconds(60)))
                << names[i].toStdString() << " never gave sound again:\n"
                << log.lines().join(QLatin1Char('\n')).toStdString();
        if (inTake)
            outages.emplace_back(killedAt, state.recordingTimestamp);
    };
    // What the process holds once the take's own work has all begun (its
    // disk, record and network work start over its first half minute): the
    // most of it after the take's third to fifth rounds, the first of them
    // 40 s into the take, and after the first between the takes.
    std::vector<std::string> rounds;
    Held bound;
    const auto takeBound = [&](bool first) {
        test::runEventsFor(std::chrono::seconds(2));
        const Held now = heldNow(names);
        if (first) {
            bound = now;
        } else {
            bound.process = test::processHoldingsMost(bound.process, now.process);
            bound.clients = std::max(bound.clients, now.clients);
        }
        rounds.push_back(said(now));
    };
    const auto heldBack = [&](int k) {
        Held now;
        std::string grown;
        const bool back = test::waitUntil([&] { return (grown = heldBeyond(now = heldNow(names), bound)).empty(); },
                                          std::chrono::seconds(60));
        rounds.push_back(said(now));
        EXPECT_TRUE(back) << "after round " << k + 1 << " the process holds " << said(now) << ", after the early ones "
                          << said(bound) << ", grown:" << grown;
    };

    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.5; }, std::chrono::seconds(30)));
    for (int k = 0; k < 10; ++k) {
        ASSERT_NO_FATAL_FAILURE(round(true));
        if (k == 2)
            ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 40.0; }, std::chrono::seconds(90)));
        if (k >= 2 && k <= 4)
            takeBound(k == 2);
        else if (k > 4)
            heldBack(k);
        const double at = state.recordingTimestamp;
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > at + 2.2; }, std::chrono::seconds(30)));
    }
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString firstMovie = ended.first().at(1).toString();
    const std::vector<std::pair<double, double>> firstOutages = outages;

    for (int k = 0; k < 10; ++k) {
        ASSERT_NO_FATAL_FAILURE(round(false));
        if (k == 0)
            takeBound(true);
        else
            heldBack(10 + k);
    }
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 2; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.at(1).first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 8.0; }, std::chrono::seconds(30)));
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 2; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.at(1).at(0).toBool());
    const QString secondMovie = ended.at(1).at(1).toString();
    camera.stopSession();
    beepers->closeWriteChannel();
    ASSERT_TRUE(test::waitUntil([&] { return beepers->state() == QProcess::NotRunning; }, std::chrono::seconds(30)));

    // Each take's beeps, read back: every whole beep outside an outage (and
    // the second after it, as the captures open again) lies within a frame
    // of the programme's common second; the second take beeps on every
    // track from its start.
    const auto phase = [](double at, double from) { return (at - from) - std::round(at - from); };
    std::string figures;
    const struct {
        const QString& movie;
        const std::vector<std::pair<double, double>>& outages;
    } takes[] = {{firstMovie, firstOutages}, {secondMovie, {}}};
    for (const auto& take : takes) {
        SCOPED_TRACE(take.movie.toStdString());
        std::vector<std::vector<Beep>> heard;
        ASSERT_NO_FATAL_FAILURE(beepsOfTracks(take.movie, app.folder, heard));
        const auto outside = [&](double at) {
            return std::none_of(take.outages.begin(), take.outages.end(),
                                [&](const auto& o) { return at > o.first - 0.1 && at < o.second + 1.0; });
        };
        const auto first = std::find_if(heard[0].begin(), heard[0].end(),
                                        [&](const Beep& beep) { return whole(beep) && outside(beep.at); });
        ASSERT_TRUE(first != heard[0].end()) << "the programme has no whole beep";
        std::vector<double> phases;
        for (const Beep& beep : heard[0])
            if (whole(beep) && outside(beep.at))
                phases.push_back(phase(beep.at, first->at));
        std::sort(phases.begin(), phases.end());
        const double second = first->at + phases[phases.size() / 2];
        for (std::size_t t = 0; t < heard.size(); ++t) {
            SCOPED_TRACE(kStreams[t].stream);
            int checked = 0;
            double worst = 0;
            for (const Beep& beep : heard[t]) {
                if (!whole(beep) || !outside(beep.at))
                    continue;
                ++checked;
                const double off = phase(beep.at, second);
                worst = std::abs(off) > std::abs(worst) ? off : worst;
                EXPECT_LE(std::abs(off), kFrame) << "beep at " << beep.at << " s lies " << off * 1000 << " ms off its second";
            }
            // A beep a second, less the outages and their seconds after.
            EXPECT_GE(checked, take.outages.empty() ? 6 : 12) << heard[t].size() << " beeps";
            figures += std::string(" ") + kStreams[t].stream + " " + std::to_string(checked) + " beeps, worst "
                       + std::to_string(int(std::lround(worst * 1000))) + " ms;";
        }
    }
    std::string listed;
    for (const std::string& r : rounds)
        listed += " [" + r + "]";
    std::printf("[ figures  ] after each round:%s;%s\n", listed.c_str(), figures.c_str());
}

// The server stops for good in a take (SIGSTOP, left so): each capture is
// said silent with its server stalled, the take stops and is finished on
// time, and the process takes on no thread or descriptor while the server
// stands; then it is killed and not started again: each capture is said
// gone, the next take records its picture with every track's silence in its
// record, and still the process takes on nothing.
TEST_F(AppSoundServerRestartJack, AServerStoppedForGoodThenKilledHoldsUpNoTakeAndCostsNothingMore)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QStringList names{QStringLiteral("still-desk-") + suffix, QStringLiteral("still-aux-") + suffix,
                            QStringLiteral("still-ltc-") + suffix};
    std::unique_ptr<QProcess> beepers;
    ASSERT_NO_FATAL_FAILURE(recordBeepers(app, names, beepers));
    test::setUpDressRehearsalTakes(app);
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    test::LogCapture log(QStringLiteral("audio.capture"));
    const auto linesOf = [&](const QString& words) {
        return long(std::count_if(log.lines().begin(), log.lines().end(),
                                  [&](const QString& line) { return line.contains(words); }));
    };
    // A server of its own again for the suite's next case, however this ends.
    const auto restored = qScopeGuard([&] {
        s_server->killServer();
        (void)s_server->restartServer();
    });
    const auto threadsAndDescriptors = [] { return std::pair{int(test::threadIds().size()), descriptorsOpen()}; };
    const auto within = [](std::pair<int, int> now, std::pair<int, int> bound) {
        return now.first <= bound.first && now.second <= bound.second;
    };

    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    // The take's own work (its disk, record and network work) has all begun
    // some 35 s in.
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 40.0; }, std::chrono::seconds(90)));
    ASSERT_TRUE(s_server->pauseServer());
    for (const QString& name : names)
        ASSERT_TRUE(test::waitUntil([&] { return linesOf(name + QStringLiteral(" (JACK:") + name + QStringLiteral(") has given no sound")) > 0; },
                                    std::chrono::seconds(60)))
            << name.toStdString() << " was never said silent:\n" << log.lines().join(QLatin1Char('\n')).toStdString();
    test::runEventsFor(std::chrono::seconds(2));
    const std::pair<int, int> standing = threadsAndDescriptors();
    const std::map<QString, int> standingNamed = heldByName();
    const auto more = [&] {
        std::string listed;
        for (const auto& [name, count] : heldByName())
            if (const int was = standingNamed.count(name) ? standingNamed.at(name) : 0; count != was)
                listed += "\n  " + name.toStdString() + ": " + std::to_string(was) + " -> " + std::to_string(count);
        return listed;
    };
    test::runEventsFor(std::chrono::seconds(10));
    std::pair<int, int> now;
    EXPECT_TRUE(test::waitUntil([&] { return within(now = threadsAndDescriptors(), standing); }, std::chrono::seconds(60)))
        << "10 s on, the server standing, the process holds " << now.first << " threads and " << now.second
        << " descriptors, " << standing.first << " and " << standing.second << " before" << more();
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)))
        << "the take beside a server stopped for good never finished";
    EXPECT_TRUE(ended.first().at(0).toBool());

    s_server->killServer();
    ASSERT_TRUE(test::waitUntil([&] { return beepers->state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 2; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.at(1).first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 8.0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(test::waitUntil([&] { return within(now = threadsAndDescriptors(), standing); }, std::chrono::seconds(60)))
        << "the server gone, the process holds " << now.first << " threads and " << now.second << " descriptors, "
        << standing.first << " and " << standing.second << " while it stood" << more();
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 2; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.at(1).at(0).toBool());
    const QString movie = ended.at(1).at(1).toString();
    camera.stopSession();

    // The second take's record says every track's silence, most of the take.
    QStringList said;
    std::map<QString, double> unheard;
    ASSERT_TRUE(test::waitUntil([&] {
        said.clear();
        unheard.clear();
        const std::optional<SidecarData> record = CueManager::metadataOnDisk(movie);
        if (!record || !state.recordingFinalizationTasks().isEmpty())
            return false;
        const QRegularExpression stretch(QStringLiteral("^(.+) holds ([0-9.]+) s of silence"));
        for (const ShowEvent& event : record->showEvents.value_or(QList<ShowEvent>{})) {
            if (event.title != QStringLiteral("Sound missing"))
                continue;
            said << event.detail;
            if (const QRegularExpressionMatch figures = stretch.match(event.detail); figures.hasMatch())
                unheard[figures.captured(1)] += figures.captured(2).toDouble();
        }
        return true;
    }, std::chrono::seconds(60)));
    for (const auto& track : kStreams)
        EXPECT_GE(unheard[track.label], 6.0) << track.label.toStdString() << "; the record says: "
                                             << said.join(QStringLiteral(" | ")).toStdString();
    std::printf("[ figures  ] standing: %d threads, %d descriptors; gone: %d, %d; the second take's record: %s\n",
                standing.first, standing.second, now.first, now.second, qPrintable(said.join(QStringLiteral(" | "))));
}

TEST_F(AppSoundServerRestartJack, EveryTracksBeepsStayOnThePicturesSecondsAcrossAPausedAndARestartedServer)
{
    recordAcrossAPausedAndARestartedServer(*s_server, false);
}

TEST_F(AppSoundServerRestartJack, DevicesThatLeftBeforeTheirServerRestartedAreRecordedAgainOnceBack)
{
    recordAcrossAPausedAndARestartedServer(*s_server, true);
}

}  // namespace AppSoundServerRestartTest_cpp
