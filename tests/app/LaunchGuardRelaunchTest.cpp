// The relaunch of "Reset all settings": the new process is started with
// the reset asked for and the pid to wait for, and a launch with that pid
// waits until the process has ended.

#include "app/managers/LaunchGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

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
    ASSERT_TRUE(LaunchGuard::relaunchWithReset(program, 4242));
    ASSERT_TRUE(test::waitUntil([&] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) && file.readAll().endsWith('\n');
    }));
    QFile started(record);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll(), QByteArray("1 --wait-for-pid=4242\n"));
    EXPECT_FALSE(LaunchGuard::relaunchWithReset(folder + QStringLiteral("/missing"), 4242));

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

}  // namespace LaunchGuardRelaunchTest_cpp
