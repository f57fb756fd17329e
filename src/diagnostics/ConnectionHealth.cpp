/*
 * Turns one snapshot of cloud, socket and server state into titled sections of label and value
 * rows. Nothing is kept between calls: the sections are built afresh from the snapshot each time.
 * Whether a show code is present decides how the cloud and socket rows read when those links are
 * down. The server rows share one local helper, and ages go through one text function.
 */
#include "diagnostics/ConnectionHealth.h"

#include <cmath>

namespace corvallet {

QString secondsAgoText(double seconds)
{
    // A non-finite age becomes 0 first, because converting NaN or infinity to an integer is
    // undefined. 59.9 reads "59s ago".
    const double whole = std::isfinite(seconds) ? std::trunc(seconds) : 0.0;
    return QStringLiteral("%1s ago").arg(qint64(whole));
}

QList<ConnectionHealthSection> connectionHealthSections(const ConnectionHealthSnapshot& s)
{
    // Without a session (no show code) nothing is meant to be connected.
    const bool inUse = s.showCode.has_value();
    const QString unused = QStringLiteral("Not in use");
    ConnectionHealthSection cloud{QStringLiteral("Cloud session"), {}};
    cloud.rows.append({QStringLiteral("Show code"), s.showCode.value_or(QStringLiteral("\u2014")), std::nullopt});
    // A live link is shown even without a show code, so "Not in use" needs both the code and the
    // connection to be absent. With a code and no connection the row reads "Offline" with a false
    // indicator.
    if (inUse || s.cloudOnline)
        cloud.rows.append({QStringLiteral("Cloud"), s.cloudOnline ? QStringLiteral("Online") : QStringLiteral("Offline"),
                           s.cloudOnline});
    else
        cloud.rows.append({QStringLiteral("Cloud"), unused, std::nullopt});
    if (s.secondsSinceCloudTraffic)
        cloud.rows.append({QStringLiteral("Last cloud traffic"), secondsAgoText(*s.secondsSinceCloudTraffic), std::nullopt});
    if (!s.status.isEmpty())
        cloud.rows.append({QStringLiteral("Status"), s.status, std::nullopt});

    ConnectionHealthSection socket{QStringLiteral("Realtime socket"), {}};
    if (inUse || s.socketConnected)
        socket.rows.append({QStringLiteral("Socket"),
                            s.socketConnected ? QStringLiteral("Open (sub-second pokes)")
                                              : QStringLiteral("Down (polling fallback)"),
                            s.socketConnected});
    else
        socket.rows.append({QStringLiteral("Socket"), unused, std::nullopt});
    if (s.secondsSinceEvent)
        socket.rows.append({QStringLiteral("Last event"), secondsAgoText(*s.secondsSinceEvent), std::nullopt});

    // Enabled is tested before listening, so a switched-off server reads "Off" whatever its
    // listener flag says.
    auto server = [](const QString& label, const ConnectionHealthSnapshot::Server& server) {
        if (!server.enabled)
            return ConnectionHealthRow{label, QStringLiteral("Off"), false};
        if (!server.listening)
            return ConnectionHealthRow{label, QStringLiteral("Not listening on %1").arg(server.port), false};
        return ConnectionHealthRow{label, QStringLiteral("Listening on %1").arg(server.port), true};
    };
    ConnectionHealthSection lan{QStringLiteral("LAN servers"),
                                {server(QStringLiteral("Stage Display"), s.stageDisplay),
                                 server(QStringLiteral("Live Notes"), s.liveNotes)}};
    if (!s.console)
        return {cloud, socket, lan};
    ConnectionHealthSection console{QStringLiteral("Lighting console"),
                                    {server(QStringLiteral("Cue input (OSC)"), s.console->input)}};
    // With the input off this row is left out; with it on and no cue so far, "None yet" replaces
    // the age.
    if (s.console->input.enabled)
        console.rows.append({QStringLiteral("Last cue message"),
                             s.console->secondsSinceCue ? secondsAgoText(*s.console->secondsSinceCue)
                                                        : QStringLiteral("None yet"),
                             std::nullopt});
    return {cloud, socket, console, lan};
}

}  // namespace corvallet
