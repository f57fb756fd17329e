#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>
#include <mutex>

class QTcpServer;
class QTcpSocket;

namespace corvallet::test {

// A small HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients: it answers
// with scripted replies in order (200 "{}" once the script runs out) and keeps
// every request it received. One request per connection ("Connection: close").
// Lives on the thread that creates it; that thread must run its event loop.
class TestHttpServer : public QObject {
    Q_OBJECT

public:
    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers{};
        QByteArray body = QByteArrayLiteral("{}");
        bool hold = false;   // record the request, never answer
        bool reset = false;  // record the request, then drop the connection
        // Announce this body length instead of the body's own and keep the
        // connection open after what was written (a body still arriving).
        qint64 announcedLength = -1;
    };

    struct Request {
        QByteArray method;
        QByteArray target;  // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
        QString path() const;
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    // The same server behind TLS with the configuration's certificate and
    // key: url() says https, and only connections whose handshake completed
    // reach the requests. handshakeFailures() counts the others.
    explicit TestHttpServer(const QSslConfiguration& tls, QObject* parent = nullptr);
    ~TestHttpServer() override;

    quint16 port() const;
    // http://127.0.0.1:<port><path>
    QUrl url(const QString& path = QStringLiteral("/")) const;

    void enqueue(Reply reply);
    void enqueue(int status, QList<QPair<QByteArray, QByteArray>> headers = {}, QByteArray body = QByteArrayLiteral("{}"));

    // Answers a request when the script has run out; none gives 200 "{}".
    // Fakes of a whole service route here.
    std::function<std::optional<Reply>(const Request&)> responder;

    // Thread-safe snapshots.
    QList<Request> requests() const;
    int requestCount() const;
    int handshakeFailures() const;

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);

    void listen();

    QTcpServer* m_server = nullptr;
    bool m_tls = false;
    int m_handshakeFailures = 0;
    mutable std::mutex m_mutex;
    std::deque<Reply> m_script;
    QList<Request> m_requests;
};

}  // namespace corvallet::test
