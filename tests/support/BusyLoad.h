#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace corvallet::test {

// Busy processes, `perCore` for each core of this machine, until the load
// goes: the machine a show computer becomes when something else is busy.
// Ended by their own process ids, never by name; a test killed before the
// load goes takes its busy processes with it.
class BusyLoad {
public:
    explicit BusyLoad(int perCore)
    {
        const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
        const pid_t parent = ::getpid();
        for (long i = 0; i < cores * perCore; ++i) {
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
