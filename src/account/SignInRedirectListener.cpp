/*
 * Runs a small HTTP exchange on the loopback address and turns the first valid callback request
 * into one `ended` signal. listen opens the server, onConnection gives each socket an empty buffer
 * in m_pending, and onReadable fills that buffer until the header block is complete, then answers.
 * Both a callback and cancel go through finish, where m_ended lets the signal out once. close
 * drops the sockets still pending; answered ones have been detached by then and end by themselves.
 */
#include "account/SignInRedirectListener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace corvallet {

namespace {

// Content-Length counts the bytes of `html`, so the page must already be encoded as the UTF-8 the
// header declares.
QByteArray redirectAnswer(int status, const QByteArray& reason, const QByteArray& html)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
           + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
             "Content-Length: "
           + QByteArray::number(html.size()) + "\r\n\r\n" + html;
}

QByteArray redirectDonePage()
{
    return QByteArrayLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Corvallet</title></head>"
        "<body style=\"font-family:sans-serif;background:#1c1c1c;color:#eee;text-align:center;padding-top:4em\">"
        "<h2>Sign-in received</h2><p>You can close this window and go back to Corvallet.</p></body></html>");
}

}  // namespace

SignInRedirectListener::SignInRedirectListener(QObject* parent) : QObject(parent) {}

SignInRedirectListener::~SignInRedirectListener()
{
    close();
}

bool SignInRedirectListener::listen()
{
    // A repeated call opens no second server and only reports the state of the first. After a
    // failed attempt it keeps returning false until close has cleared m_server.
    if (m_server)
        return m_server->isListening();
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &SignInRedirectListener::onConnection);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QUrl SignInRedirectListener::redirectURI() const
{
    if (!m_server || !m_server->isListening())
        return {};
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_server->serverPort()) + QStringLiteral("/callback"));
}

void SignInRedirectListener::cancel()
{
    finish(QUrl());
}

// Emits nothing, so closing or destroying the listener during the wait gives no `ended`; call
// cancel for that. m_ended is not reset, so one object serves one wait.
void SignInRedirectListener::close()
{
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        // Disconnecting comes first because abort can emit disconnected, whose handler would
        // remove the entry from m_pending while this loop walks it.
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
    }
    m_pending.clear();
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
}

void SignInRedirectListener::onConnection()
{
    // One newConnection signal can stand for several waiting connections, so the queue is emptied
    // here.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        // Kept by the listener, not the server: an answered socket finishes
        // writing after the server has closed.
        socket->setParent(this);
        m_pending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void SignInRedirectListener::onReadable(QTcpSocket* socket)
{
    auto found = m_pending.find(socket);
    if (found == m_pending.end())
        return;
    // A request may arrive in pieces, so bytes gather here across calls. A buffer of 16,384 bytes
    // is still accepted; one byte more drops the connection without an answer.
    found->append(socket->readAll());
    if (found->size() > kMaxRequestBytes) {
        m_pending.erase(found);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (!found->contains("\r\n\r\n"))
        return;
    const QByteArray head = found->left(found->indexOf("\r\n"));
    m_pending.erase(found);
    // "GET /callback?code=a&state=b HTTP/1.1" gives three words, the second being the target. Any
    // other count leaves the target empty and leads to the 404 answer.
    const QList<QByteArray> words = head.split(' ');
    const QByteArray target = words.size() == 3 ? words[1] : QByteArray();
    // The prefix makes the target a full address, so QUrl can separate path from query. The check
    // for a leading slash below keeps the target from running on into the host part.
    const QUrl asked(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(target), QUrl::StrictMode);
    const bool isCallback = words.size() == 3 && words[0] == "GET" && target.startsWith('/') && asked.isValid()
                            && asked.path() == QLatin1String("/callback");
    if (isCallback && !m_ended)
        socket->write(redirectAnswer(200, "OK", redirectDonePage()));
    else
        socket->write(redirectAnswer(404, "Not Found", QByteArrayLiteral("<!doctype html><p>Not found.</p>")));
    // Answered: the socket outlives the listener, which is usually closed and
    // deleted as soon as the callback has ended the wait, so the browser gets
    // the whole page and not a reset.
    socket->disconnect(this);
    socket->setParent(nullptr);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The socket is the timer's context, so the timer does nothing if the browser closes first and
    // the socket is deleted.
    QTimer::singleShot(kAnsweredSocketLimitMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
    if (isCallback && !m_ended) {
        QUrl callback = redirectURI();
        // The query is copied in its encoded form, so escapes such as %2F stay escaped in the
        // address handed on.
        callback.setQuery(asked.query(QUrl::FullyEncoded), QUrl::StrictMode);
        // Comes last because a receiver of `ended` may close or delete this listener; no member is
        // touched afterwards.
        finish(callback);
    }
}

void SignInRedirectListener::finish(const QUrl& callback)
{
    if (m_ended)
        return;
    // Set before the signal goes out, so a receiver that calls cancel causes no second one.
    m_ended = true;
    emit ended(callback);
}

}  // namespace corvallet
