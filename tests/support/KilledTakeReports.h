#pragma once

// What a child process that records a take until it is killed tells its
// parent, a line at a time on its standard output: "killed-take <key>
// <value>", the value running to the end of the line.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <optional>

#include <signal.h>
#include <sys/types.h>

namespace corvallet::test {

inline void reportKilledTake(const char* key, const QString& value)
{
    std::printf("killed-take %s %s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

struct KilledTakeReport {
    QString key;
    QString value;
};

// The report a line of the child's output holds, if any. A report is one
// write of a whole line, but it need not start the line: the child's errors
// share the stream, and FFmpeg's log writes a line in pieces (its context's
// "[mov,mp4,... @ 0x...] ", then the message), so a report written between
// two pieces follows the first on its line.
inline std::optional<KilledTakeReport> killedTakeReportIn(const QString& line)
{
    static const QString kReport = QStringLiteral("killed-take ");
    const qsizetype at = line.indexOf(kReport);
    if (at < 0)
        return std::nullopt;
    const QString report = line.mid(at + kReport.size()).trimmed();
    const qsizetype space = report.indexOf(QLatin1Char(' '));
    if (space <= 0 || space + 1 >= report.size())
        return std::nullopt;
    return KilledTakeReport{report.left(space), report.mid(space + 1)};
}

// The reports among the whole lines `child` has written so far; every line
// read, a report or not, is added to `output`.
inline QList<KilledTakeReport> readKilledTakeReports(QProcess& child, QString& output)
{
    QList<KilledTakeReport> reports;
    while (child.canReadLine()) {
        const QString line = QString::fromUtf8(child.readLine()).trimmed();
        output += line + QLatin1Char('\n');
        if (const std::optional<KilledTakeReport> report = killedTakeReportIn(line))
            reports.append(*report);
    }
    return reports;
}

// Starts this test program again as `child`, filtered to its child case
// `filter` (a disabled case, which runs only when named), with `variable`
// set to `value` (the child case fails without it); its output and errors
// merged.
inline void startChildCase(QProcess& child, const char* variable, const QString& value, const QString& filter)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + filter});
}

// A child case that records until it is killed, its reports kept by key
// (the last of each) and every line it wrote kept in `output`. Its lines
// are read all along (read()), so its output never fills the pipe.
class KilledTakeChild {
public:
    void start(const char* variable, const QString& value, const QString& filter)
    {
        startChildCase(process, variable, value, filter);
    }
    void read()
    {
        for (const KilledTakeReport& report : readKilledTakeReports(process, output))
            m_reports.insert(report.key, report.value);
    }
    // Reads until `key` was reported, the child ended or `bound` passed;
    // whether it was reported.
    bool waitForReport(const char* key, std::chrono::milliseconds bound = std::chrono::minutes(4))
    {
        const QString wanted = QString::fromLatin1(key);
        const QDeadlineTimer deadline(bound);
        while (!m_reports.contains(wanted) && process.state() == QProcess::Running && !deadline.hasExpired()) {
            process.waitForReadyRead(100);
            read();
        }
        read();
        return m_reports.contains(wanted);
    }
    QString report(const char* key) const { return m_reports.value(QString::fromLatin1(key)); }
    // Kills the child and the relaunch watchdog it reported ("watchdog"),
    // which would start the program again after the kill.
    void kill()
    {
        if (const qint64 watchdog = report("watchdog").toLongLong(); watchdog > 0)
            ::kill(pid_t(watchdog), SIGKILL);
        process.kill();
    }
    // Waits for the child's end and keeps what it wrote last; whether it
    // ended within `bound`.
    bool waitForEnd(std::chrono::milliseconds bound)
    {
        const bool ended = process.waitForFinished(int(bound.count()));
        read();
        output += QString::fromUtf8(process.readAll());
        return ended;
    }

    QProcess process;
    QString output;

private:
    QHash<QString, QString> m_reports;
};

}  // namespace corvallet::test
