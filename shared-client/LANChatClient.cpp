/*
 * Turns each chat operation into one HTTP request to the host. Reading goes through fetch as a
 * GET; every other operation builds a JSON body and hands it to post, which joins the path to the
 * base and adds the PIN header. Parameters are taken by value because these are coroutines: a
 * reference could dangle once the caller has moved on during the wait.
 */
#include "LANChatClient.h"

#include "CloudChatClient.h"
#include "ServerEndpoint.h"

#include <QUrlQuery>

namespace CorvalletKit {

// None when the endpoint yields no base address. An endpoint that is not a LAN one still gives a
// client, just without a PIN.
std::optional<LANChatClient> LANChatClient::from(const ServerEndpoint& endpoint)
{
    const auto base = endpoint.baseURL();
    if (!base)
        return std::nullopt;
    const auto* lan = endpoint.asLan();
    return LANChatClient(*base, lan ? lan->pin : std::nullopt);
}

CrewHTTP::Headers LANChatClient::headers() const
{
    // A missing PIN and an empty one are treated alike: no header is sent, rather than one with an
    // empty value.
    if (m_pin && !m_pin->isEmpty())
        return {{QByteArrayLiteral("X-PIN"), m_pin->toUtf8()}};
    return {};
}

QCoro::Task<corvallet::Expected<ChatFetchResult>> LANChatClient::fetch(std::optional<ChatMessage> after)
{
    QUrl url = CrewHTTP::join(m_base, QStringLiteral("api/chat"));
    if (after) {
        QUrlQuery query;
        // Encoded beforehand because QUrlQuery leaves a "+" as it is, and form-style readers take
        // that for a space: the id "a+b" goes out as "a%2Bb". Only the id of `after` is used;
        // without `after` the request has no query at all.
        query.addQueryItem(QStringLiteral("afterId"), QString::fromUtf8(QUrl::toPercentEncoding(after->id)));
        url.setQuery(query);
    }
    CrewHTTP::Headers requestHeaders = headers();
    const CloudResult result = co_await CrewHTTP::get(std::move(url), std::move(requestHeaders));
    // The result is passed on whether the request succeeded or failed; the conversion turns both
    // into the Expected.
    co_return chatFetchResultOf(result);
}

// URL and headers are built from the members before the wait; nothing after it touches the client.
// Callers give the path relative to the base, without a leading slash.
QCoro::Task<corvallet::Expected<void>> LANChatClient::post(QString path, CrewHTTP::Body body)
{
    QUrl url = CrewHTTP::join(m_base, path);
    CrewHTTP::Headers requestHeaders = headers();
    co_return co_await CrewHTTP::postJSON(std::move(url), std::move(body), std::move(requestHeaders));
}

QCoro::Task<corvallet::Expected<void>> LANChatClient::send(SendRequest r)
{
    // An absent id, role or department stays in the list as a key without a value, so CrewHTTP
    // decides how it is sent. An empty string is a value and is kept apart from an absent one.
    const CrewHTTP::Body body = {{QStringLiteral("id"), r.id ? std::optional<QJsonValue>(*r.id) : std::nullopt},
                             {QStringLiteral("authorName"), QJsonValue(r.authorName)},
                             {QStringLiteral("authorRole"),
                              r.authorRole ? std::optional<QJsonValue>(*r.authorRole) : std::nullopt},
                             {QStringLiteral("department"),
                              r.department ? std::optional<QJsonValue>(*r.department) : std::nullopt},
                             {QStringLiteral("needsAck"), QJsonValue(r.needsAck)},
                             {QStringLiteral("alert"), QJsonValue(r.alert)},
                             {QStringLiteral("body"), QJsonValue(r.body)}};
    co_return co_await post(QStringLiteral("api/chat"), body);
}

QCoro::Task<corvallet::Expected<void>> LANChatClient::ack(QString messageId, QString name)
{
    const CrewHTTP::Body body = {{QStringLiteral("id"), QJsonValue(messageId)}, {QStringLiteral("name"), QJsonValue(name)}};
    co_return co_await post(QStringLiteral("api/chat/ack"), body);
}

// Pins or unpins a message through the same route, by the flag; this has nothing to do with m_pin,
// the show's PIN.
QCoro::Task<corvallet::Expected<void>> LANChatClient::pin(QString messageId, bool pinned)
{
    const CrewHTTP::Body body = {{QStringLiteral("id"), QJsonValue(messageId)},
                                                            {QStringLiteral("pinned"), QJsonValue(pinned)}};
    co_return co_await post(QStringLiteral("api/chat/pin"), body);
}

// Carries a time and no message id, so what was read is told by time alone.
QCoro::Task<corvallet::Expected<void>> LANChatClient::read(QString name, double epoch)
{
    const CrewHTTP::Body body = {{QStringLiteral("name"), QJsonValue(name)}, {QStringLiteral("epoch"), QJsonValue(epoch)}};
    co_return co_await post(QStringLiteral("api/chat/read"), body);
}

// The body has no flag for adding or removing the reaction.
QCoro::Task<corvallet::Expected<void>> LANChatClient::react(QString messageId, QString emoji, QString name)
{
    const CrewHTTP::Body body = {{QStringLiteral("id"), QJsonValue(messageId)},
                                                              {QStringLiteral("emoji"), QJsonValue(emoji)},
                                                              {QStringLiteral("name"), QJsonValue(name)}};
    co_return co_await post(QStringLiteral("api/chat/react"), body);
}

QCoro::Task<corvallet::Expected<void>> LANChatClient::typing(QString name)
{
    const CrewHTTP::Body body = {{QStringLiteral("name"), QJsonValue(name)}};
    co_return co_await post(QStringLiteral("api/chat/typing"), body);
}

}  // namespace CorvalletKit
