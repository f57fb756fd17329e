#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace corvallet::test {

// The processors this process may run on: its share of the machine (all of
// them, unless taskset or a container's cpuset gave it fewer).
inline int processorsGiven()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return int(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    return std::max(1, CPU_COUNT(&allowed));
}

// Busy processes, `perCore` for each processor this process may run on,
// until the load goes: the machine a show computer becomes when something
// else is busy.
// Ended by their own process ids, never by name; a test killed before the
// load goes takes its busy processes with it.
class BusyLoad {
public:
    explicit BusyLoad(int perCore)
    {
        const int cores = processorsGiven();
        const pid_t parent = ::getpid();
        for (int i = 0; i < cores * perCore; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent)
                    ::_exit(0);
                volatile unsigned long spins = 0;
                for (;;)
                    spins = spins + 1;
            }
            if (child > 0)
                m_children.push_back(child);
        }
    }
    ~BusyLoad()
    {
        for (const pid_t child : m_children)
            ::kill(child, SIGKILL);
        for (const pid_t child : m_children)
            ::waitpid(child, nullptr, 0);
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    std::size_t processes() const { return m_children.size(); }

private:
    std::vector<pid_t> m_children;
};

// Busy threads of this process, `perCore` for each processor it may run on,
// spinning until destroyed: a load that shares the process's own scheduling.
class BusyThreads {
public:
    explicit BusyThreads(int perCore)
    {
        const int count = processorsGiven() * perCore;
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                std::uint64_t spins = 0;
                while (m_running.load(std::memory_order_relaxed))
                    ++spins;
                m_spins.fetch_add(spins);
            });
    }
    ~BusyThreads()
    {
        m_running = false;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    std::atomic<bool> m_running{true};
    std::atomic<std::uint64_t> m_spins{0};
    std::vector<std::thread> m_threads;
};

}  // namespace corvallet::test
