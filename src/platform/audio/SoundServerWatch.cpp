#include "platform/audio/SoundServerWatch.h"

#include "foundation/RealtimeThreadPriority.h"
#include "platform/media/JackProbeClient.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace corvallet {

namespace {

// The processes that run a sound server's cycles, by their name (comm).
constexpr std::string_view kServerNames[] = {"jackd", "jackdbus", "pipewire"};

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

bool isServerName(const char* comm)
{
    const std::string_view name = commName(comm);
    return std::find(std::begin(kServerNames), std::end(kServerNames), name) != std::end(kServerNames);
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

}  // namespace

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
        if (pid == self || !readSmallFile(root + process + "/comm", comm, sizeof comm) || !isServerName(comm))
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
        const int clients = std::max(0, highest - kClientsBelowServer);
        if (!lowest || clients < *lowest)
            lowest = clients;
    });
    return lowest;
}

SoundServerWatch::SoundServerWatch(QString procFolder, std::chrono::milliseconds interval, Tell tell)
    : m_procFolder(std::move(procFolder)), m_interval(interval), m_tell(std::move(tell))
{
    m_thread = std::thread([this] { run(); });
    (void)::pthread_setname_np(m_thread.native_handle(), kThreadName);
}

SoundServerWatch::~SoundServerWatch()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SoundServerWatch::run()
{
    // At normal scheduling whoever started it: the look is not the take's work.
    const sched_param normal{};
    (void)::sched_setscheduler(0, SCHED_OTHER, &normal);
    const pid_t self = ::getpid();
    bool told = false;
    std::optional<int> last;
    std::unique_lock guard(m_lock);
    while (!m_stopping) {
        guard.unlock();
        const std::optional<int> found = clientPriority(m_procFolder, self);
        if (!told || found != last) {
            m_tell(found);
            told = true;
            last = found;
        }
        guard.lock();
        m_wake.wait_for(guard, m_interval, [this] { return m_stopping; });
    }
}

void SoundServerWatch::startShared()
{
    // Never destroyed: its thread lasts until the process ends.
    static SoundServerWatch* const watch =
        new SoundServerWatch(QStringLiteral("/proc"), kInterval, [](std::optional<int> clientPriority) {
            RealtimeThreadPriority::shared().setSoundServerClientPriority(
                clientPriority, RealtimeThreadPriority::Reading::runningServers);
        });
    (void)watch;
}

}  // namespace corvallet
