#pragma once

// Tests that give a process the number of one that has gone (through the
// kernel's ns_last_pid) run in a PID namespace of their own, where no other
// process of the machine takes numbers: the test re-runs its own binary,
// filtered to itself, under `unshare -fpm` with the namespace's own /proc
// mounted. The re-run is the namespace's first process: as it ends, whatever
// way, the kernel ends every process left in the namespace, so none it
// started outlives the test. Without root or unshare the caller fails with
// the reason.

#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvallet::test {

inline constexpr const char* kPrivatePidsVariable = "CORVALLET_PRIVATE_PIDS";

// True inside the re-run: the test body does the real work.
inline bool inPrivatePids()
{
    return qEnvironmentVariableIsSet(kPrivatePidsVariable);
}

inline NamespaceRun runCurrentTestInPrivatePids()
{
    return rerunCurrentTestInNamespace(QStringLiteral("-fpm"), QStringLiteral("mount"),
                                       QStringLiteral("mount -t proc proc /proc"), {}, kPrivatePidsVariable,
                                       QStringLiteral("1"));
}

// The boot clock in the kernel's ticks, the unit of a process's start time
// (/proc/<pid>/stat, field 22).
inline qulonglong bootTick()
{
    timespec boot{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return qulonglong(boot.tv_sec) * qulonglong(ticks) + qulonglong(boot.tv_nsec / (1000000000L / ticks));
}

// Waits until the tick is past `start`: a process forked from now on starts
// in a later tick than one that started at `start`, so their start times
// differ (two processes started within one tick have equal ones).
inline bool waitForTickAfter(qulonglong start)
{
    return waitUntil([start] { return bootTick() > start; });
}

// A process of this program that waits with SIGTERM blocked (a SIGTERM sent
// to it stays pending, to be read off /proc), given the number `number`: the
// kernel hands out the one after what ns_last_pid holds. A try whose number
// another thread of this program took first is ended at once and tried
// again. It ends with this process (PR_SET_PDEATHSIG) and when the holder
// goes. Inside the re-run only (its ns_last_pid is the namespace's own).
class ProcessWithNumber {
public:
    explicit ProcessWithNumber(pid_t number)
    {
        const pid_t parent = ::getpid();
        for (int attempt = 0; attempt < 20 && m_pid != number; ++attempt) {
            end();
            const int lastPid = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
            if (lastPid < 0) {
                m_error = QStringLiteral("ns_last_pid cannot be written (needs root in the namespace)");
                return;
            }
            const QByteArray before = QByteArray::number(number - 1);
            const bool written = ::write(lastPid, before.constData(), size_t(before.size())) == before.size();
            ::close(lastPid);
            if (!written) {
                m_error = QStringLiteral("ns_last_pid took no number");
                return;
            }
            m_pid = ::fork();
            if (m_pid < 0) {
                m_error = QStringLiteral("fork failed");
                return;
            }
            if (m_pid == 0) {
                // System calls only: this program has threads.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent)
                    ::_exit(1);
                sigset_t terminate;
                sigemptyset(&terminate);
                sigaddset(&terminate, SIGTERM);
                ::sigprocmask(SIG_BLOCK, &terminate, nullptr);
                for (;;)
                    ::pause();
            }
        }
        if (m_pid != number) {
            end();
            m_error = QStringLiteral("no process got the number %1 in 20 tries").arg(number);
        }
    }
    ~ProcessWithNumber() { end(); }
    ProcessWithNumber(const ProcessWithNumber&) = delete;
    ProcessWithNumber& operator=(const ProcessWithNumber&) = delete;

    // Empty when the process holds the number.
    const QString& error() const { return m_error; }
    pid_t pid() const { return m_pid; }
    // Killed and reaped: its number is free again.
    void end()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    QString m_error;
};

}  // namespace corvallet::test

// Put first in a test body: outside the namespace it re-runs the test inside
// one and returns with that result.
#define CORVALLET_RUN_IN_PRIVATE_PIDS() \
    CORVALLET_RERUN_UNLESS(::corvallet::test::inPrivatePids(), ::corvallet::test::runCurrentTestInPrivatePids())
