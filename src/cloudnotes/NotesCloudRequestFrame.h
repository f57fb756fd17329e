#pragma once

#include "shared-client/CloudResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace CorvalletKit {
class CloudGate;
}

namespace corvallet {

class Clock;

// Builds and judges every request of the cloud live-notes client: the address
// under the cloud service's base, the headers and bearer token, and the
// connection state that each outcome leaves (online, edge-blocked, status text,
// last activity). Requests go through the cloud gate on the main thread's
// access manager, so the main thread never waits for the network. No token,
// body or query reaches a log line from here. Main thread.
class NotesCloudRequestFrame : public QObject {
    Q_OBJECT

public:
    static constexpr int kSessionRequestTimeoutMs = 8000;
    static constexpr int kSessionResourceTimeoutMs = 10000;

    struct Route {
        CorvalletKit::CloudGate* gate = nullptr;
        // Lives on the main thread.
        QNetworkAccessManager* nam = nullptr;
        // The cloud service's base address, read for every request.
        std::function<QUrl()> baseURL;
        // The session's limits: the longest wait for further data and the
        // longest time for the whole exchange.
        int requestTimeoutMs = kSessionRequestTimeoutMs;
        int resourceTimeoutMs = kSessionResourceTimeoutMs;
        // The TLS set-up of every request (the authorities trusted, with
        // certificate checks on); none: the system's.
        std::optional<QSslConfiguration> tlsConfiguration;
    };

    enum class TokenRule { none, show, showOrAccount, account };

    // A request's own limit; the session limits below are tighter and hold
    // for every request (the slowest wait for data, the whole exchange).
    static constexpr int kRequestTimeoutMs = 60000;
    // Answers above this size are no answer: a service never sends that much
    // to this client, and a runaway body must not fill the memory.
    static constexpr qsizetype kMaxAnswerBytes = 8 * 1024 * 1024;

    NotesCloudRequestFrame(Route route, const Clock& monotonic, QObject* parent = nullptr);

    // ---- Token inputs ----
    // Read afresh on every use; an unset one reads as none.
    struct TokenInputs {
        std::function<std::optional<QString>()> pushToken;
        std::function<std::optional<QString>()> sessionCode;
        // The signed-in account's access token.
        std::function<std::optional<QString>()> accountToken;
    };
    void setTokenInputs(TokenInputs inputs) { m_tokens = std::move(inputs); }
    // The account's token as it reads now (none while unset).
    std::optional<QString> accountToken() const
    {
        return m_tokens.accountToken ? m_tokens.accountToken() : std::nullopt;
    }

    // The show-or-account rule: the push token for the active code when one
    // is held, else the account token.
    std::optional<QString> bearerToken(const QString& code) const;
    std::optional<QString> tokenFor(TokenRule rule, const QString& code) const;

    // "/api/livenotes/<code>/<segments...>" under the base address with every
    // segment and query value percent-encoded. None when the code is not a
    // usable show code or the base address is no usable address.
    std::optional<QUrl> showURL(const QString& code, const QStringList& segments = {},
                                const QList<QPair<QString, QString>>& query = {}) const;
    // Any path made of fixed parts and encoded segments: {"api", "account", "my-shows"}.
    std::optional<QUrl> urlFor(const QStringList& segments, const QList<QPair<QString, QString>>& query = {}) const;

    // The request form: default cache policy, the request timeout bounded by
    // the session limit, JSON content type when `hasBody`, the bearer token
    // when there is one.
    QNetworkRequest makeRequest(const QUrl& url, const std::optional<QString>& token, bool hasBody,
                                int timeoutMs = kRequestTimeoutMs) const;
    static QByteArray compactJson(const QJsonObject& object);

    // Sends through the gate and applies the outcome to the connection state.
    // An answer larger than kMaxAnswerBytes is turned into a transport error.
    QCoro::Task<CorvalletKit::CloudResult> perform(QNetworkRequest request, QByteArray method = {},
                                                   QByteArray body = {});
    // The completion form of the gate, without any effect on the connection
    // state (the operator-message poll and the offline push at quit).
    void performDetached(QNetworkRequest request, QByteArray method, QByteArray body,
                         std::function<void(const CorvalletKit::CloudResult&)> completion);

    void updateEdgeState();
    // Once a minute (monotonic): the gate's sent and refused counts since the
    // last line. Returns the line when one was written.
    std::optional<QString> logRequestRate();

    // ---- Connection state ----
    bool isOnline() const { return m_isOnline; }
    void setOnline(bool online);
    bool edgeBlocked() const { return m_edgeBlocked; }
    const QString& statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const QString& text);
    std::optional<QDateTime> lastActivityAt() const { return m_lastActivityAt; }

    QString hostName() const;
    CorvalletKit::CloudGate& gate() const { return *m_route.gate; }

signals:
    void isOnlineChanged();
    void edgeBlockedChanged();
    void statusMessageChanged();
    void lastActivityAtChanged();

private:
    Route m_route;
    const Clock& m_clock;
    TokenInputs m_tokens;
    bool m_isOnline = false;
    bool m_edgeBlocked = false;
    QString m_statusMessage;
    std::optional<QDateTime> m_lastActivityAt;
    double m_rateWindowStartedAt = 0;
    std::int64_t m_rateWindowSent = 0;
    std::int64_t m_rateWindowRefused = 0;
};

}  // namespace corvallet
