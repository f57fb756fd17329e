#pragma once

#include "ChatAPI.h"
#include "CrewHTTP.h"

#include <QUrl>

namespace CorvalletKit {

class ServerEndpoint;

// The chat routes of the show host's live notes server ("api/chat..."),
// with the show's PIN in an X-PIN header when it has one. Stateless.
class LANChatClient : public ChatAPI {
public:
    LANChatClient(QUrl base, std::optional<QString> pin) : m_base(std::move(base)), m_pin(std::move(pin)) {}
    // Base from the endpoint's address; the PIN of a LAN endpoint.
    static std::optional<LANChatClient> from(const ServerEndpoint& endpoint);

    const QUrl& base() const { return m_base; }

    QCoro::Task<corvallet::Expected<ChatFetchResult>> fetch(std::optional<ChatMessage> after) override;
    QCoro::Task<corvallet::Expected<void>> send(SendRequest request) override;
    QCoro::Task<corvallet::Expected<void>> ack(QString messageId, QString name) override;
    QCoro::Task<corvallet::Expected<void>> pin(QString messageId, bool pinned) override;
    QCoro::Task<corvallet::Expected<void>> read(QString name, double epoch) override;
    QCoro::Task<corvallet::Expected<void>> react(QString messageId, QString emoji, QString name) override;
    QCoro::Task<corvallet::Expected<void>> typing(QString name) override;

private:
    CrewHTTP::Headers headers() const;
    QCoro::Task<corvallet::Expected<void>> post(QString path, CrewHTTP::Body body);

    QUrl m_base;
    std::optional<QString> m_pin;
};

}  // namespace CorvalletKit
