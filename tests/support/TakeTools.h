#pragma once

// The peer tools the take tests and benches run against what the
// application wrote and sends to it: ffprobe and ffmpeg on a movie, liblo's oscsend to a port of
// this machine, and a free UDP port to listen on.

#include "UdpTestSocket.h"
#include "osc/OscDumpPeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace corvallet::test {

// Why a tool run by QProcess did not give its answer: it did not start, was
// ended by a signal, or exited with a code, with what it wrote on standard
// error.
inline std::string toolFailure(QProcess& process)
{
    QString why;
    if (process.error() == QProcess::FailedToStart)
        why = QStringLiteral("did not start: ") + process.errorString();
    else if (process.state() != QProcess::NotRunning)
        why = QStringLiteral("did not finish");
    else if (process.exitStatus() == QProcess::CrashExit)
        why = QStringLiteral("was ended by a signal (") + process.errorString() + QStringLiteral(")");
    else
        why = QStringLiteral("exited with ") + QString::number(process.exitCode());
    const QString said = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return (said.isEmpty() ? why : why + QStringLiteral(": ") + said).toStdString();
}

// ffprobe's JSON of a movie's streams and format (`extra` options before the
// path, such as "-count_frames"); empty when ffprobe failed.
inline QJsonObject probeTakeFile(const QString& path, const QStringList& extra = {})
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    arguments << extra;
    arguments << QStringLiteral("-show_streams") << QStringLiteral("-show_format") << QStringLiteral("-of")
              << QStringLiteral("json") << path;
    QProcess process;
    process.start(QStringLiteral("ffprobe"), arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// The times of a movie's pictures (the packets of its first picture track),
// in seconds, in order; empty when ffprobe failed.
inline std::vector<double> takePictureTimes(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                 QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), path});
    if (!probe.waitForFinished(120000) || probe.exitCode() != 0)
        return {};
    std::vector<double> times;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const double t = line.trimmed().toDouble(&ok);
        if (ok)
            times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// What ffmpeg reports while decoding the streams `map` picks of a movie
// (every one by default; its first `seconds` only, when given); empty when it
// decoded cleanly.
inline QString takeDecodeErrors(const QString& path, std::optional<double> seconds = std::nullopt,
                                const QString& map = QStringLiteral("0"))
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path};
    if (seconds)
        arguments << QStringLiteral("-t") << QString::number(*seconds);
    arguments << QStringLiteral("-map") << map << QStringLiteral("-f") << QStringLiteral("null")
              << QStringLiteral("-");
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), arguments);
    if (!process.waitForFinished(120000))
        return QStringLiteral("ffmpeg did not finish");
    const QString errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (errors.isEmpty() && process.exitCode() != 0)
        return QStringLiteral("ffmpeg exited with %1").arg(process.exitCode());
    return errors;
}

// What ffmpeg reports while decoding the streams `map` picks (as in
// takeDecodeErrors, "v" for the pictures) of each of several movies, in
// their order: empty for each that decoded cleanly. One ffmpeg decodes them
// all at once; only when it reports anything is each decoded again on its own
// to say which movie it was.
inline std::vector<QString> takeDecodeErrorsOfEach(const QStringList& paths, const QString& map = QStringLiteral(""))
{
    std::vector<QString> errors(std::size_t(paths.size()));
    if (paths.isEmpty())
        return errors;
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    for (const QString& path : paths)
        arguments << QStringLiteral("-i") << path;
    for (qsizetype i = 0; i < paths.size(); ++i)
        arguments << QStringLiteral("-map") << (map.isEmpty() ? QString::number(i) : QStringLiteral("%1:%2").arg(i).arg(map));
    arguments << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), arguments);
    const bool finished = process.waitForFinished(120000);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        && process.readAllStandardError().trimmed().isEmpty())
        return errors;
    for (qsizetype i = 0; i < paths.size(); ++i)
        errors[std::size_t(i)] =
            takeDecodeErrors(paths[i], std::nullopt, map.isEmpty() ? QStringLiteral("0") : QStringLiteral("0:") + map);
    return errors;
}

// One OSC message with a single string argument, sent by liblo's oscsend to
// `port` on 127.0.0.1; whether oscsend sent it.
inline bool oscsendText(int port, const QString& address, const QString& text)
{
    QProcess process;
    process.start(QStringLiteral("oscsend"),
                  {QStringLiteral("127.0.0.1"), QString::number(port), address, QStringLiteral("s"), text});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace corvallet::test
