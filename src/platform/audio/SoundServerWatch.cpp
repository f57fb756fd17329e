#include "platform/audio/SoundServerWatch.h"

#include "foundation/RealtimeThreadPriority.h"
#include "platform/media/JackProbeClient.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvallet {

namespace {

// The processes that run a sound server's cycles, by their name (comm), and
// how far below the server's highest real-time thread its clients run: 5
// for JACK's and PipeWire's (their clients' own cycles); PulseAudio's
// clients run at normal scheduling and the server mixes their sound in its
// own real-time threads, which are what must never wait for a take's.
struct ServerName {
    std::string_view name;
    int clientsBelow;
};
constexpr ServerName kServerNames[] = {{"jackd", SoundServerWatch::kClientsBelowServer},
                                       {"jackdbus", SoundServerWatch::kClientsBelowServer},
                                       {"pipewire", SoundServerWatch::kClientsBelowServer},
                                       {"pulseaudio", 0}};

// Up to `size` - 1 bytes of the file, or nothing: procfs files are read in
// one go.
bool readSmallFile(const std::string& path, char* text, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t read = ::read(fd, text, size - 1);
    ::close(fd);
    if (read < 0)
        return false;
    text[read] = '\0';
    return true;
}

// A folder's entries that are numbers (process or thread ids).
template <typename Each>
void numberedEntries(const std::string& folder, Each each)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && id > 0)
            each(std::string(entry->d_name), pid_t(id));
    }
    ::closedir(dir);
}

// A process name (comm) as read, without its line end.
std::string_view commName(const char* comm)
{
    std::string_view name(comm);
    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
        name.remove_suffix(1);
    return name;
}

// The server a process name (comm) names; none for another program.
const ServerName* serverNamed(const char* comm)
{
    const std::string_view name = commName(comm);
    const auto found = std::find_if(std::begin(kServerNames), std::end(kServerNames),
                                    [name](const ServerName& server) { return server.name == name; });
    return found != std::end(kServerNames) ? found : nullptr;
}

// The real-time priority of one thread from its stat line, 0 for one at
// normal scheduling or one that has ended.
int realtimePriorityOf(const char* stat)
{
    // "pid (name) state ...": the name may hold spaces and brackets. From
    // the state (the 3rd field) on: rt_priority is the 40th, policy the 41st.
    const char* at = std::strrchr(stat, ')');
    if (!at || at[1] != ' ')
        return 0;
    const char state = at[2];
    if (state == 'Z' || state == 'X')
        return 0;
    long fields[42] = {};
    for (int field = 3; field <= 41 && at; ++field) {
        at = std::strchr(at + 1, ' ');
        if (at)
            fields[field] = std::strtol(at + 1, nullptr, 10);
    }
    if (!at)
        return 0;
    const long policy = fields[41];
    return policy == SCHED_FIFO || policy == SCHED_RR ? int(fields[40]) : 0;
}

// An entry a JACK, PipeWire or PulseAudio server (or a JACK client) makes in
// a server folder: "jack_<server>_<uid>_0", "jack-<uid>-<n>",
// "jack_sem.<...>", "jack-<uid>", "pipewire-0", "pipewire-0-manager",
// "pulse" (PulseAudio's folder of its socket).
bool isServerEntry(const char* name)
{
    return std::strncmp(name, "jack", 4) == 0 || std::strncmp(name, "pipewire", 8) == 0
           || std::strncmp(name, "pulse", 5) == 0;
}

// The server folders watched with inotify, each once it exists (one removed
// is watched again once it is back).
class ServerFolders {
public:
    explicit ServerFolders(const std::vector<QString>& folders)
    {
        for (const QString& folder : folders) {
            const std::string path = QFile::encodeName(folder).toStdString();
            const std::size_t slash = path.find_last_of('/');
            m_folders.push_back({path, -1, isServerEntry(path.c_str() + (slash == std::string::npos ? 0 : slash + 1))});
        }
        if (!m_folders.empty())
            m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    ~ServerFolders()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ServerFolders(const ServerFolders&) = delete;
    ServerFolders& operator=(const ServerFolders&) = delete;

    // -1 where inotify is not to be had: the periodic look alone.
    int fd() const { return m_fd; }

    void watchThoseThatExist()
    {
        if (m_fd < 0)
            return;
        for (Folder& folder : m_folders)
            if (folder.watch < 0)
                folder.watch = ::inotify_add_watch(m_fd, folder.path.c_str(),
                                                   IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR);
    }

    // Reads the changes waiting: true where one was to a server's entry (or
    // some were lost).
    bool serverEntryChanged()
    {
        bool changed = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t read = ::read(m_fd, buffer, sizeof buffer);
            if (read <= 0)
                return changed;
            for (std::size_t at = 0; at + sizeof(inotify_event) <= std::size_t(read);) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                const char* name = buffer + at + sizeof event;
                changed = changed || (event.mask & IN_Q_OVERFLOW) != 0;
                for (Folder& folder : m_folders) {
                    if (folder.watch != event.wd)
                        continue;
                    changed = changed || (event.len > 0 && (folder.serversOwn || isServerEntry(name)));
                    if (event.mask & IN_IGNORED)
                        folder.watch = -1;
                }
                at += sizeof event + event.len;
            }
        }
    }

private:
    struct Folder {
        std::string path;
        int watch = -1;
        // A folder of JACK's own (JACK 1's /dev/shm/jack-<uid>): any entry
        // in it is a server's.
        bool serversOwn = false;
    };
    std::vector<Folder> m_folders;
    int m_fd = -1;
};

}  // namespace

std::vector<QString> SoundServerWatch::serverFolders()
{
    std::vector<QString> folders{QStringLiteral("/dev/shm"), QStringLiteral("/dev/shm/jack-%1").arg(::getuid())};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    folders.push_back(!runtime.isEmpty() ? runtime : QStringLiteral("/run/user/%1").arg(::getuid()));
    return folders;
}

QString SoundServerWatch::serverOf(const QString& soundSystem, const QString& procFolder)
{
    const bool jack = soundSystem.compare(QLatin1String("JACK"), Qt::CaseInsensitive) == 0;
    const bool pulse = soundSystem.compare(QLatin1String("PulseAudio"), Qt::CaseInsensitive) == 0
                       || soundSystem.compare(QLatin1String("pulse"), Qt::CaseInsensitive) == 0;
    if (!jack && !pulse)
        return {};
    bool jackd = false;
    bool pipewire = false;
    bool pulseaudio = false;
    const std::string root = procFolder.toStdString() + '/';
    numberedEntries(root, [&](const std::string& process, pid_t) {
        char comm[64];
        if (!readSmallFile(root + process + "/comm", comm, sizeof comm))
            return;
        const std::string_view name = commName(comm);
        jackd = jackd || name == "jackd" || name == "jackdbus";
        pipewire = pipewire || name == "pipewire" || name == "pipewire-pulse";
        pulseaudio = pulseaudio || name == "pulseaudio";
    });
    if (jack) {
        const QString server = QStringLiteral("JACK server '%1'").arg(JackProbeClient::serverName());
        return !jackd && pipewire ? QStringLiteral("PipeWire's ") + server : server;
    }
    return !pulseaudio && pipewire ? QStringLiteral("PipeWire") : QStringLiteral("PulseAudio");
}

std::optional<int> SoundServerWatch::clientPriority(const QString& procFolder, pid_t self)
{
    const std::string root = procFolder.toStdString() + '/';
    std::optional<int> lowest;
    numberedEntries(root, [&](const std::string& process, pid_t pid) {
        char comm[64];
        if (pid == self || !readSmallFile(root + process + "/comm", comm, sizeof comm))
            return;
        const ServerName* server = serverNamed(comm);
        if (!server)
            return;
        int highest = 0;
        const std::string tasks = root + process + "/task/";
        numberedEntries(tasks, [&](const std::string& task, pid_t) {
            char stat[1024];
            if (readSmallFile(tasks + task + "/stat", stat, sizeof stat))
                highest = std::max(highest, realtimePriorityOf(stat));
        });
        if (highest == 0)
            return;
        const int clients = std::max(0, highest - server->clientsBelow);
        if (!lowest || clients < *lowest)
            lowest = clients;
    });
    return lowest;
}

SoundServerWatch::SoundServerWatch(QString procFolder, std::chrono::milliseconds interval, Tell tell,
                                   std::vector<QString> serverFolders, std::function<void()> looked)
    : m_procFolder(std::move(procFolder)), m_interval(interval), m_tell(std::move(tell)),
      m_serverFolders(std::move(serverFolders)), m_looked(std::move(looked)), m_stop(::eventfd(0, EFD_CLOEXEC))
{
    m_thread = std::thread([this] { run(); });
    (void)::pthread_setname_np(m_thread.native_handle(), kThreadName);
}

SoundServerWatch::~SoundServerWatch()
{
    m_stopping.store(true);
    const std::uint64_t one = 1;
    if (m_stop >= 0)
        (void)!::write(m_stop, &one, sizeof one);
    m_thread.join();
    if (m_stop >= 0)
        ::close(m_stop);
}

void SoundServerWatch::run()
{
    // At normal scheduling whoever started it: the look is not the take's work.
    const sched_param normal{};
    (void)::sched_setscheduler(0, SCHED_OTHER, &normal);
    const pid_t self = ::getpid();
    ServerFolders folders(m_serverFolders);
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    bool told = false;
    std::optional<int> last;
    // The wait before the next look after a change (none: the interval).
    milliseconds again{0};
    // Waits up to `wait` for the end (true) or, with `changes`, a change to
    // a server's entry (which ends the wait early).
    const auto waitFor = [&](milliseconds wait, bool changes, bool& changed) {
        const Clock::time_point deadline = Clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
            pollfd waited[2] = {{m_stop, POLLIN, 0}, {folders.fd(), POLLIN, 0}};
            const int ready = ::poll(waited, changes && folders.fd() >= 0 ? 2 : 1, int(std::max<long>(0, left.count())));
            if (ready < 0 && errno != EINTR)
                std::this_thread::sleep_for(left);
            if (m_stopping.load() || (ready > 0 && waited[0].revents != 0))
                return true;
            if (ready > 0 && waited[1].revents != 0 && folders.serverEntryChanged()) {
                changed = true;
                return false;
            }
            if (Clock::now() >= deadline)
                return false;
        }
    };
    for (;;) {
        folders.watchThoseThatExist();
        const std::optional<int> found = clientPriority(m_procFolder, self);
        if (!told || found != last) {
            m_tell(found);
            told = true;
            last = found;
        }
        if (m_looked)
            m_looked();
        // A flood of changes costs at most a look every kFirstLookAgain.
        bool changed = false;
        if (waitFor(kFirstLookAgain, false, changed))
            return;
        const milliseconds wait = again.count() > 0 ? std::min(again, m_interval) : m_interval;
        if (waitFor(std::max(milliseconds(0), wait - kFirstLookAgain), true, changed))
            return;
        if (changed)
            again = kFirstLookAgain;
        else if (again.count() > 0)
            again = again * 2 < m_interval ? again * 2 : milliseconds(0);
    }
}

void SoundServerWatch::startShared()
{
    // Never destroyed: its thread lasts until the process ends.
    static SoundServerWatch* const watch =
        new SoundServerWatch(
            QStringLiteral("/proc"), kInterval,
            [](std::optional<int> clientPriority) {
                RealtimeThreadPriority::shared().setSoundServerClientPriority(
                    clientPriority, RealtimeThreadPriority::Reading::runningServers);
            },
            serverFolders(), [] { JackProbeClient::leaveGoneServer(); });
    (void)watch;
}

}  // namespace corvallet
