#include "MeshLinks.h"

#include "MeshFrame.h"
#include "MeshPinExchange.h"
#include "MeshTlsServer.h"
#include "platform/net/HostKey.h"
#include "platform/net/HostShare.h"

#include <QCryptographicHash>
#include <QTimer>

namespace CorvalletKit {

namespace {

const QByteArray kInitiatorAd = QByteArrayLiteral("corvallet crew mesh 2 initiator");
const QByteArray kResponderAd = QByteArrayLiteral("corvallet crew mesh 2 responder");

// What both ends of an introduced link take as the returns of its
// initiator: the seed of a chain, each next link's hello naming the next of
// it (returnOf(seed, 1), 2, ...), so the dialled station knows that link
// before the handshake shows its certificate, and a hello copied off the
// wire names a return already used. Made from the link's own CPace key, it
// tells a listener nothing of the PIN.
QByteArray returnSeedOf(const QByteArray& isk)
{
    if (isk.isEmpty())
        return {};
    return QCryptographicHash::hash(QByteArrayLiteral("corvallet crew mesh return") + isk, QCryptographicHash::Sha256);
}

QByteArray returnOf(const QByteArray& seed, quint32 step)
{
    QByteArray input = seed;
    input.append(QByteArray::number(step));
    return QCryptographicHash::hash(input, QCryptographicHash::Sha256).left(16).toHex();
}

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
    QString address;  // its exact address (exactHostKey)
    bool expected = false;    // it came in from an advertised station's address
    bool known = false;       // its certificate proved the PIN in force before (or its hello named that station's return)
    QByteArray returning;     // the certificate digest its hello's return names, until its certificate shows
    quint32 returnStep = 0;   // links this station made: the step of the return its hello named
    std::optional<QString> session;  // that PIN, for either direction
    bool asked = false;       // the owner was asked whether it may try
    bool answered = false;    // given a PIN that is not empty: its try is told back once
    bool counted = false;     // the owner took a try from its budget for it
    bool settled = false;     // its try was told back
    bool tryOpen = false;     // the peer could tell whether its PIN was right
    bool refusedTry = false;  // the owner let it no try
    bool introduced = false;
    QByteArray peerMessage;   // the responder's: MSGa, until the owner answered
    QString pin;
    std::unique_ptr<MeshPinExchange> exchange;
    QTimer* timer = nullptr;
    bool judgedWaiting = false;  // its deadline found bytes not yet read, and gave it its introduction from then

    // Whether it counts among the strangers (links that came in, not yet shown to be a station).
    bool stranger() const { return !outgoing && !introduced && !known; }
    bool station() const { return introduced || (known && !outgoing); }
};

struct MeshLinks::Target {
    QString host;
    quint16 port = 0;
    QString shareHost;  // shareHostKey(host)
    QString address;    // host as an exact address (or the name it is)
    quint64 order = 0;  // when it was taken in: the newest gives way first
    std::chrono::milliseconds backoff{0};
    std::optional<LinkId> link;
    QByteArray returnSeed;  // of the returns its last introduced link gave: each next link's hello names the next
    quint32 returnStep = 0;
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
    const QString address = corvallet::exactHostKey(tls->peerAddress());
    const bool expected = m_expected.contains(address);
    if (m_stopped || !makeStrangerRoom(host, address, expected)) {
        tls->abort();
        tls->deleteLater();
        return;
    }
    const LinkId id = adopt(tls, QString(), false, host);
    Link& link = *m_links.at(id);
    link.address = address;
    link.expected = expected;
}

void MeshLinks::expect(const QSet<QString>& addresses)
{
    m_expected = addresses;
}

void MeshLinks::forgetSessions()
{
    m_known.clear();
    m_knownPin.reset();
    m_returns.clear();
    for (auto& [id, link] : m_links)
        link->session.reset();
}

void MeshLinks::linkTo(const QString& name, const QString& host, quint16 port)
{
    if (m_stopped || !m_context || name.isEmpty())
        return;
    auto it = m_targets.find(name);
    if (it == m_targets.end()) {
        // A crowd of advertised names cannot make this station hold more
        // than the cap, nor keep another host's station out of it.
        if (!makeTargetRoom(host)) {
            refuse(0, QStringLiteral("names"),
                   QStringLiteral("the station advertised as \"%1\" at %2 is not dialled for now: that host already "
                                  "has its share of the stations this one dials.")
                       .arg(name, host));
            if (m_sink.notDialled)
                m_sink.notDialled(name);
            return;
        }
        auto target = std::make_unique<Target>();
        target->order = m_nextTarget++;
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
    target.shareHost = corvallet::shareHostKey(host);
    target.address = corvallet::exactHostKey(host);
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
    // The next return of the chain; taken as used once the hello naming it
    // left (drop): the dialled station, or one that copied it, may have
    // used it, and a dial that never reached it uses none.
    const quint32 step = target.returnStep + 1;
    const QByteArray hint = target.returnSeed.isEmpty() ? QByteArray() : returnOf(target.returnSeed, step);
    MeshTlsLink* tls = MeshTlsLink::connectTo(m_context, target.host, target.port, this, hint);
    if (!tls)
        return;
    target.link = adopt(tls, name, true, corvallet::shareHostKey(target.host));
    m_links.at(*target.link)->returnStep = step;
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
        if (it == m_links.end())
            return;  // it ended meanwhile (its timer goes with it later)
        if (!it->second->introduced && !it->second->judgedWaiting && !it->second->tls->tookBytes()
            && it->second->tls->peerSpoke()) {
            // Its peer spoke, but this thread (busy) has not read it yet:
            // judged from now as from its first bytes, once.
            it->second->judgedWaiting = true;
            it->second->timer->start(m_limits.introductionTimeout);
            QMetaObject::invokeMethod(it->second->tls, &MeshTlsLink::readWaiting, Qt::QueuedConnection);
            return;
        }
        const QString host = it->second->host;
        const bool spoke = it->second->tls->peerSpoke();
        refuse(id, QStringLiteral("not introduced in time"),
               spoke ? QStringLiteral("a link with %1 was closed: it did not show itself as a station of this show within %2 s "
                                      "of its first bytes.")
                           .arg(host)
                           .arg(double(m_limits.introductionTimeout.count()) / 1000.0)
                     : QStringLiteral("a link with %1 was closed: it sent nothing.").arg(host));
    });
    // Until the peer's first bytes: a link that came in holds a stranger's
    // place, and is closed as the introduction would be; one this station
    // made waits for the dialled station's accept, which a backlog full of
    // a crowd's connects holds back by SYN retries (1 s, 2 s, 4 s), and
    // holds nothing but its own dial meanwhile.
    link->timer->start(outgoing ? m_limits.introductionTimeout * dialWaitsFor : m_limits.introductionTimeout);
    // From the peer's first bytes (its handshake started), the introduction
    // has introductionTimeout, however long its accept took.
    connect(tls, &MeshTlsLink::spoke, this, [this, id] {
        const auto it = m_links.find(id);
        if (it != m_links.end() && !it->second->introduced)
            it->second->timer->start(m_limits.introductionTimeout);
    });
    connect(tls, &MeshTlsLink::hinted, this, [this, id] { hinted(id); });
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

QString MeshLinks::addressOf(const Link& link)
{
    const QHostAddress address = link.tls->peerAddress();
    return address.isNull() ? link.host : corvallet::exactHostKey(address);
}

bool MeshLinks::returning(const Link& link) const
{
    if (m_returns.isEmpty() || link.outgoing || link.introduced)
        return false;
    const auto station = m_returns.constFind(link.tls->waitingHint());
    return station != m_returns.cend() && m_knownPin && m_known.contains(station->digest);
}

void MeshLinks::openReturns(const QByteArray& digest, const QByteArray& seed, quint32 after)
{
    for (auto it = m_returns.begin(); it != m_returns.end();) {
        if (it->digest == digest || !m_known.contains(it->digest))
            it = m_returns.erase(it);
        else
            ++it;
    }
    for (quint32 step = after + 1; step <= after + returnsAhead; ++step)
        m_returns.insert(returnOf(seed, step), Return{digest, seed, step});
}

void MeshLinks::hinted(LinkId id)
{
    auto it = m_links.find(id);
    if (it == m_links.end() || it->second->outgoing || it->second->introduced)
        return;
    Link& link = *it->second;
    const auto found = m_returns.constFind(link.tls->peerHint());
    if (found == m_returns.cend() || !m_knownPin || !m_known.contains(found->digest))
        return;
    // Used: this return and every one before it name nothing from now on.
    const Return used = *found;
    openReturns(used.digest, used.seed, used.step);
    const QByteArray* station = &used.digest;
    // A known station's return: the link leaves the strangers' crowd before
    // its handshake shows the certificate, which must then be that station's.
    // One link at a time holds a return: an older one (the station's own
    // attempt, gone quiet) gives way.
    for (const auto& [other, held] : m_links) {
        if (other != id && held->returning == *station && !held->introduced) {
            drop(other);
            break;
        }
    }
    it = m_links.find(id);
    if (it == m_links.end())
        return;
    it->second->returning = *station;
    it->second->known = true;
    if (!makeStationRoom(id))
        drop(id);
}

void MeshLinks::encrypted(LinkId id)
{
    work("handshake");
    auto it = m_links.find(id);
    if (it == m_links.end())
        return;
    Link& link = *it->second;
    const QByteArray digest = link.tls->peerCertificateDigest();
    if (!link.returning.isEmpty() && digest != link.returning) {
        // It named a known station's return but is not that station.
        refuse(id, QStringLiteral("no hello"),
               QStringLiteral("%1 (%2) was closed: it named another station than it is.").arg(identityOf(link), link.host));
        return;
    }
    link.returning.clear();
    if (!digest.isEmpty() && m_knownPin && m_known.contains(digest)) {
        // A station that proved the PIN in force: it holds a session, and
        // one that came in leaves the strangers' crowd.
        link.session = m_knownPin;
        if (!link.outgoing) {
            link.known = true;
            if (!makeStationRoom(id)) {
                drop(id);
                return;
            }
        }
    }
    // The station that made the link speaks first, once it has its PIN.
    if (link.outgoing) {
        link.asked = true;
        if (m_sink.asks)
            m_sink.asks(id, identityOf(link), link.session);
        else
            answer(id, QString(), false);
    }
}

void MeshLinks::answer(LinkId id, const std::optional<QString>& pin, bool counted)
{
    auto it = m_links.find(id);
    if (it == m_links.end() || !it->second->asked || it->second->exchange) {
        // Gone meanwhile (or answered twice): the try taken for it is told
        // back, unanswered.
        if (counted && m_sink.tried)
            m_sink.tried(id, QString(), false, false);
        return;
    }
    work("judge");
    Link& link = *it->second;
    if (!pin) {
        link.refusedTry = true;
        refuse(id, QStringLiteral("not let try"),
               QStringLiteral("%1 (%2) was not taken: the show's PIN cannot be read, or too many wrong PINs came "
                              "meanwhile (it may try again later).")
                   .arg(identityOf(link), link.host));
        return;
    }
    if (m_knownPin != pin) {
        m_known.clear();
        m_returns.clear();
        m_knownPin = pin;
    }
    link.pin = *pin;
    link.answered = !pin->isEmpty();
    link.counted = counted;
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
            m_sink.asks(id, identityOf(link), link.session);
        else
            answer(id, QString(), false);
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
        settle(id, link, right, true);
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
    settle(id, link, right, true);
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
    const QByteArray returned = link.exchange ? returnSeedOf(link.exchange->isk()) : QByteArray();
    if (const QByteArray digest = link.tls->peerCertificateDigest(); !digest.isEmpty()) {
        if (m_known.size() >= m_limits.maxKnownStations)
            m_known.erase(m_known.begin());
        m_known.insert(digest);
        // The station that made the link names this return in its next one
        // (each station one return, the latest; as many as the known ones).
        if (!link.outgoing && !returned.isEmpty())
            openReturns(digest, returned, 0);
    }
    if (link.outgoing && !returned.isEmpty()) {
        if (const auto target = m_targets.find(link.name); target != m_targets.end()) {
            target->second->returnSeed = returned;
            target->second->returnStep = 0;
        }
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
        m_sink.introduced(id, identityOf(link), addressOf(link), link.pin);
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
    // A try that went without its end: it stays taken; a peer that was
    // answered and went without its own proof used it (one in session lost
    // nothing it did not know).
    settle(id, *link, false, link->tryOpen && link->counted);
    if (link->introduced && m_sink.gone)
        m_sink.gone(id);
    if (link->outgoing && !m_stopped) {
        const auto target = m_targets.find(link->name);
        if (target != m_targets.end() && target->second->link == id) {
            Target& t = *target->second;
            t.link.reset();
            if (link->tls->spokeToPeer())
                t.returnStep = std::max(t.returnStep, link->returnStep);
            if (link->refusedTry)
                t.backoff = m_limits.retryLongest;
            else
                t.backoff = t.backoff.count() == 0 ? m_limits.retryFirst : std::min(m_limits.retryLongest, t.backoff * 2);
            t.retry->start(t.backoff);
        }
    }
}

void MeshLinks::settle(LinkId id, Link& link, bool right, bool guessed)
{
    if (!link.answered || link.settled)
        return;
    link.settled = true;
    link.tryOpen = false;
    // A session whose proof was checked and failed ends: the next link meets
    // the budget.
    if (link.session && !right && guessed)
        m_known.remove(link.tls->peerCertificateDigest());
    if (m_sink.tried)
        m_sink.tried(id, identityOf(link), right, guessed);
}

bool MeshLinks::makeStrangerRoom(const QString& host, const QString& address, bool expected)
{
    // Links from advertised stations' addresses have their own room, shared
    // among those addresses; the others share theirs among hosts.
    const auto keyOf = [expected](const Link& link) { return expected ? link.address : link.host; };
    const QString newcomer = expected ? address : host;
    QHash<QString, std::size_t> held;
    std::size_t strangers = 0;
    for (const auto& [id, link] : m_links) {
        if (link->stranger() && link->expected == expected) {
            ++held[keyOf(*link)];
            ++strangers;
        }
    }
    const std::size_t cap = std::size_t(std::max(0, m_limits.maxStrangers));
    if (strangers < cap)
        return true;
    // A link that waits costs nothing to lose: hosts over their share trade
    // places with the newcomer (a lead of 0), the one holding the most first,
    // and of equals the one whose oldest link is oldest, which gives it up.
    // A link whose peer has sent nothing (no TLS hello: it only holds a
    // place) gives way before one whose handshake is under way, so that a
    // station that proved the PIN, dialling from an address it never
    // advertised, shows its certificate (and leaves the crowd, encrypted())
    // however fast silent connections refill the room.
    const corvallet::HostShare share(held, newcomer, cap);
    std::optional<LinkId> victim;
    std::size_t victimHeld = 0;
    bool victimSpoke = true;
    for (const auto& [id, link] : m_links) {
        if (!link->stranger() || link->expected != expected || keyOf(*link) == newcomer)
            continue;
        // A known station's link whose hello, not yet read, names its
        // return: it leaves the crowd once read (hinted), never pushed out
        // before, however many connects come at once.
        if (returning(*link))
            continue;
        const std::size_t count = held.value(keyOf(*link));
        if (!share.givesWay(count, 0))
            continue;
        // The map is in the order links came: the first seen of a host is its oldest.
        const bool spoke = link->tls->peerSpoke();
        if (!victim || count > victimHeld || (count == victimHeld && victimSpoke && !spoke))
            victim = id, victimHeld = count, victimSpoke = spoke;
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

bool MeshLinks::makeTargetRoom(const QString& host)
{
    const std::size_t cap = std::size_t(std::max(1, m_limits.maxPeers)) * 4;
    if (m_targets.size() < cap)
        return true;
    const QString newcomer = corvallet::shareHostKey(host);
    const QString newcomerAddress = corvallet::exactHostKey(host);
    QHash<QString, std::size_t> held;
    for (const auto& [name, target] : m_targets)
        ++held[target->shareHost];
    // A name whose link stands never gives way; of the others, the newest
    // of the host that gives way.
    const auto linked = [this](const Target& target) {
        if (!target.link)
            return false;
        const auto link = m_links.find(*target.link);
        return link != m_links.end() && link->second->introduced;
    };
    const auto newestOf = [&](const std::function<bool(const Target&)>& of) {
        auto victim = m_targets.end();
        for (auto it = m_targets.begin(); it != m_targets.end(); ++it) {
            if (of(*it->second) && !linked(*it->second) && (victim == m_targets.end() || it->second->order > victim->second->order))
                victim = it;
        }
        return victim;
    };
    const corvallet::HostShare share(held, newcomer, cap);
    QString giving;
    std::size_t most = 0;
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        if (it.key() != newcomer && share.givesWay(it.value(), 1) && it.value() > most)
            giving = it.key(), most = it.value();
    }
    auto victim = m_targets.end();
    if (!giving.isEmpty())
        victim = newestOf([&giving](const Target& target) { return target.shareHost == giving; });
    if (victim == m_targets.end()) {
        // The newcomer's own /64 holds the most: within it, the address
        // holding the most gives way to a new address.
        QHash<QString, std::size_t> within;
        for (const auto& [name, target] : m_targets) {
            if (target->shareHost == newcomer)
                ++within[target->address];
        }
        QString address;
        std::size_t addressMost = 0;
        for (auto it = within.cbegin(); it != within.cend(); ++it) {
            if (it.key() != newcomerAddress && it.value() > addressMost)
                address = it.key(), addressMost = it.value();
        }
        if (!address.isEmpty() && addressMost >= within.value(newcomerAddress) + 2)
            victim = newestOf([&address, &newcomer](const Target& target) {
                return target.shareHost == newcomer && target.address == address;
            });
    }
    if (victim == m_targets.end())
        return false;
    m_targets.erase(victim);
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
