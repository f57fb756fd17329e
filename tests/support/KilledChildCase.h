#pragma once

// A child case of this test program (a disabled case, which runs only when
// named) started through the spawner as a process of its own, to be killed
// and launched again: its environment is this one's with the variables
// given, its output and errors go to a file, and what it reports there
// ("killed-take <key> <value>", reportKilledTake) is read back. Started
// through the spawner, not forked or exec'd from this process: an exec from
// here would close this process's descriptors (a journal on a stopped drive
// waits for the drive to flush it). A child still running as the object goes
// is killed and reaped.

#include "foundation/ChildSpawner.h"
#include "support/KilledTakeReports.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace corvallet::test {

class KilledChildCase {
public:
    using Variables = std::vector<std::pair<std::string, QString>>;

    // Starts the case `filter` ("Suite.DISABLED_Case") with `variables` set,
    // its output into `output`.
    KilledChildCase(const char* filter, const Variables& variables, QString output) : m_output(std::move(output))
    {
        SpawnOrder order;
        order.program = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
        order.arguments = {order.program, "--gtest_also_run_disabled_tests", std::string("--gtest_filter=") + filter};
        for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList())
            order.environment.push_back(entry.toStdString());
        for (const auto& [name, value] : variables)
            order.environment.push_back(name + "=" + value.toStdString());
        order.outputFile = QFile::encodeName(m_output).toStdString();
        m_pid = ChildSpawner::spawn(order).pid;
    }
    KilledChildCase(KilledChildCase&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1)),
          m_output(std::move(other.m_output)),
          m_reaped(other.m_reaped),
          m_status(other.m_status)
    {
    }
    KilledChildCase(const KilledChildCase&) = delete;
    KilledChildCase& operator=(const KilledChildCase&) = delete;
    KilledChildCase& operator=(KilledChildCase&&) = delete;
    ~KilledChildCase()
    {
        if (m_pid > 0 && !ended())
            kill();
    }

    // Not above 0: it could not be started.
    pid_t pid() const { return m_pid; }
    // Everything it wrote so far.
    QString said() const
    {
        QFile file(m_output);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The last value it reported for `key`; empty when none.
    QString report(const char* key) const
    {
        QString value;
        const QString wanted = QString::fromLatin1(key);
        for (const QString& line : said().split(QLatin1Char('\n')))
            if (const std::optional<KilledTakeReport> report = killedTakeReportIn(line); report && report->key == wanted)
                value = report->value;
        return value;
    }
    // Whether it has ended (reaped here once it has).
    bool ended()
    {
        if (!m_reaped && m_pid > 0 && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_reaped = true;
            ChildSpawner::forget(m_pid);
        }
        return m_reaped;
    }
    // While this thread serves its events: whether `key` was reported
    // before it ended.
    bool waitFor(const char* key, std::chrono::milliseconds bound = std::chrono::minutes(4))
    {
        test::waitUntil([&] { return !report(key).isEmpty() || ended(); }, bound);
        return !report(key).isEmpty();
    }
    // Whether it ended within `bound`.
    bool waitForEnd(std::chrono::milliseconds bound = std::chrono::minutes(4))
    {
        return test::waitUntil([&] { return ended(); }, bound);
    }
    // SIGKILL, and its end waited for.
    void kill()
    {
        if (m_pid <= 0 || m_reaped)
            return;
        ::kill(m_pid, SIGKILL);
        waitForEnd(std::chrono::seconds(60));
    }
    // Whether it ended by a SIGKILL (its own or this one's).
    bool killed() const { return m_reaped && WIFSIGNALED(m_status) && WTERMSIG(m_status) == SIGKILL; }
    // Its exit code once it ends within a minute; -1 when it did not exit.
    int exitCode()
    {
        waitForEnd(std::chrono::minutes(1));
        return m_reaped && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = -1;
    QString m_output;
    bool m_reaped = false;
    int m_status = 0;
};

}  // namespace corvallet::test
