#pragma once

#include "ChatAPI.h"
#include "CrewHTTP.h"

#include <QUrl>

namespace CorvalletKit {

class ServerEndpoint;

// The chat routes of a show's cloud copy ("chat..." below the show's base),
// with the signed-in account's bearer token, asked for afresh on every
// request. Stateless.
class CloudChatClient : public ChatAPI {
public:
    explicit CloudChatClient(QUrl base) : m_base(std::move(base)) {}
    static std::optional<CloudChatClient> from(const ServerEndpoint& endpoint);

    const QUrl& base() const { return m_base; }

    // "2023-11-14T22:13:20.250Z" for 1700000000.25.
    static QString isoMillis(double epochSeconds);

    QCoro::Task<corvallet::Expected<ChatFetchResult>> fetch(std::optional<ChatMessage> after) override;
    QCoro::Task<corvallet::Expected<void>> send(SendRequest request) override;
    QCoro::Task<corvallet::Expected<void>> ack(QString messageId, QString name) override;
    QCoro::Task<corvallet::Expected<void>> pin(QString messageId, bool pinned) override;
    QCoro::Task<corvallet::Expected<void>> read(QString name, double epoch) override;
    QCoro::Task<corvallet::Expected<void>> react(QString messageId, QString emoji, QString name) override;
    QCoro::Task<corvallet::Expected<void>> typing(QString name) override;

private:
    static CrewHTTP::Headers headers();
    QCoro::Task<corvallet::Expected<void>> post(QString path, CrewHTTP::Body body);

    QUrl m_base;
};

// A fetch answer mapped to its result: 2xx decoded (a body that is not a JSON
// object is a decoding error), 403 the disabled result, 401 unauthorized, any
// other status http(status); refusals and transport errors unchanged.
corvallet::Expected<ChatFetchResult> chatFetchResultOf(const CloudResult& result);

}  // namespace CorvalletKit
