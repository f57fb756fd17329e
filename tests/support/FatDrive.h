#pragma once

// Tests of a recording folder that stops taking writes (a share whose server
// hangs) run on a FAT image served by fusefat: the test re-runs its own
// binary, filtered to itself, inside a private mount namespace (`unshare
// -m`) where the image is mounted on a folder of its own by a fusefat daemon
// that is the re-run's child. Stopping that daemon (SIGSTOP) makes every
// read and write of the folder wait until it is continued, as a hung share
// does. Without root, unshare, mkfs.fat or fusefat the caller skips.

#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvallet::test {

inline constexpr const char* kFatDriveVariable = "CORVALLET_FAT_DRIVE";
inline constexpr const char* kFatDaemonVariable = "CORVALLET_FAT_DAEMON";

// Inside the re-run: the folder the image is mounted on; empty outside it.
inline QString fatDriveFolder()
{
    return qEnvironmentVariable(kFatDriveVariable);
}

// Re-runs the current test with a FAT image of `sizeMiB` mounted by fusefat
// on a folder of its own, in a mount namespace nobody else sees.
inline NamespaceRun runCurrentTestOnFatDrive(int sizeMiB)
{
    const QString folder = makeTempDir(QStringLiteral("fat-drive"));
    const QString image = folder + QStringLiteral("/drive.img");
    const QString mount = folder + QStringLiteral("/drive");
    NamespaceRun run = rerunCurrentTestInNamespace(
        QStringLiteral("-m"), QStringLiteral("fusefat"),
        QStringLiteral("mkdir -p \"$4\" && mkfs.fat -C \"$3\" \"$2\" >/dev/null"
                       " && { fusefat -f -o rw+ \"$3\" \"$4\" </dev/null >/dev/null 2>&1 & CORVALLET_FAT_DAEMON=$!;"
                       " export CORVALLET_FAT_DAEMON; }"
                       " && i=0 && while ! mountpoint -q \"$4\"; do i=$((i+1));"
                       " if [ $i -gt 300 ]; then echo 'mount: fusefat did not mount'; exit 1; fi; sleep 0.1; done"),
        {QString::number(sizeMiB * 1024), image, mount}, kFatDriveVariable, mount);
    if (run.ran && run.output.contains(QStringLiteral("mount: "))) {
        run.ran = false;
        run.skipReason = QStringLiteral("no FAT image could be mounted: ") + run.output.trimmed();
    }
    return run;
}

// Inside the re-run: the fusefat daemon serving the folder. Stops and
// continues it; continues it and ends it when it goes, so nothing waits on
// the folder after the test.
class FatDriveDaemon {
public:
    FatDriveDaemon() : m_pid(pid_t(qEnvironmentVariableIntValue(kFatDaemonVariable))) {}
    ~FatDriveDaemon()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGCONT);
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    FatDriveDaemon(const FatDriveDaemon&) = delete;
    FatDriveDaemon& operator=(const FatDriveDaemon&) = delete;

    bool running() const { return m_pid > 0 && ::kill(m_pid, 0) == 0; }
    // The folder takes no reads or writes until resume().
    void stop() { ::kill(m_pid, SIGSTOP); }
    void resume() { ::kill(m_pid, SIGCONT); }

private:
    pid_t m_pid;
};

}  // namespace corvallet::test

// Put first in a test body: outside the namespace it re-runs the test on a
// FAT drive of its own and returns with that result.
#define CORVALLET_RUN_ON_FAT_DRIVE(sizeMiB)                                                 \
    do {                                                                                    \
        if (::corvallet::test::fatDriveFolder().isEmpty()) {                                \
            const auto fatDriveRun = ::corvallet::test::runCurrentTestOnFatDrive(sizeMiB);  \
            if (!fatDriveRun.ran)                                                           \
                GTEST_SKIP() << fatDriveRun.skipReason.toStdString();                       \
            std::printf("%s\n", fatDriveRun.output.toStdString().c_str());                  \
            EXPECT_TRUE(fatDriveRun.passed) << fatDriveRun.output.toStdString();            \
            return;                                                                         \
        }                                                                                   \
    } while (false)
