#pragma once

// Tests of what happens when a disk fills up run on a small tmpfs of their
// own: the test re-runs its own binary, filtered to itself, inside a private
// mount namespace (`unshare -m`) with a tmpfs mounted over a fresh folder.
// Tests run as root, so a read-only folder would not make a write fail; a
// full file system does. Without root or unshare the caller skips.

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

struct SmallDiskRun {
    bool ran = false;  // false: no namespace could be made (skip)
    QString skipReason;
    bool passed = false;
    QString output;
};

// Re-runs the current test with a tmpfs of `sizeKiB` mounted on a folder of
// its own, in a mount namespace nobody else sees.
inline SmallDiskRun runCurrentTestOnSmallDisk(int sizeKiB)
{
    SmallDiskRun run;
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("mount")).isEmpty()) {
        run.skipReason = QStringLiteral("unshare or mount is not installed");
        return run;
    }
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        run.skipReason = QStringLiteral("unshare -m is not permitted here (needs root): ")
            + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        return run;
    }
    const QString folder = makeTempDir(QStringLiteral("small-disk"));
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info->name());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSmallDiskVariable), folder);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // unshare makes the new namespace's mounts private, so the tmpfs stays in it.
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount -t tmpfs -o size=\"$2\"k tmpfs \"$3\" && exec \"$0\" --gtest_filter=\"$1\""),
                 QCoreApplication::applicationFilePath(), filter, QString::number(sizeKiB), folder});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    if (run.output.contains(QStringLiteral("mount: "))) {
        run.skipReason = QStringLiteral("no tmpfs could be mounted: ") + run.output.trimmed();
        return run;
    }
    run.ran = true;
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && run.output.contains(QStringLiteral("[  PASSED  ] 1 test"));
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
#define CORVALLET_RUN_ON_SMALL_DISK(sizeKiB)                                                 \
    do {                                                                                     \
        if (::corvallet::test::smallDiskFolder().isEmpty()) {                                \
            const auto smallDiskRun = ::corvallet::test::runCurrentTestOnSmallDisk(sizeKiB); \
            if (!smallDiskRun.ran)                                                           \
                GTEST_SKIP() << smallDiskRun.skipReason.toStdString();                       \
            EXPECT_TRUE(smallDiskRun.passed) << smallDiskRun.output.toStdString();           \
            return;                                                                          \
        }                                                                                    \
    } while (false)
