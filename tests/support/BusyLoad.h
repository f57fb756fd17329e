#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace corvallet::test
