#pragma once

// What the two footprint benches share: their `--name=N` options, one read
// of a process' memory figures, the median of their samples, free ports of 127.0.0.1 and the settings of a
// show with every server on (cue and remote-control OSC, the crew notes
// page, the stage display, PSN, TimeWarp), the crash report question
// answered, no peer mesh on the machine's network and usage analytics at a
// closed port of this machine.
#include "foundation/UserDefaults.h"
#include "platform/diagnostics/ProcessMemory.h"

#include <QFile>

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QUdpSocket>

#include <algorithm>
#include <optional>
#include <vector>

namespace corvallet::bench {

// The number of `--name=N` when `argument` is that option.
inline std::optional<int> integerOption(const QString& argument, const char* name)
{
    const QString prefix = QStringLiteral("--%1=").arg(QLatin1String(name));
    if (!argument.startsWith(prefix))
        return std::nullopt;
    return argument.mid(prefix.size()).toInt();
}

// A process' memory as one read of its /proc status gives it: the footprint
// (RssAnon + RssShmem + VmSwap, as the application's own memory line reads
// it), the resident set (VmRSS, the figure `ps` and `top` show: the
// footprint plus the libraries' pages in memory), in MB, and its threads.
struct StatusFigures {
    double footprint = 0;
    double resident = 0;
    int threads = 0;
};

// `pid` 0: this process.
inline std::optional<StatusFigures> readStatus(qint64 pid = 0)
{
    QFile file(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString status = QString::fromLatin1(file.readAll());
    const std::optional<std::uint64_t> footprint = ProcessMemory::footprintFromStatus(status);
    if (!footprint)
        return std::nullopt;
    StatusFigures figures;
    figures.footprint = double(*footprint) / 1e6;
    for (const QString& line : status.split(QLatin1Char('\n'))) {
        const QString value = line.section(QLatin1Char(':'), 1).trimmed().section(QLatin1Char(' '), 0, 0);
        if (line.startsWith(QLatin1String("VmRSS:")))
            figures.resident = value.toDouble() * 1024 / 1e6;
        else if (line.startsWith(QLatin1String("Threads:")))
            figures.threads = value.toInt();
    }
    return figures;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline int freeTcpPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

inline int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

struct ServerPorts {
    int cue = freeUdpPort();
    int control = freeUdpPort();
    int notes = freeTcpPort();
    int live = freeTcpPort();
    int psn = freeUdpPort();
};

inline void setEveryServerOn(UserDefaults& defaults, const ServerPorts& ports)
{
    defaults.set(QStringLiteral("corvallet.crashreporter.consentAsked"), true);
    defaults.set(QStringLiteral("corvallet.crashreporter.enabled"), false);
    defaults.set(QStringLiteral("crew.discovery"), false);
    defaults.set(QStringLiteral("corvallet.cloud.baseURL"), QStringLiteral("http://127.0.0.1:9"));
    defaults.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
    defaults.set(QStringLiteral("corvallet.osc.cue.port"), ports.cue);
    defaults.set(QStringLiteral("corvallet.osc.control.enabled"), true);
    defaults.set(QStringLiteral("corvallet.osc.control.port"), ports.control);
    defaults.set(QStringLiteral("corvallet.notes.enabled"), true);
    defaults.set(QStringLiteral("corvallet.notes.port"), ports.notes);
    defaults.set(QStringLiteral("corvallet.live.enabled"), true);
    defaults.set(QStringLiteral("corvallet.live.port"), ports.live);
    defaults.set(QStringLiteral("corvallet.psn.enabled"), true);
    defaults.set(QStringLiteral("corvallet.psn.port"), ports.psn);
    defaults.set(QStringLiteral("corvallet.timeWarpEnabled"), true);
}

}  // namespace corvallet::bench
