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
// `introductionTimeout` of the peer's first bytes (its handshake's start)
// are closed, and so are links whose peer sent nothing: `introductionTimeout`
// after one came in, `dialWaitsFor` times that after this station dialled
// (the dialled station's accept waits behind its backlog). Bytes waiting
// unread at a deadline (this thread was busy) count as first bytes then. A
// stranger thus holds a place for at most twice `introductionTimeout`.
//
// Tries: before either side's first hello the owner is asked whether the
// peer may try (asks), and a try it lets the peer make is taken from its
// budget at once; every such try is told back once (tried) when it ended:
// right, wrong, or ended without an answer (the link dropped, refused or
// stopped halfway). A peer whose certificate proved the PIN in force before
// holds a session: the owner is told so with the question (the PIN it
// proved), lets it in without the budget, and a failed proof ends the
// session. A new PIN ends every session (forgetSessions).
//
// Room: links that came in and are not introduced share `maxStrangers` among
// their hosts (an IPv4 address or an IPv6 /64 is one host): at the cap the
// host holding the most gives up its oldest one. Links from the address of
// an advertised station (expect()) have as much room of their own, shared
// among those addresses, which no other link takes, so a crowd elsewhere
// never pushes out a station that has not yet shown who it is. A known
// station (one whose certificate proved the PIN in force before) leaves
// that crowd once its handshake shows the certificate, from whatever
// address it dials (a temporary IPv6 address too): until then a link whose
// peer sent nothing gives way before it, so connects that only hold a place
// never push a handshake out. Before even that, its TLS hello names (as its
// server name) a return: the next of a chain both ends made from the CPace
// key of its last introduced link here, each taken once (16 ahead open), so
// the link leaves the crowd as soon as its hello is read (or seen waiting),
// however many connects send a hello and stall; its certificate must then
// be that station's, and a hello copied off the wire names a return already
// used. Links this station makes itself never count among the strangers.
//
// Dialling: a station it was told of is dialled again after every end of
// its link, after a back-off that doubles from `retryFirst` to
// `retryLongest` (at once the longest when the owner let it no try), until
// stop() or until it is no longer advertised (keepOnly). The stations told
// of are held at most `maxPeers * 4`, shared among their hosts as the room
// is: at the cap a host holding more than its share gives up its newest
// name not linked (within one /64, the address holding the most does), so
// a crowd of names from one host never keeps another host's station from
// being dialled.
class MeshLinks : public QObject {
    Q_OBJECT
public:
    using LinkId = quint64;
    static constexpr int dialWaitsFor = 3;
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
        // the PIN to prove: answered with answer(id, ...). `session`: the
        // PIN its certificate proved before, when it did under the PIN in
        // force then.
        std::function<void(LinkId id, const QString& identity, const std::optional<QString>& session)> asks;
        // How a try ended, once for every link answered with a PIN that is
        // not empty: right or not; `guessed`: the peer made a guess whose
        // answer it could tell (a wrong one is then worth telling the show).
        // `identity` is empty for a link that had gone before its answer.
        std::function<void(LinkId id, const QString& identity, bool right, bool guessed)> tried;
        // A station told of was not taken into the dial list (its host
        // holds its share of it): it may be told of again later.
        std::function<void(const QString& name)> notDialled;
        // `address`: the one the station links from (an IPv4-mapped one as
        // IPv4), what its certificates are counted under together.
        std::function<void(LinkId id, const QString& identity, const QString& address, const QString& pin)> introduced;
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
    // `counted`: the owner took a try from its budget for it (told back by
    // `tried` whatever becomes of the link).
    void answer(LinkId id, const std::optional<QString>& pin, bool counted);
    // The addresses advertised stations were found at: links from them have
    // room of their own until introduced (each its exactHostKey).
    void expect(const QSet<QString>& addresses);
    // The PIN changed: no certificate holds a session any more.
    void forgetSessions();
    // Already wrapped bytes to introduced links.
    void send(const QByteArray& bytes, std::optional<LinkId> only, std::optional<LinkId> except);
    void drop(LinkId id);

private:
    struct Link;
    struct Target;
    void accept(qintptr descriptor);
    void dial(const QString& name);
    LinkId adopt(MeshTlsLink* tls, const QString& name, bool outgoing, const QString& host);
    void hinted(LinkId id);
    // Whether its hello (read or waiting) names the return of a known station.
    bool returning(const Link& link) const;
    void encrypted(LinkId id);
    void readFrom(LinkId id);
    void hello(LinkId id, const QJsonObject& payload);
    void introduce(Link& link);
    void sendHello(Link& link, const QJsonObject& payload);
    void end(LinkId id);
    void refuse(LinkId id, const QString& key, const QString& why);
    void settle(LinkId id, Link& link, bool right, bool guessed);
    bool makeStrangerRoom(const QString& host, const QString& address, bool expected);
    bool makeTargetRoom(const QString& host);
    bool makeStationRoom(LinkId id);
    QString identityOf(const Link& link) const;
    static QString addressOf(const Link& link);
    void work(const char* step) const;

    Limits m_limits;
    Sink m_sink;
    MeshTlsServer* m_server = nullptr;
    std::shared_ptr<MeshTlsLink::Context> m_context;
    std::map<LinkId, std::unique_ptr<Link>> m_links;
    std::map<QString, std::unique_ptr<Target>> m_targets;
    LinkId m_nextId = 1;
    quint64 m_nextTarget = 1;
    QSet<QByteArray> m_known;
    // The returns known stations' next links may name (each station's next
    // `returnsAhead` of its chain, for known ones only), and whose
    // certificate each is.
    struct Return {
        QByteArray digest;
        QByteArray seed;
        quint32 step = 0;
    };
    static constexpr quint32 returnsAhead = 16;
    QHash<QByteArray, Return> m_returns;
    // `digest`'s returns after `after` may be named; none before.
    void openReturns(const QByteArray& digest, const QByteArray& seed, quint32 after);
    std::optional<QString> m_knownPin;
    QSet<QString> m_expected;
    struct LogWindow {
        std::chrono::steady_clock::time_point start;
        int lines = 0;
        int suppressed = 0;
    };
    QHash<QString, LogWindow> m_logWindows;
    bool m_stopped = false;
};

}  // namespace CorvalletKit
