#pragma once

// The real binary started as a person starts it on a machine without a
// display: no X or Wayland, and not told it runs under a test, so it starts
// everything.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <chrono>

namespace corvallet::test {

inline QString corvalletBinary()
{
    return QStringLiteral(CORVALLET_BINARY_DIR "/bin/corvallet");
}

inline QProcessEnvironment headlessEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("CORVALLET_TESTING"));
    return environment;
}

// Starts the binary with `arguments` (output and errors merged) and waits
// for the line naming its log file; `output` gathers what it printed. True
// once the line came.
inline bool startHeadless(QProcess& app, QByteArray& output, const QStringList& arguments = {})
{
    app.setProcessEnvironment(headlessEnvironment());
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(corvalletBinary(), arguments);
    if (!app.waitForStarted())
        return false;
    return waitUntil([&] {
        output += app.readAll();
        return output.contains("Log file: ") && output.contains('\n');
    }, std::chrono::seconds(60));
}

// The log file the output names, or an empty string.
inline QString logFileNamedIn(const QByteArray& output)
{
    const auto match = QRegularExpression(QStringLiteral("Log file: (\\S+)")).match(QString::fromUtf8(output));
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace corvallet::test
