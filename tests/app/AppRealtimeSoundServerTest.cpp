// The running application beside a JACK server that runs in real time, as a
// show computer runs it: a take whose encoder cannot keep up (the 1080p test
// pattern into HEVC at the highest quality, on a computer of four
// processors) costs the server's clients no more cycles than the same
// capture without a take, and the take's own JACK sound is whole; beside a
// server at normal scheduling the take's threads run at normal scheduling.
// The application on PulseAudio beside a JACK server it does not use, started
// before it or during a take: every thread of the take runs below that
// server's clients, and the take costs the server no cycle.

#include "app/delegate/AppDelegate.h"
#include "app/live/AppLiveScreen.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "foundation/RealtimeThreadPriority.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/RtAudioSystem.h"
#include "platform/audio/SoundServerWatch.h"
#include "recorder/RecordingManager.h"
#include "recorder/TakeAudioPath.h"
#include "support/JackCycleWatch.h"
#include "support/JackDummyServer.h"
#include "support/LogCapture.h"
#include "support/LTCTakeSupport.h"
#include "support/LTCTrackReading.h"
#include "support/PulseNullServer.h"
#include "support/StreamingPeers.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"
#include "ui/live/LiveTakeController.h"
#include "video/CameraManager.h"
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/thread.h>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <thread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace AppRealtimeSoundServerTest_cpp {

using namespace corvallet;

namespace {

// The suite's server runs in real time, each cycle on time.
class AppRealtimeSoundServerJack : public test::JackServerSuite {
protected:
    static void SetUpTestSuite()
    {
        s_server = new test::JackDummyServer(256, test::JackDummyServer::Ports{}, test::JackDummyServer::Cycles::realtime);
    }
};

// The suite's server runs at normal scheduling (no "-R"), as a computer
// without real-time rights runs it.
class AppSoundServerAtNormalSchedulingJack : public test::JackServerSuite {};

// The processors of this process (the threads it starts from then on)
// narrowed to its first `count` (all it has where it has fewer, and at
// least `least`), for as long as it lives.
class FewProcessors {
public:
    FewProcessors(int count, int least)
    {
        CPU_ZERO(&m_before);
        if (sched_getaffinity(0, sizeof m_before, &m_before) != 0 || CPU_COUNT(&m_before) < least) {
            m_failure = "this computer has fewer than " + std::to_string(least) + " processors for the test";
            return;
        }
        cpu_set_t few;
        CPU_ZERO(&few);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu)
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &few);
                ++kept;
            }
        if (sched_setaffinity(0, sizeof few, &few) != 0)
            m_failure = "the test's processors could not be narrowed";
    }
    ~FewProcessors() { (void)sched_setaffinity(0, sizeof m_before, &m_before); }
    FewProcessors(const FewProcessors&) = delete;
    FewProcessors& operator=(const FewProcessors&) = delete;
    const std::string& failure() const { return m_failure; }

private:
    cpu_set_t m_before;
    std::string m_failure;
};

// The xruns the server found while it ran `cycles` more of its cycles:
// also those it told late, none it found before (JackTestClient::xrunsFound).
long xrunsOver(test::JackCycleWatch& watch, long cycles)
{
    const long from = watch.cycles();
    const long xruns = watch.xrunsFound();
    test::waitUntil([&] { return watch.cycles() >= from + cycles; }, std::chrono::minutes(2));
    return watch.xrunsFound() - xruns;
}

// The processor time other processes' real-time threads had: the threads
// of every process but this one and its children (the server among them)
// and the kernel's, read from /proc, by thread, with the name and priority.
struct ForeignThread {
    QString name;
    int priority = 0;
    long ticks = 0;
};
std::map<QString, ForeignThread> foreignRealtimeThreads()
{
    std::map<QString, ForeignThread> threads;
    const pid_t own = ::getpid();
    for (const QString& process : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(process.toInt(&number));
        if (!number || pid == own)
            continue;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray stat = file.readAll();
            const qsizetype close = stat.lastIndexOf(')');
            if (close < 0)
                continue;
            const QByteArray name = stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1);
            // Fields from the state on (the third): ppid is the 4th, utime
            // and stime the 14th and 15th, rt_priority and policy the 40th
            // and 41st.
            const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
            if (fields.size() < 39)
                continue;
            const auto field = [&](int number) { return fields[number - 3].toLong(); };
            const long parent = field(4);
            const long policy = field(41);
            if (parent == own || parent == 2 || pid == 2 || (policy != SCHED_FIFO && policy != SCHED_RR))
                continue;
            threads[process + QLatin1Char('/') + task] =
                ForeignThread{QString::fromUtf8(name) + QStringLiteral(" (%1)").arg(pid), int(field(40)),
                              field(14) + field(15)};
        }
    }
    return threads;
}

// The sound server processes of the computer, as the application's watch
// finds them (jackd, jackdbus, pipewire): id and command line, whether they
// run threads in real time, whether this process started them, and whether
// they run in its mount namespace (one outside it is another program's,
// another test program's among them: its real-time threads share the
// processors all the same).
struct SoundServerProcess {
    QString description;
    bool realtime = false;
    bool ours = false;
};
std::vector<SoundServerProcess> soundServerProcesses()
{
    std::vector<SoundServerProcess> found;
    const auto mountNamespace = [](const QString& process) {
        char link[64] = {};
        const QByteArray path = QStringLiteral("/proc/%1/ns/mnt").arg(process).toUtf8();
        const ssize_t length = ::readlink(path.constData(), link, sizeof link - 1);
        return length > 0 ? QByteArray(link, length) : QByteArray();
    };
    const QByteArray ownNamespace = mountNamespace(QStringLiteral("self"));
    for (const QString& process : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(process));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name != "jackd" && name != "jackdbus" && name != "pipewire")
            continue;
        SoundServerProcess server;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            server.ours = fields.size() > 1 && fields[1].toLong() == long(::getpid());
        }
        const QString tasks = QStringLiteral("/proc/%1/task").arg(process);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const int policy = ::sched_getscheduler(pid_t(task.toInt())) & ~SCHED_RESET_ON_FORK;
            server.realtime = server.realtime || policy == SCHED_FIFO || policy == SCHED_RR;
        }
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(process));
        const QByteArray line = command.open(QIODevice::ReadOnly) ? command.readAll().replace('\0', ' ').trimmed()
                                                                 : name;
        server.description = QStringLiteral("%1 '%2', %3, %4")
                                 .arg(process, QString::fromUtf8(line),
                                      server.realtime ? QStringLiteral("in real time")
                                                      : QStringLiteral("at normal scheduling"),
                                      mountNamespace(process) == ownNamespace
                                          ? QStringLiteral("in this mount namespace")
                                          : QStringLiteral("in another mount namespace"));
        found.push_back(server);
    }
    return found;
}

QString soundServersRunning()
{
    QStringList named;
    for (const SoundServerProcess& server : soundServerProcesses())
        named << server.description;
    return named.isEmpty() ? QStringLiteral("none found now") : named.join(QStringLiteral("; "));
}

// The real-time sound servers this process did not start.
QStringList othersRealtimeSoundServers()
{
    QStringList named;
    for (const SoundServerProcess& server : soundServerProcesses())
        if (server.realtime && !server.ours)
            named << server.description;
    return named;
}

// What other processes' real-time threads ran between two readings, at or
// above `priority` and below it: seconds, and the busiest threads named.
struct ForeignRealtime {
    double atOrAbove = 0;
    double below = 0;
    QString busiest;
    // Other programs' real-time sound servers seen as the count began or
    // ended: a server's cycles outrank its clients, and a dummy driver's
    // are too short for the threads' processor time (in ticks) to show.
    QStringList servers;
};
ForeignRealtime foreignRealtimeBetween(const std::map<QString, ForeignThread>& before,
                                       const std::map<QString, ForeignThread>& after, int priority)
{
    ForeignRealtime result;
    const double tick = 1.0 / double(::sysconf(_SC_CLK_TCK));
    std::vector<std::pair<double, QString>> busy;
    for (const auto& [id, thread] : after) {
        const auto was = before.find(id);
        const double seconds = double(thread.ticks - (was != before.end() ? was->second.ticks : 0)) * tick;
        if (seconds <= 0)
            continue;
        (thread.priority >= priority ? result.atOrAbove : result.below) += seconds;
        busy.emplace_back(seconds, QStringLiteral("%1 at %2: %3 s").arg(thread.name).arg(thread.priority).arg(seconds, 0, 'f', 2));
    }
    std::sort(busy.begin(), busy.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList named;
    for (std::size_t i = 0; i < busy.size() && i < 8; ++i)
        named << busy[i].second;
    result.busiest = named.join(QStringLiteral("; "));
    return result;
}

// This process' threads that run at real-time scheduling, by name.
QStringList ownRealtimeThreads()
{
    QStringList names;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const int policy = ::sched_getscheduler(pid_t(task.toInt())) & ~SCHED_RESET_ON_FORK;
        if (policy != SCHED_FIFO && policy != SCHED_RR)
            continue;
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        names << (comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : task);
    }
    return names;
}

// What other processes' real-time threads ran from its start (other
// programs' real-time sound servers seen then) to end().
class ForeignRealtimeSince {
public:
    ForeignRealtimeSince() : m_before(foreignRealtimeThreads()), m_servers(othersRealtimeSoundServers()) {}
    ForeignRealtime end(int priority) const
    {
        ForeignRealtime foreign = foreignRealtimeBetween(m_before, foreignRealtimeThreads(), priority);
        foreign.servers = m_servers;
        foreign.servers << othersRealtimeSoundServers();
        foreign.servers.removeDuplicates();
        return foreign;
    }

private:
    std::map<QString, ForeignThread> m_before;
    QStringList m_servers;
};

// The xruns the server reports while it runs `cycles` more of its cycles,
// and what other processes' real-time threads ran meanwhile.
long xrunsOver(test::JackCycleWatch& watch, long cycles, ForeignRealtime& foreign)
{
    const ForeignRealtimeSince since;
    const long xruns = xrunsOver(watch, cycles);
    foreign = since.end(jack_client_real_time_priority(watch.client()));
    return xruns;
}

// A window of the server's cycles counted without a take and the same
// cycles during one, and what other programs ran in each.
struct XrunWindow {
    long withoutTake = 0;
    long duringTake = 0;
    ForeignRealtime foreignWithout;
    ForeignRealtime foreignDuring;
};

// Other programs' work in a count that outranks the clients: their threads
// at or above the clients' priority, or a real-time sound server of theirs
// (whose cycles outrank its clients, too short to show in processor time).
bool othersRanAbove(const ForeignRealtime& foreign) { return foreign.atOrAbove > 0 || !foreign.servers.isEmpty(); }

// Whether a window says nothing of the take: other programs' real-time work
// above the clients takes their processors whatever the application does.
// Such work during the take makes a count that would fail (more xruns than
// without it) say nothing; such work without the take may have raised the
// count the take is held to, which makes one that would pass with xruns
// during the take say nothing. A take that cost no xrun passes whatever
// else ran; one that cost xruns no other program's work can account for
// fails.
bool saysNothing(const XrunWindow& window)
{
    if (window.duringTake > window.withoutTake)
        return othersRanAbove(window.foreignDuring);
    return window.duringTake > 0 && othersRanAbove(window.foreignWithout);
}

// What other programs ran in a window, said for a thrown-away window and for
// a case that cannot make its proof.
std::string whatRanIn(const XrunWindow& window, int clientPriority)
{
    const auto said = [&](const ForeignRealtime& foreign) {
        return QStringLiteral("%1 s of other processes' threads at or above real-time priority %2 (%3), other "
                              "real-time sound servers (%4)")
            .arg(QString::number(foreign.atOrAbove, 'f', 2))
            .arg(clientPriority)
            .arg(foreign.busiest.isEmpty() ? QStringLiteral("none") : foreign.busiest,
                 foreign.servers.isEmpty() ? QStringLiteral("none") : foreign.servers.join(QStringLiteral("; ")));
    };
    return QStringLiteral("%1 xruns during the take against %2 without it; without the take %3; during it %4")
        .arg(window.duringTake)
        .arg(window.withoutTake)
        .arg(said(window.foreignWithout), said(window.foreignDuring))
        .toStdString();
}

// Windows counted until one says something of the take: one that says
// nothing is thrown away and the same cycles counted again (without the take
// and during one, side by side as the first), for up to kFor from the first
// window's start; then the case cannot make its proof.
class XrunWindows {
public:
    static constexpr auto kFor = std::chrono::minutes(3);
    // Whether a window that says nothing is to be counted again: it is
    // thrown away, and another is counted while the time is not up.
    bool countAgain(const XrunWindow& window, int clientPriority)
    {
        return countAgain(whatRanIn(window, clientPriority));
    }
    // Likewise a window that could not be counted at all, and why.
    bool countAgain(const std::string& why)
    {
        m_thrown.push_back("window " + std::to_string(m_thrown.size() + 1) + ": " + why);
        return std::chrono::steady_clock::now() < m_first + kFor;
    }
    // For the figures: how many windows were thrown away, and why.
    std::string thrownAway() const
    {
        if (m_thrown.empty())
            return "no window thrown away";
        std::string said = std::to_string(m_thrown.size()) + " window(s) thrown away for other programs' real-time "
                                                             "work above the clients (";
        for (std::size_t i = 0; i < m_thrown.size(); ++i)
            said += (i > 0 ? " | " : "") + m_thrown[i];
        return said + ")";
    }
    // Why the case cannot make its proof, once the time is up.
    std::string missing() const
    {
        return "a computer where no other program runs real-time work above the JACK clients while the take is "
               "counted: every window counted in " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::steady_clock::now() - m_first).count())
               + " s said nothing of the take; " + thrownAway();
    }

private:
    std::chrono::steady_clock::time_point m_first = std::chrono::steady_clock::now();
    std::vector<std::string> m_thrown;
};

// Where the sine a capture of the watch's ports recorded is not whole: 10 ms
// windows whose level is not the sine's, or whose phase left the one the
// sine began with (a cycle lost, or one late and spliced in). The first and
// last quarter second are left out.
struct SoundBreaks {
    int windows = 0;
    int broken = 0;
    double firstAt = -1;
    // The first broken window's level and how far its phase moved, in
    // samples (a silence or lost sound there, or sound misplaced).
    double firstLevel = 0;
    double firstShiftSamples = 0;
};

SoundBreaks breaksIn(const std::vector<float>& samples, double rate)
{
    SoundBreaks breaks;
    const std::size_t window = std::size_t(rate / 100);
    const std::size_t margin = std::size_t(rate / 4);
    if (samples.size() < 2 * margin + window)
        return breaks;
    std::optional<double> phase0;
    for (std::size_t at = margin; at + window + margin <= samples.size(); at += window) {
        double in = 0;
        double quadrature = 0;
        for (std::size_t i = at; i < at + window; ++i) {
            const double angle = 2 * std::numbers::pi * test::JackCycleWatch::kFrequency * double(i) / rate;
            in += samples[i] * std::cos(angle);
            quadrature += samples[i] * std::sin(angle);
        }
        const double level = 2 * std::hypot(in, quadrature) / double(window);
        const double phase = std::atan2(quadrature, in);
        if (!phase0)
            phase0 = phase;
        const double drift = std::remainder(phase - *phase0, 2 * std::numbers::pi);
        ++breaks.windows;
        if (std::abs(level - test::JackCycleWatch::kAmplitude) > 0.15 || std::abs(drift) > 0.35) {
            if (breaks.broken++ == 0) {
                breaks.firstAt = double(at) / rate;
                breaks.firstLevel = level;
                breaks.firstShiftSamples = drift / (2 * std::numbers::pi) * rate / test::JackCycleWatch::kFrequency;
            }
        }
    }
    return breaks;
}

// The sound of `movie`'s audio track `track` (0: the programme), one
// channel at 48 kHz.
std::vector<float> programmeSound(const QString& movie, const QString& folder, int track = 0)
{
    return test::soundTrackOf(movie, folder, QStringLiteral("0:a:%1").arg(track));
}

// The application's programme input is the watch's ports, its capture the
// test pattern at `quality`, its takes HEVC at the highest quality into the
// app's folder.
void captureTheWatchIntoHEVC(test::WiredApp& app, const test::JackCycleWatch& watch,
                             CameraManager::VideoQuality quality)
{
    AppManagers& m = *app.managers;
    AudioSetupManager& audio = m.audioSetup();
    CameraManager& camera = m.cameraManager();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings() && camera.selectedCamera() != nullptr; }));
    std::optional<AudioDevice> programme;
    ASSERT_TRUE(test::waitUntil([&] {
        bool listed = false;
        audio.refreshDevices([&listed] { listed = true; });
        test::waitUntil([&listed] { return listed; });
        for (const AudioDevice& device : audio.inputDevices())
            if (device.uid == watch.uid())
                programme = device;
        return programme.has_value();
    }, std::chrono::seconds(60)));
    audio.setPgmDevice(programme);
    camera.setVideoQuality(quality);
    camera.setPgmAudio(CameraManager::PGMAudio{camera.audioCaptureDevice(programme->uid), programme->uid});
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(60)));
    test::setUpDressRehearsalTakes(app, VideoCodec::hevc, VideoQuality::veryHigh);
}

// Record pressed as the operator presses it, until the start has finished.
// A take here lasts seconds, but the start weighs the folder's free space
// against half an hour of the take's codec (HEVC at the highest quality:
// some 11 GB), which a machine whose disk other work fills may not have: the
// low-storage prompt that then holds the start is answered with Record
// Anyway, as the operator would. A start that does not finish fails with the
// application's log.
void pressRecord(test::WiredApp& app, const QSignalSpy& started)
{
    AlertCenter& alerts = app.managers->alerts();
    app.managers->appState().setRequestRecord(true);
    const bool finished = test::waitUntil([&] {
        for (const AppNotice& notice : alerts.banners()) {
            if (notice.key != QStringLiteral("low-recording-storage") || notice.actions.isEmpty()
                || notice.actions.first().title != QStringLiteral("Record Anyway"))
                continue;
            // As its button does.
            const QUuid id = notice.id;
            if (notice.actions.first().run)
                notice.actions.first().run();
            alerts.dismiss(id);
            break;
        }
        return started.count() == 1;
    }, std::chrono::seconds(60));
    if (!finished) {
        app.log.flush();
        FAIL() << "the take's start did not finish; the log:\n"
               << app.log.recentEntriesText(400, 400000).toStdString();
    }
}

// A take from Record to the end of its finish, the server's xruns counted over
// `cycles` once it has recorded `after` seconds, stopped once they are
// counted and `until` holds: the take's movie, the xruns and how long it
// recorded while they were counted.
struct CountedTake {
    QString movie;
    long xruns = 0;
    double recorded = 0;
    ForeignRealtime foreign;
    // The same over the whole take, from Record to the end of its stop: the
    // span its sound covers, the stop's work and the seconds before and
    // after the count among it.
    long xrunsInTake = 0;
    ForeignRealtime foreignInTake;
};
void recordCountingXruns(test::WiredApp& app, test::JackCycleWatch& watch, long cycles, double after,
                         CountedTake& result, const std::function<void()>& whileRecording = {},
                         const std::function<bool()>& until = {})
{
    AppState& state = app.managers->appState();
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    test::LogCapture recording(QStringLiteral("recording"));
    const ForeignRealtimeSince sinceRecord;
    const long xrunsBeforeRecord = watch.xrunsFound();
    ASSERT_NO_FATAL_FAILURE(pressRecord(app, started));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > after; }, std::chrono::seconds(60)));
    if (whileRecording)
        whileRecording();
    const double from = state.recordingTimestamp;
    result.xruns = xrunsOver(watch, cycles, result.foreign);
    result.recorded = state.recordingTimestamp - from;
    if (until && !test::waitUntil(until, std::chrono::minutes(3))) {
        app.log.flush();
        FAIL() << "what the take was to record before its stop did not come; the log:\n"
               << app.log.recentEntriesText(400, 400000).toStdString();
    }
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::minutes(5)));
    result.xrunsInTake = watch.xrunsFound() - xrunsBeforeRecord;
    result.foreignInTake = sinceRecord.end(jack_client_real_time_priority(watch.client()));
    app.managers->cameraManager().stopSession();
    if (!ended.first().at(0).toBool()) {
        app.log.flush();
        recording.settle();
        FAIL() << "the take's finish reported it not finished well; the recorder's log:\n"
               << recording.lines().join(QLatin1Char('\n')).toStdString();
    }
    result.movie = ended.first().at(1).toString();
}

// The test's own PulseAudio server with one null sink (no sound card here),
// its mixing threads in real time as a show computer's are (RR 5), which
// PULSE_SERVER names for this process while it lives.
class NamedPulseServer {
public:
    NamedPulseServer()
    {
        if (!m_server.failure().empty())
            return;
        qputenv("PULSE_SERVER", ("unix:" + m_server.socket()).toUtf8());
        if (!test::waitUntil([] { return RtAudioSystem::pulseServerAnswers(); }, std::chrono::seconds(60)))
            m_failure = "the PulseAudio server does not answer on " + m_server.socket().toStdString();
    }
    ~NamedPulseServer() { qunsetenv("PULSE_SERVER"); }
    NamedPulseServer(const NamedPulseServer&) = delete;
    NamedPulseServer& operator=(const NamedPulseServer&) = delete;
    const std::string& failure() const { return m_server.failure().empty() ? m_failure : m_server.failure(); }

private:
    test::PulseNullServer m_server{{QStringLiteral("show")}, test::PulseNullServer::Scheduling::realtime};
    std::string m_failure;
};

// The test's own JACK client threads (libjack names them after the thread
// that opens the client): left out of the application's.
constexpr const char* kWatchThreadName = "xrun-watch";

// A cycle watch whose threads are named kWatchThreadName.
std::unique_ptr<test::JackCycleWatch> namedCycleWatch()
{
    std::unique_ptr<test::JackCycleWatch> watch;
    std::thread([&watch] {
        (void)::pthread_setname_np(::pthread_self(), kWatchThreadName);
        watch = std::make_unique<test::JackCycleWatch>(
            QStringLiteral("tone-") + QUuid::createUuid().toString(QUuid::Id128).left(8), 2);
    }).join();
    return watch;
}

// This process' threads (the test's own JACK client's left out) that run at
// real-time scheduling at or above `priority`, with their priority, and the
// highest real-time priority of them all (0: none).
struct RealtimeThreads {
    QStringList atOrAbove;
    int highest = 0;
};
RealtimeThreads ownRealtimeThreadsAtOrAbove(int priority)
{
    RealtimeThreads found;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QByteArray name = line.mid(open + 1, close - open - 1);
        // From the state (the 3rd field) on: rt_priority is the 40th, policy
        // the 41st.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 39 || name == kWatchThreadName)
            continue;
        const long policy = fields[41 - 3].toLong();
        const int at = int(fields[40 - 3].toLong());
        if (policy != SCHED_FIFO && policy != SCHED_RR)
            continue;
        found.highest = std::max(found.highest, at);
        if (at >= priority)
            found.atOrAbove << QStringLiteral("%1 (%2) at %3").arg(QString::fromUtf8(name), task).arg(at);
    }
    return found;
}

// When the JACK server the application does not use starts.
enum class ServerStarts { beforeTheApplication, duringTheTake };

class AppUnusedSoundServerJack : public ::testing::TestWithParam<ServerStarts> {};

}  // namespace

// The watch's ports are the programme input; the capture runs the 1080p
// test pattern. Eight seconds of the server's cycles without a take, then eight
// seconds of a take the encoder cannot keep up with: no more xruns during
// the take than without it, and the sine the take recorded from JACK is
// whole. The take's threads ran below the server's clients. The figures are
// printed.
TEST_F(AppRealtimeSoundServerJack, ATakeTheEncoderCannotKeepUpWithCostsTheSoundServerNoCycle)
{
    test::JackCycleWatch watch(QStringLiteral("tone-") + QUuid::createUuid().toString(QUuid::Id128).left(8), 2);
    ASSERT_TRUE(watch.failure().empty()) << watch.failure();
    if (!jack_is_realtime(watch.client()))
        CORVALLET_MISSING() << "the JACK server was not granted real-time scheduling (jackd -R)";
    const int clientPriority = jack_client_real_time_priority(watch.client());
    // A show computer of four processors (or of two, the fewest that leave
    // one to the rest of the program): the application's threads, its own
    // JACK capture's among them, share them with the watch.
    const FewProcessors processors(4, 2);
    ASSERT_TRUE(processors.failure().empty()) << processors.failure();

    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_NO_FATAL_FAILURE(captureTheWatchIntoHEVC(app, watch, CameraManager::VideoQuality::hd1080p));
    // What a broken sine needs to tell the take's fault from the server's:
    // the server's own cycles that lost more time than a take's placement
    // lets by (the take lays that time as silence, the sine's phase moved by
    // it), and the silences the take laid in the programme track.
    watch.countTimeLostBeyond(double(TakeAudioPath::kPlacementToleranceSamples) * 1e6 / TakeAudioPath::kOutputRate);
    QStringList laid;
    QObject context;
    QObject::connect(&app.managers->recordingManager(), &RecordingManager::soundUnheard, &context,
                     [&laid](const QString&, const QString& track, double start, double seconds) {
                         laid << QStringLiteral("%1 at %2 s for %3 ms")
                                     .arg(track, QString::number(start, 'f', 3), QString::number(seconds * 1000, 'f', 1));
                     });
    // The server the application looked at told it its clients' priority;
    // the take keeps below the lowest clients of every real-time server
    // running (another program's, another copy of this suite's, too).
    int lowest = clientPriority;
    ASSERT_TRUE(test::waitUntil([&] {
        lowest = std::min(clientPriority,
                          SoundServerWatch::clientPriority(QStringLiteral("/proc"), ::getpid()).value_or(clientPriority));
        return RealtimeThreadPriority::shared().soundServerClientPriority() == lowest;
    })) << clientPriority << " (the lowest running " << lowest << ") against "
        << RealtimeThreadPriority::shared().soundServerClientPriority().value_or(-1) << "; "
        << soundServersRunning().toStdString();

    // Eight seconds of cycles at 256 frames and 48 kHz, without a take and
    // during one, counted again (a new take) while other programs' work
    // makes the count say nothing.
    constexpr long kCycles = 1500;
    XrunWindows windows;
    XrunWindow window;
    CountedTake counted;
    std::vector<float> sound;
    SoundBreaks breaks;
    for (;;) {
        window.withoutTake = xrunsOver(watch, kCycles, window.foreignWithout);
        laid.clear();  // only this take's
        ASSERT_NO_FATAL_FAILURE(recordCountingXruns(app, watch, kCycles, 0.5, counted));
        window.duringTake = counted.xruns;
        window.foreignDuring = counted.foreign;
        sound = programmeSound(counted.movie, app.folder);
        breaks = breaksIn(sound, 48000);
        // A sine broken while other programs' real-time work outranked the
        // clients says nothing of the take either: that work held the
        // processors the capture needed, with or without xruns. The sine
        // covers the whole take, so that work is counted over the whole
        // take too, not only over the window of counted cycles.
        const bool soundSaysNothing = breaks.broken > 0 && othersRanAbove(counted.foreignInTake);
        if (!(saysNothing(window) || soundSaysNothing))
            break;
        if (!(soundSaysNothing ? windows.countAgain(whatRanIn(window, clientPriority) + "; the sine broken in "
                                                    + std::to_string(breaks.broken) + " windows")
                               : windows.countAgain(window, clientPriority)))
            break;
        // The capture the take ended with runs again.
        CameraManager& camera = app.managers->cameraManager();
        const double lastPicture = camera.lastVideoFrameWallTime();
        camera.startSession();
        ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > lastPicture; },
                                    std::chrono::seconds(60)));
    }
    const long withoutTake = window.withoutTake;
    const long duringTake = counted.xruns;
    const double recorded = counted.recorded;
    const QString take = counted.movie;

    // The encoder could not keep up: the take holds fewer pictures than the
    // capture gave it in the time it recorded.
    const std::vector<double> pictures = test::takePictureTimes(take);
    const QJsonObject picture = test::streamOfType(test::probeTakeFile(take), QStringLiteral("video"));
    std::printf("[ figures  ] JACK clients at real-time priority %d; xruns in %ld cycles: %ld without a take, %ld during "
                "it; %zu pictures in %.2f s of the take (%s %sx%s); programme sound %.2f s, %d of %d windows broken "
                "(first at %.2f s)\n",
                clientPriority, kCycles, withoutTake, duringTake, pictures.size(),
                pictures.empty() ? 0.0 : pictures.back() - pictures.front(),
                qPrintable(picture.value("codec_name").toString()), qPrintable(QString::number(picture.value("width").toInt())),
                qPrintable(QString::number(picture.value("height").toInt())), double(sound.size()) / 48000, breaks.broken,
                breaks.windows, breaks.firstAt);
    const ForeignRealtime& foreignWithout = window.foreignWithout;
    const ForeignRealtime& foreign = counted.foreign;
    std::printf("[ figures  ] other processes' real-time threads ran %.2f s at or above the clients' priority and "
                "%.2f s below it without the take (%s), %.2f s and %.2f s during it (%s), %.2f s at or above "
                "from Record to the end of the stop, with %ld xruns; %s\n",
                foreignWithout.atOrAbove, foreignWithout.below, qPrintable(foreignWithout.busiest), foreign.atOrAbove,
                foreign.below, qPrintable(foreign.busiest), counted.foreignInTake.atOrAbove, counted.xrunsInTake,
                windows.thrownAway().c_str());
    app.log.flush();
    const QString log = app.log.recentEntriesText(400, 400000);
    // Threads of another program that outrank the clients take their
    // processors whatever this one does: a count they ran in says nothing
    // of the take, and none was counted without them.
    if (saysNothing(window) || (breaks.broken > 0 && othersRanAbove(counted.foreignInTake)))
        CORVALLET_MISSING() << windows.missing();
    std::string lossesText;
    for (const double at : watch.timeLossesAt())
        lossesText += " " + std::to_string(at);
    EXPECT_LE(duringTake, withoutTake) << "other processes' real-time threads during the take: "
                                       << foreign.busiest.toStdString();
    // The sound covers the whole take, unbroken.
    EXPECT_GE(double(sound.size()) / 48000, recorded) << log.toStdString();
    EXPECT_EQ(breaks.broken, 0) << "first at " << breaks.firstAt << " s (level " << breaks.firstLevel
                                << ", phase moved " << breaks.firstShiftSamples << " samples); " << counted.xrunsInTake
                                << " xruns from Record to the end of the stop; other processes' real-time threads "
                                << "over the take: " << counted.foreignInTake.busiest.toStdString()
                                << "; the server lost time at (host s):" << lossesText << "; the take laid silence: "
                                << (laid.isEmpty() ? QStringLiteral("none") : laid.join(QStringLiteral("; "))).toStdString()
                                << "\n"
                                << log.toStdString();
}

// Beside a server whose clients run at normal scheduling, the take's
// threads run at normal scheduling too (raised they would take the server's
// processors on a small computer, and it would lose cycles), which the log
// says once; its programme sound covers the take.
TEST_F(AppSoundServerAtNormalSchedulingJack, ATakesThreadsRunAtNormalSchedulingAndItsSoundIsKept)
{
    test::JackCycleWatch watch(QStringLiteral("tone-") + QUuid::createUuid().toString(QUuid::Id128).left(8), 2);
    ASSERT_TRUE(watch.failure().empty()) << watch.failure();
    ASSERT_FALSE(jack_is_realtime(watch.client()));
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_NO_FATAL_FAILURE(captureTheWatchIntoHEVC(app, watch, CameraManager::VideoQuality::hd1080p));
    ASSERT_TRUE(test::waitUntil([&] { return RealtimeThreadPriority::shared().soundServerClientPriority() == 0; }))
        << RealtimeThreadPriority::shared().soundServerClientPriority().value_or(-1);

    // Every thread of the take has begun once its first second is in; a
    // second of the server's cycles counted after it.
    QStringList raised;
    CountedTake counted;
    ASSERT_NO_FATAL_FAILURE(recordCountingXruns(app, watch, 200, 1.0, counted, [&] { raised = ownRealtimeThreads(); }));
    EXPECT_TRUE(raised.isEmpty()) << raised.join(QStringLiteral(", ")).toStdString();

    // The line goes to the process' log, as every scheduling line does.
    AppLogManager::shared().flush();
    const QString said = AppLogManager::shared().recentEntriesText(400, 400000);
    EXPECT_EQ(said.count(QStringLiteral("the sound server's clients run at normal scheduling")), 1) << said.toStdString();
    app.log.flush();
    const QString log = app.log.recentEntriesText(400, 400000);
    const std::vector<float> sound = programmeSound(counted.movie, app.folder);
    EXPECT_GE(double(sound.size()) / 48000, counted.recorded) << log.toStdString();
}

// The watch's ports are the programme input and the LTC input; the capture
// runs the 4K test pattern into HEVC at the highest quality, whose pictures
// each take the encoder longer than the capture's frame time. The movie's
// programme sound and LTC track each cover its pictures, and where the
// server lost no cycle over the take (no xrun, no other program's real-time
// work above its clients) the sine the take recorded is whole. (Whether the
// server loses cycles beside such a take is the test above's; where it lost
// some, its sound holds their silence, and the breaks and xruns are printed
// with the figures.)
TEST_F(AppRealtimeSoundServerJack, ATakeWhosePicturesTheEncoderFallsBehindOnKeepsAllItsSound)
{
    test::JackCycleWatch watch(QStringLiteral("tone-") + QUuid::createUuid().toString(QUuid::Id128).left(8), 2);
    ASSERT_TRUE(watch.failure().empty()) << watch.failure();
    if (!jack_is_realtime(watch.client()))
        CORVALLET_MISSING() << "the JACK server was not granted real-time scheduling (jackd -R)";
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_NO_FATAL_FAILURE(captureTheWatchIntoHEVC(app, watch, CameraManager::VideoQuality::uhd4K));

    // Eight seconds of the server's cycles at 256 frames and 48 kHz, and on
    // until the movie holds more than two seconds of picture: the encoder
    // takes a busy machine's processors that much longer to get there.
    double written = 0;
    QObject::connect(&app.managers->recordingManager(), &RecordingManager::fragmentWritten,
                     &app.managers->recordingManager(), [&](double seconds, qint64) { written = std::max(written, seconds); });
    CountedTake counted;
    ASSERT_NO_FATAL_FAILURE(recordCountingXruns(app, watch, 1500, 0.2, counted, {}, [&] { return written > 2.1; }));
    const long xruns = counted.xruns;
    const QString take = counted.movie;

    const std::vector<double> pictures = test::takePictureTimes(take);
    ASSERT_FALSE(pictures.empty()) << take.toStdString();
    const QJsonObject picture = test::streamOfType(test::probeTakeFile(take), QStringLiteral("video"));
    const std::vector<float> sound = programmeSound(take, app.folder, 0);
    const std::vector<float> ltc = programmeSound(take, app.folder, 1);
    const SoundBreaks breaks = breaksIn(sound, 48000);
    const double soundSecs = double(sound.size()) / 48000;
    const double ltcSecs = double(ltc.size()) / 48000;
    std::printf("[ figures  ] %zu pictures, the last at %.2f s (%s %sx%s); programme sound %.2f s, LTC %.2f s; %d of "
                "%d windows broken (first at %.2f s), %ld xruns during the take\n",
                pictures.size(), pictures.back(), qPrintable(picture.value("codec_name").toString()),
                qPrintable(QString::number(picture.value("width").toInt())),
                qPrintable(QString::number(picture.value("height").toInt())), soundSecs, ltcSecs, breaks.broken,
                breaks.windows, breaks.firstAt, xruns);
    app.log.flush();
    const QString log = app.log.recentEntriesText(400, 400000);
    EXPECT_GT(pictures.back(), 2.0);
    EXPECT_GE(soundSecs, pictures.back()) << log.toStdString();
    EXPECT_GE(ltcSecs, pictures.back()) << log.toStdString();
    if (counted.xrunsInTake == 0 && !othersRanAbove(counted.foreignInTake))
        EXPECT_EQ(breaks.broken, 0) << "first at " << breaks.firstAt << " s (level " << breaks.firstLevel
                                    << ", phase moved " << breaks.firstShiftSamples << " samples) with no xrun "
                                    << "over the take\n"
                                    << log.toStdString();
}

// The application on PulseAudio (its own server with a null sink: ALSA where
// the computer has a sound card), never on JACK, and a JACK server that runs
// in real time beside it, started before the application or during a take:
// the application knows the server's clients' priority from the server's
// own threads, without joining it, and every real-time thread of the take
// (its capture, its main thread, its writer and the encoder's own workers,
// those started before the server was known among them) runs below those
// clients, the highest of them just below. A take whose encoder cannot keep
// up (1080p into HEVC at the highest quality, on four processors, shared
// with the server) costs the server no more xruns than the capture without
// a take. The figures are printed.
TEST_P(AppUnusedSoundServerJack, EveryThreadOfATakeRunsBelowTheServersClientsAndCostsThemNoCycle)
{
    const bool serverFirst = GetParam() == ServerStarts::beforeTheApplication;
    // The take's threads must be granted real time for their priorities to
    // say anything: the CI runs as root.
    bool granted = false;
    std::thread([&granted] {
        sched_param parameter{};
        parameter.sched_priority = RealtimeThreadPriority::topPriority;
        granted = ::sched_setscheduler(0, SCHED_RR, &parameter) == 0;
    }).join();
    if (!granted)
        CORVALLET_MISSING() << "this process may not run threads at real-time priority "
                            << RealtimeThreadPriority::topPriority << " (not root, no CAP_SYS_NICE, RLIMIT_RTPRIO too low)";
    const NamedPulseServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    // Its mixing threads at PulseAudio's own RR 5 (or some other server's
    // clients lower) before the servers running are read.
    constexpr int kPulseMixing = 5;
    ASSERT_TRUE(test::waitUntil([] {
        return SoundServerWatch::clientPriority(QStringLiteral("/proc"), ::getpid()).value_or(kPulseMixing + 1)
               <= kPulseMixing;
    }, std::chrono::seconds(60))) << "the test's PulseAudio server runs no thread in real time";
    const FewProcessors processors(4, 2);
    ASSERT_TRUE(processors.failure().empty()) << processors.failure();
    // The real-time sound servers already running (the PulseAudio server the
    // application uses, a sound engineer's JACK, another copy of this
    // suite): the take keeps below their clients too, so the test's own server runs its clients below
    // theirs (jackd's default where that is below already), and the take
    // must move below those. Where theirs run at 2 or 1 the test's own run
    // at 1, the lowest real-time priority: no room is left below them, and
    // the take records at normal scheduling and says so.
    const std::optional<int> others = SoundServerWatch::clientPriority(QStringLiteral("/proc"), ::getpid());
    constexpr int kDefaultClients = 10 - SoundServerWatch::kClientsBelowServer;
    const int ownClients = others ? std::clamp(*others - 1, 1, kDefaultClients) : kDefaultClients;
    // The take's threads before the test's own server: as on a computer
    // without one, or below the others' clients.
    // (Where the others' clients get no real-time priority, a real-time
    // server of theirs at 5 or below, none of the take's threads runs in
    // real time.)
    const int highestBefore = others ? std::clamp(*others - 1, 0, RealtimeThreadPriority::topPriority)
                                     : RealtimeThreadPriority::topPriority;
    std::unique_ptr<test::JackDummyServer> server;
    std::unique_ptr<test::JackCycleWatch> watch;
    int clientPriority = 0;
    const auto startServer = [&] {
        server = std::make_unique<test::JackDummyServer>(256, test::JackDummyServer::Ports{},
                                                         test::JackDummyServer::Cycles::realtime,
                                                         ownClients + SoundServerWatch::kClientsBelowServer);
        ASSERT_TRUE(server->isRunning()) << server->failure();
        watch = namedCycleWatch();
        ASSERT_TRUE(watch->failure().empty()) << watch->failure();
        ASSERT_TRUE(jack_is_realtime(watch->client())) << "the JACK server was not granted real-time scheduling (jackd -R)";
        clientPriority = jack_client_real_time_priority(watch->client());
    };
    if (serverFirst) {
        ASSERT_NO_FATAL_FAILURE(startServer());
    }

    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_TRUE(app.managers->audioSystem());
    const QString soundSystem = app.managers->audioSystem()->backendName();
    EXPECT_NE(soundSystem, RtAudioSystem::backendName(AudioBackend::jack));
    AudioSetupManager& audio = app.managers->audioSetup();
    CameraManager& camera = app.managers->cameraManager();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings() && camera.selectedCamera() != nullptr; }));
    camera.setVideoQuality(CameraManager::VideoQuality::hd1080p);
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(60)));
    test::setUpDressRehearsalTakes(app, VideoCodec::hevc, VideoQuality::veryHigh);

    // The lowest client priority of every real-time sound server running
    // (the test's own, and any other program's that starts or goes
    // meanwhile: a second copy of this suite), once the application knows
    // it: the take's threads are held below it. Clients at 0 (another
    // real-time server at 5 or below) leave the take no real-time thread:
    // its threads are then held below 1.
    int bound = 0;
    int lowestClients = 0;
    const auto known = [&] {
        return test::waitUntil(
            [&] {
                const std::optional<int> lowest = SoundServerWatch::clientPriority(QStringLiteral("/proc"), ::getpid());
                lowestClients = lowest.value_or(0);
                bound = std::max(1, lowestClients);
                return lowest && *lowest <= clientPriority
                       && RealtimeThreadPriority::shared().soundServerClientPriority() == lowest;
            },
            std::chrono::seconds(60));
    };
    // Eight seconds of cycles at 256 frames and 48 kHz.
    constexpr long kCycles = 1500;
    AppState& state = app.managers->appState();
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    XrunWindows windows;
    XrunWindow window;
    RealtimeThreads raised;
    long beforeCount = 0;
    // Another program's real-time sound server that came or went between
    // the first look and the test's own server's start during the take:
    // the take's threads never ran as the first look said, and the window
    // cannot be counted.
    std::string otherServer;
    // One window: a take, its xruns counted, and the same cycles without a
    // take (before it where the server runs first, after it where it starts
    // during the take).
    const auto countWindow = [&] {
        otherServer.clear();
        if (serverFirst) {
            EXPECT_TRUE(known()) << clientPriority << " against "
                                 << RealtimeThreadPriority::shared().soundServerClientPriority().value_or(-1);
            window.withoutTake = xrunsOver(*watch, kCycles, window.foreignWithout);
        }
        QSignalSpy started(controller, &LiveTakeController::startFinished);
        QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
        const auto stop = [&] {
            state.setRequestStop(true);
            ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::minutes(5)));
            EXPECT_TRUE(ended.first().at(0).toBool());
        };
        ASSERT_NO_FATAL_FAILURE(pressRecord(app, started));
        ASSERT_TRUE(started.first().first().toBool());
        // Every thread of the take has begun once its first second is in.
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(60)));
        // What other programs ran from the server's start, where it starts
        // during the take: every xrun from then on counts against the take.
        std::optional<ForeignRealtimeSince> sinceTheServersStart;
        if (!serverFirst) {
            if (const std::optional<int> other = RealtimeThreadPriority::shared().soundServerClientPriority();
                other != others) {
                otherServer = "the clients ran at " + (other ? std::to_string(*other) : std::string("no priority"))
                              + " at the take's start, not " + (others ? std::to_string(*others) : std::string("none"))
                              + " (the watch looks once a second; the sound servers running now: "
                              + soundServersRunning().toStdString() + ")";
                ASSERT_NO_FATAL_FAILURE(stop());
                return;
            }
            // The take's threads at the priorities of a computer without the
            // test's server: the capture at the top (or just below the other
            // servers' clients), the encoder's workers at the writer's.
            const RealtimeThreads before =
                ownRealtimeThreadsAtOrAbove(std::min(RealtimeThreadPriority::writerPriority, ownClients - 1));
            std::printf("[ figures  ] before the server: %lld threads at or above the writer's priority, the highest "
                        "at %d\n",
                        qlonglong(before.atOrAbove.size()), before.highest);
            EXPECT_EQ(before.highest, highestBefore);
            sinceTheServersStart.emplace();
            ASSERT_NO_FATAL_FAILURE(startServer());
        }
        EXPECT_TRUE(known()) << clientPriority << " (the lowest now " << bound << ") against "
                             << RealtimeThreadPriority::shared().soundServerClientPriority().value_or(-1);
        // The take's threads moved below the clients as the server was known.
        EXPECT_TRUE(test::waitUntil([&] {
            raised = ownRealtimeThreadsAtOrAbove(bound);
            return raised.atOrAbove.isEmpty();
        }, std::chrono::seconds(30)))
            << "at or above the clients' priority " << bound << ": "
            << raised.atOrAbove.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(raised.highest, bound - 1) << "the capture just below the clients";

        // A server started during the take could be known from its start:
        // its socket and real-time threads come before any client can join
        // it. So every xrun it found since the watch joined counts against
        // the take.
        beforeCount = serverFirst ? 0 : watch->xrunsFound();
        window.duringTake = xrunsOver(*watch, kCycles, window.foreignDuring) + beforeCount;
        if (sinceTheServersStart)
            window.foreignDuring = sinceTheServersStart->end(clientPriority);
        // None rose again while the take went on.
        const RealtimeThreads after = ownRealtimeThreadsAtOrAbove(bound);
        EXPECT_TRUE(after.atOrAbove.isEmpty()) << after.atOrAbove.join(QStringLiteral(", ")).toStdString();
        ASSERT_NO_FATAL_FAILURE(stop());
        if (!serverFirst)
            window.withoutTake = xrunsOver(*watch, kCycles, window.foreignWithout);
    };
    for (;;) {
        ASSERT_NO_FATAL_FAILURE(countWindow());
        const bool again = !otherServer.empty()
                               ? windows.countAgain("another program's real-time sound server came or went before "
                                                    "the test's own: " + otherServer)
                               : saysNothing(window) && windows.countAgain(window, clientPriority);
        if (!again)
            break;
        // A window of a server started during the take starts from a fresh
        // server, one the application does not know before the take: what
        // the take's threads do from its start is the case's proof, which
        // a window of the running server's steady cycles would not make.
        if (!serverFirst) {
            watch.reset();
            server.reset();
            (void)test::waitUntil([] { return !RealtimeThreadPriority::shared().soundServerClientPriority(); },
                                  std::chrono::seconds(30));
        }
    }
    camera.stopSession();
    if (!otherServer.empty())
        CORVALLET_MISSING() << "a computer whose real-time sound servers stay as they are while the test's own "
                               "starts: " << otherServer << "; " << windows.thrownAway();
    const long withoutTake = window.withoutTake;
    const long duringTake = window.duringTake;
    const ForeignRealtime& foreignWithout = window.foreignWithout;
    const ForeignRealtime& foreign = window.foreignDuring;

    std::printf("[ figures  ] %s; JACK clients at real-time priority %d, started %s; the application's highest "
                "real-time thread at %d; xruns in %ld cycles: %ld without a take, %ld during it (%ld of them before it was "
                "counted, from the server's start); other processes' "
                "real-time threads at or above the clients ran %.2f s without the take (%s), %.2f s during it (%s); %s\n",
                qPrintable(soundSystem), clientPriority, serverFirst ? "before the application" : "during the take",
                raised.highest, kCycles, withoutTake, duringTake, beforeCount, foreignWithout.atOrAbove,
                qPrintable(foreignWithout.busiest), foreign.atOrAbove, qPrintable(foreign.busiest),
                windows.thrownAway().c_str());
    // Clients at the lowest real-time priority leave the take none: it ran
    // at normal scheduling (raised.highest 0 above), which the log says.
    if (bound == 1) {
        AppLogManager::shared().flush();
        const QString said = AppLogManager::shared().recentEntriesText(400, 400000);
        const QString clients = lowestClients == 0 ? QStringLiteral("run at normal scheduling")
                                                   : QStringLiteral("run at real-time priority 1");
        EXPECT_TRUE(said.contains(QStringLiteral("Real-time priorities are held to 0 at most (the sound server's "
                                                 "clients ")
                                  + clients + QLatin1Char(')'))
                    && said.contains(QStringLiteral("run at normal priority")))
            << said.toStdString();
    }
    // Threads of another program that outrank the clients take their
    // processors whatever this one does: a count they ran in says nothing
    // of the take, and none was counted without them.
    if (saysNothing(window))
        CORVALLET_MISSING() << windows.missing();
    EXPECT_LE(duringTake, withoutTake) << "other processes' real-time threads during the take: "
                                       << foreign.busiest.toStdString();
}

INSTANTIATE_TEST_SUITE_P(ServerStarts, AppUnusedSoundServerJack,
                         ::testing::Values(ServerStarts::beforeTheApplication, ServerStarts::duringTheTake),
                         [](const ::testing::TestParamInfo<ServerStarts>& info) {
                             return info.param == ServerStarts::beforeTheApplication ? std::string("BeforeTheApplication")
                                                                                     : std::string("DuringTheTake");
                         });

}  // namespace AppRealtimeSoundServerTest_cpp
