#pragma once

// Multicast and broadcast tests run inside a network namespace of their own,
// so nothing reaches the machine's real interfaces: the test re-runs its own
// binary, filtered to itself, under `unshare -n` with loopback up and a
// multicast route on it. Without root or unshare the caller skips.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

namespace corvallet::test {

inline constexpr const char* kPrivateNetworkVariable = "CORVALLET_PRIVATE_NETWORK";

// True inside the re-run: the test body should do the real work.
inline bool inPrivateNetwork()
{
    return qEnvironmentVariableIsSet(kPrivateNetworkVariable);
}

struct PrivateNetworkRun {
    bool ran = false;        // false: no namespace could be made (skip)
    QString skipReason;
    bool passed = false;
    QString output;
};

// Re-runs the current test inside a fresh network namespace and reports how
// it went there.
inline PrivateNetworkRun runCurrentTestInPrivateNetwork()
{
    PrivateNetworkRun run;
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
        run.skipReason = QStringLiteral("unshare or ip is not installed");
        return run;
    }
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        run.skipReason = QStringLiteral("unshare -n is not permitted here (needs root): ") + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        return run;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info->name());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPrivateNetworkVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo "
                                "&& exec \"$0\" --gtest_filter=\"$1\""),
                 QCoreApplication::applicationFilePath(), filter});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
    }
    run.ran = true;
    run.output = QString::fromLocal8Bit(child.readAll());
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                 && run.output.contains(QStringLiteral("[  PASSED  ] 1 test"));
    return run;
}

}  // namespace corvallet::test

// Put first in a test body: outside the namespace it re-runs the test inside
// one and returns with that result.
#define CORVALLET_RUN_IN_PRIVATE_NETWORK()                                                   \
    do {                                                                                     \
        if (!::corvallet::test::inPrivateNetwork()) {                                        \
            const auto privateRun = ::corvallet::test::runCurrentTestInPrivateNetwork();     \
            if (!privateRun.ran)                                                             \
                GTEST_SKIP() << privateRun.skipReason.toStdString();                         \
            EXPECT_TRUE(privateRun.passed) << privateRun.output.toStdString();               \
            return;                                                                          \
        }                                                                                    \
    } while (false)
