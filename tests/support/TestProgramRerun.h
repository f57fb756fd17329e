#pragma once

// This test program started again as a child process, for cases that need a
// process of their own: filtered to `filter` (gtest's --gtest_filter, with
// disabled cases allowed, so that a child half named DISABLED_ runs when its
// parent names it) and
// marked by `variable`=`value` in its environment, its standard output and
// error merged. Waits up to `cap` for it to end; a child that overruns it (a
// hang) is ended. `extra` adds to (or replaces in) the child's environment;
// `inChild`, when given, runs in the child between fork and exec (only
// async-signal-safe calls: dropping a capability, a limit).

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>

namespace corvallet::test {

struct TestProgramRun {
    bool started = false;
    bool ended = false;  // within the cap
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QString output;
};

inline TestProgramRun rerunTestProgram(const QString& filter, const QString& variable, const QString& value,
                                       std::chrono::milliseconds cap = std::chrono::seconds(120),
                                       const QProcessEnvironment& extra = {},
                                       const std::function<void()>& inChild = {})
{
    TestProgramRun run;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, value);
    environment.insert(extra);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    if (inChild)
        child.setChildProcessModifier(inChild);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + filter});
    run.started = child.waitForStarted(30000);
    if (!run.started)
        return run;
    run.ended = child.waitForFinished(int(cap.count()));
    if (!run.ended) {
        child.kill();
        child.waitForFinished(10000);
    }
    run.exitStatus = child.exitStatus();
    run.exitCode = child.exitCode();
    run.output = QString::fromUtf8(child.readAll());
    return run;
}

}  // namespace corvallet::test
