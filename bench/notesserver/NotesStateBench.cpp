// GET /api/state of the live notes server under load (wrk, 2 threads, 32
// connections) with 0, 100 and 400 notes in the live take, against nginx as it
// is deployed (sendfile, tcp_nopush, open_file_cache, keep-alive) serving the
// very bytes the server answers as a static file on the same machine:
// requests per second and the 99th percentile latency of each, and their
// ratio. Both servers run pinned to the same one processor (nginx's one
// worker; every thread of ours), wrk to two others, the same for both; the two
// are measured in turns (eleven short runs of each, who goes first
// alternating) and each reported by its median, so a swing in the machine's
// load falls on both and the ratio holds on a busy machine. Each size prints
// its line with the processors and the load average it ran at, and each
// side's processor time per request answered (the server's thread or
// worker, and wrk's own): on a busy machine the figures that the load leaves
// alone, and wrk's says what each server's answers cost the client (a
// connection closed early costs it a new one, and wrk's socket errors are
// counted). Also, per request, how long the server's thread or worker was
// ready but waited for its processor and how often it slept with nothing to
// do: on a contended processor each sleep costs a wait to get it back, and
// a server that empties its connections sooner sleeps more often; and the
// share of a run each server ran: well under the whole, it waited for wrk,
// and wrk's share of its processors set both rates. wrk runs
// in a session of its own, as phones are other machines: the scheduler
// shares a busy processor among sessions first.
// Other programs' threads on these three processors spoil a run: on wrk's
// they hold up the client, and the server waits for requests; on the
// servers' they take the server's time. So each run is watched: from the
// system's accounting of the three processors (/proc/stat), their time
// neither idle nor taken by the machine's host, less the run time of the
// run's own tasks (this process' threads and nginx's on the servers'
// processor, wrk's on its two, the kernel's softirq threads of the three),
// is what others had there. A turn in which others (or the host) had more
// than 3 % of a run's time on the servers' processor or on wrk's two is not
// counted and is run again, eleven times more at most; each size's line
// says how many turns it counted and ran again, and the most others had in
// a counted run (the accounting reads to 10 ms a processor, so a clean run
// shows up to 10 ms on the servers' and 20 ms on wrk's). Where fewer than
// five turns came out clean (a machine shared with other work), the figures
// are of every turn run, the line flagged SPOILED TURNS with the most others
// had and the load average: a figure for that load rather than none. Each
// line also gives the turns whose pair was below 1.0 and the lowest pair.
// CORVALLET_BENCH_CPUS="s,w1,w2" chooses the processors (the servers', then
// wrk's); by default the three this process may use that other programs
// kept least busy over a second before each size (the idlest the servers').
//
// The same again in the running application (the test harness's WiredApp:
// every manager and the delegate's wiring, the notes page on, the Test
// Pattern on show), idle and while it records a take at its default
// settings, its live take holding the notes (BM_AppNotesServerAgainstNginx,
// notes by recording): only the notes queue's thread is pinned to the
// servers' processor, the rest of the application runs where it puts
// itself (its take's real-time threads off its last processor), and the
// notes thread's and the main thread's time count as the server's. Each line
// says how often the main thread built the document in our runs.
//
// Also: one state push to 1, 10, 50 and 200 open event streams (100 notes in
// the document), from the push to the moment the last stream has the whole
// event, each stream read by a plain blocking socket on a thread of its own,
// from a loopback address of its own (127.0.0.2, ...), as crew phones are: no
// cap per address stands in for the server's work. A reader the server
// refuses, or one that never gets the push, fails the run.
//
// Also the main thread's processor time (its own clock, so the machine's
// load leaves the figure alone): for one change of the document with 0, 400
// and 5,000 notes in the take, from the change until a device's request
// after it is answered (a change of something else, or one note edited);
// and for a state request of another origin, which the queue's gate leaves
// to the main thread to refuse.
//
// Needs wrk and nginx (Debian packages wrk, nginx-light, both in
// scripts/debian-packages.txt); without them the runs report nothing and say
// why.

#include "app/WiredApp.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/HeapPolicy.h"
#include "model/SidecarData.h"
#include "recorder/RecordingManager.h"
#include "video/CameraManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/NoteEvent.h"
#include "notesserver/NotesServer.h"
#include "support/LoopbackHttpClients.h"
#include "support/CrewNotes.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <sched.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace corvallet;

namespace {

// The application's heap settings, as its main makes them before any thread.
[[maybe_unused]] const bool kHeapPolicy = HeapPolicy::applyAtStart();

struct WrkFigures {
    double requestsPerSecond = 0;
    double p99Milliseconds = 0;
    // wrk's socket errors (connect, read, write and timeout together): a
    // server that dropped or refused keep-alive connections made wrk open
    // new ones.
    int socketErrors = 0;
    bool ok = false;
};

double latencyMs(const QString& number, const QString& unit)
{
    const double v = number.toDouble();
    if (unit == QLatin1String("us"))
        return v / 1000.0;
    if (unit == QLatin1String("s"))
        return v * 1000.0;
    return v;
}

// The processors of a run: the servers' one, then wrk's two.
struct Processors {
    int server = -1;
    std::vector<int> client;
    bool ok() const { return server >= 0 && client.size() == 2; }
};

// Each processor's busy time (neither idle nor waiting for a disk) so far, in
// the kernel's ticks, by number.
std::map<int, double> processorBusyTicks()
{
    std::map<int, double> busy;
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return busy;
    for (const QByteArray& line : stat.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 9 || !fields[0].startsWith("cpu") || fields[0].size() == 3)
            continue;
        double total = 0;
        for (qsizetype i = 1; i < fields.size(); ++i)
            if (i != 4 && i != 5)
                total += fields[i].toDouble();
        busy[fields[0].mid(3).toInt()] = total;
    }
    return busy;
}

// The servers' processor and wrk's two: CORVALLET_BENCH_CPUS, or else the
// three of those this process may use that other programs kept least busy
// over a second (the idlest the servers'), so a machine shared with other
// work spoils fewer turns.
Processors chooseProcessors()
{
    Processors chosen;
    std::vector<int> wanted;
    if (const char* given = ::getenv("CORVALLET_BENCH_CPUS")) {
        for (const QString& part : QString::fromLatin1(given).split(QLatin1Char(','), Qt::SkipEmptyParts))
            wanted.push_back(part.trimmed().toInt());
    } else {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return chosen;
        const std::map<int, double> before = processorBusyTicks();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::map<int, double> after = processorBusyTicks();
        std::vector<std::pair<double, int>> byBusy;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
            if (!CPU_ISSET(cpu, &allowed))
                continue;
            const auto was = before.find(cpu);
            const auto is = after.find(cpu);
            const double busy = was != before.end() && is != after.end() ? is->second - was->second : 0;
            byBusy.emplace_back(busy, cpu);
        }
        // The last processors first among the equally busy.
        std::stable_sort(byBusy.begin(), byBusy.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < byBusy.size() && wanted.size() < 3; ++i)
            wanted.push_back(byBusy[i].second);
    }
    if (wanted.size() != 3)
        return chosen;
    chosen.server = wanted[0];
    chosen.client = {wanted[1], wanted[2]};
    return chosen;
}

cpu_set_t cpuSet(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    return set;
}

// Every thread of this process (and what it starts from now on) on `set`.
void pinProcess(const cpu_set_t& set)
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent* entry = ::readdir(tasks)) {
        const int tid = ::atoi(entry->d_name);
        if (tid > 0)
            ::sched_setaffinity(tid, sizeof set, &set);
    }
    ::closedir(tasks);
}

// wrk in a child process (on `client`'s processors) while this thread's
// event loop serves the requests. The loop sleeps until it has work (what
// the server posts to its main thread) or wrk ends, as the application's
// does: a loop that woke on a timer to ask whether wrk had ended would take
// the servers' processor from them hundreds of times a second.
WrkFigures runWrk(const QString& url, int seconds, const std::vector<int>& client)
{
    QProcess wrk;
    const cpu_set_t set = cpuSet(client);
    // A session of its own, as the phones are machines of their own: the
    // scheduler shares a processor among sessions first (autogroups), so in
    // the servers' session wrk's busy threads would halve the share of
    // whichever server ran on a processor others want too.
    wrk.setChildProcessModifier([set] {
        ::setsid();
        ::sched_setaffinity(0, sizeof set, &set);
    });
    QEventLoop loop;
    QObject::connect(&wrk, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&wrk, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::seconds(seconds + 30), &loop, &QEventLoop::quit);
    wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t2"), QStringLiteral("-c32"), QStringLiteral("-d%1s").arg(seconds),
                                      QStringLiteral("--latency"), url});
    if (wrk.state() != QProcess::NotRunning)
        loop.exec();
    if (wrk.state() != QProcess::NotRunning) {
        wrk.kill();
        wrk.waitForFinished(5000);
    }
    const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
    WrkFigures figures;
    const auto rps = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    const auto p99 = QRegularExpression(QStringLiteral("\\s99%\\s+([0-9.]+)(us|ms|s)")).match(out);
    if (rps.hasMatch() && p99.hasMatch()) {
        figures.requestsPerSecond = rps.captured(1).toDouble();
        figures.p99Milliseconds = latencyMs(p99.captured(1), p99.captured(2));
        figures.ok = !out.contains(QLatin1String("Non-2xx"));
    }
    static const QRegularExpression kErrors(
        QStringLiteral("Socket errors: connect (\\d+), read (\\d+), write (\\d+), timeout (\\d+)"));
    const auto errors = kErrors.match(out);
    for (int i = 1; errors.hasMatch() && i <= 4; ++i)
        figures.socketErrors += errors.captured(i).toInt();
    return figures;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Fixture {
    QDir dir{test::makeTempDir(QStringLiteral("notesbench"))};
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    CueManager cues{scheduler};
    std::unique_ptr<NotesServer> server;

    explicit Fixture(int notes)
    {
        state.setShowName(QStringLiteral("Hamlet"));
        cues.setNotes(test::followSpotNotes(notes));
        NotesServer::Options options;
        options.defaults = &defaults;
        options.advertise = false;
        options.mainScheduler = &scheduler;
        options.limits.maxConnections = 300;
        server = std::make_unique<NotesServer>(options);
        server->configure(&state, &cues);
        server->setPort(0);
        server->setEnabled(true);
        test::waitUntil([&] { return server->isListening(); });
    }
};

// nginx serving `document` as the file /api/state from a folder of its own,
// on a free loopback port, for as long as this object lives.
struct StaticNginx {
    QString root = QStringLiteral("/tmp/corvallet-notes-bench-%1").arg(QCoreApplication::applicationPid());
    quint16 port = 0;
    QProcess server;

    // `cpu` >= 0: nginx's processes run there alone.
    bool start(const QByteArray& document, int cpu = -1)
    {
        const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
        if (nginx.isEmpty())
            return false;
        const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
        QDir().mkpath(root + QStringLiteral("/api"));
        QFile::setPermissions(root, readable);
        QFile::setPermissions(root + QStringLiteral("/api"), readable);
        QFile doc(root + QStringLiteral("/api/state"));
        doc.open(QIODevice::WriteOnly);
        doc.write(document);
        doc.close();
        doc.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        port = freePort();
        QFile conf(root + QStringLiteral("/nginx.conf"));
        conf.open(QIODevice::WriteOnly);
        // As deployed (Debian's nginx.conf): sendfile, tcp_nopush and
        // tcp_nodelay on, keep-alive, the opened file kept; one worker, as
        // "auto" gives on the one processor it runs on.
        conf.write(QStringLiteral("daemon off; worker_processes 1; pid %1/nginx.pid; error_log %1/error.log;\n"
                                  "events { worker_connections 1024; }\n"
                                  "http { access_log off; sendfile on; tcp_nopush on; tcp_nodelay on;\n"
                                  "  keepalive_timeout 65;\n"
                                  "  open_file_cache max=1000 inactive=20s; open_file_cache_valid 30s;\n"
                                  "  open_file_cache_min_uses 1; open_file_cache_errors on;\n"
                                  "  server { listen 127.0.0.1:%2; root %1;\n"
                                  "  location / { default_type application/json; add_header Cache-Control no-store; } } }\n")
                       .arg(root)
                       .arg(port)
                       .toUtf8());
        conf.close();
        if (cpu >= 0) {
            const cpu_set_t set = cpuSet({cpu});
            server.setChildProcessModifier([set] { ::sched_setaffinity(0, sizeof set, &set); });
        }
        server.start(nginx, {QStringLiteral("-e"), root + QStringLiteral("/error.log"), QStringLiteral("-p"), root,
                             QStringLiteral("-c"), root + QStringLiteral("/nginx.conf")});
        if (!server.waitForStarted(5000))
            return false;
        return test::waitUntil([&] {
            QTcpServer probe;
            return !probe.listen(QHostAddress::LocalHost, port);
        }, std::chrono::seconds(5));
    }
    ~StaticNginx()
    {
        server.terminate();
        server.waitForFinished(5000);
        QDir(root).removeRecursively();
    }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

constexpr int kTurns = 11;
// At most this many turns more, run in place of those spoiled.
constexpr int kTurnsRunAgain = 11;
constexpr int kTurnSeconds = 1;
// Clean turns enough for their median to stand alone; with fewer, the
// figures are of every turn run, flagged with what others had.
constexpr int kTurnsEnoughClean = 5;

// The body of the server's answer to GET /api/state.
QByteArray servedState(quint16 port)
{
    test::LoopbackHttpClient client(QStringLiteral("127.0.0.1"), port);
    client.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const QByteArray answer = client.answer();
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return client.status() == 200 && end >= 0 ? answer.mid(end + 4) : QByteArray();
}

// Every thread of this process on the servers' processor while it lives
// (nginx, started meanwhile, inherits it), then back where they were.
struct PinnedServers {
    cpu_set_t before;
    explicit PinnedServers(int cpu)
    {
        CPU_ZERO(&before);
        ::sched_getaffinity(0, sizeof before, &before);
        pinProcess(cpuSet({cpu}));
    }
    ~PinnedServers() { pinProcess(before); }
};

// The scheduler's counts so far of the thread or process whose /proc folder
// is `folder`: its run time, its time runnable but waiting for its processor
// (ns), and how often it went to sleep on its own; zeros when they cannot be
// read.
struct SchedCounts {
    double runNs = 0;
    double waitNs = 0;
    double sleeps = 0;
};
SchedCounts schedCounts(const QString& folder)
{
    SchedCounts counts;
    QFile stat(folder + QStringLiteral("/schedstat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = stat.readAll().split(' ');
        counts.runNs = fields.value(0).toDouble();
        counts.waitNs = fields.value(1).toDouble();
    }
    QFile status(folder + QStringLiteral("/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                counts.sleeps = line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    return counts;
}

// User plus system time of the children this process has waited for: wrk's
// once each run of it has ended.
double childrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The /proc folder of this process' thread named `name`.
QString ownThreadFolder(const QByteArray& name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return tasks.filePath(task);
    }
    return {};
}

// The /proc folder of nginx's worker: the master's one child.
QString nginxWorkerFolder(qint64 master)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(master));
    if (!children.open(QIODevice::ReadOnly))
        return {};
    const QByteArray first = children.readAll().trimmed().split(' ').value(0);
    return first.isEmpty() ? QString() : QStringLiteral("/proc/") + QString::fromLatin1(first);
}

// Every task of process `pid`: its threads' run time so far (ns).
double processRunNs(qint64 pid)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        total += schedCounts(tasks.filePath(task)).runNs;
    return total;
}

double rusageNs(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec))
           * 1e3;
}

// The system's accounting of the run's processors (/proc/stat): how long each
// was idle (waiting for a disk included) and how long the machine's host ran
// something else in its place, in ns. The kernel keeps the idle time to the
// nanosecond and prints it in hundredths of a second, so a reading is within
// 10 ms of the truth.
struct ProcessorAccounts {
    double atNs = 0;
    std::vector<double> idleNs;
    std::vector<double> stolenNs;
};
ProcessorAccounts processorAccounts(const std::vector<int>& cpus)
{
    ProcessorAccounts accounts;
    accounts.idleNs.assign(cpus.size(), -1);
    accounts.stolenNs.assign(cpus.size(), 0);
    const double tick = 1e9 / double(::sysconf(_SC_CLK_TCK));
    QFile stat(QStringLiteral("/proc/stat"));
    accounts.atNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
    if (!stat.open(QIODevice::ReadOnly))
        return accounts;
    for (const QByteArray& line : stat.readAll().split('\n')) {
        // cpuN user nice system idle iowait irq softirq steal ...
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 9 || !fields[0].startsWith("cpu") || fields[0].size() == 3)
            continue;
        const auto at = std::find(cpus.begin(), cpus.end(), fields[0].mid(3).toInt());
        if (at == cpus.end())
            continue;
        const std::size_t i = std::size_t(at - cpus.begin());
        accounts.idleNs[i] = (fields[4].toDouble() + fields[5].toDouble()) * tick;
        accounts.stolenNs[i] = fields[8].toDouble() * tick;
    }
    return accounts;
}

// The process ids of the kernel's threads that carry the network's deferred
// work on `cpus` (ksoftirqd/N): under load the run's own packets are handled
// there.
std::vector<qint64> softIrqThreads(const std::vector<int>& cpus)
{
    std::vector<qint64> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile comm(proc.filePath(entry) + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        for (const int cpu : cpus)
            if (name == "ksoftirqd/" + QByteArray::number(cpu))
                found.push_back(pid);
    }
    return found;
}

// What the run's processors gave to anything but the run during one wrk run:
// the processors' time neither idle nor stolen by the host, less the run
// time of the run's own tasks (this process' threads and nginx's on the
// servers' processor, wrk's on its two, and the kernel's softirq threads of
// the three).
struct Intrusion {
    double seconds = 0;
    // Others' time on the servers' processor, and on wrk's two together.
    double serverMs = 0;
    double clientMs = 0;
    // The host's time on the three.
    double stolenMs = 0;
    // Whether others took enough of a processor to move the figures: the
    // run does not count.
    bool spoiled = false;
};

// A turn in which others had more than this share of a run's time on the
// servers' processor, or on wrk's two together, is run again: 3 % is above
// what the accounting's rounding shows on a clean run of a second, and well
// under what moved a ratio by a tenth.
constexpr double kSpoiledShare = 0.03;

class IntrusionWatch {
public:
    // `ownThreads`: the /proc folders of this process' threads that serve
    // on the servers' processor; none: every thread of it is there.
    IntrusionWatch(const Processors& processors, qint64 nginxMaster, QString nginxWorker,
                   std::vector<QString> ownThreads = {})
        : m_nginxMaster(nginxMaster), m_nginxWorker(std::move(nginxWorker)), m_ownThreads(std::move(ownThreads))
    {
        m_cpus = {processors.server, processors.client[0], processors.client[1]};
        m_softIrq = softIrqThreads({processors.server});
        m_clientSoftIrq = softIrqThreads(processors.client);
    }

    void start() { m_before = read(); }
    // After wrk has ended (and was waited for).
    Intrusion stop() const
    {
        const Reading after = read();
        Intrusion intrusion;
        const double elapsed = after.accounts.atNs - m_before.accounts.atNs;
        intrusion.seconds = elapsed / 1e9;
        const auto busy = [&](std::size_t i) {
            return elapsed - (after.accounts.idleNs[i] - m_before.accounts.idleNs[i])
                   - (after.accounts.stolenNs[i] - m_before.accounts.stolenNs[i]);
        };
        const double serverOthers = busy(0) - (after.serverOwnNs - m_before.serverOwnNs);
        const double clientOthers = busy(1) + busy(2) - (after.clientOwnNs - m_before.clientOwnNs);
        double stolen = 0;
        for (std::size_t i = 0; i < m_cpus.size(); ++i)
            stolen += after.accounts.stolenNs[i] - m_before.accounts.stolenNs[i];
        intrusion.serverMs = std::max(0.0, serverOthers) / 1e6;
        intrusion.clientMs = std::max(0.0, clientOthers) / 1e6;
        intrusion.stolenMs = stolen / 1e6;
        const double limitMs = kSpoiledShare * elapsed / 1e6;
        intrusion.spoiled = intrusion.serverMs > limitMs || intrusion.clientMs > limitMs || intrusion.stolenMs > limitMs;
        return intrusion;
    }

    // Whether the processors' idle times can be read.
    bool readable() const
    {
        const ProcessorAccounts accounts = processorAccounts(m_cpus);
        return std::none_of(accounts.idleNs.begin(), accounts.idleNs.end(), [](double idle) { return idle < 0; });
    }

private:
    struct Reading {
        ProcessorAccounts accounts;
        double serverOwnNs = 0;
        double clientOwnNs = 0;
    };

    Reading read() const
    {
        Reading reading;
        if (m_ownThreads.empty())
            reading.serverOwnNs = rusageNs(RUSAGE_SELF);
        for (const QString& thread : m_ownThreads)
            reading.serverOwnNs += schedCounts(thread).runNs;
        reading.serverOwnNs += processRunNs(m_nginxMaster);
        if (!m_nginxWorker.isEmpty())
            reading.serverOwnNs += processRunNs(m_nginxWorker.section(QLatin1Char('/'), -1).toLongLong());
        for (const qint64 pid : m_softIrq)
            reading.serverOwnNs += processRunNs(pid);
        // wrk's time is this process' children's: it counts once wrk has
        // been waited for.
        reading.clientOwnNs = rusageNs(RUSAGE_CHILDREN);
        for (const qint64 pid : m_clientSoftIrq)
            reading.clientOwnNs += processRunNs(pid);
        reading.accounts = processorAccounts(m_cpus);
        return reading;
    }

    qint64 m_nginxMaster = 0;
    QString m_nginxWorker;
    std::vector<QString> m_ownThreads;
    std::vector<int> m_cpus;
    std::vector<qint64> m_softIrq;
    std::vector<qint64> m_clientSoftIrq;
    Reading m_before;
};

// Our server on `port` against nginx serving the bytes it answers, in turns.
// `inProcess`: every thread of this process serves (pinned to the servers'
// processor by the caller); else the application runs here and only its
// notes queue's thread is pinned there, the rest where the application puts
// it, its main thread's and the notes thread's time counted as the server's.
void againstNginx(benchmark::State& bench, const Processors& processors, quint16 port, const char* label,
                  bool inProcess, const std::function<int()>& buildCount)
{
    const QByteArray document = servedState(port);
    StaticNginx nginx;
    if (!inProcess) {
        const QString notes = ownThreadFolder(QByteArrayLiteral("corvallet.notes"));
        const cpu_set_t set = cpuSet({processors.server});
        if (notes.isEmpty()
            || ::sched_setaffinity(notes.section(QLatin1Char('/'), -1).toInt(), sizeof set, &set) != 0) {
            for (auto _ : bench)
                bench.SetIterationTime(0);
            bench.SkipWithError("the notes server's thread was not found or could not be pinned");
            return;
        }
    }
    if (document.isEmpty() || !nginx.start(document, inProcess ? -1 : processors.server)) {
        for (auto _ : bench)
            bench.SetIterationTime(0);
        bench.SkipWithError(document.isEmpty() ? "the server did not answer /api/state"
                                               : "nginx is not installed or did not start");
        return;
    }
    const QString ours = QStringLiteral("http://127.0.0.1:%1/api/state").arg(port);
    const QString theirs = QStringLiteral("http://127.0.0.1:%1/api/state").arg(nginx.port);
    // Each server's run time per request answered: what the load leaves it
    // of its processor does not count in it.
    const QString oursThread = ownThreadFolder(QByteArrayLiteral("corvallet.notes"));
    test::waitUntil([&] { return !nginxWorkerFolder(nginx.server.processId()).isEmpty(); }, std::chrono::seconds(5));
    const QString nginxWorker = nginxWorkerFolder(nginx.server.processId());
    std::vector<QString> ownThreads;
    if (!inProcess)
        ownThreads = {oursThread, QStringLiteral("/proc/self/task/%1").arg(::getpid())};
    IntrusionWatch watch(processors, nginx.server.processId(), nginxWorker, ownThreads);
    if (!watch.readable()) {
        for (auto _ : bench)
            bench.SetIterationTime(0);
        bench.SkipWithError("the processors' accounting (/proc/stat) cannot be read: a run spoiled by other programs "
                            "could not be told from a result");
        return;
    }
    // One side's run of a turn.
    struct Run {
        WrkFigures figures;
        double cpuUs = -1;
        double waitUs = 0;
        double sleeps = 0;
        double wrkCpuUs = -1;
        // The share of the run the server's thread or worker ran.
        double busy = -1;
        Intrusion intrusion;
    };
    struct Turn {
        Run runs[2];
        bool spoiled = false;
    };
    std::vector<Turn> turns;
    // The documents the main thread built while ours answered.
    int builtInOurRuns = 0;
    int countedTurns = 0;
    int spoiledTurns = 0;
    for (int tried = 0; countedTurns < kTurns && tried < kTurns + kTurnsRunAgain; ++tried) {
        Turn turn;
        // Who goes first alternates too, so neither always runs on the
        // heels of the other's load; a turn run again keeps its order.
        for (const bool serverTurn : {countedTurns % 2 == 0, countedTurns % 2 != 0}) {
            Run& run = turn.runs[serverTurn ? 0 : 1];
            const QString& runner = serverTurn ? oursThread : nginxWorker;
            watch.start();
            const SchedCounts before = schedCounts(runner);
            const double wrkBefore = childrenCpuSeconds();
            const int builtBefore = buildCount();
            run.figures = runWrk(serverTurn ? ours : theirs, kTurnSeconds, processors.client);
            if (serverTurn)
                builtInOurRuns += buildCount() - builtBefore;
            const SchedCounts after = schedCounts(runner);
            run.intrusion = watch.stop();
            const double requests = run.figures.requestsPerSecond * kTurnSeconds;
            if (before.runNs > 0 && run.intrusion.seconds > 0)
                run.busy = (after.runNs - before.runNs) / (run.intrusion.seconds * 1e9);
            if (before.runNs > 0 && requests > 0) {
                run.cpuUs = (after.runNs - before.runNs) / 1e3 / requests;
                run.waitUs = (after.waitNs - before.waitNs) / 1e3 / requests;
                run.sleeps = (after.sleeps - before.sleeps) / requests;
            }
            if (requests > 0)
                run.wrkCpuUs = (childrenCpuSeconds() - wrkBefore) * 1e6 / requests;
            if (!run.figures.ok) {
                for (auto _ : bench)
                    bench.SetIterationTime(0);
                bench.SkipWithError("wrk gave no figures (is it installed?)");
                return;
            }
        }
        turn.spoiled = turn.runs[0].intrusion.spoiled || turn.runs[1].intrusion.spoiled;
        (turn.spoiled ? spoiledTurns : countedTurns) += 1;
        turns.push_back(turn);
    }
    // The clean turns when there are enough of them for a median; on a
    // machine too busy for that, every turn run, and the figure says so:
    // a figure with the load it was measured at, not none.
    const bool fromSpoiled = countedTurns < kTurnsEnoughClean;
    std::vector<double> oursRps, oursP99, nginxRps, nginxP99, oursCpu, nginxCpu, wrkOnOurs, wrkOnNginx;
    std::vector<double> oursWait, nginxWait, oursSleeps, nginxSleeps, pairRatios, oursBusyShares, nginxBusyShares;
    int oursErrors = 0, nginxErrors = 0;
    Intrusion worstCounted;
    Intrusion worstSpoiled;
    const auto keepWorst = [](Intrusion& worst, const Intrusion& seen) {
        worst.serverMs = std::max(worst.serverMs, seen.serverMs);
        worst.clientMs = std::max(worst.clientMs, seen.clientMs);
        worst.stolenMs = std::max(worst.stolenMs, seen.stolenMs);
    };
    for (const Turn& turn : turns) {
        for (const Run& run : turn.runs)
            keepWorst(turn.spoiled ? worstSpoiled : worstCounted, run.intrusion);
        if (turn.spoiled && !fromSpoiled)
            continue;
        for (const int side : {0, 1}) {
            const Run& run = turn.runs[side];
            const bool serverTurn = side == 0;
            if (run.cpuUs >= 0) {
                (serverTurn ? oursCpu : nginxCpu).push_back(run.cpuUs);
                (serverTurn ? oursWait : nginxWait).push_back(run.waitUs);
                (serverTurn ? oursSleeps : nginxSleeps).push_back(run.sleeps);
            }
            if (run.wrkCpuUs >= 0)
                (serverTurn ? wrkOnOurs : wrkOnNginx).push_back(run.wrkCpuUs);
            if (run.busy >= 0)
                (serverTurn ? oursBusyShares : nginxBusyShares).push_back(run.busy);
            (serverTurn ? oursRps : nginxRps).push_back(run.figures.requestsPerSecond);
            (serverTurn ? oursErrors : nginxErrors) += run.figures.socketErrors;
            (serverTurn ? oursP99 : nginxP99).push_back(run.figures.p99Milliseconds);
        }
        if (turn.runs[1].figures.requestsPerSecond > 0)
            pairRatios.push_back(turn.runs[0].figures.requestsPerSecond / turn.runs[1].figures.requestsPerSecond);
    }
    const int pairsBelowParity = int(std::count_if(pairRatios.begin(), pairRatios.end(), [](double r) { return r < 1.0; }));
    for (auto _ : bench)
        bench.SetIterationTime(2.0 * double(turns.size()) * kTurnSeconds);
    bench.counters["ours_req_per_s"] = median(oursRps);
    bench.counters["nginx_req_per_s"] = median(nginxRps);
    bench.counters["ratio"] = median(nginxRps) > 0 ? median(oursRps) / median(nginxRps) : 0;
    bench.counters["ratio_min_pair"] = pairRatios.empty() ? 0 : *std::min_element(pairRatios.begin(), pairRatios.end());
    bench.counters["pairs_below_parity"] = pairsBelowParity;
    bench.counters["ours_p99_ms"] = median(oursP99);
    bench.counters["nginx_p99_ms"] = median(nginxP99);
    bench.counters["ours_cpu_us_per_req"] = median(oursCpu);
    bench.counters["nginx_cpu_us_per_req"] = median(nginxCpu);
    bench.counters["ours_wait_us_per_req"] = median(oursWait);
    bench.counters["nginx_wait_us_per_req"] = median(nginxWait);
    bench.counters["ours_sleeps_per_req"] = median(oursSleeps);
    bench.counters["nginx_sleeps_per_req"] = median(nginxSleeps);
    bench.counters["wrk_cpu_us_per_req_ours"] = median(wrkOnOurs);
    bench.counters["wrk_cpu_us_per_req_nginx"] = median(wrkOnNginx);
    // The share of each run its server's thread or worker ran: well under
    // the whole, it waited for wrk, whose share of its processors then set
    // both rates (the ratio says little of the servers).
    const double oursBusy = median(oursBusyShares);
    const double nginxBusy = median(nginxBusyShares);
    bench.counters["ours_busy_share"] = oursBusy;
    bench.counters["nginx_busy_share"] = nginxBusy;
    bench.counters["documents_built_per_s"] = double(builtInOurRuns) / double(turns.size() * kTurnSeconds);
    bench.counters["turns_counted"] = countedTurns;
    bench.counters["turns_spoiled"] = spoiledTurns;
    bench.counters["from_spoiled_turns"] = fromSpoiled ? 1 : 0;
    bench.counters["others_ms_servers_cpu"] = fromSpoiled ? worstSpoiled.serverMs : worstCounted.serverMs;
    bench.counters["others_ms_wrk_cpus"] = fromSpoiled ? worstSpoiled.clientMs : worstCounted.clientMs;
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("%s, %d notes (%lld bytes)%s: ours %.0f/s, nginx (sendfile) %.0f/s, ratio %.2fx (pairs: %d of %zu below "
                "1.0, the lowest %.2fx); p99 %.2f / %.2f ms; "
                "CPU per request %.1f / %.1f us (wrk's %.1f / %.1f us), waiting for the processor %.1f / %.1f us, "
                "sleeps %.2f / %.2f, busy %.0f %% / %.0f %% of a run, wrk's socket errors %d / %d; the document built "
                "%.1f times a second in our runs; "
                "servers on processor %d, wrk on %d,%d; load %.1f %.1f %.1f\n",
                label, int(bench.range(0)), static_cast<long long>(document.size()), fromSpoiled ? " [SPOILED TURNS]" : "",
                median(oursRps), median(nginxRps), median(nginxRps) > 0 ? median(oursRps) / median(nginxRps) : 0.0,
                pairsBelowParity, pairRatios.size(),
                pairRatios.empty() ? 0.0 : *std::min_element(pairRatios.begin(), pairRatios.end()), median(oursP99),
                median(nginxP99), median(oursCpu), median(nginxCpu), median(wrkOnOurs), median(wrkOnNginx),
                median(oursWait), median(nginxWait), median(oursSleeps), median(nginxSleeps), oursBusy * 100,
                nginxBusy * 100, oursErrors, nginxErrors,
                double(builtInOurRuns) / double(turns.size() * kTurnSeconds), processors.server, processors.client[0], processors.client[1], load[0], load[1], load[2]);
    if (fromSpoiled)
        std::printf("    FROM SPOILED TURNS: only %d of %zu turns were clean (%d wanted), so the figures are of every "
                    "turn run; in the spoiled ones other programs had up to %.0f ms of the servers' processor, %.0f ms "
                    "of wrk's two, the host %.0f ms, a run of %d s: the figures hold for that load\n",
                    countedTurns, turns.size(), kTurnsEnoughClean, worstSpoiled.serverMs, worstSpoiled.clientMs,
                    worstSpoiled.stolenMs, kTurnSeconds);
    else
        std::printf("    %d turns counted%s; in them other programs had at most %.0f ms of the servers' processor, "
                    "%.0f ms of wrk's two, the host %.0f ms, a run; %d turns spoiled and left out (others up to %.0f / "
                    "%.0f ms, the host %.0f ms)\n",
                    countedTurns, countedTurns < kTurns ? " (FEWER: the rest were spoiled)" : "", worstCounted.serverMs,
                    worstCounted.clientMs, worstCounted.stolenMs, spoiledTurns, worstSpoiled.serverMs,
                    worstSpoiled.clientMs, worstSpoiled.stolenMs);
    std::fflush(stdout);
}

void BM_NotesServerAgainstNginx(benchmark::State& bench)
{
    const Processors processors = chooseProcessors();
    if (!processors.ok()) {
        for (auto _ : bench)
            bench.SetIterationTime(0);
        bench.SkipWithError("three processors are needed (CORVALLET_BENCH_CPUS=\"server,wrk,wrk\")");
        return;
    }
    Fixture fixture(int(bench.range(0)));
    const PinnedServers pinned(processors.server);
    againstNginx(bench, processors, fixture.server->boundPort(), "the notes server alone", true,
                 [&] { return fixture.server->stateBuildCount(); });
}

// The running application (the test harness's WiredApp: every manager and
// the delegate's wiring) with its notes page on, the Test Pattern on show,
// idle or recording a take, its live take holding the notes.
struct RunningApplication {
    quint16 notesPort = freePort();
    test::WiredApp app{[this](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.notes.enabled"), true);
        d.set(QStringLiteral("corvallet.notes.port"), int(notesPort));
    }};
    int takes = 0;
    bool ready = false;

    RunningApplication()
    {
        CameraManager& camera = app.managers->cameraManager();
        if (!test::waitUntil([&] { return app.managers->notesServer().isListening(); })
            || !test::waitUntil([&] { return camera.selectedCamera() != nullptr; }))
            return;
        camera.startSession();
        ready = test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(20));
    }
    ~RunningApplication() { app.managers->cameraManager().stopSession(); }

    // A take of the Test Pattern at the application's default settings.
    bool beginTake()
    {
        AppState& state = app.managers->appState();
        RecordingManager::TakeSettings take;
        take.outputPath = app.folder + QStringLiteral("/Notes_%1.mp4").arg(++takes);
        take.codec = VideoCodec::h264;
        take.quality = state.videoQuality();
        app.managers->recordingManager().start(take);
        SidecarData fresh;
        fresh.recordingDate = QDateTime::currentDateTimeUtc();
        app.managers->cueManager().beginTake(fresh, app.folder + QStringLiteral("/Notes_%1.recovery.json").arg(takes),
                                             QStringLiteral("01:00:00:00"));
        state.setRecording(true);
        return test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(30));
    }
    void endTake()
    {
        app.managers->appState().setRecording(false);
        bool finished = false;
        app.managers->recordingManager().stop([&](std::optional<QString>) { finished = true; });
        test::waitUntil([&] { return finished; }, std::chrono::seconds(60));
    }
};

std::unique_ptr<RunningApplication> g_app;

void BM_AppNotesServerAgainstNginx(benchmark::State& bench)
{
    const Processors processors = chooseProcessors();
    if (!processors.ok()) {
        for (auto _ : bench)
            bench.SetIterationTime(0);
        bench.SkipWithError("three processors are needed (CORVALLET_BENCH_CPUS=\"server,wrk,wrk\")");
        return;
    }
    if (!g_app)
        g_app = std::make_unique<RunningApplication>();
    if (!g_app->ready) {
        for (auto _ : bench)
            bench.SetIterationTime(0);
        bench.SkipWithError("the application's notes page or camera did not start");
        return;
    }
    const bool recording = bench.range(1) != 0;
    if (recording && !g_app->beginTake()) {
        for (auto _ : bench)
            bench.SetIterationTime(0);
        bench.SkipWithError("the take did not start");
        return;
    }
    g_app->app.managers->cueManager().setNotes(test::followSpotNotes(int(bench.range(0))));
    test::processEvents(50);
    againstNginx(bench, processors, g_app->app.managers->notesServer().boundPort(),
                 recording ? "the application, recording" : "the application, idle", false,
                 [] { return g_app->app.managers->notesServer().stateBuildCount(); });
    if (recording)
        g_app->endTake();
}

double threadCpuNs()
{
    timespec at{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
    return double(at.tv_sec) * 1e9 + double(at.tv_nsec);
}

// A device on a thread of its own asking the notes server on `port`, one
// request at a time, each once the main thread lets it (ask), while the main
// thread runs its event loop until the answer is in (waitForAnswer).
struct PacedDevice {
    std::mutex lock;
    std::condition_variable wake;
    int asked = 0;
    bool stop = false;
    QByteArray answer;
    QEventLoop loop;
    std::thread thread;

    PacedDevice(quint16 port, QByteArray request)
    {
        thread = std::thread([this, port, request] {
            for (int turn = 1;; ++turn) {
                {
                    std::unique_lock guard(lock);
                    wake.wait(guard, [&] { return asked >= turn || stop; });
                    if (stop)
                        return;
                }
                test::LoopbackHttpClient client(QStringLiteral("127.0.0.1"), port);
                client.send(request);
                const QByteArray got = client.answerWithoutEventLoop();
                {
                    std::lock_guard guard(lock);
                    answer = got;
                }
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            }
        });
    }
    ~PacedDevice()
    {
        {
            std::lock_guard guard(lock);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }
    QByteArray askAndWait()
    {
        {
            std::lock_guard guard(lock);
            ++asked;
        }
        wake.notify_all();
        loop.exec();
        std::lock_guard guard(lock);
        return answer;
    }
};

// The main thread's processor time for a state request of another origin
// (a rebound name's page in a crew phone's browser), which the gate refuses
// (403): nothing is built for it.
void BM_NotesServerMainTimePerRefusedState(benchmark::State& bench)
{
    Fixture fixture(400);
    PacedDevice stranger(fixture.server->boundPort(),
                         "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://rebound.example\r\n"
                         "Connection: close\r\n\r\n");
    const int builtBefore = fixture.server->stateBuildCount();
    for (auto _ : bench) {
        const double from = threadCpuNs();
        const QByteArray answer = stranger.askAndWait();
        bench.SetIterationTime((threadCpuNs() - from) / 1e9);
        if (!answer.startsWith("HTTP/1.1 403")) {
            bench.SkipWithError("the stranger's request was not refused 403");
            return;
        }
    }
    bench.counters["builds"] = double(fixture.server->stateBuildCount() - builtBefore);
}

// The main thread's time for one change of the state document, with
// `notes` notes in the live take (the document keeps its newest 400): a
// change (of the show's name, the notes' part kept; or one note edited, the
// notes' part built anew, the edit's own cost in the cue list counted too),
// then a device's GET /api/state, which the queue answers once the main
// thread built the document. The figure is the main thread's processor
// time from the change until the answer is in (its event loop asleep while
// it has nothing to do), so the machine's load leaves it alone.
void BM_NotesServerMainTimePerChange(benchmark::State& bench)
{
    const int notes = int(bench.range(0));
    const bool noteEdited = bench.range(1) != 0;
    Fixture fixture(notes);
    PacedDevice device(fixture.server->boundPort(),
                       "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // The first document is the main thread's to answer.
    if (!device.askAndWait().contains("\"notes\"")) {
        bench.SkipWithError("the state was not answered");
        return;
    }
    int turn = 0;
    const int builtBefore = fixture.server->stateBuildCount();
    for (auto _ : bench) {
        ++turn;
        const double from = threadCpuNs();
        if (noteEdited && notes > 0) {
            QList<NoteEvent> edited = fixture.cues.notes();
            edited.last().text = QStringLiteral("edit %1").arg(turn);
            fixture.cues.setNotes(edited);
        } else {
            fixture.state.setShowName(turn % 2 ? QStringLiteral("Macbeth") : QStringLiteral("Hamlet"));
        }
        const QByteArray answer = device.askAndWait();
        bench.SetIterationTime((threadCpuNs() - from) / 1e9);
        if (!answer.startsWith("HTTP/1.1 200")) {
            bench.SkipWithError("a state request was not answered 200");
            return;
        }
    }
    bench.counters["builds_per_change"] =
        double(fixture.server->stateBuildCount() - builtBefore) / double(std::max<std::int64_t>(1, bench.iterations()));
}

// A stream reader: connects, asks for /events, reads the head and the join
// event, then waits for the next event and notes when its end arrived.
struct StreamReader {
    std::thread thread;
    std::atomic<bool> joined{false};
    // The stream's answer was not a stream (its status line), or no answer.
    std::atomic<bool> ended{false};
    QByteArray statusLine;
    std::chrono::steady_clock::time_point pushArrived{};

    void run(quint16 port, int index)
    {
        thread = std::thread([this, port, index] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in source{};
            source.sin_family = AF_INET;
            source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + std::uint32_t(index));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0
                || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                ended = true;
                return;
            }
            const char request[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            ::send(fd, request, sizeof request - 1, 0);
            QByteArray in;
            char buffer[65536];
            int events = 0;
            while (events < 2) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                in.append(buffer, qsizetype(n));
                if (statusLine.isEmpty() && in.contains("\r\n")) {
                    statusLine = in.left(in.indexOf("\r\n"));
                    if (!statusLine.startsWith("HTTP/1.1 200"))
                        break;
                }
                while (true) {
                    const qsizetype end = in.indexOf("}\n\n");
                    if (end < 0)
                        break;
                    in.remove(0, end + 3);
                    if (++events == 1)
                        joined = true;
                    else
                        pushArrived = std::chrono::steady_clock::now();
                }
            }
            ended = events < 2;
            ::close(fd);
        });
    }
};

void BM_NotesServerPushToLastStream(benchmark::State& bench)
{
    const int streams = int(bench.range(0));
    Fixture fixture(100);
    std::vector<std::unique_ptr<StreamReader>> readers;
    for (int i = 0; i < streams; ++i) {
        readers.push_back(std::make_unique<StreamReader>());
        readers.back()->run(fixture.server->boundPort(), i + 1);
    }
    const auto stopReaders = [&] {
        fixture.server->setEnabled(false);
        for (auto& r : readers)
            r->thread.join();
    };
    // Every reader must hold its stream: a refused one would be left out of
    // the figure.
    test::waitUntil([&] {
        for (const auto& r : readers)
            if (!r->joined && !r->ended)
                return false;
        return true;
    }, std::chrono::seconds(30));
    for (std::size_t i = 0; i < readers.size(); ++i) {
        if (readers[i]->joined)
            continue;
        stopReaders();
        const std::string error = "reader " + std::to_string(i + 1) + " of " + std::to_string(readers.size())
                                  + " was refused: "
                                  + (readers[i]->statusLine.isEmpty() ? std::string("no answer")
                                                                      : readers[i]->statusLine.toStdString());
        bench.SkipWithError(error.c_str());
        return;
    }
    test::waitUntil([&] { return fixture.server->streamCount() == streams; }, std::chrono::seconds(30));
    fixture.server->scheduleSSEBroadcast();
    // The push runs 0.2 s after it is asked for, on this scheduler.
    fixture.scheduler.advance(std::chrono::milliseconds(199));
    const auto pushed = std::chrono::steady_clock::now();
    fixture.scheduler.advance(std::chrono::milliseconds(1));
    test::waitUntil([&] {
        for (const auto& r : readers)
            if (r->pushArrived == std::chrono::steady_clock::time_point{})
                return false;
        return true;
    }, std::chrono::seconds(30));
    std::chrono::steady_clock::time_point last = pushed;
    int missed = 0;
    for (auto& r : readers) {
        missed += r->pushArrived == std::chrono::steady_clock::time_point{} ? 1 : 0;
        last = std::max(last, r->pushArrived);
    }
    stopReaders();
    if (missed > 0) {
        const std::string error = std::to_string(missed) + " of " + std::to_string(readers.size())
                                  + " readers never got the push";
        bench.SkipWithError(error.c_str());
        return;
    }
    const double seconds = std::chrono::duration<double>(last - pushed).count();
    for (auto _ : bench)
        bench.SetIterationTime(seconds);
    bench.counters["to_last_ms"] = seconds * 1000.0;
}

}  // namespace

BENCHMARK(BM_NotesServerPushToLastStream)->Arg(1)->Arg(10)->Arg(50)->Arg(200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesServerMainTimePerRefusedState)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NotesServerMainTimePerChange)
    ->ArgsProduct({{0, 400, 5000}, {0, 1}})
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NotesServerAgainstNginx)->Arg(0)->Arg(100)->Arg(400)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AppNotesServerAgainstNginx)
    ->ArgsProduct({{0, 100, 400}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// HOME and the XDG folders in a private folder, as in the test programs.
[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({
    .isolatedHome = true,
    .beforeRuns = [] {
        QCoreApplication::setOrganizationName(QStringLiteral("Corvallet"));
        QCoreApplication::setApplicationName(QStringLiteral("Corvallet"));
        return true;
    },
    .afterRuns = [] { g_app.reset(); },
});
