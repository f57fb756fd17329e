/*
 * Accepts loopback connections, collects each request until its announced body is complete,
 * records it and writes one reply. A connection runs from `onConnection` through one or more
 * `onReadable` calls to a single `answer`, with unfinished bytes kept on the socket itself. A
 * reply comes from the script first, then from `responder`, then from the defaults of `Reply`.
 * Socket work happens in slots on the server's thread; the mutex guards the script, the recorded
 * requests and the handshake counter, which tests may use from other threads.
 */
#include "TestHttpServer.h"

#include <QHostAddress>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

namespace corvallet::test {

namespace {

// Name of the dynamic property holding the bytes received so far. Keeping them on the socket means
// they disappear with it and connections can't mix.
const char* const bufferProperty = "corvallet_test_buffer";
// Upper limit for headers and body together; a larger request gets its connection aborted and is
// never recorded.
constexpr qsizetype maxRequestBytes = 4 * 1024 * 1024;

// A status not listed still gets some text; HTTP clients act on the number, not on the phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

// Returns the first match. A missing header and an empty one both give an empty array, so use
// `hasHeader` to tell them apart.
QByteArray TestHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [field, value] : headers) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool TestHttpServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// For "/a?b=1" this gives "/a"; a target without a question mark is returned whole.
QString TestHttpServer::Request::path() const
{
    const int query = target.indexOf('?');
    return QString::fromLatin1(query < 0 ? target : target.left(query));
}

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    listen();
}

TestHttpServer::TestHttpServer(const QSslConfiguration& tls, QObject* parent) : QObject(parent), m_tls(true)
{
    auto* server = new QSslServer(this);
    server->setSslConfiguration(tls);
    connect(server, &QSslServer::errorOccurred, this, [this](QSslSocket*, QAbstractSocket::SocketError) {
        std::lock_guard lock(m_mutex);
        ++m_handshakeFailures;
    });
    m_server = server;
    listen();
}

void TestHttpServer::listen()
{
    // Port 0 lets the system choose a free port, so several servers can run side by side. `port()`
    // and `url()` are meaningful only after this call.
    m_server->listen(QHostAddress::LocalHost, 0);
    // Emitted once a connection is ready (after its handshake under TLS).
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &TestHttpServer::onConnection);
}

int TestHttpServer::handshakeFailures() const
{
    std::lock_guard lock(m_mutex);
    return m_handshakeFailures;
}

TestHttpServer::~TestHttpServer() = default;

quint16 TestHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl TestHttpServer::url(const QString& path) const
{
    return QUrl((m_tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:"))
                + QString::number(port()) + path);
}

void TestHttpServer::enqueue(Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back(std::move(reply));
}

void TestHttpServer::enqueue(int status, QList<QPair<QByteArray, QByteArray>> headers, QByteArray body)
{
    enqueue(Reply{status, std::move(headers), std::move(body)});
}

QList<TestHttpServer::Request> TestHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int TestHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

void TestHttpServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Runs each time bytes arrive and parses from the start again, because a request may be split
// anywhere. Until it is complete the method just returns and waits for the next signal.
void TestHttpServer::onReadable(QTcpSocket* socket)
{
    QByteArray buffer = socket->property(bufferProperty).toByteArray() + socket->readAll();
    if (buffer.size() > maxRequestBytes) {
        socket->abort();
        return;
    }
    // Stored before the completeness checks, so both early returns keep what has been read.
    socket->setProperty(bufferProperty, buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    // Splitting at the line feed leaves a carriage return on the lines; `trimmed()` removes it
    // below.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon and lines with an empty name.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    const qsizetype bodyStart = headerEnd + 4;
    // With Content-Length 10 and 6 body bytes present, this waits for the other 4. Without that
    // header the length is 0 and the request is complete at once.
    if (buffer.size() - bodyStart < contentLength)
        return;
    request.body = buffer.mid(bodyStart, contentLength);
    socket->setProperty(bufferProperty, QByteArray());
    // One request per connection: once disconnected, later bytes can't start a second parse or be
    // answered again.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    answer(socket, request);
}

void TestHttpServer::answer(QTcpSocket* socket, const Request& request)
{
    Reply reply;
    bool scripted = false;
    {
        // Recording the request and taking its reply under one lock keeps script order and request
        // order in step. The lock is released before `responder` runs, so a responder may call
        // `requests()` or `enqueue()` without deadlocking.
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
        if (!m_script.empty()) {
            reply = std::move(m_script.front());
            m_script.pop_front();
            scripted = true;
        }
    }
    if (!scripted && responder) {
        if (std::optional<Reply> routed = responder(request))
            reply = std::move(*routed);
    }
    // The socket stays open and silent, so the client sees a request that is never answered.
    if (reply.hold)
        return;
    if (reply.reset) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: "
        + QByteArray::number(reply.announcedLength >= 0 ? reply.announcedLength : reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    socket->write(out);
    // Closes only after the queued bytes are written, unlike `abort()`, which drops them.
    if (reply.announcedLength < 0)
        socket->disconnectFromHost();
}

}  // namespace corvallet::test
