#include "foundation/RealtimeThreadPriority.h"
#include "foundation/InputThreadBudget.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace corvallet {

namespace {
// This process' threads.
std::set<pid_t> threadIds()
{
    std::set<pid_t> ids;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.')
                ids.insert(pid_t(std::atoi(entry->d_name)));
        ::closedir(tasks);
    }
    return ids;
}

// The thread has run and now waits (or is gone).
bool begunAndWaiting(pid_t id)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/status", int(id));
    FILE* file = std::fopen(path, "re");
    if (!file)
        return true;
    bool waiting = false;
    long switches = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "State:", 6) == 0) {
            const char* state = line + 6;
            while (*state == ' ' || *state == '\t')
                ++state;
            waiting = *state == 'S' || *state == 'D';
        } else if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0) {
            switches = std::atol(line + 24);
        }
    }
    std::fclose(file);
    return waiting && switches > 0;
}

// Narrows thread `id` to `processors` where it asked for others: true when
// it is narrowed (or gone).
bool narrowAgain(pid_t id, const cpu_set_t& processors)
{
    cpu_set_t now;
    CPU_ZERO(&now);
    if (::sched_getaffinity(id, sizeof now, &now) != 0)
        return true;
    return CPU_EQUAL(&now, &processors) || ::sched_setaffinity(id, sizeof processors, &processors) == 0;
}

// A thread seen waiting is not always past its ask for other processors: it
// may wait on the way (for the loader's lock as many threads begin at once,
// for a read of the NUMA tables). So a keeper of their own, at normal
// scheduling, goes on watching the started threads once the caller has gone
// on: each is let go kSettled after it was first seen waiting, narrowed
// (an ask for others meanwhile narrows it and starts the wait again), and a
// thread a loaded computer had not let begin is narrowed once it has; none
// is watched past kLateBound.
constexpr std::chrono::seconds kLateBound{60};
constexpr std::chrono::seconds kSettled{1};

// Sets thread `id` to `nice` where it has another: true when it was set (a
// refusal is not tried again by the caller's loop).
bool setNiceAgain(pid_t id, int nice)
{
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, id_t(id));
    if (errno != 0 || now == nice)
        return false;
    return ::setpriority(PRIO_PROCESS, id_t(id), nice) == 0;
}

void keepStartedThreads(std::vector<pid_t> started, cpu_set_t processors, std::optional<int> nice)
{
    std::thread keeper([started = std::move(started), processors, nice] {
        const sched_param normal{};
        (void)::sched_setscheduler(static_cast<pid_t>(::syscall(SYS_gettid)), SCHED_OTHER, &normal);
        using Clock = std::chrono::steady_clock;
        std::vector<std::pair<pid_t, std::optional<Clock::time_point>>> watched;
        for (const pid_t id : started)
            watched.emplace_back(id, std::nullopt);
        const auto deadline = Clock::now() + kLateBound;
        while (!watched.empty() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const auto now = Clock::now();
            std::erase_if(watched, [&](auto& entry) {
                auto& [id, settledSince] = entry;
                cpu_set_t current;
                CPU_ZERO(&current);
                if (::sched_getaffinity(id, sizeof current, &current) != 0)
                    return true;
                if (!CPU_EQUAL(&current, &processors)) {
                    (void)::sched_setaffinity(id, sizeof processors, &processors);
                    if (nice)
                        (void)setNiceAgain(id, *nice);
                    settledSince.reset();
                    return false;
                }
                if (nice && setNiceAgain(id, *nice)) {
                    settledSince.reset();
                    return false;
                }
                // Once seen waiting, narrowed, a thread at work (an encoder's
                // are, most of a take) is only looked at for a new ask.
                if (!settledSince) {
                    if (!begunAndWaiting(id))
                        return false;
                    settledSince = now;
                }
                return now - *settledSince >= kSettled;
            });
        }
    });
    // Named before the caller goes on, so nobody takes it for one it started.
    (void)::pthread_setname_np(keeper.native_handle(), RealtimeThreadPriority::kKeeperThreadName);
    keeper.detach();
}

RealtimeThreadPriority::System realSystem()
{
    RealtimeThreadPriority::System system;
    system.priorityLimit = [] {
        rlimit limit{};
        return ::getrlimit(RLIMIT_RTPRIO, &limit) == 0 ? limit.rlim_cur : rlim_t(0);
    };
    system.setCurrentThread = [](int priority) {
        sched_param parameter{};
        parameter.sched_priority = priority;
        // The thread's own id: sched_setscheduler applies to that thread only.
        const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
        return ::sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &parameter) == 0 ? 0 : errno;
    };
    system.setCurrentThreadInherited = [](int priority) {
        sched_param parameter{};
        parameter.sched_priority = priority;
        const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
        return ::sched_setscheduler(tid, SCHED_RR, &parameter) == 0 ? 0 : errno;
    };
    system.keepCurrentThread = []() -> std::function<void()> {
        const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
        // The policy comes back with its "reset on fork" flag.
        const int policy = ::sched_getscheduler(tid);
        sched_param parameter{};
        if (policy < 0 || ::sched_getparam(tid, &parameter) != 0)
            return {};
        cpu_set_t processors;
        CPU_ZERO(&processors);
        if (::sched_getaffinity(tid, sizeof processors, &processors) != 0)
            return {};
        return [tid, policy, parameter, processors] {
            (void)::sched_setscheduler(tid, policy, &parameter);
            (void)::sched_setaffinity(tid, sizeof processors, &processors);
        };
    };
    system.leaveOneProcessor = [] {
        const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(tid, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
            return false;
        // The one left is the highest the process may use (those of its
        // first thread), so a thread narrowed already, or started by one
        // that is, keeps the others: the first ones take the interrupts and
        // whatever the system pins there.
        cpu_set_t process;
        CPU_ZERO(&process);
        if (::sched_getaffinity(::getpid(), sizeof process, &process) != 0)
            process = allowed;
        int left = -1;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && left < 0; --cpu)
            if (CPU_ISSET(cpu, &process))
                left = cpu;
        if (left < 0 || !CPU_ISSET(left, &allowed))
            return true;
        CPU_CLR(left, &allowed);
        return ::sched_setaffinity(tid, sizeof allowed, &allowed) == 0;
    };
    system.startKeepingProcessors = [](const std::function<void()>& start, std::optional<int> nice) {
        const std::set<pid_t> before = threadIds();
        start();
        std::vector<pid_t> started;
        for (const pid_t id : threadIds())
            if (!before.count(id))
                started.push_back(id);
        const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
        cpu_set_t processors;
        CPU_ZERO(&processors);
        if (::sched_getaffinity(tid, sizeof processors, &processors) != 0)
            return started;
        const auto deadline = std::chrono::steady_clock::now() + RealtimeThreadPriority::kBeginBound;
        for (const pid_t id : started) {
            while (!begunAndWaiting(id) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            (void)::sched_setaffinity(id, sizeof processors, &processors);
            if (nice)
                (void)setNiceAgain(id, *nice);
        }
        // Once more for a thread that asked again while the others began.
        for (const pid_t id : started)
            narrowAgain(id, processors);
        if (!started.empty())
            keepStartedThreads(started, processors, nice);
        return started;
    };
    system.setCurrentThreadNormalInherited = [](int nice) -> std::function<void()> {
        const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
        const int policy = ::sched_getscheduler(tid);
        sched_param parameter{};
        if (policy < 0 || ::sched_getparam(tid, &parameter) != 0)
            return {};
        errno = 0;
        const int niceBefore = ::getpriority(PRIO_PROCESS, id_t(tid));
        if (errno != 0)
            return {};
        const sched_param normal{};
        if (::sched_setscheduler(tid, SCHED_OTHER, &normal) != 0)
            return {};
        (void)::setpriority(PRIO_PROCESS, id_t(tid), nice);
        return [tid, policy, parameter, niceBefore] {
            (void)::setpriority(PRIO_PROCESS, id_t(tid), niceBefore);
            (void)::sched_setscheduler(tid, policy, &parameter);
        };
    };
    system.setCurrentThreadNice = [](int nice) {
        const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
        return ::setpriority(PRIO_PROCESS, id_t(tid), nice) == 0 ? 0 : errno;
    };
    system.currentThread = [] { return static_cast<pid_t>(::syscall(SYS_gettid)); };
    system.currentThreadCpuTime = [] {
        timespec used{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
    };
    system.monotonicNow = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
    system.setThreadNice = [](pid_t thread, int nice) {
        return ::setpriority(PRIO_PROCESS, id_t(thread), nice) == 0 ? 0 : errno;
    };
    system.threadStartTime = [](pid_t thread) -> std::optional<unsigned long long> {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(thread));
        FILE* file = std::fopen(path, "re");
        if (!file)
            return std::nullopt;
        char line[1024];
        const std::size_t read = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        line[read] = '\0';
        // "pid (name) state ...": the name may hold spaces and brackets; the
        // start time is the 22nd field, the 20th after the name.
        const char* at = std::strrchr(line, ')');
        if (!at)
            return std::nullopt;
        for (int field = 2; field < 22 && at; ++field)
            at = std::strchr(at + 1, ' ');
        if (!at)
            return std::nullopt;
        char* end = nullptr;
        const unsigned long long start = std::strtoull(at + 1, &end, 10);
        return end != at + 1 ? std::optional<unsigned long long>(start) : std::nullopt;
    };
    system.setThread = [](pid_t thread, int priority) {
        const int policy = ::sched_getscheduler(thread);
        if (policy < 0)
            return errno;
        sched_param parameter{};
        parameter.sched_priority = priority;
        const int kept = policy & SCHED_RESET_ON_FORK;
        return ::sched_setscheduler(thread, (priority > 0 ? SCHED_RR : SCHED_OTHER) | kept, &parameter) == 0 ? 0 : errno;
    };
    return system;
}

// The order of the roles below the ceiling: capture highest, then the
// show-control inputs (each within its budget, so a flood takes at most that
// from the roles below), the main thread, the writer lowest.
int rankOf(RealtimeThreadPriority::Role role)
{
    using Role = RealtimeThreadPriority::Role;
    switch (role) {
    case Role::capture: return 0;
    case Role::input: return 1;
    case Role::mainThread: return 2;
    case Role::writer: return 3;
    }
    return 3;
}
}  // namespace

// A thread started for a role (an encoder's worker): its id, and its start
// time, which tells it from a later thread given the same id.
struct RealtimeThreadPriority::StartedThread {
    pid_t thread = 0;
    Role role = Role::writer;
    unsigned long long startTime = 0;
};

// The threads running at a role's priority, moved when the ceiling changes.
// Each thread takes itself out as it ends (a thread_local's destructor), under
// the lock a move holds, so a move never reaches a thread id that has ended.
// The threads started for a role cannot: each is looked at (its start time)
// before it is moved, and left out once it has ended.
struct RealtimeThreadPriority::Registry {
    std::mutex lock;
    // By Reading, and the lowest of them.
    std::optional<int> readings[2];
    std::optional<int> server;
    std::vector<std::pair<pid_t, Role>> threads;
    std::vector<StartedThread> started;

    void remove(pid_t thread)
    {
        std::lock_guard guard(lock);
        std::erase_if(threads, [thread](const auto& entry) { return entry.first == thread; });
    }
};

namespace {
// The registries the calling thread is in; it leaves them as it ends.
struct Enrolment {
    std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> leaves;
    ~Enrolment()
    {
        for (auto& [registry, leave] : leaves)
            if (const std::shared_ptr<void> alive = registry.lock())
                leave();
    }
};
thread_local Enrolment t_enrolment;
}  // namespace

RealtimeThreadPriority& RealtimeThreadPriority::shared()
{
    static RealtimeThreadPriority* instance = new RealtimeThreadPriority();
    return *instance;
}

RealtimeThreadPriority::RealtimeThreadPriority() : RealtimeThreadPriority(realSystem()) {}

RealtimeThreadPriority::RealtimeThreadPriority(System system)
    : m_system(std::move(system)), m_registry(std::make_shared<Registry>())
{
}

int RealtimeThreadPriority::defaultPriorityFor(Role role)
{
    switch (role) {
    case Role::capture: return capturePriority;
    case Role::writer: return writerPriority;
    case Role::mainThread: return mainThreadPriority;
    case Role::input: return inputPriority;
    }
    return writerPriority;
}

QString RealtimeThreadPriority::roleName(Role role)
{
    switch (role) {
    case Role::capture: return QStringLiteral("capture");
    case Role::writer: return QStringLiteral("writer");
    case Role::mainThread: return QStringLiteral("main");
    case Role::input: return QStringLiteral("show-control input");
    }
    return QStringLiteral("writer");
}

void RealtimeThreadPriority::setLogSink(LogSink sink)
{
    std::vector<QString> pending;
    LogSink deliver;
    {
        std::lock_guard guard(m_lock);
        m_sink = std::move(sink);
        if (m_sink && !m_pending.empty()) {
            pending = std::exchange(m_pending, {});
            deliver = m_sink;
        }
    }
    for (const QString& line : pending)
        deliver(line);
}

void RealtimeThreadPriority::report(const QString& message, bool& once)
{
    LogSink deliver;
    {
        std::lock_guard guard(m_lock);
        if (once)
            return;
        once = true;
        if (!m_sink) {
            m_pending.push_back(message);
            return;
        }
        deliver = m_sink;
    }
    deliver(message);
}

int RealtimeThreadPriority::ceilingWithin(rlim_t limit, std::optional<int> server)
{
    int ceiling = topPriority;
    // Within the limit when there is one; a privileged process is granted
    // the wanted priority past it, so a limit of 0 is still worth a try.
    if (limit != RLIM_INFINITY && limit != 0)
        ceiling = int(std::min<rlim_t>(limit, rlim_t(ceiling)));
    if (server)
        ceiling = std::min(ceiling, *server - 1);
    return ceiling;
}

int RealtimeThreadPriority::priorityWithin(Role role, rlim_t limit, std::optional<int> server)
{
    const int ceiling = ceilingWithin(limit, server);
    return ceiling < 1 ? 0 : std::max(1, ceiling - rankOf(role));
}

int RealtimeThreadPriority::priorityFor(Role role) const
{
    return priorityWithin(role, m_system.priorityLimit(), soundServerClientPriority());
}

std::optional<int> RealtimeThreadPriority::soundServerClientPriority() const
{
    std::lock_guard guard(m_registry->lock);
    return m_registry->server;
}

void RealtimeThreadPriority::setSoundServerClientPriority(std::optional<int> priority, Reading from)
{
    if (priority && *priority < 0)
        priority = 0;
    const rlim_t limit = m_system.priorityLimit();
    std::optional<int> server;
    {
        std::lock_guard guard(m_registry->lock);
        m_registry->readings[from == Reading::ownClient ? 0 : 1] = priority;
        for (const std::optional<int>& reading : m_registry->readings)
            if (reading && (!server || *reading < *server))
                server = reading;
        if (m_registry->server == server)
            return;
        m_registry->server = server;
        if (m_system.setThread)
            for (const auto& [thread, role] : m_registry->threads)
                (void)m_system.setThread(thread, priorityWithin(role, limit, server));
        moveStartedLocked(m_registry->started, limit, server);
    }
    reportFlattened(limit, server);
}

void RealtimeThreadPriority::moveStartedLocked(std::vector<StartedThread>& threads, rlim_t limit,
                                               std::optional<int> server)
{
    if (!m_system.setThread || !m_system.threadStartTime)
        return;
    // As startThreadsAtPriority starts them: at normal scheduling ahead of
    // other normal work while a real-time server runs, at normal scheduling
    // under one whose clients run so, at the role's priority where none runs.
    std::erase_if(threads, [&](const StartedThread& started) {
        if (m_system.threadStartTime(started.thread) != started.startTime)
            return true;
        if (server.value_or(0) > 0) {
            (void)m_system.setThread(started.thread, 0);
            if (m_system.setThreadNice)
                (void)m_system.setThreadNice(started.thread, kStartedThreadsNice);
        } else {
            (void)m_system.setThread(started.thread, server ? 0 : priorityWithin(started.role, limit, server));
        }
        return false;
    });
}

void RealtimeThreadPriority::enrollStarted(Role role, const std::vector<pid_t>& started, std::optional<int> server)
{
    if (started.empty() || !m_system.setThread || !m_system.threadStartTime)
        return;
    std::vector<StartedThread> threads;
    for (const pid_t thread : started)
        if (const std::optional<unsigned long long> startTime = m_system.threadStartTime(thread))
            threads.push_back(StartedThread{thread, role, *startTime});
    const rlim_t limit = m_system.priorityLimit();
    std::lock_guard guard(m_registry->lock);
    // Those of earlier starts that have ended leave.
    std::erase_if(m_registry->started, [this](const StartedThread& enrolled) {
        return m_system.threadStartTime(enrolled.thread) != enrolled.startTime;
    });
    // The server changed while they started: they move now.
    if (m_registry->server != server)
        moveStartedLocked(threads, limit, m_registry->server);
    m_registry->started.insert(m_registry->started.end(), threads.begin(), threads.end());
}

void RealtimeThreadPriority::reportFlattened(rlim_t limit, std::optional<int> server)
{
    const int capture = priorityWithin(Role::capture, limit, server);
    const int input = priorityWithin(Role::input, limit, server);
    const int main = priorityWithin(Role::mainThread, limit, server);
    const int writer = priorityWithin(Role::writer, limit, server);
    if (capture > input && input > main && main > writer)
        return;
    const int ceiling = ceilingWithin(limit, server);
    const bool byServer = server && ceiling == *server - 1;
    const QString reason = !byServer  ? QStringLiteral("RLIMIT_RTPRIO is %1").arg(qulonglong(limit))
                           : *server == 0 ? QStringLiteral("the sound server's clients run at normal scheduling")
                                          : QStringLiteral("the sound server's clients run at real-time priority %1").arg(*server);
    const QString outcome =
        capture == 0 ? QStringLiteral("the capture, main and writer threads of a take run at normal priority")
                     : QStringLiteral("the capture (%1), show-control input (%2), main (%3) and writer (%4) threads "
                                      "cannot keep their order, so an encoder that cannot keep up may delay the "
                                      "capture and the window, and the take's work the cues")
                           .arg(capture)
                           .arg(input)
                           .arg(main)
                           .arg(writer);
    // A take at normal scheduling is said even where a ceiling that only
    // broke the order was said before it: a server whose clients run at
    // priority 1, say, started beside one at 2.
    report(QStringLiteral("Real-time priorities are held to %1 at most (%2): %3.").arg(std::max(ceiling, 0)).arg(reason, outcome),
           capture == 0 ? m_normalSchedulingReported : m_flatteningReported);
}

std::optional<int> RealtimeThreadPriority::setCurrentThreadEnrolled(Role role, int& refused)
{
    const rlim_t limit = m_system.priorityLimit();
    refused = 0;
    std::optional<int> granted;
    std::optional<int> server;
    {
        // Set and enrolled under the registry's lock, so a change of the
        // ceiling meanwhile finds the thread enrolled, at its new priority.
        std::lock_guard guard(m_registry->lock);
        server = m_registry->server;
        const int priority = priorityWithin(role, limit, server);
        if (priority > 0) {
            refused = m_system.setCurrentThread(priority);
            if (refused == 0) {
                granted = priority;
                enrollLocked(role);
            }
        }
    }
    reportFlattened(limit, server);
    return granted;
}

void RealtimeThreadPriority::enrollLocked(Role role)
{
    if (!m_system.currentThread)
        return;
    const pid_t thread = m_system.currentThread();
    for (auto& entry : m_registry->threads) {
        if (entry.first == thread) {
            entry.second = role;
            return;
        }
    }
    m_registry->threads.emplace_back(thread, role);
    const std::weak_ptr<void> key = m_registry;
    for (const auto& leave : t_enrolment.leaves)
        if (!leave.first.owner_before(key) && !key.owner_before(leave.first))
            return;
    std::weak_ptr<Registry> registry = m_registry;
    t_enrolment.leaves.emplace_back(key, [registry, thread] {
        if (const auto alive = registry.lock())
            alive->remove(thread);
    });
}

std::optional<int> RealtimeThreadPriority::applyToCurrentThread(Role role)
{
    int refused = 0;
    const std::optional<int> granted = setCurrentThreadEnrolled(role, refused);
    if (refused != 0)
        reportRefusal(role, refused);
    // The one processor left free stays free of the take's threads.
    if (granted && role != Role::mainThread && m_system.leaveOneProcessor)
        (void)m_system.leaveOneProcessor();
    return granted;
}

std::optional<int> RealtimeThreadPriority::startThreadsAtPriority(Role role, const std::function<void()>& start)
{
    const std::optional<int> server = soundServerClientPriority();
    // A server whose clients run at normal scheduling: the threads start at
    // normal scheduling too, the caller's (below).
    if (server.value_or(0) > 0)
        return startThreadsAtNormalScheduling(role, start);
    const int priority = priorityWithin(role, m_system.priorityLimit(), server);
    if (!m_system.setCurrentThreadInherited || !m_system.keepCurrentThread || priority == 0) {
        reportFlattened(m_system.priorityLimit(), server);
        start();
        return std::nullopt;
    }
    const std::function<void()> putBack = m_system.keepCurrentThread();
    const int refused = putBack ? m_system.setCurrentThreadInherited(priority) : EINVAL;
    // Only real-time threads could take every processor from the rest. The
    // started threads stay on the caller's processors, narrowed or not (a
    // writer's thread runs on one already).
    if (refused == 0 && m_system.leaveOneProcessor)
        (void)m_system.leaveOneProcessor();
    // The nice counts once a server moves them to normal scheduling.
    const std::vector<pid_t> started =
        startKeeping(start, refused == 0 ? std::optional<int>(kStartedThreadsNice) : std::nullopt);
    if (refused != 0) {
        reportRefusal(role, refused);
        return std::nullopt;
    }
    putBack();
    enrollStarted(role, started, server);
    return priority;
}

std::vector<pid_t> RealtimeThreadPriority::startKeeping(const std::function<void()>& start, std::optional<int> nice)
{
    if (m_system.startKeepingProcessors)
        return m_system.startKeepingProcessors(start, nice);
    start();
    return {};
}

std::optional<int> RealtimeThreadPriority::startThreadsAtNormalScheduling(Role role, const std::function<void()>& start)
{
    const std::optional<int> server = soundServerClientPriority();
    const std::function<void()> putBack = m_system.keepCurrentThread ? m_system.keepCurrentThread() : nullptr;
    const std::function<void()> normal =
        putBack && m_system.setCurrentThreadNormalInherited
            ? m_system.setCurrentThreadNormalInherited(kStartedThreadsNice)
            : nullptr;
    if (!normal) {
        // Threads a real-time thread starts get normal scheduling all the
        // same: it asked for "reset on fork".
        startThreadsOnCurrentProcessors(start);
        if (putBack)
            putBack();
        return 0;
    }
    if (m_system.leaveOneProcessor)
        (void)m_system.leaveOneProcessor();
    const std::vector<pid_t> started = startKeeping(start, kStartedThreadsNice);
    normal();
    putBack();
    enrollStarted(role, started, server);
    return 0;
}

void RealtimeThreadPriority::startThreadsOnCurrentProcessors(const std::function<void()>& start)
{
    (void)startKeeping(start, std::nullopt);
}

std::function<void()> RealtimeThreadPriority::raiseCurrentThread(Role role)
{
    if (!m_system.keepCurrentThread)
        return {};
    std::function<void()> putBack = m_system.keepCurrentThread();
    if (!putBack)
        return {};
    int refused = 0;
    if (!setCurrentThreadEnrolled(role, refused)) {
        if (refused != 0)
            reportRefusal(role, refused);
        return {};
    }
    const pid_t thread = m_system.currentThread ? m_system.currentThread() : 0;
    std::weak_ptr<Registry> registry = m_registry;
    return [registry, thread, putBack = std::move(putBack)] {
        if (const auto alive = registry.lock())
            alive->remove(thread);
        putBack();
    };
}

namespace {
// The budget of the calling input thread, once it runs at real time.
struct InputThreadState {
    bool realtime = false;
    std::chrono::nanoseconds lastLook{0};
    InputThreadBudget budget;
};
thread_local InputThreadState t_input;
constexpr std::chrono::milliseconds kInputLookInterval{1};
}  // namespace

bool RealtimeThreadPriority::raiseCurrentInputThread()
{
    const int niceRefused = m_system.setCurrentThreadNice ? m_system.setCurrentThreadNice(kStartedThreadsNice) : EINVAL;
    // A refusal of real time is left unsaid here: the take's threads say it
    // as they start.
    int refused = 0;
    t_input = InputThreadState{};
    t_input.realtime = setCurrentThreadEnrolled(Role::input, refused).has_value();
    if (niceRefused == 0 || t_input.realtime)
        return true;
    if (m_system.setCurrentThreadNice)
        report(QStringLiteral("The show-control input threads could not be put ahead of other programs' work (nice %1: "
                              "%2); a busy computer may hold cues back before they reach the take. Raise the rtprio or "
                              "nice limit (for example in /etc/security/limits.conf) to let them have it.")
                   .arg(kStartedThreadsNice)
                   .arg(QString::fromLocal8Bit(std::strerror(niceRefused))),
               m_inputRefusalReported);
    return false;
}

void RealtimeThreadPriority::noteInputWork()
{
    if (!t_input.realtime || !m_system.currentThreadCpuTime || !m_system.monotonicNow || !m_system.setThread
        || !m_system.currentThread)
        return;
    const std::chrono::nanoseconds now = m_system.monotonicNow();
    if (now - t_input.lastLook < kInputLookInterval && now >= t_input.lastLook)
        return;
    t_input.lastLook = now;
    switch (t_input.budget.note(now, m_system.currentThreadCpuTime())) {
    case InputThreadBudget::Step::none:
        return;
    case InputThreadBudget::Step::lower: {
        (void)m_system.setThread(m_system.currentThread(), 0);
        char name[32] = {};
        (void)::pthread_getname_np(::pthread_self(), name, sizeof name);
        report(QStringLiteral("The show-control input thread %1 used more than %2 ms of a processor in every %3 ms, "
                              "and its reserve of %4 ms besides (a flood from the network?); it runs at normal "
                              "scheduling until it is within that share again, so no sender can take this computer's "
                              "processors.")
                   .arg(QString::fromLocal8Bit(name))
                   .arg(qint64(InputThreadBudget::kBudget.count()))
                   .arg(qint64(InputThreadBudget::kWindow.count()))
                   .arg(qint64(InputThreadBudget::kReserve.count())),
               m_inputLoweredReported);
        return;
    }
    case InputThreadBudget::Step::restore:
        (void)m_system.setThread(m_system.currentThread(), priorityFor(Role::input));
        return;
    }
}

void RealtimeThreadPriority::reportRefusal(Role role, int refused)
{
    const rlim_t limit = m_system.priorityLimit();
    const QString reason = refused == EPERM && limit == 0
                               ? QStringLiteral("RLIMIT_RTPRIO is 0 and the process has no CAP_SYS_NICE")
                               : QString::fromLocal8Bit(std::strerror(refused));
    report(QStringLiteral("Real-time scheduling was not granted for the %1 thread (%2); the capture and writer threads "
                          "run at normal priority and a busy computer may cost a take pictures. Raise the rtprio "
                          "limit (for example in /etc/security/limits.conf) to let them have it.")
               .arg(roleName(role), reason),
           m_refusalReported);
}

}  // namespace corvallet
