#pragma once

// Watches, from a process of its own, whether any thread of this process is
// ever stopped (state "t", tracing stop, or "T", stopped) while the watch
// runs: a forked child reads /proc/<pid>/task/*/stat in a loop with plain
// system calls only, until told to end. A watcher inside this process could
// not see it: a tracer stops it too.

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace corvallet::test {

class StoppedThreadWatch {
public:
    StoppedThreadWatch()
    {
        int control[2];
        int answer[2];
        if (::pipe(control) != 0 || ::pipe(answer) != 0)
            return;
        const pid_t watched = ::getpid();
        m_child = ::fork();
        if (m_child == 0) {
            ::close(control[1]);
            ::close(answer[0]);
            ::fcntl(control[0], F_SETFL, O_NONBLOCK);
            run(watched, control[0], answer[1]);
            ::_exit(0);
        }
        ::close(control[0]);
        ::close(answer[1]);
        m_control = control[1];
        m_answer = answer[0];
        // The child has looked once before the caller goes on.
        char ready = 0;
        (void)::read(m_answer, &ready, 1);
    }
    ~StoppedThreadWatch() { (void)finish(); }
    StoppedThreadWatch(const StoppedThreadWatch&) = delete;
    StoppedThreadWatch& operator=(const StoppedThreadWatch&) = delete;

    bool started() const { return m_child > 0; }

    // Ends the watch; how many looks saw a stopped thread, and how many
    // looks there were in all.
    struct Result {
        long stoppedLooks = 0;
        long looks = 0;
    };
    Result finish()
    {
        if (m_child <= 0)
            return m_result;
        ::close(m_control);
        long values[2] = {0, 0};
        std::size_t got = 0;
        while (got < sizeof values) {
            const ssize_t n = ::read(m_answer, reinterpret_cast<char*>(values) + got, sizeof values - got);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        ::close(m_answer);
        int status = 0;
        ::waitpid(m_child, &status, 0);
        m_child = -1;
        m_result = {values[0], values[1]};
        return m_result;
    }

private:
    static void run(pid_t watched, int control, int answer)
    {
        char taskPath[64];
        std::snprintf(taskPath, sizeof taskPath, "/proc/%d/task", int(watched));
        long stoppedLooks = 0;
        long looks = 0;
        bool first = true;
        for (;;) {
            char byte;
            const ssize_t r = ::read(control, &byte, 1);
            if (r == 0)
                break;  // the parent closed it: the watch is over
            const int dir = ::open(taskPath, O_RDONLY | O_DIRECTORY);
            if (dir < 0)
                break;
            bool stopped = false;
            char buffer[4096];
            for (;;) {
                const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (long offset = 0; offset < n;) {
                    const char* entry = buffer + offset;
                    unsigned short length = 0;
                    std::memcpy(&length, entry + 16, sizeof length);
                    const char* name = entry + 19;
                    if (name[0] >= '0' && name[0] <= '9' && threadStopped(taskPath, name))
                        stopped = true;
                    offset += length;
                }
            }
            ::close(dir);
            ++looks;
            if (stopped)
                ++stoppedLooks;
            if (first) {
                first = false;
                (void)::write(answer, "r", 1);
            }
        }
        const long values[2] = {stoppedLooks, looks};
        (void)::write(answer, values, sizeof values);
    }

    static bool threadStopped(const char* taskPath, const char* tid)
    {
        char path[128];
        std::snprintf(path, sizeof path, "%s/%s/stat", taskPath, tid);
        const int fd = ::open(path, O_RDONLY);
        if (fd < 0)
            return false;
        char stat[512];
        const ssize_t n = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        if (n <= 0)
            return false;
        stat[n] = 0;
        // "<tid> (<name>) <state> ...": the name may hold ") ", so the last.
        const char* close = std::strrchr(stat, ')');
        if (!close || close[1] != ' ')
            return false;
        return close[2] == 't' || close[2] == 'T';
    }

    pid_t m_child = -1;
    int m_control = -1;
    int m_answer = -1;
    Result m_result;
};

}  // namespace corvallet::test
