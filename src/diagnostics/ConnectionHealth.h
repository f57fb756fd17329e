#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// What the connection health window shows, read from the cloud notes
// client, its realtime hub and the two local web servers.
struct ConnectionHealthSnapshot {
    struct Server {
        bool enabled = false;
        bool listening = false;  // the listener is open
        int port = 0;
    };
    std::optional<QString> showCode;
    bool cloudOnline = false;
    QString status;
    std::optional<double> secondsSinceCloudTraffic;
    bool socketConnected = false;
    std::optional<double> secondsSinceEvent;
    Server stageDisplay;
    Server liveNotes;
    // The lighting console's cue input (OSC); none where the window has no
    // console link to read.
    struct Console {
        Server input;
        std::optional<double> secondsSinceCue;
    };
    std::optional<Console> console;
};

struct ConnectionHealthRow {
    QString label;
    QString value;
    std::optional<bool> indicator;  // a green (true) or red (false) dot before the value

    bool operator==(const ConnectionHealthRow&) const = default;
};

struct ConnectionHealthSection {
    QString title;
    QList<ConnectionHealthRow> rows;

    bool operator==(const ConnectionHealthSection&) const = default;
};

// "Cloud session", "Realtime socket", "Lighting console" (when known) and
// "LAN servers", their rows in order. A show with no cloud session does not
// use the cloud: its links read "Not in use" with no dot, never a red one. A
// listener (the console's cue input, a local server) is green only while it
// is open: enabled with no listener reads red "Not listening on <port>".
QList<ConnectionHealthSection> connectionHealthSections(const ConnectionHealthSnapshot& snapshot);

// "7s ago": whole seconds, cut towards zero.
QString secondsAgoText(double seconds);

}  // namespace corvallet
