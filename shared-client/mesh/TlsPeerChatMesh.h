#pragma once

#include "MeshIdentity.h"
#include "MeshRouter.h"
#include "shared-client/PeerChatMesh.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSslSocket;

namespace corvallet {
class DnsServiceAdvertiser;
class DnsServiceBrowser;
}

namespace CorvalletKit {

class MeshTlsServer;
class MeshWireReader;

// The crew stations' peer mesh over TLS on TCP: every station listens on a
// port of its own, advertises it over DNS-SD and browses for the others; of
// two stations the one whose name sorts first connects. Frames go
// length-prefixed on the encrypted stream. Lives on the main thread; only the
// identity file and name resolution run elsewhere.
class TlsPeerChatMesh : public QObject, public PeerChatMesh {
    Q_OBJECT
public:
    // DNS-SD type both advertised and browsed.
    static QString serviceType() { return QStringLiteral("_qvshow-chat._tcp"); }

    struct Options {
        QString identityFile;  // this station's certificate and key (made at first use, 0600)
        QHostAddress listenAddress = QHostAddress::Any;
        bool discovery = true;  // advertise and browse over Avahi
        int maxPeers = 16;       // connected and handshaking, both directions
        // To connect and finish the handshake, either way (an invitation of the
        // mesh waits as long).
        std::chrono::milliseconds handshakeTimeout{15000};
        // Bytes waiting for a peer beyond which it is dropped as stalled.
        qint64 maxPendingBytes = 8 * 1024 * 1024;
    };

    explicit TlsPeerChatMesh(Options options, QObject* parent = nullptr);

    // Where a station keeps its identity: <application support>/Corvallet/mesh-identity.pem.
    static QString defaultIdentityFile();
    // What a chat store's environment takes to make its mesh
    // (`ChatStore::Environment::makeMesh`); each call makes a new, stopped mesh.
    static std::function<std::shared_ptr<PeerChatMesh>()> factory(Options options);
    ~TlsPeerChatMesh() override;

    void start(const QString& displayName) override;
    void stop() override;
    void sendMessage(const ChatMessage& message) override;
    void sendNote(const QVariantMap& note) override;
    void sendStageMessage(const QVariantMap& message) override;
    int peerCount() const override { return m_peerCount; }

    QString peerName() const { return m_peerName; }
    // The port this station listens on; 0 until `listening`.
    quint16 port() const;
    // A station found at `host`:`port` under `name`. Connects only when this
    // station's name sorts first and no link to that name exists or is being
    // made.
    void connectToPeer(const QString& name, const QString& host, quint16 port);
    // Of two peer names, whether the first one's station makes the link.
    static bool invites(const QString& own, const QString& found);

signals:
    void listening(quint16 port);
    void peerCountChanged(int count);

private:
    struct Peer;
    using PeerId = MeshRouter::PeerId;
    // Who a peer is for the PIN guard: its certificate, else its address.
    QString peerIdentity(PeerId id) const;
    PeerId m_receivingFrom = 0;

    void listen(const MeshIdentity& identity);
    void accept(qintptr descriptor);
    PeerId adopt(QSslSocket* socket, const QString& name);
    void readFrom(PeerId id);
    void drop(PeerId id);
    void transmit(const QByteArray& frame, std::optional<PeerId> only, std::optional<PeerId> except);
    void updatePeerCount();
    void startDiscovery();
    void resolveFound(const QString& name, int interfaceIndex, int protocol, const QString& type, const QString& domain);

    Options m_options;
    MeshRouter m_router;
    QString m_peerName;
    std::optional<MeshIdentity> m_identity;
    MeshTlsServer* m_server = nullptr;
    std::map<PeerId, std::unique_ptr<Peer>> m_peers;
    PeerId m_nextPeerId = 1;
    int m_peerCount = 0;
    quint64 m_generation = 0;  // bumped by stop(): late results of an old run are dropped
    std::unique_ptr<corvallet::DnsServiceAdvertiser> m_advertiser;
    std::unique_ptr<corvallet::DnsServiceBrowser> m_browser;
};

}  // namespace CorvalletKit
