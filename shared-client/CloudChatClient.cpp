/*
 * Speaks a show's chat routes over HTTP: one GET that fetches messages and a set of JSON posts
 * that change them. The public methods build a body and a path, post() adds the base address and
 * the authorization, and CrewHTTP does the transfer. Fetch answers go through chatFetchResultOf(),
 * which turns statuses into results or errors.
 */
#include "CloudChatClient.h"

#include "CloudAuth.h"
#include "NotesAPIError.h"
#include "ServerEndpoint.h"

#include <QDateTime>
#include <QUrlQuery>

#include <cmath>

namespace CorvalletKit {

corvallet::Expected<ChatFetchResult> chatFetchResultOf(const CloudResult& result)
{
    if (!result.hasAnswer())
        return result.error();
    const CloudAnswer& answer = result.answer();
    // Tested before the range check below, which would otherwise turn a chat that is switched off
    // into an ordinary HTTP error.
    if (answer.statusCode == 403)
        return ChatFetchResult::disabled();
    if (answer.statusCode < 200 || answer.statusCode > 299)
        return NotesAPIError::forStatus(answer.statusCode).toError();
    auto decoded = ChatEnvelope::decode(answer.body);
    if (!decoded)
        return corvallet::makeError(QStringLiteral("DecodingError"), 1,
                                    QStringLiteral("The chat answer is not a JSON object"));
    return *decoded;
}

std::optional<CloudChatClient> CloudChatClient::from(const ServerEndpoint& endpoint)
{
    const auto base = endpoint.baseURL();
    if (!base)
        return std::nullopt;
    return CloudChatClient(*base);
}

QString CloudChatClient::isoMillis(double epochSeconds)
{
    // Rounds instead of truncating: a double near 1.7 billion seconds is not exact, so a time
    // times 1000 can land just under the whole millisecond and would lose one.
    const auto ms = qint64(std::llround(epochSeconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

CrewHTTP::Headers CloudChatClient::headers()
{
    // The token is read while the request is being built, so two requests in a row may carry
    // different ones. Without a token the list is empty and the request still goes out.
    if (auto token = CloudAuth::currentToken())
        return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()}};
    return {};
}

QCoro::Task<corvallet::Expected<ChatFetchResult>> CloudChatClient::fetch(std::optional<ChatMessage> after)
{
    QUrl url = CrewHTTP::join(m_base, QStringLiteral("chat"));
    // A message without a positive creation time cannot serve as a starting point, so the request
    // then carries no "after" at all.
    if (after && after->createdAtEpoch > 0) {
        QUrlQuery query;
        // The item is encoded before it goes into the query, so the colons of the time travel as
        // %3A: "22:13:20.250Z" becomes "22%3A13%3A20.250Z".
        query.addQueryItem(QStringLiteral("after"),
                           QString::fromUtf8(QUrl::toPercentEncoding(isoMillis(after->createdAtEpoch))));
        url.setQuery(query);
    }
    CrewHTTP::Headers requestHeaders = headers();
    const CloudResult result = co_await CrewHTTP::get(std::move(url), std::move(requestHeaders));
    co_return chatFetchResultOf(result);
}

// Path and body are taken by value because the coroutine may be suspended during the transfer,
// when the caller's own copies can already be gone.
QCoro::Task<corvallet::Expected<void>> CloudChatClient::post(QString path, CrewHTTP::Body body)
{
    QUrl url = CrewHTTP::join(m_base, path);
    CrewHTTP::Headers requestHeaders = headers();
    co_return co_await CrewHTTP::postJSON(std::move(url), std::move(body), std::move(requestHeaders));
}

QCoro::Task<corvallet::Expected<void>> CloudChatClient::send(SendRequest r)
{
    // A missing id, recordingId or videoT is passed on as an empty optional, distinct from any
    // JSON value; the other three fields have a value in every request. The path is the one
    // fetch() reads from.
    const CrewHTTP::Body body = {{QStringLiteral("id"), r.id ? std::optional<QJsonValue>(*r.id) : std::nullopt},
                             {QStringLiteral("body"), QJsonValue(r.body)},
                             {QStringLiteral("recordingId"),
                              r.recordingId ? std::optional<QJsonValue>(*r.recordingId) : std::nullopt},
                             {QStringLiteral("videoT"), r.videoT ? std::optional<QJsonValue>(*r.videoT) : std::nullopt},
                             {QStringLiteral("needsAck"), QJsonValue(r.needsAck)},
                             {QStringLiteral("alert"), QJsonValue(r.alert)}};
    co_return co_await post(QStringLiteral("chat"), body);
}

QCoro::Task<corvallet::Expected<void>> CloudChatClient::ack(QString messageId, QString name)
{
    const CrewHTTP::Body body = {{QStringLiteral("id"), QJsonValue(messageId)}, {QStringLiteral("name"), QJsonValue(name)}};
    co_return co_await post(QStringLiteral("chat/ack"), body);
}

QCoro::Task<corvallet::Expected<void>> CloudChatClient::pin(QString messageId, bool pinned)
{
    const CrewHTTP::Body body = {{QStringLiteral("id"), QJsonValue(messageId)},
                                                        {QStringLiteral("pinned"), QJsonValue(pinned)}};
    co_return co_await post(QStringLiteral("chat/pin"), body);
}

QCoro::Task<corvallet::Expected<void>> CloudChatClient::read(QString name, double epoch)
{
    // The read mark goes out as a plain JSON number, unlike the ISO text that fetch() puts into
    // its query.
    const CrewHTTP::Body body = {{QStringLiteral("name"), QJsonValue(name)}, {QStringLiteral("epoch"), QJsonValue(epoch)}};
    co_return co_await post(QStringLiteral("chat/read"), body);
}

QCoro::Task<corvallet::Expected<void>> CloudChatClient::react(QString messageId, QString emoji, QString name)
{
    const CrewHTTP::Body body = {{QStringLiteral("id"), QJsonValue(messageId)},
                                                          {QStringLiteral("emoji"), QJsonValue(emoji)},
                                                          {QStringLiteral("name"), QJsonValue(name)}};
    co_return co_await post(QStringLiteral("chat/react"), body);
}

QCoro::Task<corvallet::Expected<void>> CloudChatClient::typing(QString name)
{
    const CrewHTTP::Body body = {{QStringLiteral("name"), QJsonValue(name)}};
    co_return co_await post(QStringLiteral("chat/typing"), body);
}

}  // namespace CorvalletKit
