#pragma once

// What a child process that records a take until it is killed tells its
// parent, a line at a time on its standard output: "killed-take <key>
// <value>", the value running to the end of the line.

#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdio>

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

// The reports among the whole lines `child` has written so far; every line
// read, a report or not, is added to `output`.
inline QList<KilledTakeReport> readKilledTakeReports(QProcess& child, QString& output)
{
    QList<KilledTakeReport> reports;
    while (child.canReadLine()) {
        const QString line = QString::fromUtf8(child.readLine()).trimmed();
        output += line + QLatin1Char('\n');
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() < 3 || parts.at(0) != QStringLiteral("killed-take"))
            continue;
        reports.append({parts.at(1), line.section(QLatin1Char(' '), 2)});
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

}  // namespace corvallet::test
