#include "platform/audio/SoundServerWatch.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUuid>

#include <sched.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace SoundServerWatchTest_cpp {

using namespace corvallet;

namespace {

// One thread of a process as /proc/<pid>/task/<tid>/stat shows it: its
// scheduling policy (field 41) and real-time priority (field 40).
struct Thread {
    int tid;
    int policy = SCHED_OTHER;
    int priority = 0;
    char state = 'S';
};

struct Process {
    int pid;
    QByteArray comm;
    std::vector<Thread> threads;
    // The name as stat shows it (it may hold spaces and brackets).
    QByteArray statName = {};
};

QByteArray statLine(const Process& process, const Thread& thread)
{
    QByteArray line = QByteArray::number(thread.tid) + " (" + (process.statName.isEmpty() ? process.comm : process.statName)
                      + ") " + thread.state;
    for (int field = 4; field <= 52; ++field) {
        const int value = field == 40 ? thread.priority : field == 41 ? thread.policy : field == 4 ? 1 : 0;
        line += ' ' + QByteArray::number(value);
    }
    return line + '\n';
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

// Lays `process` out under `root` as /proc does, whole at once (built beside
// and renamed in), so a look never finds it half written; a process laid out
// already has its threads' stat files replaced each at once.
void lay(const QString& root, const Process& process)
{
    const QString placed = root + QLatin1Char('/') + QString::number(process.pid);
    if (QDir(placed).exists()) {
        for (const Thread& thread : process.threads) {
            const QString task = placed + QStringLiteral("/task/%1").arg(thread.tid);
            ASSERT_TRUE(QDir().mkpath(task));
            ASSERT_NO_FATAL_FAILURE(writeFile(task + QStringLiteral("/.stat"), statLine(process, thread)));
            ASSERT_EQ(::rename(QFile::encodeName(task + QStringLiteral("/.stat")).constData(),
                               QFile::encodeName(task + QStringLiteral("/stat")).constData()),
                      0);
        }
        return;
    }
    const QString building = root + QStringLiteral("/.building-") + QUuid::createUuid().toString(QUuid::Id128);
    for (const Thread& thread : process.threads) {
        const QString task = building + QStringLiteral("/task/%1").arg(thread.tid);
        ASSERT_TRUE(QDir().mkpath(task));
        writeFile(task + QStringLiteral("/stat"), statLine(process, thread));
    }
    ASSERT_TRUE(QDir().mkpath(building));
    writeFile(building + QStringLiteral("/comm"), process.comm + '\n');
    ASSERT_TRUE(QDir().rename(building, placed));
}

void remove(const QString& root, int pid)
{
    const QString gone = root + QStringLiteral("/.gone-") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(QDir().rename(root + QLatin1Char('/') + QString::number(pid), gone));
    QDir(gone).removeRecursively();
}

constexpr int kSelf = 4242;

// A JACK server at `priority` (0: without real time), beside its other
// threads at normal scheduling.
Process jackd(int pid, int priority, QByteArray name = "jackd")
{
    Process process{pid, std::move(name), {{pid}, {pid + 1}}};
    if (priority > 0)
        process.threads.push_back({pid + 2, SCHED_FIFO, priority});
    return process;
}

}  // namespace

// One look finds the real-time sound servers among the computer's processes
// by their names, and their clients' priority from their real-time threads:
// 5 below the highest of them; the lowest where several run; none where
// none runs in real time, and none for other programs' real-time threads or
// for this process' own.
TEST(SoundServerWatch, OneLookFindsTheClientPriorityOfTheRealTimeSoundServersRunning)
{
    struct Case {
        std::string name;
        std::vector<Process> processes;
        std::optional<int> found;
    };
    Process busy{300, "x265-encoder", {{300, SCHED_RR, 40}}};
    Process renamed = jackd(500, 10);
    renamed.statName = "jack d) (x";
    Process zombie = jackd(600, 10);
    zombie.threads.back().state = 'Z';
    const std::vector<Case> cases = {
        {"no process", {}, std::nullopt},
        {"other programs' real-time threads", {busy, Process{310, "pipewire-pulse", {{310, SCHED_FIFO, 20}}}},
         std::nullopt},
        {"jackd -R at its default priority", {busy, jackd(100, 10)}, 5},
        {"jackd -R -P 70", {jackd(100, 70)}, 65},
        {"jackd without real time", {jackd(100, 0)}, std::nullopt},
        {"jackdbus", {jackd(100, 20, "jackdbus")}, 15},
        {"PipeWire at its default priority", {Process{200, "pipewire", {{200}, {201, SCHED_FIFO, 88}}}}, 83},
        {"PipeWire and jackd", {Process{200, "pipewire", {{201, SCHED_RR, 20}}}, jackd(100, 10)}, 5},
        // Its clients at normal scheduling: the take below its own threads.
        {"PulseAudio at its default priority", {Process{400, "pulseaudio", {{400}, {401, SCHED_RR, 5}}}}, 5},
        {"PulseAudio without real time", {Process{400, "pulseaudio", {{400}, {401}}}}, std::nullopt},
        {"PulseAudio and jackd", {Process{400, "pulseaudio", {{401, SCHED_RR, 5}}}, jackd(100, 70)}, 5},
        {"a server below the clients' offset", {jackd(100, 3)}, 0},
        {"a name that holds spaces and brackets", {renamed}, 5},
        {"a thread that has ended", {zombie}, std::nullopt},
        {"this process", {jackd(kSelf, 10)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = test::makeTempDir(QStringLiteral("proc"));
        for (const Process& process : c.processes)
            ASSERT_NO_FATAL_FAILURE(lay(root, process));
        EXPECT_EQ(SoundServerWatch::clientPriority(root, kSelf), c.found);
    }
    // On this computer: whatever runs, a look answers, and never for this
    // process.
    const std::optional<int> found = SoundServerWatch::clientPriority(QStringLiteral("/proc"), ::getpid());
    EXPECT_TRUE(!found || *found >= 0);
}

// The sound server behind a device, by its sound system and the processes
// running: JACK's by the name this program's clients use, PipeWire's where
// it stands in for JACK or PulseAudio; none for ALSA or a generated source.
TEST(SoundServerWatch, NamesTheSoundServerADeviceIsReadFrom)
{
    struct ServerName {
        std::optional<QByteArray> old;
        ServerName()
        {
            if (qEnvironmentVariableIsSet("JACK_DEFAULT_SERVER"))
                old = qgetenv("JACK_DEFAULT_SERVER");
            qputenv("JACK_DEFAULT_SERVER", "stage-left");
        }
        ~ServerName()
        {
            if (old)
                qputenv("JACK_DEFAULT_SERVER", *old);
            else
                qunsetenv("JACK_DEFAULT_SERVER");
        }
    } serverName;
    struct Case {
        std::string name;
        QString soundSystem;
        std::vector<Process> processes;
        QString server;
    };
    const Process pipewire{200, "pipewire", {{200}}};
    const Process pipewirePulse{210, "pipewire-pulse", {{210}}};
    const Process pulseaudio{220, "pulseaudio", {{220}}};
    const std::vector<Case> cases = {
        {"jackd", QStringLiteral("JACK"), {jackd(100, 10)}, QStringLiteral("JACK server 'stage-left'")},
        {"jackdbus beside PipeWire", QStringLiteral("JACK"), {pipewire, jackd(100, 0, "jackdbus")},
         QStringLiteral("JACK server 'stage-left'")},
        {"PipeWire alone", QStringLiteral("JACK"), {pipewire}, QStringLiteral("PipeWire's JACK server 'stage-left'")},
        {"no server seen", QStringLiteral("JACK"), {}, QStringLiteral("JACK server 'stage-left'")},
        {"PulseAudio", QStringLiteral("PulseAudio"), {pulseaudio, jackd(100, 10)}, QStringLiteral("PulseAudio")},
        {"PipeWire as PulseAudio", QStringLiteral("PulseAudio"), {pipewire, pipewirePulse}, QStringLiteral("PipeWire")},
        {"no PulseAudio server seen", QStringLiteral("PulseAudio"), {}, QStringLiteral("PulseAudio")},
        {"ALSA", QStringLiteral("ALSA"), {pipewire}, QString()},
        {"a generated source", QStringLiteral("lavfi"), {jackd(100, 10)}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = test::makeTempDir(QStringLiteral("proc"));
        for (const Process& process : c.processes)
            ASSERT_NO_FATAL_FAILURE(lay(root, process));
        EXPECT_EQ(SoundServerWatch::serverOf(c.soundSystem, root), c.server);
    }
}

// The watch tells what it found at its first look, then every change it
// sees as it looks again: a server started after it, restarted at another
// priority, a second one beside it, and each gone; nothing twice over.
TEST(SoundServerWatch, FollowsTheServersThatStartChangeAndEndWhileItRuns)
{
    const QString root = test::makeTempDir(QStringLiteral("proc"));
    std::mutex lock;
    std::vector<std::optional<int>> told;
    const auto tellings = [&] {
        std::lock_guard guard(lock);
        return told;
    };
    SoundServerWatch watch(root, std::chrono::milliseconds(10), [&](std::optional<int> clientPriority) {
        std::lock_guard guard(lock);
        told.push_back(clientPriority);
    });
    std::vector<std::optional<int>> expected{std::nullopt};
    ASSERT_TRUE(test::waitUntil([&] { return tellings() == expected; })) << tellings().size();
    struct Change {
        const char* name;
        std::function<void()> make;
        std::optional<int> found;
    };
    const std::vector<Change> changes = {
        {"jackd -R starts", [&] { lay(root, jackd(100, 10)); }, 5},
        {"jackd restarts at -P 20", [&] { lay(root, jackd(100, 20)); }, 15},
        {"PipeWire starts beside it, its clients lower", [&] { lay(root, Process{200, "pipewire", {{201, SCHED_FIFO, 12}}}); }, 7},
        {"jackd ends", [&] { remove(root, 100); }, 7},
        {"PipeWire ends", [&] { remove(root, 200); }, std::nullopt},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        if (expected.back() != change.found)
            expected.push_back(change.found);
        // A few more looks than needed, so a telling twice over would show.
        EXPECT_TRUE(test::waitUntil([&] { return tellings() == expected; })) << tellings().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(tellings(), expected);
    }
}

// A server that makes or removes its entries in a server folder is looked
// for at once, not an interval later (the interval here is an hour): jackd2's
// socket and semaphores in /dev/shm, PipeWire's socket in the runtime
// folder, JACK 1's folder of this user's servers; and a server's real-time
// threads begun a moment after its entries are found by the looks that
// follow such a change.
TEST(SoundServerWatch, LooksAtOnceWhenAServerChangesItsEntriesInAServerFolder)
{
    const QString root = test::makeTempDir(QStringLiteral("proc"));
    const QString shm = test::makeTempDir(QStringLiteral("shm"));
    const QString runtime = test::makeTempDir(QStringLiteral("runtime"));
    std::mutex lock;
    std::vector<std::optional<int>> told;
    const auto tellings = [&] {
        std::lock_guard guard(lock);
        return told;
    };
    SoundServerWatch watch(
        root, std::chrono::hours(1),
        [&](std::optional<int> clientPriority) {
            std::lock_guard guard(lock);
            told.push_back(clientPriority);
        },
        {shm, runtime, shm + QStringLiteral("/jack-1000")});
    std::vector<std::optional<int>> expected{std::nullopt};
    ASSERT_TRUE(test::waitUntil([&] { return tellings() == expected; })) << tellings().size();
    const auto make = [](const QString& path) { writeFile(path, QByteArray()); };
    const auto unmake = [](const QString& path) { ASSERT_TRUE(QFile::remove(path)) << path.toStdString(); };
    struct Change {
        const char* name;
        std::function<void()> make;
        std::optional<int> found;
    };
    const std::vector<Change> changes = {
        {"PipeWire makes its socket in the runtime folder",
         [&] {
             lay(root, Process{200, "pipewire", {{201, SCHED_FIFO, 30}}});
             make(runtime + QStringLiteral("/pipewire-0"));
         },
         25},
        {"jackd -R makes its socket in /dev/shm",
         [&] {
             lay(root, jackd(100, 10));
             make(shm + QStringLiteral("/jack_default_1000_0"));
         },
         5},
        {"jackd ends and removes it",
         [&] {
             remove(root, 100);
             unmake(shm + QStringLiteral("/jack_default_1000_0"));
         },
         25},
        {"PipeWire ends as another jackd makes its semaphore, its real-time threads not yet begun",
         [&] {
             remove(root, 200);
             unmake(runtime + QStringLiteral("/pipewire-0"));
             lay(root, jackd(110, 0));
             make(shm + QStringLiteral("/jack_sem.1000_default_system"));
         },
         std::nullopt},
        {"its real-time threads begin, no entry made", [&] { lay(root, jackd(110, 20)); }, 15},
        {"JACK 1 makes its folder of servers",
         [&] {
             lay(root, jackd(300, 8));
             ASSERT_TRUE(QDir().mkpath(shm + QStringLiteral("/jack-1000/default")));
         },
         3},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_NO_FATAL_FAILURE(change.make());
        expected.push_back(change.found);
        EXPECT_TRUE(test::waitUntil([&] { return tellings() == expected; }, std::chrono::seconds(30)))
            << tellings().size();
    }
}

}  // namespace SoundServerWatchTest_cpp
