#pragma once

// Re-runs the current test in its own binary, filtered to itself, inside a
// fresh Linux namespace made by `unshare` (network or mount), after a short
// shell setup. Without root, unshare or the setup's tool the caller skips.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace corvallet::test {

struct NamespaceRun {
    bool ran = false;  // false: no namespace could be made (skip)
    QString skipReason;
    bool passed = false;
    QString output;
};

// `unshareFlag` "-n" or "-m"; `tool` the command the setup needs; `setup`
// shell commands run first, with "$0" the test binary, "$1" the filter and
// `setupArguments` as "$2"...; `variable`=`value` marks the re-run.
// `teardown`, when given, is shell commands run as the re-run's shell ends
// whatever way it ends (the setup failing, the test passing or failing, a
// TERM or INT), in the same shell, so it sees the setup's variables: the
// place to unmount and end a daemon the setup started. A re-run that takes
// longer than `limit` is ended with its peers (a hang guard only).
inline constexpr std::chrono::seconds kNamespaceRerunLimit{180};

// Set in every re-run's environment: the test main starts the child spawner
// first thing, as the application's main() does, since a re-run's test may
// hang a folder the code under test holds files of (without a spawner its
// children would start from the test process and wait with that folder).
inline constexpr const char* kNamespaceRerunVariable = "CORVALLET_NAMESPACE_RERUN";

inline NamespaceRun rerunCurrentTestInNamespace(const QString& unshareFlag, const QString& tool, const QString& setup,
                                                const QStringList& setupArguments, const char* variable,
                                                const QString& value, const QString& teardown = QString(),
                                                std::chrono::seconds limit = kNamespaceRerunLimit)
{
    NamespaceRun run;
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QStandardPaths::findExecutable(tool).isEmpty()) {
        run.skipReason = QStringLiteral("unshare or ") + tool + QStringLiteral(" is not installed");
        return run;
    }
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {unshareFlag, QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        run.skipReason = QStringLiteral("unshare ") + unshareFlag + QStringLiteral(" is not permitted here (needs root): ")
            + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        return run;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info->name());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), value);
    environment.insert(QString::fromLatin1(kNamespaceRerunVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Its own process group, so that a re-run that overruns goes with every
    // peer it started (a daemon, a recorder that never ends).
    child.setChildProcessModifier([] { ::setpgid(0, 0); });
    const QString script = teardown.isEmpty()
        ? setup + QStringLiteral(" && exec \"$0\" --gtest_filter=\"$1\"")
        : QStringLiteral("rerun_teardown() {\n") + teardown
            + QStringLiteral("\n}\ntrap rerun_teardown EXIT\ntrap 'exit 143' TERM\ntrap 'exit 130' INT\n") + setup
            + QStringLiteral(" && \"$0\" --gtest_filter=\"$1\"");
    child.start(QStringLiteral("unshare"),
                QStringList{unshareFlag, QStringLiteral("sh"), QStringLiteral("-c"), script,
                            QCoreApplication::applicationFilePath(), filter}
                    + setupArguments);
    bool overran = false;
    if (!child.waitForFinished(int(std::chrono::milliseconds(limit).count()))) {
        overran = true;
        if (const qint64 group = child.processId(); group > 0)
            ::kill(-pid_t(group), SIGKILL);
        child.kill();
        child.waitForFinished(30000);
    }
    run.ran = true;
    run.output = QString::fromLocal8Bit(child.readAll());
    if (overran)
        run.output += QStringLiteral("\nThe re-run did not end within %1 s and was ended with its peers.")
                          .arg(qlonglong(limit.count()));
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && run.output.contains(QStringLiteral("[  PASSED  ] 1 test"));
    return run;
}

}  // namespace corvallet::test

// Put first in a test body (through the macros of each namespace): unless
// `inside` holds, re-runs the test by `rerun` (a NamespaceRun) and returns
// with that result; a namespace that could not be made fails with why.
#define CORVALLET_RERUN_UNLESS(inside, rerun)                                \
    do {                                                                     \
        if (!(inside)) {                                                     \
            const auto namespaceRun = (rerun);                                \
            if (!namespaceRun.ran)                                           \
                CORVALLET_MISSING() << namespaceRun.skipReason.toStdString(); \
            EXPECT_TRUE(namespaceRun.passed) << namespaceRun.output.toStdString(); \
            return;                                                          \
        }                                                                    \
    } while (false)
