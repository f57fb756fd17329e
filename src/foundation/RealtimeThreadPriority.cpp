#include "foundation/RealtimeThreadPriority.h"

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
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
        // The highest one is left: the first ones take the interrupts and
        // whatever the system pins there.
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_CLR(cpu, &allowed);
                break;
            }
        }
        return ::sched_setaffinity(tid, sizeof allowed, &allowed) == 0;
    };
    system.startKeepingProcessors = [](const std::function<void()>& start) {
        const std::set<pid_t> before = threadIds();
        start();
        const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
        cpu_set_t processors;
        CPU_ZERO(&processors);
        if (::sched_getaffinity(tid, sizeof processors, &processors) != 0)
            return;
        std::vector<pid_t> started;
        for (const pid_t id : threadIds())
            if (!before.count(id))
                started.push_back(id);
        const auto deadline = std::chrono::steady_clock::now() + RealtimeThreadPriority::kBeginBound;
        for (const pid_t id : started) {
            while (!begunAndWaiting(id) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            (void)::sched_setaffinity(id, sizeof processors, &processors);
        }
        // Once more for a thread that asked again while the others began.
        for (const pid_t id : started) {
            cpu_set_t now;
            CPU_ZERO(&now);
            if (::sched_getaffinity(id, sizeof now, &now) == 0 && !CPU_EQUAL(&now, &processors))
                (void)::sched_setaffinity(id, sizeof processors, &processors);
        }
    };
    return system;
}
}  // namespace

RealtimeThreadPriority& RealtimeThreadPriority::shared()
{
    static RealtimeThreadPriority* instance = new RealtimeThreadPriority();
    return *instance;
}

RealtimeThreadPriority::RealtimeThreadPriority() : RealtimeThreadPriority(realSystem()) {}

RealtimeThreadPriority::RealtimeThreadPriority(System system) : m_system(std::move(system)) {}

int RealtimeThreadPriority::priorityFor(Role role)
{
    switch (role) {
    case Role::capture: return capturePriority;
    case Role::writer: return writerPriority;
    case Role::mainThread: return mainThreadPriority;
    }
    return writerPriority;
}

QString RealtimeThreadPriority::roleName(Role role)
{
    switch (role) {
    case Role::capture: return QStringLiteral("capture");
    case Role::writer: return QStringLiteral("writer");
    case Role::mainThread: return QStringLiteral("main");
    }
    return QStringLiteral("writer");
}

void RealtimeThreadPriority::setLogSink(LogSink sink)
{
    std::optional<QString> pending;
    LogSink deliver;
    {
        std::lock_guard guard(m_lock);
        m_sink = std::move(sink);
        if (m_sink && m_pending) {
            pending = std::move(m_pending);
            m_pending.reset();
            deliver = m_sink;
        }
    }
    if (deliver)
        deliver(*pending);
}

void RealtimeThreadPriority::report(const QString& message)
{
    LogSink deliver;
    {
        std::lock_guard guard(m_lock);
        if (m_reported)
            return;
        m_reported = true;
        if (!m_sink) {
            m_pending = message;
            return;
        }
        deliver = m_sink;
    }
    deliver(message);
}

int RealtimeThreadPriority::grantablePriority(Role role) const
{
    const int wanted = priorityFor(role);
    const rlim_t limit = m_system.priorityLimit();
    // Within the limit when there is one; a privileged process is granted
    // the wanted priority past it, so a limit of 0 is still worth a try.
    return limit == RLIM_INFINITY || limit == 0 ? wanted : int(std::min<rlim_t>(limit, rlim_t(wanted)));
}

std::optional<int> RealtimeThreadPriority::applyToCurrentThread(Role role)
{
    const int priority = grantablePriority(role);
    const int refused = m_system.setCurrentThread(priority);
    if (refused == 0)
        return priority;
    reportRefusal(role, refused);
    return std::nullopt;
}

std::optional<int> RealtimeThreadPriority::startThreadsAtPriority(Role role, const std::function<void()>& start)
{
    if (!m_system.setCurrentThreadInherited || !m_system.keepCurrentThread) {
        start();
        return std::nullopt;
    }
    const std::function<void()> putBack = m_system.keepCurrentThread();
    const int priority = grantablePriority(role);
    const int refused = putBack ? m_system.setCurrentThreadInherited(priority) : EINVAL;
    // Only real-time threads could take every processor from the rest.
    const bool narrowed = refused == 0 && m_system.leaveOneProcessor && m_system.leaveOneProcessor();
    if (narrowed && m_system.startKeepingProcessors)
        m_system.startKeepingProcessors(start);
    else
        start();
    if (refused != 0) {
        reportRefusal(role, refused);
        return std::nullopt;
    }
    putBack();
    return priority;
}

std::function<void()> RealtimeThreadPriority::raiseCurrentThread(Role role)
{
    if (!m_system.keepCurrentThread)
        return {};
    std::function<void()> putBack = m_system.keepCurrentThread();
    if (!putBack)
        return {};
    const int refused = m_system.setCurrentThread(grantablePriority(role));
    if (refused != 0) {
        reportRefusal(role, refused);
        return {};
    }
    return putBack;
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
               .arg(roleName(role), reason));
}

}  // namespace corvallet
