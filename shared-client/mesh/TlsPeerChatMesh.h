#pragma once

#include "MeshIdentity.h"
#include "MeshRouter.h"
#include "shared-client/PeerChatMesh.h"

#include <QHostAddress>
#include <QSet>
#include <QSslCertificate>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace corvallet {
class LogRateLimiter;
}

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
//
// A link carries nothing until it is introduced: the station that made it
// sends a hello first, with a proof that it knows the show's PIN bound to
// both stations' certificates (see helloProof); the other answers with its
// own once the first was taken. A link not introduced within
// `introductionTimeout` of its start is closed, and so is one whose hello
// is wrong or that sends anything else first. Links not yet introduced
// share `maxStrangers` among their hosts (an IPv4 address or an IPv6 /64 is
// one host, see shareHostKey): at the cap the host holding the most gives
// up its oldest one, so a crowd from other addresses never keeps a station
// out. A known station (one whose certificate proved this show's PIN
// before) leaves that crowd as soon as its handshake shows the certificate.
class TlsPeerChatMesh : public QObject, public PeerChatMesh {
    Q_OBJECT
public:
    // DNS-SD type both advertised and browsed.
    static QString serviceType() { return QStringLiteral("_qvshow-chat._tcp"); }

    struct Options {
        QString identityFile;  // this station's certificate and key (made at first use, 0600)
        QHostAddress listenAddress = QHostAddress::Any;
        bool discovery = true;  // advertise and browse over Avahi
        int maxPeers = 64;       // introduced (and known) stations, both directions
        int maxStrangers = 32;   // links not yet introduced, both directions
        // From a link's start to its introduction, both ways.
        std::chrono::milliseconds introductionTimeout{5000};
        // Bytes waiting for a peer beyond which it is dropped as stalled.
        qint64 maxPendingBytes = 8 * 1024 * 1024;
        // Certificates remembered as known stations at most.
        int maxKnownStations = 1024;
    };

    // What a hello carries: HMAC-SHA256 under the PIN of the sender's and
    // the receiver's certificate digests (SHA-256; empty for no
    // certificate), so it can be neither replayed to another station nor
    // shown by a station with another certificate. Empty for no PIN.
    static QByteArray helloProof(const QString& pin, const QSslCertificate& sender, const QSslCertificate& receiver);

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
    // Room for one more link not yet introduced, from `host`; false when
    // none can be made.
    bool makeStrangerRoom(const QString& host);
    // Room among the stations for `id`, which has just become one; false
    // when none can be made (it is then dropped by the caller).
    bool makeStationRoom(PeerId id);
    PeerId adopt(QSslSocket* socket, const QString& name, bool outgoing, const QString& host);
    void encrypted(PeerId id);
    void sendHello(Peer& peer);
    // The peer's hello: true when it was taken and the link is introduced.
    bool introduce(PeerId id, const QByteArray& proof);
    void readFrom(PeerId id);
    void drop(PeerId id);
    void refuse(PeerId id, const QString& key, const QString& why);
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
    // Certificate digests that proved the PIN, and the PIN they proved.
    QSet<QByteArray> m_known;
    QString m_knownPin;
    std::unique_ptr<corvallet::LogRateLimiter> m_refusals;
    int m_peerCount = 0;
    quint64 m_generation = 0;  // bumped by stop(): late results of an old run are dropped
    std::unique_ptr<corvallet::DnsServiceAdvertiser> m_advertiser;
    std::unique_ptr<corvallet::DnsServiceBrowser> m_browser;
};

}  // namespace CorvalletKit
