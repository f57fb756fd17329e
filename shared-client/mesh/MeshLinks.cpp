#include "MeshLinks.h"

#include "MeshFrame.h"
#include "MeshPinExchange.h"
#include "MeshTlsServer.h"
#include "platform/net/HostKey.h"
#include "platform/net/HostShare.h"

#include <QTimer>

namespace CorvalletKit {

namespace {

const QByteArray kInitiatorAd = QByteArrayLiteral("corvallet crew mesh 2 initiator");
const QByteArray kResponderAd = QByteArrayLiteral("corvallet crew mesh 2 responder");

QByteArray hexField(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? QByteArray::fromHex(value.toString().toLatin1()) : QByteArray();
}

}  // namespace

struct MeshLinks::Link {
    MeshTlsLink* tls = nullptr;
    MeshWireReader reader{MeshFrame::maxBytes};
    QString name;  // links this station made: the peer's advertised name
    bool outgoing = false;
    QString host;  // the host it counts under (shareHostKey)
    bool known = false;       // its certificate proved the PIN in force before
    bool asked = false;       // the owner was asked whether it may try
    bool tryOpen = false;     // the peer could tell whether its PIN was right: the try is counted at the end
    bool introduced = false;
    QByteArray peerMessage;   // the responder's: MSGa, until the owner answered
    QString pin;
    std::unique_ptr<MeshPinExchange> exchange;
    QTimer* timer = nullptr;

    // Whether it counts among the strangers (links that came in, not yet shown to be a station).
    bool stranger() const { return !outgoing && !introduced && !known; }
    bool station() const { return introduced || (known && !outgoing); }
};

struct MeshLinks::Target {
    QString host;
    quint16 port = 0;
    std::chrono::milliseconds backoff{0};
    std::optional<LinkId> link;
    QTimer* retry = nullptr;  // a child of the links, gone with its target

    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target() { delete retry; }
};

MeshLinks::MeshLinks(Limits limits, Sink sink) : m_limits(limits), m_sink(std::move(sink)) {}

MeshLinks::~MeshLinks()
{
    stop();
}

void MeshLinks::work(const char* step) const
{
    if (m_sink.work)
        m_sink.work(step);
}

void MeshLinks::start(const QHostAddress& address, const MeshIdentity& identity)
{
    m_stopped = false;
    m_context = MeshTlsLink::makeContext(identity);
    if (!m_context)
        return;
    m_server = new MeshTlsServer(this);
    m_server->onIncoming = [this](qintptr descriptor) { accept(descriptor); };
    if (!m_server->listen(address, 0))
        return;  // no port: this station only makes links itself
    if (m_sink.listening)
        m_sink.listening(m_server->serverPort());
}

void MeshLinks::stop()
{
    m_stopped = true;
    if (m_server) {
        m_server->onIncoming = nullptr;
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    auto links = std::move(m_links);
    m_links.clear();
    for (auto& [id, link] : links) {
        link->tls->disconnect(this);
        link->tls->abort();
        link->tls->deleteLater();
    }
    m_targets.clear();
}

void MeshLinks::accept(qintptr descriptor)
{
    work("accept");
    MeshTlsLink* tls = MeshTlsLink::accepted(m_context, descriptor, this);
    if (!tls)
        return;
    const QString host = corvallet::shareHostKey(tls->peerAddress());
    if (m_stopped || !makeStrangerRoom(host)) {
        tls->abort();
        tls->deleteLater();
        return;
    }
    adopt(tls, QString(), false, host);
}

void MeshLinks::linkTo(const QString& name, const QString& host, quint16 port)
{
    if (m_stopped || !m_context || name.isEmpty())
        return;
    auto it = m_targets.find(name);
    if (it == m_targets.end()) {
        // A crowd of advertised names cannot make this station hold more than this.
        if (int(m_targets.size()) >= std::max(1, m_limits.maxPeers) * 4)
            return;
        auto target = std::make_unique<Target>();
        target->retry = new QTimer(this);
        target->retry->setSingleShot(true);
        connect(target->retry, &QTimer::timeout, this, [this, name] { dial(name); });
        // A link made before the name was last forgotten is its link still.
        for (const auto& [id, link] : m_links) {
            if (link->outgoing && link->name == name)
                target->link = id;
        }
        it = m_targets.emplace(name, std::move(target)).first;
    }
    Target& target = *it->second;
    target.host = host;
    target.port = port;
    if (!target.link && !target.retry->isActive())
        dial(name);
}

void MeshLinks::keepOnly(const QSet<QString>& names)
{
    for (auto it = m_targets.begin(); it != m_targets.end();) {
        if (names.contains(it->first))
            ++it;
        else
            it = m_targets.erase(it);
    }
}

void MeshLinks::dial(const QString& name)
{
    const auto it = m_targets.find(name);
    if (m_stopped || it == m_targets.end() || it->second->link)
        return;
    Target& target = *it->second;
    MeshTlsLink* tls = MeshTlsLink::connectTo(m_context, target.host, target.port, this);
    if (!tls)
        return;
    target.link = adopt(tls, name, true, corvallet::shareHostKey(target.host));
}

MeshLinks::LinkId MeshLinks::adopt(MeshTlsLink* tls, const QString& name, bool outgoing, const QString& host)
{
    const LinkId id = m_nextId++;
    auto link = std::make_unique<Link>();
    link->tls = tls;
    link->name = name;
    link->outgoing = outgoing;
    link->host = host;
    link->timer = new QTimer(tls);
    link->timer->setSingleShot(true);
    connect(link->timer, &QTimer::timeout, this, [this, id] {
        const auto it = m_links.find(id);
        const QString host = it == m_links.end() ? QString() : it->second->host;
        refuse(id, QStringLiteral("not introduced in time"),
               QStringLiteral("a link with %1 was closed: it did not show itself as a station of this show within %2 s.")
                   .arg(host)
                   .arg(double(m_limits.introductionTimeout.count()) / 1000.0));
    });
    link->timer->start(m_limits.introductionTimeout);
    connect(tls, &MeshTlsLink::encrypted, this, [this, id] { encrypted(id); });
    connect(tls, &MeshTlsLink::readyRead, this, [this, id] { readFrom(id); });
    connect(tls, &MeshTlsLink::closed, this, [this, id] { end(id); });
    m_links.emplace(id, std::move(link));
    return id;
}

QString MeshLinks::identityOf(const Link& link) const
{
    // The certificate a peer showed, else the address it links from.
    const QByteArray digest = link.tls->peerCertificateDigest();
    if (!digest.isEmpty())
        return QStringLiteral("mesh peer ") + QString::fromLatin1(digest.toHex().left(16));
    const QHostAddress address = link.tls->peerAddress();
    return QStringLiteral("mesh peer ") + (address.isNull() ? link.host : address.toString());
}

void MeshLinks::encrypted(LinkId id)
{
    work("handshake");
    auto it = m_links.find(id);
    if (it == m_links.end())
        return;
    Link& link = *it->second;
    const QByteArray digest = link.tls->peerCertificateDigest();
    if (!link.outgoing && !digest.isEmpty() && m_knownPin && m_known.contains(digest)) {
        link.known = true;
        if (!makeStationRoom(id)) {
            drop(id);
            return;
        }
    }
    // The station that made the link speaks first, once it has its PIN.
    if (link.outgoing) {
        link.asked = true;
        if (m_sink.asks)
            m_sink.asks(id, identityOf(link));
        else
            answer(id, QString());
    }
}

void MeshLinks::answer(LinkId id, const std::optional<QString>& pin)
{
    auto it = m_links.find(id);
    if (it == m_links.end() || !it->second->asked || it->second->exchange)
        return;
    work("judge");
    Link& link = *it->second;
    if (!pin) {
        refuse(id, QStringLiteral("not let try"),
               QStringLiteral("%1 (%2) was not taken: the show's PIN cannot be read, or too many wrong PINs came "
                              "meanwhile (it may try again later).")
                   .arg(identityOf(link), link.host));
        return;
    }
    if (m_knownPin != pin) {
        m_known.clear();
        m_knownPin = pin;
    }
    link.pin = *pin;
    const QByteArray exporter =
        link.tls->exportKeyingMaterial(QByteArray(MeshPinExchange::exporterLabel), MeshPinExchange::exporterBytes);
    const QByteArray own = link.tls->ownCertificateDigest();
    const QByteArray theirs = link.tls->peerCertificateDigest();
    if (link.outgoing) {
        const QByteArray ci = MeshPinExchange::channelIdentifier(exporter, own, theirs);
        link.exchange = std::make_unique<MeshPinExchange>(MeshPinExchange::Role::initiator, *pin, ci, QByteArray(),
                                                          QByteArray(), kInitiatorAd);
        sendHello(link, {{QStringLiteral("sid"), QString::fromLatin1(link.exchange->sid().toHex())},
                         {QStringLiteral("msg"), QString::fromLatin1(link.exchange->ownMessage().toHex())}});
        return;
    }
    const QByteArray ci = MeshPinExchange::channelIdentifier(exporter, theirs, own);
    link.exchange = std::make_unique<MeshPinExchange>(MeshPinExchange::Role::responder, *pin, ci, link.peerMessage.left(MeshPinExchange::sidBytes),
                                                      QByteArray(), kResponderAd);
    const QByteArray msgA = link.peerMessage.mid(MeshPinExchange::sidBytes);
    link.peerMessage.clear();
    if (!link.exchange->takePeerMessage(msgA)) {
        refuse(id, QStringLiteral("no hello"),
               QStringLiteral("%1 (%2) was closed: its hello was not one of a station of this show.").arg(identityOf(link), link.host));
        return;
    }
    // From here the peer can tell whether the PIN it used is right: one try
    // (none to count where the show has no PIN).
    link.tryOpen = !pin->isEmpty();
    sendHello(link, {{QStringLiteral("msg"), QString::fromLatin1(link.exchange->ownMessage().toHex())},
                     {QStringLiteral("tag"), QString::fromLatin1(link.exchange->ownTag().toHex())}});
}

void MeshLinks::sendHello(Link& link, const QJsonObject& payload)
{
    QJsonObject versioned = payload;
    versioned.insert(QStringLiteral("v"), 2);
    if (auto bytes = MeshFrame::encode(MeshFrame::helloFrame(versioned)))
        link.tls->write(MeshWireReader::wrap(*bytes, MeshFrame::maxBytes));
}

void MeshLinks::readFrom(LinkId id)
{
    auto it = m_links.find(id);
    if (it == m_links.end())
        return;
    const QList<QByteArray> frames = it->second->reader.feed(it->second->tls->readAll());
    const bool failed = it->second->reader.failed();
    QList<QByteArray> forOwner;
    for (const QByteArray& frame : frames) {
        it = m_links.find(id);
        if (it == m_links.end())
            return;
        if (it->second->introduced) {
            forOwner.append(frame);
            continue;
        }
        // Its hello first, and nothing before it.
        const std::optional<MeshFrame::Decoded> decoded = MeshFrame::decode(frame);
        if (!decoded || decoded->type != MeshFrame::Type::hello || decoded->object.value(QStringLiteral("v")).toInt() != 2) {
            refuse(id, QStringLiteral("no hello"),
                   QStringLiteral("%1 (%2) was closed: it sent frames before showing itself as a station of this show "
                                  "(a station of an older Corvallet does not link with this one).")
                       .arg(identityOf(*it->second), it->second->host));
            return;
        }
        hello(id, decoded->object);
    }
    if (!forOwner.isEmpty() && m_sink.frames)
        m_sink.frames(id, forOwner);
    if (failed)
        drop(id);
}

void MeshLinks::hello(LinkId id, const QJsonObject& payload)
{
    work("judge");
    auto it = m_links.find(id);
    if (it == m_links.end())
        return;
    Link& link = *it->second;
    const auto wrong = [&] {
        refuse(id, QStringLiteral("no PIN"),
               QStringLiteral("%1 (%2) was not taken: it did not give the show's PIN, so nothing it sends (chat, notes, "
                              "stage messages) is shown.")
                   .arg(identityOf(link), link.host));
    };
    if (!link.outgoing && !link.asked) {
        // The initiator's share: the owner says whether it may try, and with which PIN.
        const QByteArray sid = hexField(payload, "sid");
        const QByteArray message = hexField(payload, "msg");
        if (sid.size() != MeshPinExchange::sidBytes || !MeshPinExchange::shareOf(message)) {
            refuse(id, QStringLiteral("no hello"),
                   QStringLiteral("%1 (%2) was closed: its hello was not one of a station of this show.")
                       .arg(identityOf(link), link.host));
            return;
        }
        link.peerMessage = sid + message;
        link.asked = true;
        if (m_sink.asks)
            m_sink.asks(id, identityOf(link));
        else
            answer(id, QString());
        return;
    }
    if (!link.exchange) {
        refuse(id, QStringLiteral("no hello"),
               QStringLiteral("%1 (%2) was closed: it spoke out of turn.").arg(identityOf(link), link.host));
        return;
    }
    const QString identity = identityOf(link);
    if (link.outgoing) {
        // The responder's share and tag: its one try at the PIN.
        if (!link.exchange->takePeerMessage(hexField(payload, "msg"))) {
            refuse(id, QStringLiteral("no hello"),
                   QStringLiteral("%1 (%2) was closed: its hello was not one of a station of this show.").arg(identity, link.host));
            return;
        }
        const bool right = link.exchange->peerTagMatches(hexField(payload, "tag"));
        if (m_sink.tried && !link.pin.isEmpty())
            m_sink.tried(identity, right);
        if (!right) {
            wrong();
            return;
        }
        sendHello(link, {{QStringLiteral("tag"), QString::fromLatin1(link.exchange->ownTag().toHex())}});
        introduce(link);
        return;
    }
    // The initiator's tag, after this station's.
    const bool right = link.exchange->peerTagMatches(hexField(payload, "tag"));
    link.tryOpen = false;
    if (m_sink.tried && !link.pin.isEmpty())
        m_sink.tried(identity, right);
    if (!right) {
        wrong();
        return;
    }
    introduce(link);
}

void MeshLinks::introduce(Link& link)
{
    LinkId id = 0;
    for (const auto& [other, held] : m_links) {
        if (held.get() == &link)
            id = other;
    }
    if (const QByteArray digest = link.tls->peerCertificateDigest(); !digest.isEmpty()) {
        if (m_known.size() >= m_limits.maxKnownStations)
            m_known.erase(m_known.begin());
        m_known.insert(digest);
    }
    const bool wasStation = link.station();
    link.introduced = true;
    if (!wasStation && !makeStationRoom(id)) {
        refuse(id, QStringLiteral("full"),
               QStringLiteral("%1 (%2) was not taken: this station already links %3 stations.")
                   .arg(identityOf(link), link.host)
                   .arg(m_limits.maxPeers));
        return;
    }
    link.timer->stop();
    if (link.outgoing) {
        if (const auto target = m_targets.find(link.name); target != m_targets.end())
            target->second->backoff = std::chrono::milliseconds(0);
    }
    if (m_sink.introduced)
        m_sink.introduced(id, identityOf(link), link.pin);
}

void MeshLinks::send(const QByteArray& bytes, std::optional<LinkId> only, std::optional<LinkId> except)
{
    QList<LinkId> stalled;
    for (const auto& [id, link] : m_links) {
        if (!link->introduced || (only && id != *only) || (except && id == *except))
            continue;
        if (link->tls->pendingBytes() > m_limits.maxPendingBytes) {
            stalled.append(id);
            continue;
        }
        link->tls->write(bytes);
    }
    for (LinkId id : stalled)
        drop(id);
}

void MeshLinks::refuse(LinkId id, const QString& key, const QString& why)
{
    if (m_sink.refused) {
        // What strangers cause is said, but never more than a few lines a minute.
        const auto now = std::chrono::steady_clock::now();
        LogWindow& window = m_logWindows[key];
        if (window.lines == 0 || now - window.start > std::chrono::minutes(1)) {
            if (window.suppressed > 0)
                m_sink.refused(key, QStringLiteral("Crew mesh: %1 more link(s) closed in the last minute (%2).")
                                        .arg(window.suppressed)
                                        .arg(key));
            window = {now, 0, 0};
        }
        if (window.lines < 3) {
            ++window.lines;
            m_sink.refused(key, QStringLiteral("Crew mesh: ") + why);
        } else {
            ++window.suppressed;
        }
    }
    if (id != 0)
        drop(id);
}

void MeshLinks::end(LinkId id)
{
    drop(id);
}

void MeshLinks::drop(LinkId id)
{
    auto it = m_links.find(id);
    if (it == m_links.end())
        return;
    std::unique_ptr<Link> link = std::move(it->second);
    m_links.erase(it);
    link->tls->disconnect(this);
    link->tls->abort();
    link->tls->deleteLater();
    // A peer that was answered and went without its own proof used its try.
    if (link->tryOpen && m_sink.tried)
        m_sink.tried(identityOf(*link), false);
    if (link->introduced && m_sink.gone)
        m_sink.gone(id);
    if (link->outgoing && !m_stopped) {
        const auto target = m_targets.find(link->name);
        if (target != m_targets.end() && target->second->link == id) {
            Target& t = *target->second;
            t.link.reset();
            t.backoff = t.backoff.count() == 0 ? m_limits.retryFirst
                                               : std::min(m_limits.retryLongest, t.backoff * 2);
            t.retry->start(t.backoff);
        }
    }
}

bool MeshLinks::makeStrangerRoom(const QString& host)
{
    QHash<QString, std::size_t> held;
    std::size_t strangers = 0;
    for (const auto& [id, link] : m_links) {
        if (link->stranger()) {
            ++held[link->host];
            ++strangers;
        }
    }
    const std::size_t cap = std::size_t(std::max(0, m_limits.maxStrangers));
    if (strangers < cap)
        return true;
    // A link that waits costs nothing to lose: hosts over their share trade
    // places with the newcomer (a lead of 0), the one holding the most first,
    // and of equals the one whose oldest link is oldest, which gives it up.
    const corvallet::HostShare share(held, host, cap);
    std::optional<LinkId> victim;
    std::size_t victimHeld = 0;
    for (const auto& [id, link] : m_links) {
        if (!link->stranger() || link->host == host)
            continue;
        const std::size_t count = held.value(link->host);
        if (!share.givesWay(count, 0))
            continue;
        // The map is in the order links came: the first seen of a host is its oldest.
        if (!victim || count > victimHeld)
            victim = id, victimHeld = count;
    }
    if (!victim) {
        refuse(0, QStringLiteral("no room"),
               QStringLiteral("a link with %1 was refused: every place for a new link is taken by hosts holding no more "
                              "than their share.")
                   .arg(host));
        return false;
    }
    drop(*victim);
    return true;
}

bool MeshLinks::makeStationRoom(LinkId id)
{
    int stations = 0;
    for (const auto& [other, link] : m_links)
        stations += link->station() ? 1 : 0;
    if (stations <= m_limits.maxPeers)
        return true;
    // Full of stations: one not known gives way to a known one (the newest of
    // them, so links that stand stay); else the newcomer is turned away.
    const auto it = m_links.find(id);
    if (it == m_links.end() || !it->second->known)
        return false;
    for (auto other = m_links.rbegin(); other != m_links.rend(); ++other) {
        if (other->first != id && other->second->station() && !other->second->known) {
            drop(other->first);
            return true;
        }
    }
    return false;
}

}  // namespace CorvalletKit
