#pragma once

// What the two footprint benches share: their `--name=N` options, the
// median of their samples, free ports of 127.0.0.1 and the settings of a
// show with every server on (cue and remote-control OSC, the crew notes
// page, the stage display, PSN, TimeWarp), the crash report question
// answered, no peer mesh on the machine's network and usage analytics at a
// closed port of this machine.
#include "foundation/UserDefaults.h"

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
