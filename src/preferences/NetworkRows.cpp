/*
 * Turns a snapshot of the app's network services into table rows, and finds out which programs
 * hold the ports named there. inboundRows and outboundRows choose a status and a detail text per
 * service, mostly through chains of conditions in which the first match wins. For the owners,
 * inboundPortKeys reduces rows to keys such as UDP:5568, lookUpPortOwners asks the supplied lookup
 * about them, and ownerText finds its way back from a row to the answer through the same key. No
 * state is kept between calls: the current time and the process id come in as arguments.
 */
#include "preferences/NetworkRows.h"

#include <algorithm>

namespace corvallet {

namespace {

const QString kConflict = QStringLiteral("Port conflict");
const QString kHeldElsewhere = QStringLiteral("Port conflict: another program holds it");
const QString kStarting = QStringLiteral("Starting\u2026");

QString port(int value)
{
    return QString::number(value);
}

QString orElse(const QString& text, const QString& fallback)
{
    return text.isEmpty() ? fallback : text;
}

// Zero takes the plural too: 0 devices, 1 device, 2 devices. The noun must be one that forms its
// plural with a plain s.
QString counted(int count, const QString& noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"))
         + QStringLiteral(" connected");
}

// A row built without an activity time never pulses, see netRowPulses.
NetRow in(const QString& name, const QString& endpoint, const QString& proto, NetStatus status, const QString& detail,
          std::optional<QDateTime> activity = std::nullopt)
{
    return NetRow{name, QStringLiteral("In"), endpoint, proto, status, detail, std::move(activity)};
}

}  // namespace

QString netStatusLegend(NetStatus status)
{
    // There is no default label, so a compiler that checks enum switches can point out a status
    // added later. The empty text below covers values outside the enum.
    switch (status) {
    case NetStatus::live:
        return QStringLiteral("Live");
    case NetStatus::pending:
        return QStringLiteral("Enabled, unconfirmed");
    case NetStatus::idle:
        return QStringLiteral("Configured / off");
    case NetStatus::error:
        return QStringLiteral("Conflict / error");
    }
    return {};
}

// The stage display's address is preferred to that of the notes. An empty address, or the wildcard
// that stands for all interfaces, tells someone at another device nothing about where to connect,
// so it is passed over. If neither is usable, a dash takes its place.
QString lanAddressText(const NetworkSnapshot& snapshot)
{
    for (const QString& address : {snapshot.stageDisplay.hostAddress, snapshot.notes.hostAddress}) {
        if (!address.isEmpty() && address != QLatin1String("0.0.0.0"))
            return address;
    }
    return QStringLiteral("\u2014");
}

QList<NetRow> inboundRows(const NetworkSnapshot& s, const QDateTime& now)
{
    // Matches by port number alone, so a number in the set marks a UDP row and a TCP row alike.
    const auto conflict = [&s](int number) { return s.collisions.contains(number); };
    const auto heldElsewhere = [&s](int number) { return s.heldElsewhere.contains(number); };
    const QString lan = lanAddressText(s);
    QList<NetRow> rows;

    // A cue message less than 12 seconds old (or stamped in the future) is recent.
    const bool recentCue = s.osc.lastCueMessageTime && s.osc.lastCueMessageTime->msecsTo(now) < 12000;
    {
        // The first match decides. A conflict outranks arriving cues, and a port held elsewhere
        // counts only while we are not listening ourselves. A detected console makes the row live
        // whatever the age of its last message; without one, a cue keeps it live for 12 seconds.
        // Listening without either sign stays pending, because an open UDP socket says nothing
        // about a sender.
        NetStatus status = NetStatus::idle;
        QString detail;
        if (conflict(s.osc.cueInputPort)) {
            status = NetStatus::error;
            detail = kConflict;
        } else if (!s.osc.cueInputListening && heldElsewhere(s.osc.cueInputPort)) {
            status = NetStatus::error;
            detail = kHeldElsewhere;
        } else if (s.osc.detectedConsoleHost) {
            status = NetStatus::live;
            detail = QStringLiteral("Receiving cues from ") + *s.osc.detectedConsoleHost;
        } else if (recentCue) {
            status = NetStatus::live;
            detail = QStringLiteral("Receiving cues");
        } else if (s.osc.cueInputListening) {
            status = NetStatus::pending;
            detail = QStringLiteral("Listening, no cues yet");
        } else {
            detail = orElse(s.osc.cueInputStatusMessage, QStringLiteral("Not listening"));
        }
        rows.append(in(QStringLiteral("OSC Cue Input"), QLatin1Char(':') + port(s.osc.cueInputPort), QStringLiteral("UDP"),
                       status, detail, s.osc.lastCueMessageTime));
    }
    {
        const bool clash = conflict(s.osc.remoteControlPort);
        const bool elsewhere = !s.osc.remoteControlListening && heldElsewhere(s.osc.remoteControlPort);
        // Listening is enough for live here, while the cue input also wants a sign of a sender.
        // The status and the detail test the same conditions in the same order, so a change to one
        // chain has to be made in the other.
        const NetStatus status = clash || elsewhere             ? NetStatus::error
                                 : s.osc.remoteControlListening ? NetStatus::live
                                                                : NetStatus::idle;
        const QString detail = clash       ? kConflict
                             : elsewhere ? kHeldElsewhere
                             : s.osc.remoteControlListening ? QStringLiteral("Listening")
                                                            : orElse(s.osc.remoteControlStatusMessage, QStringLiteral("Not listening"));
        rows.append(in(QStringLiteral("OSC Remote Control"), QLatin1Char(':') + port(s.osc.remoteControlPort),
                       QStringLiteral("UDP"), status, detail, s.osc.lastControlMessageTime));
    }
    if (s.qlab.enabled) {
        // The row exists only while the service is enabled, so a missing connection shows as
        // pending and never as idle.
        const bool clash = conflict(s.qlab.replyPort);
        rows.append(in(QStringLiteral("QLab Reply"), QLatin1Char(':') + port(s.qlab.replyPort), QStringLiteral("UDP"),
                       clash ? NetStatus::error : s.qlab.connected ? NetStatus::live : NetStatus::pending,
                       clash ? kConflict : s.qlab.statusMessage));
    }
    if (s.notes.enabled) {
        const bool clash = conflict(s.notes.port);
        // Live means listening here, even with 0 devices connected. Until then the detail is the
        // service's own message, or the starting text if that is empty.
        rows.append(in(QStringLiteral("Live Notes"), lan + QLatin1Char(':') + port(s.notes.port), QStringLiteral("TCP"),
                       clash ? NetStatus::error : s.notes.listening ? NetStatus::live : NetStatus::pending,
                       clash ? kConflict
                       : s.notes.listening ? counted(s.notes.connectedClients, QStringLiteral("device"))
                                           : orElse(s.notes.statusMessage, kStarting),
                       s.notes.lastReceivedAt));
    }
    if (s.stageDisplay.enabled) {
        const bool clash = conflict(s.stageDisplay.port);
        const int clients = s.stageDisplay.connectedClients;
        // The status looks at viewers before the listener: listening with nobody connected is
        // pending, and one viewer makes it live. The detail looks at the listener first, so the
        // viewer count appears only while it listens.
        rows.append(in(QStringLiteral("Stage Display"), lan + QLatin1Char(':') + port(s.stageDisplay.port),
                       QStringLiteral("TCP"),
                       clash ? NetStatus::error
                       : clients >= 1 ? NetStatus::live
                       : s.stageDisplay.listening ? NetStatus::pending
                                                  : NetStatus::idle,
                       clash ? kConflict
                       : s.stageDisplay.listening
                           ? (clients == 0 ? QStringLiteral("Listening, no viewers yet") : counted(clients, QStringLiteral("viewer")))
                           : orElse(s.stageDisplay.statusMessage, kStarting)));
    }
    const QString dot = QStringLiteral(" \u00b7 ");
    if (s.timecode.sacnEnabled) {
        // The endpoint is the protocol's standard port, a fixed text and not a value from the
        // snapshot. A non-empty error text outranks receiving, and receiving outranks listening.
        const auto& t = s.timecode;
        rows.append(in(QStringLiteral("sACN Timecode"), QStringLiteral(":5568"), QStringLiteral("UDP"),
                       !t.sacnError.isEmpty() ? NetStatus::error
                       : t.sacnReceiving      ? NetStatus::live
                       : t.sacnListening      ? NetStatus::pending
                                              : NetStatus::idle,
                       !t.sacnError.isEmpty() ? t.sacnError
                       : t.sacnReceiving      ? QStringLiteral("Universe ") + port(t.sacnUniverse) + dot + t.sacnTimecode
                       : t.sacnListening      ? QStringLiteral("Listening, universe ") + port(t.sacnUniverse)
                                              : QStringLiteral("Idle")));
    }
    if (s.timecode.artnetEnabled) {
        const auto& t = s.timecode;
        // Same order of tests as for sACN, but the live detail names the sender where the other
        // names the universe.
        rows.append(in(QStringLiteral("Art-Net Timecode"), QStringLiteral(":6454"), QStringLiteral("UDP"),
                       !t.artnetError.isEmpty() ? NetStatus::error
                       : t.artnetReceiving      ? NetStatus::live
                       : t.artnetListening      ? NetStatus::pending
                                                : NetStatus::idle,
                       !t.artnetError.isEmpty() ? t.artnetError
                       : t.artnetReceiving      ? QStringLiteral("From ") + t.artnetSenderIP + dot + t.artnetTimecode
                       : t.artnetListening      ? QStringLiteral("Listening")
                                                : QStringLiteral("Idle")));
    }
    return rows;
}

QList<NetRow> outboundRows(const NetworkSnapshot& s)
{
    const auto out = [](const QString& name, const QString& endpoint, const QString& proto, NetStatus status,
                        const QString& detail) {
        return NetRow{name, QStringLiteral("Out"), endpoint, proto, status, detail, std::nullopt};
    };
    QList<NetRow> rows;
    // Listed whatever the settings, and never more than idle: a UDP send brings back nothing that
    // could justify a live status.
    rows.append(out(QStringLiteral("OSC Console Output"), s.osc.consoleOutHost + QLatin1Char(':') + port(s.osc.consoleOutPort),
                    QStringLiteral("UDP"), NetStatus::idle, QStringLiteral("Configured (UDP, no delivery confirmation)")));
    if (s.qlab.enabled)
        rows.append(out(QStringLiteral("QLab"), s.qlab.host + QLatin1Char(':') + port(s.qlab.port), QStringLiteral("UDP"),
                        s.qlab.connected ? NetStatus::live : NetStatus::pending, s.qlab.statusMessage));
    if (s.companion.enabled)
        rows.append(out(QStringLiteral("Companion Variables"), s.companion.host + QLatin1Char(':') + port(s.companion.port),
                        QStringLiteral("HTTP"), s.companion.connected ? NetStatus::live : NetStatus::pending,
                        orElse(s.companion.statusMessage,
                               s.companion.connected ? QStringLiteral("Polling") : QStringLiteral("Connecting\u2026"))));
    if (s.osc.companionFeedbackEnabled)
        rows.append(out(QStringLiteral("Companion Feedback"),
                        s.osc.companionFeedbackHost + QLatin1Char(':') + port(s.osc.companionFeedbackPort),
                        QStringLiteral("UDP"), NetStatus::idle,
                        QStringLiteral("Publishing /corvallet/state/* (UDP, no delivery confirmation)")));
    if (s.theatreMix.enabled) {
        // This text appears only when the service is connected and gives no status message, since
        // orElse prefers the message. A version of 3.1 is added as v3.1.
        QString online = QStringLiteral("Online");
        if (!s.theatreMixVersion.isEmpty())
            online += QStringLiteral(" \u00b7 v") + s.theatreMixVersion;
        rows.append(out(QStringLiteral("TheatreMix"), s.theatreMix.host + QLatin1Char(':') + port(s.theatreMix.port),
                        QStringLiteral("UDP"), s.theatreMix.connected ? NetStatus::live : NetStatus::pending,
                        orElse(s.theatreMix.statusMessage, s.theatreMix.connected ? online : QStringLiteral("Offline"))));
    }
    if (s.ndi.selectedSourceName && !s.ndi.selectedSourceName->isEmpty()) {
        // An incoming source that is listed among the outbound rows: it is built with their helper
        // and its direction is then turned round. Its protocol yields no port key, so it takes no
        // part in the owner lookup.
        NetRow row = out(QStringLiteral("NDI Source"), *s.ndi.selectedSourceName, QStringLiteral("NDI"),
                         s.ndi.connected ? NetStatus::live : NetStatus::pending,
                         s.ndi.connected ? QStringLiteral("Receiving") : QStringLiteral("Selected, not connected"));
        row.direction = QStringLiteral("In");
        rows.append(row);
    }
    return rows;
}

bool netRowPulses(const NetRow& row, const QDateTime& now)
{
    if (!row.lastActivity)
        return false;
    // A stamp in the future gives a negative age and does not pulse, whereas the cue input row
    // counts such a stamp as recent. At 699 milliseconds a row still pulses, at 700 it no longer
    // does.
    const qint64 age = row.lastActivity->msecsTo(now);
    return age >= 0 && age < 700;
}

std::optional<QString> portKey(const QString& proto, const QString& endpoint)
{
    if (proto != QLatin1String("UDP") && proto != QLatin1String("TCP"))
        return std::nullopt;
    // The last piece is taken as the port, so a host in front of it makes no difference. With
    // empty parts skipped, `:5568` leaves the single piece 5568 and, for UDP, the key UDP:5568. An
    // endpoint whose last piece is not a number gives no key.
    const QStringList pieces = endpoint.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    bool ok = false;
    const uint number = pieces.last().toUInt(&ok, 10);
    if (!ok || number > 65535)
        return std::nullopt;
    // The number is written out afresh, so 05568 and 5568 end up as the same key.
    return proto + QLatin1Char(':') + QString::number(number);
}

QStringList inboundPortKeys(const QList<NetRow>& inbound)
{
    QStringList keys;
    for (const NetRow& row : inbound) {
        // Rows that share a protocol and port are looked up once, and the keys keep the order of
        // the rows.
        if (const auto key = portKey(row.proto, row.endpoint); key && !keys.contains(*key))
            keys.append(*key);
    }
    return keys;
}

PortOwners lookUpPortOwners(const QStringList& keys, const OwnerLookup& lookup)
{
    PortOwners found;
    for (const QString& key : keys) {
        const QStringList pieces = key.split(QLatin1Char(':'));
        bool ok = false;
        const uint number = pieces.size() == 2 ? pieces[1].toUInt(&ok, 10) : 0;
        // The range check has to come before the narrowing cast below, where 65536 would wrap to
        // port 0. A skipped key is absent from the result, which ownerText treats as having no
        // owner.
        if (!ok || number > 65535)
            continue;
        // The second argument is false for UDP and true for anything else, which for keys made by
        // portKey means TCP.
        found.insert(key, lookup(std::uint16_t(number), pieces[0] != QLatin1String("UDP")));
    }
    return found;
}

std::optional<QString> ownerText(const NetRow& row, const PortOwners& owners, qint64 ownPid)
{
    const auto key = portKey(row.proto, row.endpoint);
    if (!key)
        return std::nullopt;
    const QList<PortOwner> holders = owners.value(*key);
    // Must come before the all_of test, which is true for an empty list: an error row would then
    // announce an owner without naming one.
    if (holders.isEmpty())
        return std::nullopt;
    // Holding our own port is normal and gives no text, unless the row is in error. If another
    // program with pid 412 holds the port as well, both are named, ours without its pid.
    const bool onlyUs = std::all_of(holders.begin(), holders.end(), [ownPid](const PortOwner& o) { return o.pid == ownPid; });
    if (onlyUs && row.status != NetStatus::error)
        return std::nullopt;
    QStringList names;
    for (const PortOwner& owner : holders)
        names.append(owner.pid == ownPid ? QStringLiteral("Corvallet")
                                         : owner.name + QStringLiteral(" (pid ") + QString::number(owner.pid) + QLatin1Char(')'));
    return QStringLiteral("In use by ") + names.join(QStringLiteral(", "));
}

std::optional<QString> conflictBannerText(const QSet<int>& collisions)
{
    if (collisions.isEmpty())
        return std::nullopt;
    // A QSet has no dependable order, so the ports are sorted to keep the banner's wording steady:
    // 9000 and 8000 read as 8000, 9000.
    QList<int> ports(collisions.begin(), collisions.end());
    std::sort(ports.begin(), ports.end());
    QStringList texts;
    for (const int port : ports)
        texts.append(QString::number(port));
    return QStringLiteral("Port conflict on ") + texts.join(QStringLiteral(", "))
         + QStringLiteral(": two services share it. Change one in its tab.");
}

}  // namespace corvallet
