#pragma once

#include "ChatAPI.h"
#include "PeerChatMesh.h"
#include "ServerEndpoint.h"

#include <foundation/Tasks.h>

#include <QObject>
#include <QSet>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace CorvalletKit {

class RealtimeHub;

// One crew station's view of a show's chat: messages (confirmed and the
// user's pending ones), read marks, the pin and who is typing. Sends
// optimistically and keeps a message pending until the server has it, polls
// every 5 seconds, and moves once to the show's cloud copy after repeated
// failures on the local network. A peer mesh runs alongside when the platform
// provides one. Main thread; every field change emits changed().
class ChatStore : public QObject {
    Q_OBJECT

public:
    struct Environment {
        // The transport for an endpoint; none when no address can be formed.
        std::function<std::shared_ptr<ChatAPI>(const ServerEndpoint&)> makeTransport;
        // A new mesh, or none where the platform has no peer transport.
        std::function<std::shared_ptr<PeerChatMesh>()> makeMesh;
        // Waits; true when the token cut the wait short.
        std::function<QCoro::Task<bool>(corvallet::CancelToken, std::chrono::nanoseconds)> sleep;
        std::function<double()> nowEpoch;
        // The cloud service's origin, asked at failover.
        std::function<QUrl()> cloudBaseURL;

        static Environment system();
    };

    explicit ChatStore(Environment environment = Environment::system(), QObject* parent = nullptr);
    ~ChatStore() override;

    const QList<ChatMessage>& messages() const { return m_messages; }
    const QList<ChatReader>& reads() const { return m_reads; }
    const std::optional<ChatMessage>& pinnedMessage() const { return m_pinnedMessage; }
    const QStringList& typingNames() const { return m_typingNames; }
    bool chatEnabled() const { return m_chatEnabled; }
    bool isSending() const { return m_isSending; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    bool hasTransport() const { return bool(m_api); }
    bool isPolling() const { return m_pollToken.has_value(); }
    const std::optional<ServerEndpoint>& endpoint() const { return m_endpoint; }
    qint64 consecutiveFailures() const { return m_consecutiveFailures; }
    bool failedOver() const { return m_failedOver; }
    double lastReportedRead() const { return m_lastReportedRead; }
    bool screenshotDemo() const { return m_screenshotDemo; }
    void setScreenshotDemo(bool on) { m_screenshotDemo = on; }

    QString meshDisplayName;
    std::optional<QString> fallbackCloudCode;
    std::function<void(const ChatMessage&)> onAckRequired;
    std::function<void(const ChatMessage&)> onAlert;
    std::function<void(const QVariantMap&)> onStageMessage;
    // The guard for the PIN proofs of peer stations on this store's mesh
    // (see PeerChatMesh::checkPeerPin); the PIN is the one this station
    // joined its show with.
    decltype(PeerChatMesh::checkPeerPin) checkPeerPin;
    // The tries that guard lends the stations on this store's mesh and
    // borrows from them (see PeerChatMesh::pinShare).
    decltype(PeerChatMesh::pinShare) pinShare;

    void configure(const std::optional<ServerEndpoint>& endpoint);
    void startPolling();
    void stopPolling();
    QCoro::Task<void> refresh();
    QCoro::Task<void> send(QString body, QString authorName, QString authorRole, std::optional<QString> recordingId,
                           std::optional<double> videoT, bool needsAck, bool isAlert);
    QCoro::Task<void> react(QString messageId, QString emoji);
    QCoro::Task<void> ack(QString messageId);
    QCoro::Task<void> pin(ChatMessage message, bool pinned);
    QCoro::Task<void> sendTyping();
    int readCount(const ChatMessage& message) const;
    int meshPeerCount() const { return m_mesh ? m_mesh->peerCount() : 0; }
    void attachRealtime(RealtimeHub& hub);
    void sendStageMessage(const QVariantMap& message);
    void loadScreenshotDemo(QList<ChatMessage> messages, std::optional<ChatMessage> pinned, QStringList typing);

    static QString retryingText();      // "Sending when the connection returns…"
    static QString reconnectingText();  // "Reconnecting — message will send shortly…"

signals:
    void changed();

private:
    void merge(const QList<ChatMessage>& incoming);
    QCoro::Task<void> resendPending();
    void failOverIfNeeded();
    std::optional<ChatMessage> lastConfirmedMessage() const;
    void setLastError(std::optional<QString> text);
    QCoro::Task<void> pollLoop(corvallet::CancelToken token);

    Environment m_env;
    QList<ChatMessage> m_messages;
    QList<ChatReader> m_reads;
    std::optional<ChatMessage> m_pinnedMessage;
    QStringList m_typingNames;
    bool m_chatEnabled = true;
    bool m_isSending = false;
    std::optional<QString> m_lastError;
    std::shared_ptr<ChatAPI> m_api;
    std::optional<corvallet::CancelToken> m_pollToken;
    std::optional<ServerEndpoint> m_endpoint;
    qint64 m_consecutiveFailures = 0;
    bool m_failedOver = false;
    QSet<QString> m_sentPendingIds;
    double m_lastReportedRead = 0;
    bool m_screenshotDemo = false;
    std::shared_ptr<PeerChatMesh> m_mesh;
    // Lets the realtime handler find out that the store is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace CorvalletKit
