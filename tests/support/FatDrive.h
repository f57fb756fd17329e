#pragma once

// A FAT drive for a test: a FAT16 image made by mkfs.vfat and mounted through
// fusefat (which, like FAT and exFAT drives under any driver, has no hard
// links, no symbolic links and no atomic rename that refuses an existing
// name) in the re-run's own mount namespace. The fusefat daemon runs in the
// foreground of the re-run's shell: as that shell ends, whatever way, the
// drive is unmounted and the daemon ended by its process id; a re-run that
// overruns goes with its process group, the daemon included.
//
// Tests of a recording folder that stops taking writes (a share whose server
// hangs) run on a FAT image served by fusefat: the test re-runs its own
// binary, filtered to itself, inside a private mount namespace (`unshare
// -m`) where the image is mounted on a folder of its own by a fusefat daemon
// that is the re-run's child. Stopping that daemon (SIGSTOP) makes every
// read and write of the folder wait until it is continued, as a hung share
// does. Without root, unshare, mkfs.fat or fusefat the caller skips.

#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"

#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvallet::test {

// Re-runs the current test with the drive mounted; the re-run finds the
// drive's folder in `variable`. Skips (ran false) without unshare, mkfs.vfat
// or fusefat.
inline NamespaceRun rerunCurrentTestOnFatDrive(const char* variable, const QString& name, int megabytes = 16)
{
    if (QStandardPaths::findExecutable(QStringLiteral("fusefat")).isEmpty()) {
        NamespaceRun run;
        run.skipReason = QStringLiteral("fusefat is not installed");
        return run;
    }
    const QString image = makeTempDir(name) + QStringLiteral("/drive.img");
    const QString drive = image + QStringLiteral(".mnt");
    // Mounted once the folder is a mount point; the wait ends early when the
    // daemon has gone (a hang guard of 60 s only).
    const QString setup = QStringLiteral(
        "truncate -s \"$3\"M \"$2\" && mkfs.vfat \"$2\" >/dev/null && mkdir -p \"$2.mnt\" && "
        "{ fusefat -f -o rw+ \"$2\" \"$2.mnt\" >/dev/null 2>&1 & fat_daemon=$!; } && "
        "fat_wait=0 && while ! mountpoint -q \"$2.mnt\"; do "
        "kill -0 \"$fat_daemon\" 2>/dev/null && [ \"$fat_wait\" -lt 600 ] || exit 1; "
        "fat_wait=$((fat_wait + 1)); sleep 0.1; done");
    const QString teardown = QStringLiteral(
        "if mountpoint -q \"$2.mnt\"; then fusermount -u \"$2.mnt\" 2>/dev/null || umount \"$2.mnt\"; fi\n"
        "if [ -n \"$fat_daemon\" ]; then kill \"$fat_daemon\" 2>/dev/null; wait \"$fat_daemon\" 2>/dev/null; fi\n"
        "true");
    return rerunCurrentTestInNamespace(QStringLiteral("-m"), QStringLiteral("mkfs.vfat"), setup,
                                       {image, QString::number(megabytes)}, variable, drive, teardown);
}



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
