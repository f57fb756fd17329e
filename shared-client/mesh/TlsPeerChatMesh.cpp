#include "TlsPeerChatMesh.h"

#include "MeshFrame.h"
#include "MeshPeerName.h"
#include "MeshTlsServer.h"
#include "MeshWireReader.h"
#include "foundation/AppPaths.h"
#include "foundation/FutureOnMain.h"
#include "foundation/LogRateLimiter.h"
#include "foundation/MainThread.h"
#include "shared-client/KitLog.h"
#include "platform/net/HostKey.h"
#include "platform/net/HostShare.h"
#include "platform/dnssd/DnsServiceAdvertiser.h"
#include "platform/dnssd/DnsServiceBrowser.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace CorvalletKit {

namespace {

const QString kCategory = QStringLiteral("mesh");

QByteArray certificateDigest(const QSslCertificate& certificate)
{
    return certificate.isNull() ? QByteArray() : certificate.digest(QCryptographicHash::Sha256);
}

// Equal bytes, in a time that does not depend on where they differ.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= unsigned(uchar(a[i]) ^ uchar(b[i]));
    return difference == 0;
}

}  // namespace

struct TlsPeerChatMesh::Peer {
    QSslSocket* socket = nullptr;
    MeshWireReader reader{MeshFrame::maxBytes};
    QString name;  // links this station made: the peer's advertised name
    bool outgoing = false;
    QString host;  // the host it counts under (shareHostKey)
    PeerId since = 0;  // its place in the order of links
    bool encrypted = false;
    bool known = false;        // its certificate proved this show's PIN before
    bool helloSent = false;
    bool introduced = false;   // its hello was taken: frames flow
    QTimer* introductionTimer = nullptr;

    // Whether it counts among the stations rather than the strangers.
    bool station() const { return introduced || known; }
};

TlsPeerChatMesh::TlsPeerChatMesh(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    m_router.transmit = [this](const QByteArray& frame, std::optional<PeerId> only, std::optional<PeerId> except) {
        transmit(frame, only, except);
    };
    // The owner's callbacks are read when a frame comes, so it may set them
    // after construction.
    m_router.onMessage = [this](const ChatMessage& message) {
        if (onMessage)
            onMessage(message);
    };
    // A note names the peer it came from by its identity (its certificate),
    // as a stage message does: each peer's PIN attempts and session are its
    // own, whatever address it shares with others.
    m_router.onNote = [this](const QVariantMap& note, PeerId from) {
        if (onNote)
            onNote(note, peerIdentity(from));
    };
    // Told while the router handles a frame from `m_receivingFrom`: the
    // message names the peer it came from (the last hop), whatever the
    // frame itself claims.
    m_router.onStageMessage = [this](const QVariantMap& message) {
        if (!onStageMessage)
            return;
        QVariantMap named = message;
        named.insert(QString::fromLatin1(PeerChatMesh::stagePeerKey), peerIdentity(m_receivingFrom));
        onStageMessage(named);
    };
    m_router.historyProvider = [this] { return historyProvider ? historyProvider() : QList<ChatMessage>(); };
    // What strangers cause is said, but never more than a few lines a minute.
    m_refusals = std::make_unique<corvallet::LogRateLimiter>(
        corvallet::mainThreadScheduler(), corvallet::LogRateLimiter::Limit{3, std::chrono::seconds(60)},
        corvallet::LogRateLimiter::defaultLineLimit, [](const QString& key, int suppressed) {
            return QStringLiteral("Crew mesh: %1 more link(s) closed in the last minute (%2).").arg(suppressed).arg(key);
        });
}

QByteArray TlsPeerChatMesh::helloProof(const QString& pin, const QSslCertificate& sender, const QSslCertificate& receiver)
{
    if (pin.isEmpty())
        return QByteArray();
    const QByteArray message = QByteArrayLiteral("corvallet crew station\n") + certificateDigest(sender).toHex()
                               + QByteArrayLiteral("\n") + certificateDigest(receiver).toHex();
    return QMessageAuthenticationCode::hash(message, pin.toUtf8(), QCryptographicHash::Sha256);
}

QString TlsPeerChatMesh::peerIdentity(PeerId id) const
{
    const auto peer = m_peers.find(id);
    if (peer == m_peers.end() || !peer->second->socket)
        return QStringLiteral("mesh peer %1").arg(id);
    // The certificate a peer showed, else the address it links from.
    const QSslCertificate certificate = peer->second->socket->peerCertificate();
    if (!certificate.isNull())
        return QStringLiteral("mesh peer ")
               + QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex().left(16));
    const QHostAddress address = peer->second->socket->peerAddress();
    return address.isNull() ? QStringLiteral("mesh peer %1").arg(id) : QStringLiteral("mesh peer ") + address.toString();
}

QString TlsPeerChatMesh::defaultIdentityFile()
{
    return corvallet::AppPaths::applicationSupport() + QStringLiteral("/Corvallet/mesh-identity.pem");
}

std::function<std::shared_ptr<PeerChatMesh>()> TlsPeerChatMesh::factory(Options options)
{
    return [options] { return std::shared_ptr<PeerChatMesh>(std::make_shared<TlsPeerChatMesh>(options)); };
}

TlsPeerChatMesh::~TlsPeerChatMesh()
{
    stop();
}

bool TlsPeerChatMesh::invites(const QString& own, const QString& found)
{
    const QList<uint> a = own.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> b = found.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

quint16 TlsPeerChatMesh::port() const
{
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

void TlsPeerChatMesh::start(const QString& displayName)
{
    stop();
    m_peerName = MeshPeerName::make(displayName);
    const quint64 generation = m_generation;
    if (m_identity) {
        listen(*m_identity);
        return;
    }
    // Key generation and the identity file stay off the main thread.
    QPointer<TlsPeerChatMesh> self(this);
    const QString file = m_options.identityFile;
    auto loading = QtConcurrent::run([file] { return file.isEmpty() ? MeshIdentity::generate() : MeshIdentity::loadOrCreate(file); });
    corvallet::thenOnMain(std::move(loading), this, [self, generation](const std::optional<MeshIdentity>& identity) {
        if (!self || self->m_generation != generation || !identity)
            return;  // stopped meanwhile, or no identity: the mesh has no peers
        self->m_identity = identity;
        self->listen(*identity);
    });
}

void TlsPeerChatMesh::stop()
{
    ++m_generation;
    m_advertiser.reset();
    if (m_browser) {
        m_browser->stop();
        m_browser.reset();
    }
    if (m_server) {
        m_server->onIncoming = nullptr;
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    auto peers = std::move(m_peers);
    m_peers.clear();
    for (auto& [id, peer] : peers) {
        peer->socket->disconnect(this);
        peer->socket->abort();
        peer->socket->deleteLater();
    }
    m_peerName.clear();
    m_router.forget();
    if (m_peerCount != 0) {
        m_peerCount = 0;
        emit peerCountChanged(0);
    }
}

void TlsPeerChatMesh::listen(const MeshIdentity& identity)
{
    m_identity = identity;
    m_server = new MeshTlsServer(this);
    m_server->onIncoming = [this](qintptr descriptor) { accept(descriptor); };
    if (!m_server->listen(m_options.listenAddress, 0))
        return;  // no port: this station only makes links itself
    emit listening(m_server->serverPort());
    if (m_options.discovery)
        startDiscovery();
}

void TlsPeerChatMesh::accept(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        socket->deleteLater();
        return;
    }
    const QString host = corvallet::shareHostKey(socket->peerAddress());
    if (!m_identity || !makeStrangerRoom(host)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setLocalCertificate(m_identity->certificate);
    socket->setPrivateKey(m_identity->key);
    // Stations carry self-signed certificates: a peer's is asked for (it
    // names the station its proof is bound to) but not verified, and a link
    // is taken by the PIN its station proves, not by its certificate.
    socket->setPeerVerifyMode(QSslSocket::QueryPeer);
    adopt(socket, QString(), false, host);
    socket->startServerEncryption();
}

void TlsPeerChatMesh::connectToPeer(const QString& name, const QString& host, quint16 port)
{
    if (!m_server || !m_identity || m_peerName.isEmpty() || name == m_peerName || !invites(m_peerName, name))
        return;
    for (const auto& [id, peer] : m_peers) {
        if (peer->name == name)
            return;
    }
    const QString key = corvallet::shareHostKey(host);
    if (!makeStrangerRoom(key))
        return;
    auto* socket = new QSslSocket(this);
    socket->setLocalCertificate(m_identity->certificate);
    socket->setPrivateKey(m_identity->key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    adopt(socket, name, true, key);
    socket->connectToHostEncrypted(host, port);
}

bool TlsPeerChatMesh::makeStrangerRoom(const QString& host)
{
    QHash<QString, std::size_t> held;
    std::size_t strangers = 0;
    for (const auto& [id, peer] : m_peers) {
        if (!peer->station()) {
            ++held[peer->host];
            ++strangers;
        }
    }
    if (strangers < std::size_t(std::max(0, m_options.maxStrangers)))
        return true;
    // A link that waits costs nothing to lose: hosts over their share trade
    // places with the newcomer (a lead of 0), the one holding the most first,
    // and of equals the one whose oldest link is oldest, which gives it up.
    const corvallet::HostShare share(held, host, std::size_t(std::max(0, m_options.maxStrangers)));
    std::optional<PeerId> victim;
    std::size_t victimHeld = 0;
    for (const auto& [id, peer] : m_peers) {
        if (peer->station() || peer->host == host)
            continue;
        const std::size_t count = held.value(peer->host);
        if (!share.givesWay(count, 0))
            continue;
        // The map is in the order links came: the first seen of a host is its oldest.
        if (!victim || count > victimHeld)
            victim = id, victimHeld = count;
    }
    if (!victim) {
        refuse(0, QStringLiteral("no room"), QStringLiteral("a link with %1 was refused: every place for a new link is "
                                                           "taken by hosts holding no more than their share.").arg(host));
        return false;
    }
    drop(*victim);
    return true;
}

bool TlsPeerChatMesh::makeStationRoom(PeerId id)
{
    int stations = 0;
    for (const auto& [other, peer] : m_peers)
        stations += peer->station() ? 1 : 0;
    if (stations <= m_options.maxPeers)
        return true;
    // Full of stations: one not known gives way to a known one (the newest of
    // them, so links that stand stay); else the newcomer is turned away.
    const auto it = m_peers.find(id);
    if (it == m_peers.end() || !it->second->known)
        return false;
    for (auto other = m_peers.rbegin(); other != m_peers.rend(); ++other) {
        if (other->first != id && other->second->station() && !other->second->known) {
            drop(other->first);
            return true;
        }
    }
    return false;
}

TlsPeerChatMesh::PeerId TlsPeerChatMesh::adopt(QSslSocket* socket, const QString& name, bool outgoing,
                                               const QString& host)
{
    const PeerId id = m_nextPeerId++;
    auto peer = std::make_unique<Peer>();
    peer->socket = socket;
    peer->name = name;
    peer->outgoing = outgoing;
    peer->host = host;
    peer->since = id;
    peer->introductionTimer = new QTimer(socket);
    peer->introductionTimer->setSingleShot(true);
    connect(peer->introductionTimer, &QTimer::timeout, this, [this, id] {
        const auto it = m_peers.find(id);
        const QString host = it == m_peers.end() ? QString() : it->second->host;
        refuse(id, QStringLiteral("not introduced in time"),
               QStringLiteral("a link from %1 was closed: it did not show itself as a station of this show within %2 s.")
                   .arg(host)
                   .arg(double(m_options.introductionTimeout.count()) / 1000.0));
    });
    peer->introductionTimer->start(m_options.introductionTimeout);
    connect(socket, &QSslSocket::encrypted, this, [this, id] { encrypted(id); });
    connect(socket, &QSslSocket::readyRead, this, [this, id] { readFrom(id); });
    connect(socket, &QSslSocket::disconnected, this, [this, id] { drop(id); });
    connect(socket, &QSslSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError) { drop(id); });
    m_peers.emplace(id, std::move(peer));
    return id;
}

void TlsPeerChatMesh::encrypted(PeerId id)
{
    auto it = m_peers.find(id);
    if (it == m_peers.end())
        return;
    Peer& peer = *it->second;
    peer.encrypted = true;
    const QByteArray digest = certificateDigest(peer.socket->peerCertificate());
    const std::optional<QString> pin = showPin ? showPin() : std::optional<QString>(QString());
    if (!digest.isEmpty() && pin && !pin->isEmpty() && *pin == m_knownPin && m_known.contains(digest)) {
        peer.known = true;
        if (!makeStationRoom(id)) {
            drop(id);
            return;
        }
    }
    // The station that made the link introduces itself first.
    if (peer.outgoing)
        sendHello(peer);
    readFrom(id);  // bytes that came with the end of the handshake
}

void TlsPeerChatMesh::sendHello(Peer& peer)
{
    const std::optional<QString> pin = showPin ? showPin() : std::optional<QString>(QString());
    const QByteArray proof =
        helloProof(pin.value_or(QString()), m_identity ? m_identity->certificate : QSslCertificate(),
                   peer.socket->peerCertificate());
    peer.helloSent = true;
    if (auto bytes = MeshFrame::encode(MeshFrame::helloFrame(proof)))
        peer.socket->write(MeshWireReader::wrap(*bytes, MeshFrame::maxBytes));
}

bool TlsPeerChatMesh::introduce(PeerId id, const QByteArray& proof)
{
    auto it = m_peers.find(id);
    if (it == m_peers.end())
        return false;
    Peer& peer = *it->second;
    const std::optional<QString> pin = showPin ? showPin() : std::optional<QString>(QString());
    const QString who = peerIdentity(id);
    if (!pin) {
        refuse(id, QStringLiteral("PIN unreadable"),
               QStringLiteral("%1 (%2) was not taken: the show's PIN cannot be read.").arg(who, peer.host));
        return false;
    }
    const QSslCertificate own = m_identity ? m_identity->certificate : QSslCertificate();
    const QSslCertificate theirs = peer.socket->peerCertificate();
    if (!pin->isEmpty()) {
        const PeerChatMesh::ProofTest proves = [&proof, own, theirs](const QString& candidate) {
            return !proof.isEmpty() && sameBytes(proof, helloProof(candidate, theirs, own));
        };
        const bool taken = checkPeerPin ? checkPeerPin(who, proves) : proves(*pin);
        if (m_peers.find(id) == m_peers.end())
            return false;
        if (!taken) {
            refuse(id, QStringLiteral("no PIN"),
                   QStringLiteral("%1 (%2) was not taken: it did not give the show's PIN, so nothing it sends (chat, "
                                  "notes, stage messages) is shown.")
                       .arg(who, peer.host));
            return false;
        }
        if (const QByteArray digest = certificateDigest(theirs); !digest.isEmpty()) {
            if (m_knownPin != *pin) {
                m_known.clear();
                m_knownPin = *pin;
            }
            if (m_known.size() >= m_options.maxKnownStations)
                m_known.erase(m_known.begin());
            m_known.insert(digest);
        }
    }
    const bool wasStation = peer.station();
    peer.introduced = true;
    if (!wasStation && !makeStationRoom(id)) {
        refuse(id, QStringLiteral("full"),
               QStringLiteral("%1 (%2) was not taken: this station already links %3 stations.")
                   .arg(who, peer.host)
                   .arg(m_options.maxPeers));
        return false;
    }
    peer.introductionTimer->stop();
    if (!peer.helloSent)
        sendHello(peer);
    updatePeerCount();
    m_router.peerConnected(id);
    return m_peers.find(id) != m_peers.end();
}

void TlsPeerChatMesh::refuse(PeerId id, const QString& key, const QString& why)
{
    m_refusals->log(key, QStringLiteral("Crew mesh: ") + why,
                    [](const QString& line) { KitLog::warning(kCategory, line); });
    if (id != 0)
        drop(id);
}

void TlsPeerChatMesh::readFrom(PeerId id)
{
    auto it = m_peers.find(id);
    if (it == m_peers.end() || !it->second->encrypted)
        return;
    const quint64 generation = m_generation;
    const QList<QByteArray> frames = it->second->reader.feed(it->second->socket->readAll());
    const bool failed = it->second->reader.failed();
    for (const QByteArray& frame : frames) {
        // A callback may stop the mesh or the link may go while relaying.
        if (m_generation != generation || m_peers.find(id) == m_peers.end())
            return;
        if (!m_peers.at(id)->introduced) {
            // Its hello first, and nothing before it.
            const std::optional<MeshFrame::Decoded> decoded = MeshFrame::decode(frame);
            if (!decoded || decoded->type != MeshFrame::Type::hello) {
                refuse(id, QStringLiteral("no hello"),
                       QStringLiteral("%1 (%2) was closed: it sent frames before showing itself as a station of this show.")
                           .arg(peerIdentity(id), m_peers.at(id)->host));
                return;
            }
            if (!introduce(id, decoded->proof))
                return;
            continue;
        }
        m_receivingFrom = id;
        m_router.receive(frame, id);
    }
    if (failed && m_generation == generation)
        drop(id);
}

void TlsPeerChatMesh::drop(PeerId id)
{
    auto it = m_peers.find(id);
    if (it == m_peers.end())
        return;
    std::unique_ptr<Peer> peer = std::move(it->second);
    m_peers.erase(it);
    peer->socket->disconnect(this);
    peer->socket->abort();
    peer->socket->deleteLater();
    if (peer->introduced)
        updatePeerCount();
}

void TlsPeerChatMesh::transmit(const QByteArray& frame, std::optional<PeerId> only, std::optional<PeerId> except)
{
    const QByteArray bytes = MeshWireReader::wrap(frame, MeshFrame::maxBytes);
    if (bytes.isEmpty())
        return;
    // Targets first: a socket may report its end while written to, and
    // dropping it must not disturb the walk over the links.
    QList<PeerId> targets;
    for (const auto& [id, peer] : m_peers) {
        if (peer->introduced && (!only || id == *only) && (!except || id != *except))
            targets.append(id);
    }
    QList<PeerId> stalled;
    for (PeerId id : targets) {
        auto it = m_peers.find(id);
        if (it == m_peers.end())
            continue;
        QSslSocket* socket = it->second->socket;
        if (socket->encryptedBytesToWrite() + socket->bytesToWrite() > m_options.maxPendingBytes) {
            stalled.append(id);
            continue;
        }
        socket->write(bytes);
    }
    for (PeerId id : stalled)
        drop(id);
}

void TlsPeerChatMesh::updatePeerCount()
{
    int count = 0;
    for (const auto& [id, peer] : m_peers)
        count += peer->introduced ? 1 : 0;
    if (count == m_peerCount)
        return;
    m_peerCount = count;
    emit peerCountChanged(count);
}

void TlsPeerChatMesh::sendMessage(const ChatMessage& message)
{
    m_router.sendMessage(message);
}

void TlsPeerChatMesh::sendNote(const QVariantMap& note)
{
    m_router.sendNote(note);
}

void TlsPeerChatMesh::sendStageMessage(const QVariantMap& message)
{
    m_router.sendStageMessage(message);
}

void TlsPeerChatMesh::startDiscovery()
{
    m_advertiser = std::make_unique<corvallet::DnsServiceAdvertiser>();
    m_advertiser->advertise({m_peerName, serviceType(), port(), {}});
    m_browser = std::make_unique<corvallet::DnsServiceBrowser>();
    QPointer<TlsPeerChatMesh> self(this);
    const quint64 generation = m_generation;
    m_browser->setOnResults([self, generation](const QList<corvallet::DnsServiceBrowser::Service>& services) {
        corvallet::runOnMain([self, generation, services] {
            if (!self || self->m_generation != generation)
                return;
            for (const auto& service : services)
                self->resolveFound(service.name, service.interfaceIndex, service.protocol, service.type, service.domain);
        });
    });
    m_browser->start(serviceType());
}

void TlsPeerChatMesh::resolveFound(const QString& name, int interfaceIndex, int protocol, const QString& type,
                                   const QString& domain)
{
    if (name == m_peerName || !invites(m_peerName, name))
        return;
    for (const auto& [id, peer] : m_peers) {
        if (peer->name == name)
            return;
    }
    corvallet::DnsServiceBrowser::Service service{name, type, domain, interfaceIndex, protocol};
    QPointer<TlsPeerChatMesh> self(this);
    const quint64 generation = m_generation;
    auto resolving = QtConcurrent::run([service] { return corvallet::DnsServiceBrowser::resolve(service, false, std::chrono::seconds(5)); });
    corvallet::thenOnMain(std::move(resolving), this, [self, generation, name](const std::optional<corvallet::DnsServiceBrowser::Address>& address) {
        if (self && self->m_generation == generation && address)
            self->connectToPeer(name, address->host, address->port);
    });
}

}  // namespace CorvalletKit
