/*
 * Runs TLS 1.3 over a QTcpSocket with OpenSSL working on two memory buffers instead of the socket.
 * Socket signals lead to pump(), which feeds received bytes in, advances the handshake, collects
 * plaintext for readAll() and has flush() carry OpenSSL's output to the socket; write() takes the
 * same way out. Any certificate is accepted, so a finished handshake proves nothing about who the
 * peer is: the digests and exported keying material let a caller bind its own check to the link.
 * Errors end in fail(), which closes the link once.
 */
#include "MeshTlsLink.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QTcpSocket>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace CorvalletKit {

namespace {

// Any certificate is taken: the PIN exchange decides, bound to it.
int acceptAnyCertificate(int, X509_STORE_CTX*)
{
    return 1;
}

QByteArray certificateDigest(X509* certificate)
{
    if (!certificate)
        return {};
    // The first call only measures. The second writes and moves the pointer it is given past the
    // end, which is why it gets a separate variable.
    const int size = i2d_X509(certificate, nullptr);
    if (size <= 0)
        return {};
    QByteArray der(size, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(certificate, &out);
    return QCryptographicHash::hash(der, QCryptographicHash::Sha256);
}

}  // namespace

// One identity's OpenSSL settings and certificate digest, shared by the links made from it and
// freed with the last holder.
class MeshTlsLink::Context {
public:
    SSL_CTX* ctx = nullptr;
    QByteArray ownDigest;
    ~Context()
    {
        if (ctx)
            SSL_CTX_free(ctx);
    }
};

struct MeshTlsLink::Tls {
    SSL* ssl = nullptr;
    BIO* in = nullptr;   // bytes from the socket, read by OpenSSL
    BIO* out = nullptr;  // bytes OpenSSL wrote, for the socket
    ~Tls()
    {
        if (ssl)
            SSL_free(ssl);  // frees both BIOs
    }
};

std::shared_ptr<MeshTlsLink::Context> MeshTlsLink::makeContext(const MeshIdentity& identity)
{
    auto context = std::make_shared<Context>();
    context->ctx = SSL_CTX_new(TLS_method());
    if (!context->ctx)
        return nullptr;
    SSL_CTX_set_min_proto_version(context->ctx, TLS1_3_VERSION);
    // Without tickets or a session cache no link resumes an earlier session, so each one runs a
    // full handshake with certificates.
    SSL_CTX_set_num_tickets(context->ctx, 0);
    SSL_CTX_set_session_cache_mode(context->ctx, SSL_SESS_CACHE_OFF);
    // Ask for the peer's certificate (the server asks the client too); take any.
    SSL_CTX_set_verify(context->ctx, SSL_VERIFY_PEER, acceptAnyCertificate);
    const QByteArray certificatePem = identity.certificate.toPem();
    const QByteArray keyPem = identity.key.toPem();
    BIO* certificateBio = BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size()));
    X509* certificate = certificateBio ? PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(certificateBio);
    BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(keyBio);
    // The context takes its own references to certificate and key, so both are freed below whether
    // or not loading worked. The last check catches a key that does not belong to the certificate.
    const bool loaded = certificate && key && SSL_CTX_use_certificate(context->ctx, certificate) == 1
                        && SSL_CTX_use_PrivateKey(context->ctx, key) == 1 && SSL_CTX_check_private_key(context->ctx) == 1;
    context->ownDigest = certificateDigest(certificate);
    X509_free(certificate);
    EVP_PKEY_free(key);
    // OpenSSL's error queue belongs to the thread, and SSL_get_error() looks at it, so an entry
    // left here could make a healthy link look broken.
    ERR_clear_error();
    return loaded ? context : nullptr;
}

MeshTlsLink* MeshTlsLink::accepted(std::shared_ptr<Context> context, qintptr descriptor, QObject* parent)
{
    auto* socket = new QTcpSocket();
    if (!context || !socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return nullptr;
    }
    return new MeshTlsLink(std::move(context), socket, true, parent);
}

MeshTlsLink* MeshTlsLink::connectTo(std::shared_ptr<Context> context, const QString& host, quint16 port, QObject* parent,
                                    const QByteArray& hint)
{
    if (!context)
        return nullptr;
    auto* link = new MeshTlsLink(std::move(context), new QTcpSocket(), false, parent);
    // The hint travels as the TLS server name, which must be set before the handshake starts. A
    // zero byte would cut the C string short, and 255 is the longest name allowed. An unsuitable
    // hint is left out and the link is made without it.
    if (!hint.isEmpty() && hint.size() <= 255 && !hint.contains('\0') && link->m_tls->ssl)
        SSL_set_tlsext_host_name(link->m_tls->ssl, hint.constData());
    link->m_socket->connectToHost(host, port);
    return link;
}

MeshTlsLink::MeshTlsLink(std::shared_ptr<Context> context, QTcpSocket* socket, bool server, QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_socket(socket), m_tls(std::make_unique<Tls>()), m_server(server)
{
    m_socket->setParent(this);
    m_tls->ssl = SSL_new(m_context->ctx);
    m_tls->in = BIO_new(BIO_s_mem());
    m_tls->out = BIO_new(BIO_s_mem());
    if (m_tls->ssl && m_tls->in && m_tls->out) {
        // From here the SSL object owns both buffers. In the other branch it does not, so they are
        // freed by hand and cleared, and the first pump() sees the null pointer and fails the
        // link.
        SSL_set_bio(m_tls->ssl, m_tls->in, m_tls->out);
    } else {
        BIO_free(m_tls->in);
        BIO_free(m_tls->out);
        m_tls->in = m_tls->out = nullptr;
    }
    if (m_tls->ssl) {
        if (server)
            SSL_set_accept_state(m_tls->ssl);
        else
            SSL_set_connect_state(m_tls->ssl);
    }
    connect(m_socket, &QTcpSocket::readyRead, this, &MeshTlsLink::pump);
    connect(m_socket, &QTcpSocket::connected, this, &MeshTlsLink::pump);  // the client's hello
    connect(m_socket, &QTcpSocket::disconnected, this, &MeshTlsLink::fail);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { fail(); });
    // An accepted socket is already connected, so no connected signal will start it. The queued
    // call runs from the event loop, after the creator has had the chance to connect to this
    // link's signals.
    if (server)
        QMetaObject::invokeMethod(this, &MeshTlsLink::pump, Qt::QueuedConnection);  // bytes already waiting
}

// The socket is a child object, deleted by QObject's destructor after this class's members are
// gone. Disconnecting first keeps its last signals from reaching pump() or fail().
MeshTlsLink::~MeshTlsLink()
{
    if (m_socket)
        m_socket->disconnect(this);
}

QByteArray MeshTlsLink::ownCertificateDigest() const
{
    return m_context ? m_context->ownDigest : QByteArray();
}

QByteArray MeshTlsLink::exportKeyingMaterial(const QByteArray& label, int bytes) const
{
    // Keying material exists once the handshake is done. Both ends get the same bytes for the same
    // label, and an empty result means failure.
    if (!m_encrypted || !m_tls->ssl || bytes <= 0)
        return {};
    QByteArray out(bytes, Qt::Uninitialized);
    if (SSL_export_keying_material(m_tls->ssl, reinterpret_cast<unsigned char*>(out.data()), std::size_t(bytes),
                                   label.constData(), std::size_t(label.size()), nullptr, 0, 0)
        != 1)
        return {};
    return out;
}

bool MeshTlsLink::peerSpoke() const
{
    if (m_spoke || (m_socket && m_socket->bytesAvailable() > 0))
        return true;
    // Not yet read: the kernel holds what came.
    int waiting = 0;
    const qintptr descriptor = m_socket ? m_socket->socketDescriptor() : -1;
    return descriptor >= 0 && ::ioctl(int(descriptor), FIONREAD, &waiting) == 0 && waiting > 0;
}

QByteArray MeshTlsLink::serverNameOf(const QByteArray& record)
{
    // A handshake record holding a client hello (RFC 8446 section 4.1.2):
    // version, random, session id, cipher suites, compression, extensions.
    const auto* bytes = reinterpret_cast<const unsigned char*>(record.constData());
    const qsizetype size = record.size();
    qsizetype at = 0;
    // Written as size - at < n, not at + n > size, so a large length cannot overflow the sum.
    const auto take = [&](qsizetype n) {
        if (n < 0 || size - at < n)
            return false;
        at += n;
        return true;
    };
    // Big-endian, as TLS writes numbers: 0x01 0x2C gives 300. On false the position has not moved.
    const auto number = [&](int width, qsizetype& out) {
        if (size - at < width)
            return false;
        out = 0;
        for (int i = 0; i < width; ++i)
            out = out << 8 | bytes[at + i];
        at += width;
        return true;
    };
    qsizetype value = 0;
    // Nine bytes are the record header (5) and the handshake header (4). 0x16 marks a handshake
    // record and 0x01 a client hello.
    if (size < 9 || bytes[0] != 0x16 || bytes[5] != 0x01)
        return {};
    // Each number() reads a length that the following take() skips: a 32-byte session id moves the
    // position by 1 + 32. The order is that of the hello's fields and cannot be changed.
    if (!take(9) || !take(2 + 32) || !number(1, value) || !take(value) || !number(2, value) || !take(value)
        || !number(1, value) || !take(value))
        return {};
    qsizetype extensions = 0;
    if (!number(2, extensions) || size - at < extensions)
        return {};
    const qsizetype end = at + extensions;
    // Four bytes hold an extension's type and length. As end lies within the record, the two reads
    // below cannot fail and their results need no check.
    while (at + 4 <= end) {
        qsizetype type = 0;
        qsizetype length = 0;
        number(2, type);
        number(2, length);
        if (end - at < length)
            return {};
        if (type == 0) {
            // server_name: a list; its first entry of type host_name.
            qsizetype list = 0;
            qsizetype kind = 0;
            qsizetype name = 0;
            // Five bytes come before the name: list length (2), kind (1) and name length (2). For
            // "example.org" the extension is 16 bytes long and the name 11, which just fits 16 -
            // 5.
            if (length < 5 || !number(2, list) || !number(1, kind) || !number(2, name) || kind != 0 || name > length - 5)
                return {};
            return QByteArray(record.constData() + at, name);
        }
        at += length;
    }
    return {};
}

// Looks at the hello without consuming it, so pump() later reads the same bytes. A hello that has
// not arrived whole gives an empty hint, and a later call may succeed. Once the handshake has set
// m_peerHint, that is returned.
QByteArray MeshTlsLink::waitingHint() const
{
    if (!m_peerHint.isEmpty() || !m_server || m_encrypted || !m_socket)
        return m_peerHint;
    QByteArray waiting = m_socket->peek(4096);
    if (waiting.isEmpty()) {
        // Not yet read: the kernel holds what came.
        const qintptr descriptor = m_socket->socketDescriptor();
        if (descriptor < 0)
            return {};
        waiting.resize(4096);
        const ssize_t got = ::recv(int(descriptor), waiting.data(), std::size_t(waiting.size()), MSG_PEEK | MSG_DONTWAIT);
        waiting.resize(got > 0 ? qsizetype(got) : 0);
    }
    return serverNameOf(waiting);
}

QHostAddress MeshTlsLink::peerAddress() const
{
    return m_socket ? m_socket->peerAddress() : QHostAddress();
}

quint16 MeshTlsLink::peerPort() const
{
    return m_socket ? m_socket->peerPort() : 0;
}

QByteArray MeshTlsLink::readAll()
{
    return std::exchange(m_plain, QByteArray());
}

void MeshTlsLink::write(const QByteArray& plain)
{
    // Data offered before the handshake is done, or after closing, is dropped and not queued.
    if (m_closed || !m_encrypted || plain.isEmpty())
        return;
    if (SSL_write(m_tls->ssl, plain.constData(), int(plain.size())) <= 0) {
        fail();
        return;
    }
    flush();
}

qint64 MeshTlsLink::pendingBytes() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

void MeshTlsLink::abort()
{
    // Unlike fail(), this does not emit closed(): the caller knows. The socket is disconnected
    // first because its abort() can emit signals that lead back here.
    m_closed = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

// Qt then buffers next to nothing, the rest stays in the kernel and TCP slows the peer down.
// pump() still completes a handshake under hold and returns at once only when the link is
// encrypted.
void MeshTlsLink::holdReading()
{
    m_holding = true;
    if (m_socket)
        m_socket->setReadBufferSize(1);
}

void MeshTlsLink::pump()
{
    if (m_closed || (m_holding && m_encrypted))
        return;
    if (!m_tls->ssl || !m_tls->in) {
        fail();
        return;
    }
    const QByteArray in = m_socket->readAll();
    const bool first = !m_spoke && !in.isEmpty();
    m_spoke = m_spoke || !in.isEmpty();
    if (!in.isEmpty() && BIO_write(m_tls->in, in.constData(), int(in.size())) != int(in.size())) {
        fail();
        return;
    }
    // A slot may delete this link or abort it. After each signal that is followed by more work,
    // the guard must be checked before a member is touched.
    QPointer<MeshTlsLink> self(this);
    if (first) {
        emit spoke();
        if (!self || m_closed)
            return;
    }
    if (!m_encrypted) {
        // A client has nothing to talk to until the socket is connected; the connected signal
        // calls pump() again.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        const int done = SSL_do_handshake(m_tls->ssl);
        // The name is known as soon as the client hello is processed, before the handshake ends,
        // so hinted() can come well ahead of encrypted().
        if (m_server && m_peerHint.isEmpty()) {
            if (const char* name = SSL_get_servername(m_tls->ssl, TLSEXT_NAMETYPE_host_name); name && *name) {
                m_peerHint = QByteArray(name);
                flush();
                emit hinted();
                if (!self || m_closed)
                    return;
            }
        }
        if (done != 1) {
            const int error = SSL_get_error(m_tls->ssl, done);
            flush();
            // Wanting to read is the normal case: the handshake needs bytes that have not come,
            // and the next readyRead continues it. The flush before this also sends the alert that
            // explains a failure.
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                fail();
            return;
        }
        flush();
        // Set, along with the peer's digest, before encrypted() is emitted, so a slot can already
        // write, export keying material and compare certificates.
        m_encrypted = true;
        X509* peer = SSL_get1_peer_certificate(m_tls->ssl);
        m_peerDigest = certificateDigest(peer);
        X509_free(peer);
        emit encrypted();
        if (!self || m_closed)
            return;
    }
    bool got = false;
    char buffer[16384];
    // Reads until OpenSSL has no more. One socket read can hold several records, and no new
    // readyRead would come for bytes already taken from the socket.
    for (;;) {
        const int n = SSL_read(m_tls->ssl, buffer, int(sizeof buffer));
        if (n > 0) {
            m_plain.append(buffer, n);
            got = true;
            continue;
        }
        const int error = SSL_get_error(m_tls->ssl, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            break;
        // The peer ended the session or an error occurred. Plaintext that came before it is
        // announced first, so the receiver can take it before closed().
        flush();
        if (got)
            emit readyRead();
        if (self)
            fail();
        return;
    }
    // Reading can make OpenSSL produce output of its own, such as the reply to a key update.
    flush();
    if (got)
        emit readyRead();
}

void MeshTlsLink::flush()
{
    if (!m_tls->out || m_closed)
        return;
    char buffer[16384];
    while (BIO_ctrl_pending(m_tls->out) > 0) {
        const int n = BIO_read(m_tls->out, buffer, int(sizeof buffer));
        if (n <= 0)
            break;
        if (m_socket->write(buffer, n) > 0)
            m_spokeTo = true;
    }
}

void MeshTlsLink::fail()
{
    if (m_closed)
        return;
    ERR_clear_error();
    // Set before the socket is aborted, so closed() is emitted once however many errors follow.
    // The signal comes last because a slot may delete the link.
    m_closed = true;
    m_socket->disconnect(this);
    m_socket->abort();
    emit closed();
}

}  // namespace CorvalletKit
