#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace corvallet {

// The browser's way back into the application after the cloud account's
// sign-in page: an HTTP listener on this computer's loopback address only
// (127.0.0.1, a port the system picks), whose "/callback" address is the
// redirect address of the sign-in. The first GET of "/callback" ends the wait:
// the browser gets a short page telling the user to go back to the
// application, and `ended` carries the whole address the browser asked for
// (its query holds "code" and "state"). Any other path is answered 404 and
// changes nothing; a request of more than 16 KB is dropped.
//
// Event-driven on the thread that made it; nothing here waits.
class SignInRedirectListener : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxRequestBytes = 16 * 1024;
    // An answered connection is no longer the listener's: it lives on until
    // the browser has read the answer and closed, at most this long.
    static constexpr int kAnsweredSocketLimitMs = 10'000;

    explicit SignInRedirectListener(QObject* parent = nullptr);
    ~SignInRedirectListener() override;

    // Opens the listener; false when no port could be had.
    bool listen();
    // "http://127.0.0.1:<port>/callback" once listening.
    QUrl redirectURI() const;
    // Ends the wait without a callback (`ended` with an empty address).
    void cancel();
    void close();

signals:
    // Once: the callback address, or an empty one when cancelled.
    void ended(const QUrl& callback);

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void finish(const QUrl& callback);

    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, QByteArray> m_pending;
    bool m_ended = false;
};

}  // namespace corvallet
