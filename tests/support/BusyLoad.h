#pragma once

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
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
// else is busy. They are other programs, as that something is (a shell's
// loop), spawned without a copy of this process: a fork's child would keep
// this process's pages shared, and every page this process then wrote would
// fault and be copied for as long as the load ran.
// Ended by their own process ids, never by name; a test killed before the
// load goes takes its busy processes with it (their parent's death signal).
class BusyLoad {
public:
    explicit BusyLoad(int perCore)
    {
        const int cores = processorsGiven();
        std::string loop = "kill -0 " + std::to_string(::getpid()) + " || exit 0; while :; do :; done";
        std::string words[] = {"setpriv", "--pdeathsig", "KILL", "--", "/bin/sh", "-c", loop};
        char* arguments[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(),
                             words[4].data(), words[5].data(), words[6].data(), nullptr};
        for (int i = 0; i < cores * perCore; ++i) {
            pid_t child = 0;
            if (::posix_spawn(&child, "/usr/bin/setpriv", nullptr, nullptr, arguments, environ) == 0)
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
