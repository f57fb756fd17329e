#pragma once

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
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

// A burst of real-time busy loops at `priority`, pinned on the processors
// this process is held to, one a processor, for `length`: what another
// program's real-time work does to this process's threads below that
// priority, which get no processor (or, at normal scheduling, only the
// kernel's small share for them) until the burst ends. This process's
// threads (and those it starts meanwhile) are held to the first
// `processors` of its processors for the burst, so the rest of the machine
// is left alone; they may run anywhere they could again afterwards. Each
// loop ends itself after `length` (its shell's own clock), and with this
// process however that ends (its parent's death signal).
class RealtimeBusyBurst {
public:
    RealtimeBusyBurst(int processors, int priority, std::chrono::seconds length)
    {
        CPU_ZERO(&m_before);
        if (::sched_getaffinity(0, sizeof m_before, &m_before) != 0)
            return;
        cpu_set_t held;
        CPU_ZERO(&held);
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE && int(cpus.size()) < processors; ++cpu)
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &held);
                cpus.push_back(cpu);
            }
        holdThreads(held);
        const std::string loop = "kill -0 " + std::to_string(::getpid()) + " || exit 0; while (( SECONDS < "
                                 + std::to_string(length.count()) + " )); do :; done";
        for (const int cpu : cpus) {
            std::string words[] = {"setpriv", "--pdeathsig", "KILL", "--", "/usr/bin/taskset", "-c", std::to_string(cpu),
                                   "/usr/bin/chrt", "-r", std::to_string(priority), "/usr/bin/bash", "-c", loop};
            char* arguments[] = {words[0].data(), words[1].data(), words[2].data(),  words[3].data(), words[4].data(),
                                 words[5].data(), words[6].data(), words[7].data(),  words[8].data(), words[9].data(),
                                 words[10].data(), words[11].data(), words[12].data(), nullptr};
            pid_t child = 0;
            if (::posix_spawn(&child, "/usr/bin/setpriv", nullptr, nullptr, arguments, environ) == 0)
                m_children.push_back(child);
        }
    }
    // Waits for the burst's end.
    ~RealtimeBusyBurst()
    {
        for (const pid_t child : m_children) {
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        holdThreads(m_before);
    }
    RealtimeBusyBurst(const RealtimeBusyBurst&) = delete;
    RealtimeBusyBurst& operator=(const RealtimeBusyBurst&) = delete;

    std::size_t loops() const { return m_children.size(); }
    // Whether every loop ended after its whole burst (none failed to raise itself).
    bool ranWhole()
    {
        bool whole = !m_children.empty();
        for (const pid_t child : m_children) {
            int status = 0;
            whole = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && whole;
        }
        m_children.clear();
        return whole;
    }

private:
    static void holdThreads(const cpu_set_t& cpus)
    {
        if (DIR* tasks = ::opendir("/proc/self/task")) {
            while (const dirent* entry = ::readdir(tasks))
                if (entry->d_name[0] != '.')
                    (void)::sched_setaffinity(pid_t(std::stol(entry->d_name)), sizeof cpus, &cpus);
            ::closedir(tasks);
        }
    }

    cpu_set_t m_before;
    std::vector<pid_t> m_children;
};

}  // namespace corvallet::test
