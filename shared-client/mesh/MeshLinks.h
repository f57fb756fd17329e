#pragma once

#include "MeshIdentity.h"
#include "MeshTlsLink.h"
#include "MeshWireReader.h"

#include <QHash>
#include <QJsonObject>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace CorvalletKit {

class MeshPinExchange;
class MeshTlsServer;

// The network side of a station's mesh, on a thread of its own (never the
// main one): it listens, accepts, runs every TLS handshake and PIN exchange,
// shares the room for links not yet introduced among their hosts, and keeps
// dialling the stations it was told of. It hands on only what concerns the
// show: the PIN questions (may this peer try, and with which PIN; how its try
// ended) and, for introduced stations only, their frames.
//
// A link's introduction (see MeshPinExchange for the cryptography):
//   the station that made the link: {"t":"hello","h":{"v":2,"sid":..,"msg":MSGa}}
//   the other, once its guard let the peer try: {"t":"hello","h":{"v":2,"msg":MSGb,"tag":Tb}}
//   the first, once Tb proved the PIN:           {"t":"hello","h":{"v":2,"tag":Ta}}
// Anything else before it ends the link. Links not introduced within
// `introductionTimeout` of their start are closed. Links that came in and
// are not introduced share `maxStrangers` among their hosts (an IPv4 address
// or an IPv6 /64 is one host): at the cap the host holding the most gives up
// its oldest one. A known station (one whose certificate proved the PIN in
// force before) leaves that crowd once its handshake shows the certificate.
// Links this station makes itself never count among the strangers, and a
// station it was told of is dialled again after every end of its link, after
// a back-off that doubles from `retryFirst` to `retryLongest`, until stop()
// or until it is no longer advertised (keepOnly).
class MeshLinks : public QObject {
    Q_OBJECT
public:
    using LinkId = quint64;
    struct Limits {
        int maxPeers = 64;
        int maxStrangers = 32;
        std::chrono::milliseconds introductionTimeout{5000};
        qint64 maxPendingBytes = 8 * 1024 * 1024;
        int maxKnownStations = 1024;
        std::chrono::milliseconds retryFirst{250};
        std::chrono::milliseconds retryLongest{5000};
    };
    // What the owner hears, called on this object's thread.
    struct Sink {
        std::function<void(quint16 port)> listening;
        // Whether the peer `identity` on link `id` may try a PIN now, and
        // the PIN to prove: answered with answer(id, ...).
        std::function<void(LinkId id, const QString& identity)> asks;
        // A try whose answer the peer could tell: right or wrong.
        std::function<void(const QString& identity, bool right)> tried;
        std::function<void(LinkId id, const QString& identity, const QString& pin)> introduced;
        std::function<void(LinkId id, const QList<QByteArray>& frames)> frames;
        std::function<void(LinkId id)> gone;  // introduced links only
        std::function<void(const QString& key, const QString& line)> refused;
        // Each accept, handshake and judgement of a link (for tests: the
        // thread they run on).
        std::function<void(const char* step)> work;
    };

    MeshLinks(Limits limits, Sink sink);
    ~MeshLinks() override;

    // All of these on this object's thread.
    void start(const QHostAddress& address, const MeshIdentity& identity);
    void stop();
    // A station advertised as `name` at `host`:`port`: dialled now unless a
    // link to it exists or is being made, and again after each end of it.
    void linkTo(const QString& name, const QString& host, quint16 port);
    // Only the stations advertised under `names` are dialled from now on:
    // the others are forgotten with their back-off (a link to one that
    // stands stays until it ends, and is not made again).
    void keepOnly(const QSet<QString>& names);
    // The answer to `asks`: the PIN to prove, none to refuse the link.
    void answer(LinkId id, const std::optional<QString>& pin);
    // Already wrapped bytes to introduced links.
    void send(const QByteArray& bytes, std::optional<LinkId> only, std::optional<LinkId> except);
    void drop(LinkId id);

private:
    struct Link;
    struct Target;
    void accept(qintptr descriptor);
    void dial(const QString& name);
    LinkId adopt(MeshTlsLink* tls, const QString& name, bool outgoing, const QString& host);
    void encrypted(LinkId id);
    void readFrom(LinkId id);
    void hello(LinkId id, const QJsonObject& payload);
    void introduce(Link& link);
    void sendHello(Link& link, const QJsonObject& payload);
    void end(LinkId id);
    void refuse(LinkId id, const QString& key, const QString& why);
    bool makeStrangerRoom(const QString& host);
    bool makeStationRoom(LinkId id);
    QString identityOf(const Link& link) const;
    void work(const char* step) const;

    Limits m_limits;
    Sink m_sink;
    MeshTlsServer* m_server = nullptr;
    std::shared_ptr<MeshTlsLink::Context> m_context;
    std::map<LinkId, std::unique_ptr<Link>> m_links;
    std::map<QString, std::unique_ptr<Target>> m_targets;
    LinkId m_nextId = 1;
    QSet<QByteArray> m_known;
    std::optional<QString> m_knownPin;
    struct LogWindow {
        std::chrono::steady_clock::time_point start;
        int lines = 0;
        int suppressed = 0;
    };
    QHash<QString, LogWindow> m_logWindows;
    bool m_stopped = false;
};

}  // namespace CorvalletKit
