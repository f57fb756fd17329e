// The running application on a PulseAudio server of the test's own,
// recording the monitors of two of its null sinks (the programme input and
// an audio track's own device; the LTC input on the programme's other
// channel), a beeper playing into each at every whole second of the host
// clock. During the first take the server is killed and started again, then
// stands still for 3 s, then the programme's sink is unloaded for 3 s; before
// the second take the server is killed and started again. Each loss is said
// while it lasts, every capture is opened again by the application itself
// once its source is back, and each take, read back by ffmpeg, holds every
// beep at its second of the picture's clock, within a frame, on every
// track (but one its beeper could not play on its time), no sound where its source was gone, no track longer than its
// picture, and its record says the silence, none past the stop of a server
// that stood still.

#include "app/LiveTakeCapture.h"
#include "app/WiredApp.h"
#include "app/delegate/AppDelegate.h"
#include "app/live/AppLiveScreen.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "model/SidecarData.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/LTCTrackReading.h"
#include "support/ListedAudioInput.h"
#include "support/LogCapture.h"
#include "support/ProcessHoldings.h"
#include "support/PulseBeeper.h"
#include "support/PulseNullServer.h"
#include "support/TakeBeeps.h"
#include "support/TestSupport.h"
#include "ui/live/LiveTakeController.h"
#include "video/CameraManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace AppPulseServerTest_cpp {

using namespace corvallet;

namespace {

constexpr double kFrame = 1.0 / 25;

bool whole(const test::Beep& beep)
{
    return test::wholeBeep(beep, test::PulseBeeper::kBeepSeconds);
}

// A stretch of a take's time (its recording timestamps) where a source was
// gone or standing still.
struct Outage {
    double from = 0;
    double to = 0;
    bool programmeOnly = false;  // the programme's sink alone
    bool stoodStill = false;     // the server stood still: sound may come late
};

// A movie's duration of one stream, by ffprobe; none when it cannot tell.
std::optional<double> streamDuration(const QString& movie, const QString& stream)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", stream, "-show_entries",
                                            "stream=duration", "-of", "csv=p=0", movie});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return std::nullopt;
    bool parsed = false;
    const double seconds = probe.readAllStandardOutput().trimmed().toDouble(&parsed);
    return parsed ? std::optional(seconds) : std::nullopt;
}

// The "Sound missing" entries of a take's record, each track's silence
// added up; false until the record is on disk and the finish is done.
struct SaidSilence {
    struct Stretch {
        QString track;
        double from = 0;
        double to = 0;
    };
    QStringList said;
    QMap<QString, double> seconds;
    std::vector<Stretch> stretches;  // each said from one time to another
};
bool readSaidSilence(AppState& state, const QString& movie, SaidSilence& out)
{
    static const QRegularExpression stretch(QStringLiteral(
        "^(.+) holds ([0-9.]+) s of silence it did not hear (?:from|in [0-9]+ gaps between) ([0-9.]+) s "
        "(?:to|and) ([0-9.]+) s of the take"));
    out = SaidSilence();
    const std::optional<SidecarData> record = CueManager::metadataOnDisk(movie);
    if (!record || !state.recordingFinalizationTasks().isEmpty())
        return false;
    for (const ShowEvent& event : record->showEvents.value_or(QList<ShowEvent>{})) {
        if (event.title != QStringLiteral("Sound missing"))
            continue;
        out.said << event.detail;
        const QRegularExpressionMatch figures = stretch.match(event.detail);
        if (figures.hasMatch()) {
            out.seconds[figures.captured(1)] += figures.captured(2).toDouble();
            if (event.detail.contains(QStringLiteral(" s to ")))
                out.stretches.push_back({figures.captured(1), figures.captured(3).toDouble(), figures.captured(4).toDouble()});
        }
    }
    return true;
}

class PulseApp {
public:
    PulseApp()
    {
        if (!server.failure().empty())
            return;
        qputenv("PULSE_SERVER", server.address().toUtf8());
        if (!test::waitUntil([] { return RtAudioSystem::pulseServerAnswers(); }, std::chrono::seconds(60)))
            m_failure = "the PulseAudio server does not answer on " + server.socket().toStdString();
    }
    ~PulseApp() { qunsetenv("PULSE_SERVER"); }
    std::string failure() const { return server.failure().empty() ? m_failure : server.failure(); }

    test::PulseNullServer server{{QStringLiteral("show"), QStringLiteral("aux")}};

private:
    std::string m_failure;
};

const QString kDeskUID = QStringLiteral("PulseAudio:") + test::PulseNullServer::monitorOf(QStringLiteral("show"));
const QString kAuxUID = QStringLiteral("PulseAudio:") + test::PulseNullServer::monitorOf(QStringLiteral("aux"));

// The take's tracks read back against its outages: every whole beep within a
// frame of the beeps' common second (the median phase of the programme's
// whole beeps before the first outage, or of all when none), none inside an
// outage of its source, each track beeping again after the last return, no
// track longer than the picture by more than a frame.
// A beep its beeper noted it could not play on its time (`cut`, seconds of
// the host clock, by the programme's beeper and the other's; `hostStart`:
// the host time of the take's first picture) is listed, not looked for.
struct BeeperCuts {
    std::set<std::int64_t> programme;
    std::set<std::int64_t> aux;
};
void checkTake(const QString& movie, const QString& folder, const std::vector<Outage>& outages, double lastReturn,
               double hostStart, const BeeperCuts& cut, std::string& figures)
{
    const struct {
        const char* stream;
        bool programme;
        float level;
    } streams[] = {{"a:0", true, test::PulseBeeper::kLevel},
                   {"a:1", false, test::PulseBeeper::kLevel},
                   {"a:2", true, test::PulseBeeper::kLevel / 2}};
    const std::optional<double> picture = streamDuration(movie, QStringLiteral("v:0"));
    ASSERT_TRUE(picture);
    std::vector<std::vector<test::Beep>> heard;
    for (const auto& track : streams) {
        const QString stream = QString::fromLatin1(track.stream);
        heard.push_back(test::beepsOf(test::soundTrackOf(movie, folder, QStringLiteral("0:") + stream), track.level));
        const std::optional<double> start = test::trackStart(movie, stream);
        ASSERT_TRUE(start) << track.stream;
        for (test::Beep& beep : heard.back())
            beep.at += *start;
        const std::optional<double> length = streamDuration(movie, stream);
        ASSERT_TRUE(length) << track.stream;
        EXPECT_LE(*length, *picture + kFrame) << track.stream << " runs past its picture";
    }
    // Where a beep due then is not looked for: within an outage (the sound
    // a server that stood still gives once it goes on is judged as any).
    const auto unsettled = [&](double due, bool programme) {
        for (const Outage& outage : outages) {
            if (outage.programmeOnly && !programme)
                continue;
            if (due > outage.from - 0.05 && due < outage.to + 0.05)
                return true;
        }
        return false;
    };
    const double firstOutage = outages.empty() ? 1e9 : outages.front().from;
    double second = 0;
    {
        const auto first = std::find_if(heard[0].begin(), heard[0].end(), whole);
        ASSERT_TRUE(first != heard[0].end()) << "the programme track has no whole beep";
        std::vector<double> phases;
        for (const test::Beep& beep : heard[0])
            if (whole(beep) && beep.at < firstOutage && !cut.programme.count(std::llround(beep.at + hostStart)))
                phases.push_back(test::offTheSecond(beep.at, first->at));
        std::string before;
        for (const test::Beep& beep : heard[0])
            before += " " + std::to_string(beep.at) + (whole(beep) ? "" : "(cut)")
                      + (cut.programme.count(std::llround(beep.at + hostStart)) ? "(not played on its time)" : "");
        ASSERT_FALSE(phases.empty()) << "no programme beep played on its time before " << firstOutage << " s:" << before;
        std::sort(phases.begin(), phases.end());
        second = first->at + phases[phases.size() / 2];
    }
    for (std::size_t t = 0; t < heard.size(); ++t) {
        const auto& track = streams[t];
        SCOPED_TRACE(track.stream);
        std::string listed;
        int checked = 0;
        int afterReturn = 0;
        double worst = 0;
        for (const test::Beep& beep : heard[t]) {
            listed += " " + std::to_string(beep.at) + (whole(beep) ? "" : "(cut)");
            for (const Outage& outage : outages)
                if (!outage.stoodStill && (track.programme || !outage.programmeOnly))
                    EXPECT_FALSE(beep.at > outage.from + 0.1 && beep.at < outage.to - 0.1)
                        << "beep at " << beep.at << " s, while its source was gone (" << outage.from << " s to "
                        << outage.to << " s)";
            afterReturn += beep.at > lastReturn ? 1 : 0;
            if (!whole(beep))
                continue;
            if ((track.programme ? cut.programme : cut.aux).count(std::llround(beep.at + hostStart))) {
                listed += "(not played on its time)";
                continue;
            }
            const double off = test::offTheSecond(beep.at, second);
            if (unsettled(beep.at - off, track.programme))
                continue;
            ++checked;
            worst = std::abs(off) > std::abs(worst) ? off : worst;
            EXPECT_LE(std::abs(off), kFrame) << "beep at " << beep.at << " s lies " << off * 1000 << " ms off its second";
            listed += "[" + std::to_string(int(std::lround(off * 1000))) + " ms]";
        }
        EXPECT_GE(checked, 3) << "beeps:" << listed;
        EXPECT_GE(afterReturn, 2) << "beeps:" << listed;
        figures += std::string(" ") + track.stream + ": " + std::to_string(heard[t].size()) + " beeps, worst "
                   + std::to_string(int(std::lround(worst * 1000))) + " ms;";
        std::printf("[ beeps    ] %s:%s\n", track.stream, listed.c_str());
    }
}

}  // namespace

TEST(AppPulseServer, EveryTrackStaysOnItsPictureAcrossARestartedAStandingAndASinkLessServerInATakeAndBeforeTheNext)
{
    PulseApp pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    auto deskBeeper = std::make_unique<test::PulseBeeper>(pulse.server.address(), QStringLiteral("show"));
    auto auxBeeper = std::make_unique<test::PulseBeeper>(pulse.server.address(), QStringLiteral("aux"));

    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    AudioSetupManager& audio = m.audioSetup();
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings() && camera.selectedCamera() != nullptr; }));
    const std::optional<AudioDevice> desk = test::listedInput(audio, kDeskUID);
    const std::optional<AudioDevice> aux = test::listedInput(audio, kAuxUID);
    ASSERT_TRUE(desk && aux) << "the sinks' monitors were never listed";
    audio.setPgmDevice(desk);
    QList<AudioTrack> tracks = audio.tracks();
    ASSERT_GE(tracks.size(), 2);
    tracks[1].deviceUID = kAuxUID;
    tracks[1].channelIndex = 0;
    tracks[1].isEnabled = true;
    for (int i = 2; i < tracks.size(); ++i)
        tracks[i].isEnabled = false;
    audio.setTracks(tracks);
    audio.setLtcDevice(desk);
    audio.setLtcChannelIndex(1);
    camera.setPgmAudio(CameraManager::PGMAudio{camera.audioCaptureDevice(kDeskUID), kDeskUID});
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto status = camera.audioCaptureStatus();
            return status.primaryAudioDeviceUID == kDeskUID && !status.primaryUsesCoreAudio
                   && status.auxSessionUIDs.count(kAuxUID) > 0;
        },
        std::chrono::seconds(30)))
        << "the PulseAudio inputs are not read by the capture session";
    test::setUpDressRehearsalTakes(app);
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    test::LogCapture log(QStringLiteral("audio.capture"));
    test::LogCapture recording(QStringLiteral("recording"));
    const QStringList names{test::PulseNullServer::monitorOf(QStringLiteral("show")),
                            test::PulseNullServer::monitorOf(QStringLiteral("aux"))};
    const auto count = [&](const QString& words) {
        return std::count_if(log.lines().begin(), log.lines().end(), [&](const QString& line) { return line.contains(words); });
    };
    const auto logText = [&] { return log.lines().join(QLatin1Char('\n')).toStdString(); };
    // Each capture said gone (while it is), then back with its sound.
    const auto saidGone = [&](const QString& name) { return count(name + QStringLiteral(" (PulseAudio:") + name + QStringLiteral(") went away")); };
    const auto resumed = [&](const QString& name) { return count(QStringLiteral("buffers resumed from ") + name); };
    // The beeps each beeper could not play on their time, kept over its
    // connections and its successor.
    BeeperCuts cut;
    const auto keepCuts = [&] {
        cut.programme.merge(deskBeeper->cutSeconds());
        cut.aux.merge(auxBeeper->cutSeconds());
    };
    // The host time of the recording take's first picture.
    const auto hostStartOfTake = [&] {
        const double now = monotonicSeconds();
        return now - state.recordingTimestamp.at(std::chrono::nanoseconds(std::llround(now * 1e9)));
    };
    // The events run meanwhile, this thread sleeping between them: a spin
    // here would hold a processor at the real-time priority of a take's
    // main thread, above the sound server's own main loop and the beepers'
    // connections, which would then answer late.
    const auto runFor = [&](double seconds) {
        QElapsedTimer timer;
        timer.start();
        const auto length = std::chrono::milliseconds(std::llround(seconds * 1000));
        (void)test::waitUntil([&] { return timer.elapsed() >= length.count(); }, length + std::chrono::seconds(60));
    };
    // The server killed as a crash kills it and started again, its sinks
    // with it: each capture is said gone before the server is back, and
    // comes back by itself.
    const auto restartServer = [&](std::vector<Outage>* outages) {
        std::vector<long> goneBefore;
        std::vector<long> resumedBefore;
        for (const QString& name : names) {
            goneBefore.push_back(long(saidGone(name)));
            resumedBefore.push_back(long(resumed(name)));
        }
        Outage outage;
        outage.from = state.recordingTimestamp;
        pulse.server.kill();
        for (std::size_t i = 0; i < std::size_t(names.size()); ++i)
            EXPECT_TRUE(test::waitUntil([&] { return saidGone(names[int(i)]) > goneBefore[i]; }, std::chrono::seconds(30)))
                << names[int(i)].toStdString() << " was not said gone:\n" << logText();
        pulse.server.start();
        ASSERT_EQ(pulse.server.failure(), "");
        outage.to = state.recordingTimestamp;
        for (std::size_t i = 0; i < std::size_t(names.size()); ++i)
            EXPECT_TRUE(test::waitUntil([&] { return resumed(names[int(i)]) > resumedBefore[i]; }, std::chrono::seconds(60)))
                << names[int(i)].toStdString() << " never gave sound again:\n" << logText();
        if (outages)
            outages->push_back(outage);
    };

    // The first take.
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 4.0; }, std::chrono::seconds(30)));
    const double firstStart = hostStartOfTake();
    std::vector<Outage> firstOutages;
    ASSERT_NO_FATAL_FAILURE(restartServer(&firstOutages));
    runFor(3.0);

    // It stands still for 3 s: said while it stands.
    {
        const long silentBefore = long(count(QStringLiteral("has given no sound")));
        Outage outage;
        outage.stoodStill = true;
        outage.from = state.recordingTimestamp;
        pulse.server.pause();
        EXPECT_TRUE(test::waitUntil([&] { return count(QStringLiteral("has given no sound")) > silentBefore; },
                                    std::chrono::seconds(30)))
            << "the standing server was not said:\n" << logText();
        runFor(std::max(0.0, 3.0 - (state.recordingTimestamp - outage.from)));
        pulse.server.resume();
        outage.to = state.recordingTimestamp;
        firstOutages.push_back(outage);
        for (const QString& name : names)
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    const auto status = camera.audioCaptureStatus();
                    return !status.goneSourceUIDs.count(QStringLiteral("PulseAudio:") + name) && resumed(name) > 0;
                },
                std::chrono::seconds(60)))
                << name.toStdString() << " never gave sound again:\n" << logText();
        runFor(3.0);
    }

    // The programme's sink unloaded for 3 s: its captures said gone while it
    // is, and back once it is.
    {
        const QString name = names[0];
        const long goneBefore = long(saidGone(name));
        const long resumedBefore = long(resumed(name));
        Outage outage;
        outage.programmeOnly = true;
        outage.from = state.recordingTimestamp;
        // The beeper leaves first: the server would move its stream to
        // the other sink.
        keepCuts();
        deskBeeper.reset();
        ASSERT_TRUE(pulse.server.unloadSink(QStringLiteral("show"))) << pulse.server.failure();
        EXPECT_TRUE(test::waitUntil([&] { return saidGone(name) > goneBefore; }, std::chrono::seconds(30))) << logText();
        runFor(std::max(0.0, 3.0 - (state.recordingTimestamp - outage.from)));
        ASSERT_TRUE(pulse.server.loadSink(QStringLiteral("show"))) << pulse.server.failure();
        deskBeeper = std::make_unique<test::PulseBeeper>(pulse.server.address(), QStringLiteral("show"));
        outage.to = state.recordingTimestamp;
        firstOutages.push_back(outage);
        EXPECT_TRUE(test::waitUntil([&] { return resumed(name) > resumedBefore; }, std::chrono::seconds(60)))
            << name.toStdString() << " never gave sound again:\n" << logText();
    }
    const double firstReturn = state.recordingTimestamp;
    runFor(4.0);
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString firstMovie = ended.first().at(1).toString();

    // Before the next take the server restarts again.
    ASSERT_NO_FATAL_FAILURE(restartServer(nullptr));
    runFor(1.0);
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 2; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.at(1).first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 7.0; }, std::chrono::seconds(30)));
    const double secondStart = hostStartOfTake();
    // The take runs on till each beeper has played four beeps in it on
    // their time: one a loaded machine held up plays late, and is not
    // looked for.
    const auto playedOnTime = [&](const std::set<std::int64_t>& cuts) {
        int played = 0;
        for (auto at = std::int64_t(std::ceil(secondStart + 0.5)); double(at) < monotonicSeconds() - 1.0; ++at)
            played += cuts.count(at) ? 0 : 1;
        return played;
    };
    EXPECT_TRUE(test::waitUntil(
        [&] { return playedOnTime(deskBeeper->cutSeconds()) >= 4 && playedOnTime(auxBeeper->cutSeconds()) >= 4; },
        std::chrono::seconds(60)))
        << "the beepers played no four beeps on their time in the second take";
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 2; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.at(1).at(0).toBool());
    const QString secondMovie = ended.at(1).at(1).toString();
    camera.stopSession();
    keepCuts();
    deskBeeper.reset();
    auxBeeper.reset();

    std::string figures;
    {
        SCOPED_TRACE("the first take");
        ASSERT_NO_FATAL_FAILURE(checkTake(firstMovie, app.folder, firstOutages, firstReturn, firstStart, cut, figures));
        // Its record says the silence where the server was gone, on every
        // track, and where the programme's sink was gone on its tracks.
        SaidSilence said;
        ASSERT_TRUE(test::waitUntil([&] { return readSaidSilence(state, firstMovie, said); }, std::chrono::seconds(60)));
        const double restart = firstOutages[0].to - firstOutages[0].from;
        const double unloaded = firstOutages[2].to - firstOutages[2].from;
        EXPECT_GE(said.seconds.value(QStringLiteral("Audio track 1")), restart + unloaded - 0.5)
            << said.said.join(QStringLiteral(" | ")).toStdString();
        EXPECT_GE(said.seconds.value(QStringLiteral("Audio track 2")), restart - 0.5)
            << said.said.join(QStringLiteral(" | ")).toStdString();
        EXPECT_GE(said.seconds.value(QStringLiteral("LTC audio")), restart + unloaded - 0.5)
            << said.said.join(QStringLiteral(" | ")).toStdString();
        // The server that stood still kept its connections and gave its
        // sound on once it went on: no silence said from within its stop
        // runs on past it, its captures waiting for it rather than opened
        // again.
        const Outage& stop = firstOutages[1];
        for (const SaidSilence::Stretch& stretch : said.stretches)
            if (stretch.to > stop.from && stretch.from < stop.to)
                EXPECT_LE(stretch.to, stop.to + 0.3)
                    << stretch.track.toStdString() << " says silence from " << stretch.from << " s to " << stretch.to
                    << " s, past the server's stop (" << stop.from << " s to " << stop.to << " s)";
    }
    {
        SCOPED_TRACE("the second take");
        ASSERT_NO_FATAL_FAILURE(checkTake(secondMovie, app.folder, {}, 0, secondStart, cut, figures));
        SaidSilence said;
        ASSERT_TRUE(test::waitUntil([&] { return readSaidSilence(state, secondMovie, said); }, std::chrono::seconds(60)));
        EXPECT_LE(said.seconds.value(QStringLiteral("Audio track 1")), 0.5)
            << said.said.join(QStringLiteral(" | ")).toStdString();
    }
    std::printf("[ figures  ] first take's outages:");
    for (const Outage& outage : firstOutages)
        std::printf(" %.2f-%.2f s", outage.from, outage.to);
    std::printf(";%s\n", figures.c_str());
}

namespace {

// What the process holds (threads and descriptors by name, pooled threads
// apart) and the clients the server lists (the application's, the beepers'
// and the listing's own).
struct Held {
    test::ProcessHoldings process;
    int clients = 0;
};

// -1 when pactl cannot list them.
int pulseClients(const QString& address)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("-s"), address, QStringLiteral("list"), QStringLiteral("clients"),
                                          QStringLiteral("short")});
    if (!pactl.waitForFinished(30000) || pactl.exitCode() != 0)
        return -1;
    return int(pactl.readAllStandardOutput().trimmed().split('\n').size());
}

Held heldNow(const QString& address)
{
    return Held{test::processHoldingsNow(), pulseClients(address)};
}

// What `now` holds beyond `bound`, named; empty once it is back within it
// (threads of a pool that ended their work leave on their own).
std::string heldBeyond(const Held& now, const Held& bound)
{
    std::string grown = test::processHoldingsGrown(now.process, bound.process);
    if (now.clients < 0 || now.clients > bound.clients)
        grown += "\n  PulseAudio clients: " + std::to_string(bound.clients) + " -> " + std::to_string(now.clients);
    return grown;
}

std::string said(const Held& held)
{
    return test::processHoldingsSaid(held.process) + ", " + std::to_string(held.clients) + " PulseAudio clients";
}

// The processor time the process has used, in seconds.
double processorSeconds()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace

// Ten kills and starts again of the PulseAudio server in a take, and ten
// between two takes: after each, each capture is said gone once, is opened
// again by the application and gives sound, and the process holds no more
// threads, descriptors or server clients than after an early round. Each
// take's tracks beep within a frame of the picture's seconds outside the
// outages and run no longer than the picture, the first take's record says
// every track's silence, the second take has every track's sound from its
// start, and the application idles after it all.
TEST(AppPulseServer, TenRestartsInATakeAndTenBetweenTakesLeaveNothingBehindAndEveryTrackBeepsOnItsSecond)
{
    PulseApp pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    auto deskBeeper = std::make_unique<test::PulseBeeper>(pulse.server.address(), QStringLiteral("show"));
    auto auxBeeper = std::make_unique<test::PulseBeeper>(pulse.server.address(), QStringLiteral("aux"));

    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    AudioSetupManager& audio = m.audioSetup();
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings() && camera.selectedCamera() != nullptr; }));
    const std::optional<AudioDevice> desk = test::listedInput(audio, kDeskUID);
    const std::optional<AudioDevice> aux = test::listedInput(audio, kAuxUID);
    ASSERT_TRUE(desk && aux) << "the sinks' monitors were never listed";
    audio.setPgmDevice(desk);
    QList<AudioTrack> tracks = audio.tracks();
    ASSERT_GE(tracks.size(), 2);
    tracks[1].deviceUID = kAuxUID;
    tracks[1].channelIndex = 0;
    tracks[1].isEnabled = true;
    for (int i = 2; i < tracks.size(); ++i)
        tracks[i].isEnabled = false;
    audio.setTracks(tracks);
    audio.setLtcDevice(desk);
    audio.setLtcChannelIndex(1);
    camera.setPgmAudio(CameraManager::PGMAudio{camera.audioCaptureDevice(kDeskUID), kDeskUID});
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto status = camera.audioCaptureStatus();
            return status.primaryAudioDeviceUID == kDeskUID && status.auxSessionUIDs.count(kAuxUID) > 0;
        },
        std::chrono::seconds(30)))
        << "the PulseAudio inputs are not read";
    ASSERT_GE(pulseClients(pulse.server.address()), 1) << "pactl lists no client";
    test::setUpDressRehearsalTakes(app);
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    test::LogCapture log(QStringLiteral("audio.capture"));
    const QStringList names{test::PulseNullServer::monitorOf(QStringLiteral("show")),
                            test::PulseNullServer::monitorOf(QStringLiteral("aux"))};
    const auto count = [&](const QString& words) {
        return long(std::count_if(log.lines().begin(), log.lines().end(),
                                  [&](const QString& line) { return line.contains(words); }));
    };
    const auto logText = [&] { return log.lines().join(QLatin1Char('\n')).toStdString(); };
    const auto saidGone = [&](const QString& name) {
        return count(name + QStringLiteral(" (PulseAudio:") + name + QStringLiteral(") went away"));
    };
    const auto resumed = [&](const QString& name) { return count(QStringLiteral("buffers resumed from ") + name); };
    BeeperCuts cut;
    const auto keepCuts = [&] {
        cut.programme.merge(deskBeeper->cutSeconds());
        cut.aux.merge(auxBeeper->cutSeconds());
    };
    const auto hostStartOfTake = [&] {
        const double now = monotonicSeconds();
        return now - state.recordingTimestamp.at(std::chrono::nanoseconds(std::llround(now * 1e9)));
    };
    // The events run meanwhile, this thread sleeping between them.
    const auto runFor = [&](double seconds) {
        QElapsedTimer timer;
        timer.start();
        const auto length = std::chrono::milliseconds(std::llround(seconds * 1000));
        (void)test::waitUntil([&] { return timer.elapsed() >= length.count(); }, length + std::chrono::seconds(60));
    };
    // One kill and start again: each capture said gone once, then back with
    // its sound. The outage's span in the take.
    std::vector<Outage> outages;
    std::vector<std::string> roundsGoneTwice;
    const auto round = [&](bool inTake) {
        std::vector<long> goneBefore;
        std::vector<long> resumedBefore;
        for (const QString& name : names) {
            goneBefore.push_back(saidGone(name));
            resumedBefore.push_back(resumed(name));
        }
        Outage outage;
        outage.from = state.recordingTimestamp;
        pulse.server.kill();
        for (std::size_t i = 0; i < std::size_t(names.size()); ++i)
            ASSERT_TRUE(test::waitUntil([&] { return saidGone(names[int(i)]) > goneBefore[i]; }, std::chrono::seconds(30)))
                << names[int(i)].toStdString() << " was not said gone:\n" << logText();
        pulse.server.start();
        ASSERT_EQ(pulse.server.failure(), "");
        outage.to = state.recordingTimestamp;
        for (std::size_t i = 0; i < std::size_t(names.size()); ++i)
            ASSERT_TRUE(test::waitUntil([&] { return resumed(names[int(i)]) > resumedBefore[i]; }, std::chrono::seconds(60)))
                << names[int(i)].toStdString() << " never gave sound again:\n" << logText();
        for (std::size_t i = 0; i < std::size_t(names.size()); ++i)
            EXPECT_EQ(saidGone(names[int(i)]), goneBefore[i] + 1)
                << names[int(i)].toStdString() << " was said gone more than once for one kill:\n" << logText();
        if (inTake)
            outages.push_back(outage);
    };
    // What the process holds once the take's own work has all begun (its
    // disk, record and network work start over its first half minute): the
    // most of it after the take's third to fifth rounds, the first of them
    // 40 s into the take, and after the first between the takes.
    std::vector<std::string> rounds;
    Held bound;
    const auto takeBound = [&](bool first) {
        test::runEventsFor(std::chrono::seconds(2));
        const Held now = heldNow(pulse.server.address());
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
        const bool back = test::waitUntil(
            [&] { return (grown = heldBeyond(now = heldNow(pulse.server.address()), bound)).empty(); },
            std::chrono::seconds(60));
        rounds.push_back(said(now));
        EXPECT_TRUE(back) << "after round " << k + 1 << " the process holds " << said(now) << ", after the early ones "
                          << said(bound) << ", grown:" << grown;
    };

    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 4.0; }, std::chrono::seconds(30)));
    const double firstStart = hostStartOfTake();
    for (int k = 0; k < 10; ++k) {
        ASSERT_NO_FATAL_FAILURE(round(true));
        if (k == 2)
            ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 40.0; }, std::chrono::seconds(90)));
        if (k >= 2 && k <= 4)
            takeBound(k == 2);
        else if (k > 4)
            heldBack(k);
        runFor(2.2);
    }
    const double firstReturn = outages.back().to;
    runFor(2.0);
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString firstMovie = ended.first().at(1).toString();
    const std::vector<Outage> firstOutages = outages;

    for (int k = 0; k < 10; ++k) {
        ASSERT_NO_FATAL_FAILURE(round(false));
        if (k == 0)
            takeBound(true);
        else
            heldBack(10 + k);
    }
    // Idle after it all: the live view alone.
    runFor(2.0);
    const double idleFrom = processorSeconds();
    QElapsedTimer idle;
    idle.start();
    runFor(5.0);
    const double idleLoad = (processorSeconds() - idleFrom) / (double(idle.elapsed()) / 1000.0);
    EXPECT_LT(idleLoad, 1.0) << "the idle application uses " << idleLoad << " processors after the restarts";

    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 2; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.at(1).first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 7.0; }, std::chrono::seconds(30)));
    const double secondStart = hostStartOfTake();
    // On till each beeper has played four beeps in it on their time.
    const auto playedOnTime = [&](const std::set<std::int64_t>& cuts) {
        int played = 0;
        for (auto at = std::int64_t(std::ceil(secondStart + 0.5)); double(at) < monotonicSeconds() - 1.0; ++at)
            played += cuts.count(at) ? 0 : 1;
        return played;
    };
    EXPECT_TRUE(test::waitUntil(
        [&] { return playedOnTime(deskBeeper->cutSeconds()) >= 4 && playedOnTime(auxBeeper->cutSeconds()) >= 4; },
        std::chrono::seconds(60)))
        << "the beepers played no four beeps on their time in the second take";
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 2; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.at(1).at(0).toBool());
    const QString secondMovie = ended.at(1).at(1).toString();
    EXPECT_TRUE(camera.audioCaptureStatus().goneSourceUIDs.empty()) << "a source still reads as gone:\n" << logText();
    camera.stopSession();
    keepCuts();
    deskBeeper.reset();
    auxBeeper.reset();

    std::string figures;
    {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
                                                "-of", "csv=p=0", firstMovie});
        probe.waitForFinished(120000);
        double last = -1;
        std::string gaps;
        int frames = 0;
        for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
            bool ok = false;
            const double at = line.trimmed().toDouble(&ok);
            if (!ok)
                continue;
            ++frames;
            if (last >= 0 && at - last > 0.1)
                gaps += " " + std::to_string(last) + "+" + std::to_string(at - last);
            last = at;
        }
        std::printf("[ picture  ] %d frames, last %.3f; gaps:%s\n", frames, last, gaps.c_str());
        std::printf("[ outages  ]");
        for (const Outage& outage : firstOutages)
            std::printf(" %.2f-%.2f", outage.from, outage.to);
        std::printf("\n");
    }
    {
        SCOPED_TRACE("the first take");
        ASSERT_NO_FATAL_FAILURE(checkTake(firstMovie, app.folder, firstOutages, firstReturn, firstStart, cut, figures));
        SaidSilence said;
        ASSERT_TRUE(test::waitUntil([&] { return readSaidSilence(state, firstMovie, said); }, std::chrono::seconds(60)));
        double gone = 0;
        for (const Outage& outage : firstOutages)
            gone += outage.to - outage.from;
        for (const QString& track : {QStringLiteral("Audio track 1"), QStringLiteral("Audio track 2"), QStringLiteral("LTC audio")})
            EXPECT_GE(said.seconds.value(track), gone - 0.3 * double(firstOutages.size()))
                << track.toStdString() << " of " << gone << " s gone; the record says: "
                << said.said.join(QStringLiteral(" | ")).toStdString();
    }
    {
        SCOPED_TRACE("the second take");
        ASSERT_NO_FATAL_FAILURE(checkTake(secondMovie, app.folder, {}, 0, secondStart, cut, figures));
    }
    std::string listed;
    for (const std::string& r : rounds)
        listed += " [" + r + "]";
    std::printf("[ figures  ] after each round:%s; idle %.2f processors;%s\n", listed.c_str(), idleLoad, figures.c_str());
}

}  // namespace AppPulseServerTest_cpp
