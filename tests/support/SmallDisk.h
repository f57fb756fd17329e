#pragma once

// Tests of what happens when a disk fills up run on a small tmpfs of their
// own: the test re-runs its own binary, filtered to itself, inside a private
// mount namespace (`unshare -m`) with a tmpfs mounted over a fresh folder.
// Tests run as root, so a read-only folder would not make a write fail; a
// full file system does. Without root or unshare the caller skips.

#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

namespace corvallet::test {

inline constexpr const char* kSmallDiskVariable = "CORVALLET_SMALL_DISK";

// Inside the re-run: the folder the tmpfs is mounted on; empty outside it.
inline QString smallDiskFolder()
{
    return qEnvironmentVariable(kSmallDiskVariable);
}

using SmallDiskRun = NamespaceRun;

// Re-runs the current test with a tmpfs of `sizeKiB` mounted on a folder of
// its own, in a mount namespace nobody else sees (unshare makes the new
// namespace's mounts private, so the tmpfs stays in it).
inline SmallDiskRun runCurrentTestOnSmallDisk(int sizeKiB)
{
    const QString folder = makeTempDir(QStringLiteral("small-disk"));
    SmallDiskRun run = rerunCurrentTestInNamespace(
        QStringLiteral("-m"), QStringLiteral("mount"), QStringLiteral("mount -t tmpfs -o size=\"$2\"k tmpfs \"$3\""),
        {QString::number(sizeKiB), folder}, kSmallDiskVariable, folder);
    if (run.ran && run.output.contains(QStringLiteral("mount: "))) {
        run.ran = false;
        run.skipReason = QStringLiteral("no tmpfs could be mounted: ") + run.output.trimmed();
    }
    return run;
}

// Fills the file system holding `folder` with one file until a write fails.
// Returns the file's path; removing it frees the space again.
inline QString fillDisk(const QString& folder)
{
    const QString path = folder + QStringLiteral("/filler");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {};
    const QByteArray block(4096, 'x');
    while (file.write(block) > 0) {
    }
    // A last partial page may still take single bytes.
    while (file.write("x", 1) == 1) {
    }
    return path;
}

}  // namespace corvallet::test

// Put first in a test body: outside the namespace it re-runs the test on a
// small tmpfs and returns with that result.
#define CORVALLET_RUN_ON_SMALL_DISK(sizeKiB)                                          \
    CORVALLET_RERUN_UNLESS(!::corvallet::test::smallDiskFolder().isEmpty(), \
                           ::corvallet::test::runCurrentTestOnSmallDisk(sizeKiB))
