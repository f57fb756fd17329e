#include "TlsPeerChatMesh.h"

#include "MeshFrame.h"
#include "MeshPeerName.h"
#include "MeshTlsServer.h"
#include "MeshWireReader.h"
#include "foundation/AppPaths.h"
#include "foundation/FutureOnMain.h"
#include "foundation/MainThread.h"
#include "platform/dnssd/DnsServiceAdvertiser.h"
#include "platform/dnssd/DnsServiceBrowser.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace CorvalletKit {

struct TlsPeerChatMesh::Peer {
    QSslSocket* socket = nullptr;
    MeshWireReader reader{MeshFrame::maxBytes};
    QString name;  // links this station made: the peer's advertised name
    bool encrypted = false;
    QTimer* handshakeTimer = nullptr;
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
    if (int(m_peers.size()) >= m_options.maxPeers || !m_identity) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setLocalCertificate(m_identity->certificate);
    socket->setPrivateKey(m_identity->key);
    // Stations carry no identity of their own: any station of the show may
    // join, and the link is encrypted all the same.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    adopt(socket, QString());
    socket->startServerEncryption();
}

void TlsPeerChatMesh::connectToPeer(const QString& name, const QString& host, quint16 port)
{
    if (!m_server || m_peerName.isEmpty() || name == m_peerName || !invites(m_peerName, name))
        return;
    for (const auto& [id, peer] : m_peers) {
        if (peer->name == name)
            return;
    }
    if (int(m_peers.size()) >= m_options.maxPeers)
        return;
    auto* socket = new QSslSocket(this);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    adopt(socket, name);
    socket->connectToHostEncrypted(host, port);
}

TlsPeerChatMesh::PeerId TlsPeerChatMesh::adopt(QSslSocket* socket, const QString& name)
{
    const PeerId id = m_nextPeerId++;
    auto peer = std::make_unique<Peer>();
    peer->socket = socket;
    peer->name = name;
    peer->handshakeTimer = new QTimer(socket);
    peer->handshakeTimer->setSingleShot(true);
    connect(peer->handshakeTimer, &QTimer::timeout, this, [this, id] { drop(id); });
    peer->handshakeTimer->start(m_options.handshakeTimeout);
    connect(socket, &QSslSocket::encrypted, this, [this, id] {
        auto it = m_peers.find(id);
        if (it == m_peers.end())
            return;
        it->second->encrypted = true;
        it->second->handshakeTimer->stop();
        updatePeerCount();
        m_router.peerConnected(id);
        readFrom(id);  // bytes that came with the end of the handshake
    });
    connect(socket, &QSslSocket::readyRead, this, [this, id] { readFrom(id); });
    connect(socket, &QSslSocket::disconnected, this, [this, id] { drop(id); });
    connect(socket, &QSslSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError) { drop(id); });
    m_peers.emplace(id, std::move(peer));
    return id;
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
    if (peer->encrypted)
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
        if (peer->encrypted && (!only || id == *only) && (!except || id != *except))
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
        count += peer->encrypted ? 1 : 0;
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
