#pragma once

#include "MeshIdentity.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

class QTcpSocket;

namespace CorvalletKit {

// One TLS 1.3 link between crew stations over a TCP socket, run by OpenSSL
// through memory buffers on the thread the link lives on (the mesh's own, or
// a test's). Both ends show their station certificate; none is verified (a
// station is taken by the PIN it proves, see MeshPinExchange), but each end
// proves it holds its certificate's key, and the link's exporter binds what
// is said over it to this one link.
class MeshTlsLink : public QObject {
    Q_OBJECT
public:
    // This station's certificate and key as OpenSSL holds them, shared by its links.
    class Context;
    static std::shared_ptr<Context> makeContext(const MeshIdentity& identity);

    // Server side of a connection accepted as `descriptor`; none made when
    // the descriptor cannot be taken (it is closed).
    static MeshTlsLink* accepted(std::shared_ptr<Context> context, qintptr descriptor, QObject* parent = nullptr);
    // Client side: connects to `host`:`port` and starts the handshake.
    // `hint`: what its TLS hello names the server by (the server name), so
    // that the server knows the link before its handshake ends.
    static MeshTlsLink* connectTo(std::shared_ptr<Context> context, const QString& host, quint16 port,
                                  QObject* parent = nullptr, const QByteArray& hint = {});
    ~MeshTlsLink() override;

    bool isEncrypted() const { return m_encrypted; }
    bool isClosed() const { return m_closed; }
    // The SHA-256 digest of the certificate each end showed (the peer's:
    // empty when it showed none).
    QByteArray peerCertificateDigest() const { return m_peerDigest; }
    QByteArray ownCertificateDigest() const;
    // RFC 8446 section 7.5 with no context; empty before the handshake ended.
    QByteArray exportKeyingMaterial(const QByteArray& label, int bytes) const;
    // Whether any byte came from the peer (taken, or waiting on the socket):
    // its TLS hello is on its way, which a connection that only holds a
    // place never sends.
    bool peerSpoke() const;
    // Whether bytes from the peer were taken from the socket (read).
    bool tookBytes() const { return m_spoke; }
    // Takes what waits on the socket now, as its readiness would.
    void readWaiting() { pump(); }
    // Whether any byte went to the peer's socket (a client: its TLS hello left).
    bool spokeToPeer() const { return m_spokeTo; }
    // Server side: the name the peer's TLS hello gave (empty for none or
    // not yet read); `hinted` tells once it was read.
    QByteArray peerHint() const { return m_peerHint; }
    // The name the peer's TLS hello gives, read also from bytes not yet
    // taken from the socket (empty when none came, or none is given).
    QByteArray waitingHint() const;
    // The server name a TLS hello record gives (empty for none, or bytes that
    // are no whole TLS hello).
    static QByteArray serverNameOf(const QByteArray& helloRecord);
    QHostAddress peerAddress() const;
    quint16 peerPort() const;

    // The plaintext received and not yet taken.
    QByteArray readAll();
    void write(const QByteArray& plain);
    // Bytes waiting to go out on the socket.
    qint64 pendingBytes() const;
    // Closes at once; `closed` is not told for it.
    void abort();
    // Reads nothing more from the socket (a peer that stops reading: for tests).
    void holdReading();

signals:
    void hinted();
    // The first bytes came from the peer (its handshake started); told once.
    void spoke();
    void encrypted();
    void readyRead();
    // The peer left, the socket failed or TLS failed; told once.
    void closed();

private:
    MeshTlsLink(std::shared_ptr<Context> context, QTcpSocket* socket, bool server, QObject* parent);
    void pump();
    void flush();
    void fail();

    std::shared_ptr<Context> m_context;
    QTcpSocket* m_socket = nullptr;
    struct Tls;
    std::unique_ptr<Tls> m_tls;
    QByteArray m_plain;
    QByteArray m_peerDigest;
    QByteArray m_peerHint;
    bool m_server = false;
    bool m_encrypted = false;
    bool m_closed = false;
    bool m_holding = false;
    bool m_spoke = false;
    bool m_spokeTo = false;
};

}  // namespace CorvalletKit
