#pragma once

#include "shared-client/ServerState.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class QNetworkReply;

namespace CorvalletKit {

// Follows a host's server-sent events: every "data:" line that holds one JSON
// object is delivered as a ServerState, in order, none dropped. The stream
// never ends on its own and never reports an error: refused or broken
// connections and non-200 answers are retried after 1, 2, 4, 8, 10, 10 ... s;
// after a good connection ends, the next attempt follows after 1 s. A line
// longer than the cap breaks the connection (a host cannot make this client
// hold an endless line). Main thread; stop() or destruction ends it at once.
class SSEClient : public QObject {
    Q_OBJECT

public:
    using MakeRequest = std::function<QNetworkRequest()>;

    static constexpr qsizetype kDefaultLineLimit = 4 * 1024 * 1024;

    // `makeRequest` is called anew before every attempt, so each carries the
    // credentials current at that moment.
    explicit SSEClient(MakeRequest makeRequest, QObject* parent = nullptr);
    // One fixed request for every attempt.
    static SSEClient* fixed(QNetworkRequest request, QObject* parent = nullptr);
    ~SSEClient() override;

    void start();
    void stop();
    bool isRunning() const { return m_running; }

    void setLineLimit(qsizetype bytes) { m_lineLimit = bytes; }
    // One back-off second lasts this long (tests shorten it).
    void setBackoffUnit(std::chrono::milliseconds unit) { m_unit = unit; }
    // Every wait so far, in back-off seconds.
    const QList<int>& waits() const { return m_waits; }
    int attempts() const { return m_attempts; }
    // Bytes looked at for line ends so far (each byte once, however it arrives).
    qsizetype scannedBytes() const { return m_scannedBytes; }

signals:
    void stateReceived(const CorvalletKit::ServerState& state);
    void connectedChanged(bool connected);

private:
    void connectOnce();
    void open(const QNetworkRequest& request);
    void onReadyRead();
    // Hands on every complete line; false when the open line outgrew the cap.
    bool drain(QNetworkReply* reply);
    void onFinished(QNetworkReply* reply);
    void handleLine(const QByteArray& line);
    void wait(int seconds);

    MakeRequest m_makeRequest;
    QPointer<QNetworkReply> m_reply;
    QTimer m_retry;
    QByteArray m_buffer;
    // How far into m_buffer line ends were already looked for.
    qsizetype m_searched = 0;
    qsizetype m_scannedBytes = 0;
    qsizetype m_lineLimit = kDefaultLineLimit;
    std::chrono::milliseconds m_unit{1000};
    int m_backoff = 1;
    bool m_running = false;
    bool m_answered = false;
    bool m_lineTooLong = false;
    bool m_skipLeadingLineFeed = false;
    QList<int> m_waits;
    int m_attempts = 0;
};

}  // namespace CorvalletKit
