#include "platform/media/JackProbeClient.h"

#include "foundation/AppInfo.h"
#include "foundation/LeftBehindWork.h"
#include "foundation/RealtimeThreadPriority.h"
#include "foundation/SerialQueue.h"
#include "platform/crash/StartedThreadCancel.h"

#include <jack/jack.h>
#include <jack/thread.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace corvallet {

namespace {

// JACK 1.9 (jackd2) listens for clients on "<dir>/jack_<server>_<uid>_0",
// or "<dir>/jack_<server>_0" for a server shared by every user
// (JACK_PROMISCUOUS_SERVER); slashes in the name read as "_".
constexpr const char* kServerSocketDir = "/dev/shm";

QList<QByteArray> serverSocketPaths(const QString& server)
{
    QByteArray name = server.toUtf8();
    name.replace('/', '_').replace('\\', '_');
    const QByteArray base = QByteArray(kServerSocketDir) + "/jack_" + name + '_';
    QList<QByteArray> paths;
    if (!qEnvironmentVariableIsSet("JACK_PROMISCUOUS_SERVER"))
        paths << base + QByteArray::number(::geteuid()) + "_0";
    paths << base + '0';
    return paths;
}

// What libjack's notification thread says of one client: that the server
// shut it down, and which thread said so. Never freed while its client may
// still say it.
struct ShutdownNotice {
    std::atomic<bool> gone{false};
    std::atomic<pid_t> thread{0};
};

// Whether a thread of this process still runs (its task is listed).
bool threadRuns(pid_t thread)
{
    return thread > 0 && QFileInfo::exists(QStringLiteral("/proc/self/task/%1").arg(thread));
}

// libjack 1.9 (jackd2) keeps one flag for the whole process: whether its
// server runs. Any client's shutdown clears it, and the next client opened in
// the process (on whichever thread, whichever server) first closes and frees
// every client still open, its own notices of that as its only sign ("Jack
// server was closed but clients are still allocated, cleanup..."). A client
// freed so is gone from under its owner: closing it again, or using it, reads
// freed memory. The error text is watched for, so that an owner can tell a
// client it opened before the latest such sweep from one it still holds.
constexpr const char* kSweepNotice = "Jack server was closed but clients are still allocated";

std::atomic<unsigned> sweepCount{0};

// libjack's own default besides: the text on standard error.
void noteLibjackError(const char* message)
{
    if (message && std::strstr(message, kSweepNotice))
        sweepCount.fetch_add(1);
    std::fprintf(stderr, "%s\n", message ? message : "");
    std::fflush(stderr);
}

// Set by the shared client's notice that its server went away; taken by
// leaveGoneServer().
std::atomic<bool> probeServerWentAway{false};

// The client and what it belongs to. Made once and never destroyed: its
// queue's thread and its client last until the process ends.
struct Probe {
    SerialQueue queue{JackProbeClient::queueLabel()};
    // Queue only.
    jack_client_t* client = nullptr;
    QString server;
    ShutdownNotice* notice = nullptr;
    unsigned sweepsAtOpen = 0;

    // On libjack's notification thread, once, as it ends (it returns as soon
    // as the notice is given): only the flags.
    static void serverShutDown(jack_status_t, const char*, void* arg)
    {
        auto* notice = static_cast<ShutdownNotice*>(arg);
        notice->thread.store(static_cast<pid_t>(::gettid()));
        notice->gone.store(true);
        probeServerWentAway.store(true);
    }

    // A client whose server went away is never closed here: its shutdown
    // cleared libjack's "server runs" flag, so the next client opened in
    // this process (this probe's next, or any other owner's, maybe at this
    // very moment) has libjack close and free it, and a close of ours could
    // only come twice. Neither is one libjack already freed (a sweep since it
    // opened) touched again. A client of a server this process no longer
    // names waits a moment for that server's notice; one still without it
    // is left as it is, and so is one whose server still runs. The notice
    // of a client let go is never freed: libjack's thread for it may be
    // giving it while another thread's open sweeps the client.
    void leaveStaleClient()
    {
        if (!client)
            return;
        const bool renamed = server != JackProbeClient::serverName();
        if (!notice->gone.load() && !renamed && sweepCount.load() == sweepsAtOpen)
            return;
        for (int waited = 0; waited < 300 && renamed && !notice->gone.load() && sweepCount.load() == sweepsAtOpen;
             ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // libjack's sweep ends the client's notification thread with an
        // asynchronous cancel, which must not land while that thread is still
        // on its way out through the C library: the next open waits for it.
        for (int waited = 0; waited < 300 && notice->gone.load() && threadRuns(notice->thread.load()); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        client = nullptr;
        notice = nullptr;
        RealtimeThreadPriority::shared().setSoundServerClientPriority(std::nullopt);
    }

    bool open()
    {
        if (client)
            return true;
        const QString name = JackProbeClient::serverName();
        // Tried even when no jackd2 socket answers: PipeWire's JACK layer and
        // JACK1 listen elsewhere. An open that fails starts no libjack thread,
        // so nothing is left to cancel.
        jack_status_t status{};
        JackProbeClient::watchLibjackSweeps();
        jack_client_t* opened = JackProbeClient::openClient("Corvallet", JackNoStartServer, &status);
        if (!opened) {
            // A server that answers but refused this once keeps the
            // priority it told before.
            if (!JackProbeClient::serverAnswers())
                RealtimeThreadPriority::shared().setSoundServerClientPriority(std::nullopt);
            return false;
        }
        auto* shutdown = new ShutdownNotice;
        // Before the client could be activated, as libjack asks; it never is.
        jack_on_info_shutdown(opened, &Probe::serverShutDown, shutdown);
        client = opened;
        server = name;
        notice = shutdown;
        // Read after the open: a sweep that open made freed only older clients.
        sweepsAtOpen = sweepCount.load();
        // The take's real-time threads stay below the server's clients,
        // this program's own JACK captures among them: under a server at
        // normal scheduling (0) they run at normal scheduling.
        RealtimeThreadPriority::shared().setSoundServerClientPriority(
            jack_is_realtime(opened) ? std::max(0, jack_client_real_time_priority(opened)) : 0);
        return true;
    }
};

Probe& probe()
{
    static Probe* const instance = new Probe;
    return *instance;
}

}  // namespace

void JackProbeClient::watchLibjackSweeps()
{
    // Set again at every call: RtAudio's JACK backend sets its own (silent)
    // one whenever it is made.
    jack_set_error_function(&noteLibjackError);
}

unsigned JackProbeClient::libjackSweeps()
{
    return sweepCount.load();
}

jack_client_t* JackProbeClient::openClient(const char* name, jack_options_t options, jack_status_t* status)
{
    const std::shared_ptr<void> underWay =
        LeftBehindWork::enterCall(QStringLiteral("a JACK client's open (%1)").arg(QString::fromUtf8(name)));
    if (!underWay) {
        if (status)
            *status = jack_status_t(JackFailure);
        return nullptr;
    }
    // The notification thread the open starts takes a cancel (a close, or
    // libjack's sweep of every client once a server went) only where it
    // waits, never inside the C library.
    const DeferCancelOfStartedThreads deferred;
    jack_client_t* client = jack_client_open(name, options, status);
    // Its process thread is started by the activation, from whichever
    // thread activates it (a capture's reader, narrowed to all processors
    // but one): the server's cycles get every processor this process may
    // run on, as the main thread has them, never only the capture's.
    if (client)
        (void)jack_set_thread_init_callback(
            client,
            [](void*) {
                cpu_set_t processors;
                CPU_ZERO(&processors);
                if (::sched_getaffinity(::getpid(), sizeof processors, &processors) == 0)
                    (void)::sched_setaffinity(0, sizeof processors, &processors);
            },
            nullptr);
    return client;
}

bool JackProbeClient::closeClient(jack_client_t* client)
{
    if (!client)
        return false;
    const std::shared_ptr<void> underWay = LeftBehindWork::enterCall(QStringLiteral("a JACK client's close"));
    if (!underWay)
        return false;
    return jack_client_close(client) == 0;
}

QString JackProbeClient::queueLabel()
{
    return AppInfo::bundleIdentifier() + QStringLiteral(".jack-probe");
}

QString JackProbeClient::serverName()
{
    const QString name = qEnvironmentVariable("JACK_DEFAULT_SERVER");
    return name.isEmpty() ? QStringLiteral("default") : name;
}

bool JackProbeClient::localSocketAnswers(const QByteArray& path)
{
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof(sockaddr_un::sun_path))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

namespace {

QStringList portsOfType(jack_client_t* client, const char* pattern, const char* type, unsigned long flags)
{
    QStringList names;
    const char** list = jack_get_ports(client, pattern, type, flags);
    if (!list)
        return names;
    for (const char** p = list; *p; ++p)
        names << QString::fromUtf8(*p);
    jack_free(list);
    return names;
}

}  // namespace

QStringList JackProbeClient::audioPorts(jack_client_t* client, const char* pattern, unsigned long flags)
{
    return portsOfType(client, pattern, JACK_DEFAULT_AUDIO_TYPE, flags);
}

QStringList JackProbeClient::midiSources(jack_client_t* client)
{
    return portsOfType(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
}

namespace {

// The effective uid a process (its folder laid out as /proc's) runs as: its
// status's "Uid:" line, else its folder's owner.
uint effectiveUidOf(const QString& processFolder)
{
    QFile status(processFolder + QStringLiteral("/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Uid:")) {
                const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
                bool ok = false;
                const uint effective = ids.size() > 1 ? ids[1].toUInt(&ok) : 0;
                if (ok)
                    return effective;
            }
    return QFileInfo(processFolder).ownerId();
}

}  // namespace

JackProbeClient::Standing JackProbeClient::serverStanding(const QString& procFolder)
{
    return listenerStanding(serverSocketPaths(serverName()), {QByteArrayLiteral("jackd"), QByteArrayLiteral("jackdbus")},
                            procFolder);
}

JackProbeClient::Standing JackProbeClient::listenerStanding(const QList<QByteArray>& paths,
                                                            const QList<QByteArray>& names, const QString& procFolder)
{
    // The listening sockets bound at the server's paths, by inode
    // (/proc/net/unix: "Num RefCount Protocol Flags Type St Inode Path";
    // __SO_ACCEPTCON in the flags marks a listening one).
    constexpr unsigned long kAcceptConnections = 0x10000;
    QFile table(procFolder + QStringLiteral("/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return Standing::gone;
    std::vector<QByteArray> inodes;
    // Who made each listening socket's file (its owner), where it can be
    // told: a server's socket is made by the user it runs as.
    std::set<uint> owners;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8 || !paths.contains(fields[7]))
            continue;
        bool ok = false;
        const unsigned long flags = fields[3].toULong(&ok, 16);
        if (ok && (flags & kAcceptConnections) != 0) {
            inodes.push_back("socket:[" + fields[6] + ']');
            struct stat socketFile {};
            if (::lstat(fields[7].constData(), &socketFile) == 0)
                owners.insert(uint(socketFile.st_uid));
        }
    }
    if (inodes.empty())
        return Standing::gone;
    // The processes named as the server, by their names alone (every
    // process's name may be read); only their fds are read, the first that
    // holds the socket telling by its state (the field after the name in its
    // stat line; the name may hold spaces and brackets). One of them this
    // program may not look into (another user's) is judged by its name and
    // state alone, a running one over a stopped one, and only when it runs
    // as the user that made the socket (its status's effective uid): another
    // user's server, stopped or not, is not the one listening there. A
    // socket none of them holds is no server's: a process of another name
    // kept it (a helper left behind by a server that ended).
    const QDir processes(procFolder);
    const auto standingOf = [&](const QString& process) {
        QFile stat(processes.filePath(process + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return Standing::gone;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const char state = close >= 0 && close + 2 < line.size() ? line[close + 2] : 'R';
        return state == 'T' || state == 't' ? Standing::stopped : state == 'Z' || state == 'X' ? Standing::gone : Standing::running;
    };
    Standing unread = Standing::gone;
    for (const QString& process : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (process.isEmpty() || !process[0].isDigit())
            continue;
        QFile comm(processes.filePath(process + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        if (!names.contains(comm.readAll().trimmed()))
            continue;
        const QString fdFolder = processes.filePath(process + QStringLiteral("/fd"));
        if (!QFileInfo(fdFolder).isReadable()) {
            if (!owners.empty() && !owners.count(effectiveUidOf(processes.filePath(process))))
                continue;
            if (const Standing standing = standingOf(process); standing != Standing::gone && unread != Standing::running)
                unread = standing;
            continue;
        }
        const QStringList fds = QDir(fdFolder).entryList(QDir::System | QDir::NoDotAndDotDot);
        const bool holds = std::any_of(fds.begin(), fds.end(), [&](const QString& fd) {
            const QByteArray link = QFile::encodeName(QFile::symLinkTarget(fdFolder + QLatin1Char('/') + fd));
            return std::any_of(inodes.begin(), inodes.end(), [&](const QByteArray& inode) { return link.endsWith(inode); });
        });
        if (holds)
            return standingOf(process);
    }
    return unread;
}

bool JackProbeClient::serverAnswers()
{
    for (const QByteArray& path : serverSocketPaths(serverName()))
        if (localSocketAnswers(path))
            return true;
    return false;
}

void JackProbeClient::leaveGoneServer()
{
    if (!probeServerWentAway.exchange(false))
        return;
    Probe& shared = probe();
    shared.queue.async([&shared] { shared.leaveStaleClient(); });
}

bool JackProbeClient::withClient(const std::function<void(jack_client_t* client)>& work)
{
    Probe& shared = probe();
    return shared.queue.sync([&shared, &work] {
        // A look that comes as the process ends (a call left behind going on
        // to its next step) makes no libjack call: its exit may be under way.
        if (LeftBehindWork::isProcessEnding())
            return false;
        shared.leaveStaleClient();
        if (!shared.open())
            return false;
        // The open waited on the server while the process began to end.
        if (LeftBehindWork::isProcessEnding())
            return false;
        work(shared.client);
        return true;
    });
}

}  // namespace corvallet
