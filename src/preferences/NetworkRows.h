#pragma once

#include "osc/PortRegistry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// The rows of the network services tab as a pure function of a snapshot of
// the managers that own the services: every listener and target of the
// application with its endpoint, protocol, status and status text.

enum class NetStatus { live, pending, idle, error };

// "Live", "Enabled, unconfirmed", "Configured / off", "Conflict / error".
QString netStatusLegend(NetStatus status);

struct NetRow {
    QString name;
    QString direction;  // "In" or "Out"
    QString endpoint;
    QString proto;      // "UDP", "TCP", "HTTP", "NDI"
    NetStatus status = NetStatus::idle;
    QString detail;
    std::optional<QDateTime> lastActivity;

    bool operator==(const NetRow&) const = default;
};

// What the rows are built from, read from the managers on the main thread.
struct NetworkSnapshot {
    struct {
        int cueInputPort = 8000;
        bool cueInputListening = false;
        std::optional<QString> detectedConsoleHost;
        std::optional<QDateTime> lastCueMessageTime;
        QString cueInputStatusMessage;
        int remoteControlPort = 8001;
        bool remoteControlListening = false;
        QString remoteControlStatusMessage;
        std::optional<QDateTime> lastControlMessageTime;
        QString consoleOutHost;
        int consoleOutPort = 0;
        bool companionFeedbackEnabled = false;
        QString companionFeedbackHost;
        int companionFeedbackPort = 0;
    } osc;
    struct {
        bool enabled = false;
        int replyPort = 53001;
        bool connected = false;
        QString statusMessage;
        QString host;
        int port = 53000;
    } qlab;
    struct WebServer {
        bool enabled = false;
        int port = 0;
        QString hostAddress;
        bool listening = false;
        int connectedClients = 0;
        QString statusMessage;
        std::optional<QDateTime> lastReceivedAt;
    };
    WebServer notes;
    WebServer stageDisplay;
    struct {
        bool sacnEnabled = false;
        QString sacnError;
        bool sacnReceiving = false;
        bool sacnListening = false;
        int sacnUniverse = 0;
        QString sacnTimecode;
        bool artnetEnabled = false;
        QString artnetError;
        bool artnetReceiving = false;
        bool artnetListening = false;
        QString artnetSenderIP;
        QString artnetTimecode;
    } timecode;
    struct Link {
        bool enabled = false;
        QString host;
        int port = 0;
        bool connected = false;
        QString statusMessage;
    };
    Link companion;
    Link theatreMix;
    QString theatreMixVersion;
    struct {
        std::optional<QString> selectedSourceName;
        bool connected = false;
    } ndi;
    // Ports claimed twice.
    QSet<int> collisions;
    // Ports a listener of this process wanted and another process holds.
    QSet<int> heldElsewhere;
};

// The stage display's address when it has one, else the notes server's,
// else "—"; "0.0.0.0" counts as none.
QString lanAddressText(const NetworkSnapshot& snapshot);
// The services listening on this computer, in their fixed order.
QList<NetRow> inboundRows(const NetworkSnapshot& snapshot, const QDateTime& now);
// The targets this computer sends to (and the NDI source it receives).
QList<NetRow> outboundRows(const NetworkSnapshot& snapshot);

// Whether a row's dot pulses at `now`: a last activity from 0 up to 0.7
// seconds before.
bool netRowPulses(const NetRow& row, const QDateTime& now);

// The port owner check: a row's port key ("UDP:8000"), none for rows
// without a UDP or TCP port; what the check finds per key; the line under a
// row naming the programs that hold its port (none when only this process
// holds it and the row is not in error); the banner over ports claimed twice.
std::optional<QString> portKey(const QString& proto, const QString& endpoint);
using PortOwners = QHash<QString, QList<PortOwner>>;
using OwnerLookup = std::function<QList<PortOwner>(std::uint16_t port, bool tcp)>;
// Runs `lookup` for each key in turn (any thread; each lookup may block).
PortOwners lookUpPortOwners(const QStringList& keys, const OwnerLookup& lookup);
QStringList inboundPortKeys(const QList<NetRow>& inbound);
std::optional<QString> ownerText(const NetRow& row, const PortOwners& owners, qint64 ownPid);
std::optional<QString> conflictBannerText(const QSet<int>& collisions);

}  // namespace corvallet
