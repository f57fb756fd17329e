// The show's chat read through the cloud: the live poll after a cursor and
// the replay of one recording's stored chat.
#include "cloudnotes/NotesCloudClient.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace corvallet {

using CorvalletKit::ChatMessage;
namespace ChatEnvelope = CorvalletKit::ChatEnvelope;
using CorvalletKit::CloudResult;

// Without a cursor the request carries no "after" parameter. A switched-off client, a missing
// session code or token, a failed request and any status other than 200 all come back as nullopt,
// so the caller cannot tell them apart.
QCoro::Task<std::optional<CorvalletKit::ChatFetchResult>> NotesCloudClient::fetchChat(std::optional<QString> cursor)
{
    // The has-value test must stay ahead of isEmpty(), which dereferences the optional.
    if (!m_enabled || !m_sessionCode || m_sessionCode->isEmpty() || !m_pushToken)
        co_return std::nullopt;
    QList<QPair<QString, QString>> query;
    if (cursor)
        query.append({QStringLiteral("after"), *cursor});
    const std::optional<QUrl> url = m_frame->showURL(*m_sessionCode, {QStringLiteral("chat")}, query);
    if (!url)
        co_return std::nullopt;
    // The client can be destroyed while the coroutine is suspended. QPointer then turns null, so
    // liveness is tested first on resuming, before the answer is looked at.
    QPointer<NotesCloudClient> self(this);
    const CloudResult result = co_await m_frame->perform(m_frame->makeRequest(*url, m_pushToken, false));
    if (!isAlive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return std::nullopt;
    co_return ChatEnvelope::decode(result.answer().body, ChatEnvelope::Reading::service);
}

// The message is taken by value so that the coroutine frame owns its copy across the await; a
// reference could dangle once the caller moves on.
QCoro::Task<bool> NotesCloudClient::sendChatMessage(ChatMessage message)
{
    if (!m_enabled || !m_sessionCode || m_sessionCode->isEmpty() || !m_pushToken)
        co_return false;
    const std::optional<QUrl> url = m_frame->showURL(*m_sessionCode, {QStringLiteral("chat")});
    if (!url)
        co_return false;
    QJsonObject body{{QStringLiteral("body"), message.body},
                     {QStringLiteral("authorName"), message.authorName},
                     {QStringLiteral("id"), message.id}};
    if (!message.authorRole.isEmpty())
        body.insert(QStringLiteral("authorRole"), message.authorRole);
    if (message.recordingId)
        body.insert(QStringLiteral("recordingId"), *message.recordingId);
    // JSON has no NaN or infinity, so a videoT of 12.5 is sent, while NaN drops the key and the
    // message still goes out.
    if (message.videoT && std::isfinite(*message.videoT))
        body.insert(QStringLiteral("videoT"), *message.videoT);
    // Both flags are written only when set; false is expressed by leaving the key out.
    if (message.needsAck)
        body.insert(QStringLiteral("needsAck"), true);
    if (message.isAlert)
        body.insert(QStringLiteral("alert"), true);
    QPointer<NotesCloudClient> self(this);
    const CloudResult result = co_await m_frame->perform(m_frame->makeRequest(*url, m_pushToken, true),
                                                         QByteArrayLiteral("POST"),
                                                         NotesCloudRequestFrame::compactJson(body));
    // Only an exact 200 counts as sent; a 201 or 204 would report false.
    co_return isAlive(self) && result.hasAnswer() && result.answer().statusCode == 200;
}

// Unlike the live calls, this one checks neither m_enabled nor m_pushToken; it needs a session
// code and the bearer token looked up for it. Failures yield an empty list, the same result as a
// recording with no messages.
QCoro::Task<QList<ChatMessage>> NotesCloudClient::fetchChatReplay(QString recordingID)
{
    if (!m_sessionCode || m_sessionCode->isEmpty())
        co_return {};
    const std::optional<QString> token = m_frame->bearerToken(*m_sessionCode);
    const std::optional<QUrl> url = m_frame->showURL(*m_sessionCode, {QStringLiteral("chat"), QStringLiteral("replay")},
                                                     {{QStringLiteral("recordingId"), recordingID}});
    if (!token || !url)
        co_return {};
    QPointer<NotesCloudClient> self(this);
    const CloudResult result = co_await m_frame->perform(m_frame->makeRequest(*url, token, false));
    if (!isAlive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return {};
    const std::optional<CorvalletKit::ChatFetchResult> replay =
        ChatEnvelope::decode(result.answer().body, ChatEnvelope::Reading::service);
    // Only the messages are kept from the decoded result, and a failed decode becomes an empty
    // list.
    co_return replay ? replay->messages : QList<ChatMessage>();
}

}  // namespace corvallet
