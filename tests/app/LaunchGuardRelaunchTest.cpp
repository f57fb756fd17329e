// The relaunch of "Reset all settings": the new process is started with
// the reset asked for and the pid to wait for, and a launch with that pid
// waits until the process has ended.

#include "app/managers/LaunchGuard.h"
#include "foundation/ChildSpawner.h"
#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <optional>

namespace LaunchGuardRelaunchTest_cpp {

using namespace corvallet;

TEST(LaunchGuardRelaunch, TheNewProcessWaitsForTheOldOneAndResets)
{
    const QString folder = test::makeTempDir(QStringLiteral("relaunch"));
    const QString record = folder + QStringLiteral("/started.txt");
    const QString program = folder + QStringLiteral("/fake-corvallet");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\necho \"$CORVALLET_RESET_PREFERENCES $*\" > '" + record + "'\n").toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Told on this thread once the new process has started or failed to.
    const auto relaunched = [](const QString& which) {
        std::optional<bool> told;
        QObject context;
        LaunchGuard::relaunchWithReset(which, 4242, &context, [&](bool started) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            told = started;
        });
        EXPECT_TRUE(test::waitUntil([&] { return told.has_value(); }));
        return told.value_or(false);
    };
    ASSERT_TRUE(relaunched(program));
    ASSERT_TRUE(test::waitUntil([&] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) && file.readAll().endsWith('\n');
    }));
    QFile started(record);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll(), QByteArray("1 --wait-for-pid=4242\n"));
    EXPECT_FALSE(relaunched(folder + QStringLiteral("/missing")));

    // The launch waits while the earlier process lives, and goes on once it ended.
    QProcess earlier;
    earlier.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(earlier.waitForStarted());
    const QStringList arguments{QStringLiteral("corvallet"), QStringLiteral("--wait-for-pid=") + QString::number(earlier.processId())};
    EXPECT_FALSE(LaunchGuard::waitForEarlierInstance(arguments, 300));  // still running at the limit
    earlier.kill();
    earlier.waitForFinished();
    EXPECT_TRUE(LaunchGuard::waitForEarlierInstance(arguments, 60000));
    EXPECT_TRUE(LaunchGuard::waitForEarlierInstance({QStringLiteral("corvallet"), QStringLiteral("file.plim")}, 60000));
}

// The relaunch starts from the child spawner: while a folder this process
// holds a file of hangs, asking for it returns at once and the new process
// still starts.
TEST(LaunchGuardRelaunch, TheRelaunchStartsWhileAFolderHoldingAnOpenFileHangs)
{
    CORVALLET_RUN_ON_FAT_DRIVE(32);
    ChildSpawner::startAtLaunch();
    ASSERT_TRUE(ChildSpawner::running());
    const QString folder = test::makeTempDir(QStringLiteral("relaunch"));
    const QString record = folder + QStringLiteral("/started.txt");
    const QString program = folder + QStringLiteral("/fake-corvallet");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\necho \"$*\" > '" + record + ".part' && mv '" + record + ".part' '" + record + "'\n").toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    test::HungFatDrive drive;
    ASSERT_TRUE(drive.hang());
    std::optional<bool> told;
    QObject context;
    EXPECT_TRUE(drive.returnsWhileHung([&] {
        LaunchGuard::relaunchWithReset(program, 4242, &context, [&](bool started) { told = started; });
    })) << "the relaunch waited for the hung folder";
    ASSERT_TRUE(test::waitUntil([&] { return told.has_value(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(*told);
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(record); }, std::chrono::seconds(120)));
    QFile started(record);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll(), QByteArray("--wait-for-pid=4242\n"));
}

}  // namespace LaunchGuardRelaunchTest_cpp
