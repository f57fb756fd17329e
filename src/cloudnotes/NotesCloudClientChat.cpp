// The show's chat read through the cloud: the live poll after a cursor and
// the replay of one recording's stored chat.
#include "cloudnotes/NotesCloudClient.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace corvallet {

using CorvalletKit::ChatMessage;
using CorvalletKit::ChatReader;
using CorvalletKit::CloudResult;

std::optional<ChatMessage> NotesCloudClient::decodeChatMessage(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject() || !object.value(QLatin1String("id")).isString() || !object.value(QLatin1String("body")).isString()
        || !object.value(QLatin1String("authorName")).isString())
        return std::nullopt;
    return ChatMessage::fromJson(value);
}

namespace {

// The answer's messages when `messages` is an array of objects.
std::optional<QList<ChatMessage>> chatAnswerMessages(const QJsonObject& answer)
{
    const QJsonValue messages = answer.value(QLatin1String("messages"));
    if (!messages.isArray())
        return std::nullopt;
    for (const QJsonValue& entry : messages.toArray())
        if (!entry.isObject())
            return std::nullopt;
    QList<ChatMessage> list;
    for (const QJsonValue& entry : messages.toArray())
        if (const std::optional<ChatMessage> message = NotesCloudClient::decodeChatMessage(entry))
            list.append(*message);
    return list;
}

}  // namespace

QCoro::Task<std::optional<NotesCloudClient::CloudChatPoll>> NotesCloudClient::fetchChat(std::optional<QString> cursor)
{
    if (!m_enabled || !m_sessionCode || m_sessionCode->isEmpty() || !m_pushToken)
        co_return std::nullopt;
    QList<QPair<QString, QString>> query;
    if (cursor)
        query.append({QStringLiteral("after"), *cursor});
    const std::optional<QUrl> url = m_frame->showURL(*m_sessionCode, {QStringLiteral("chat")}, query);
    if (!url)
        co_return std::nullopt;
    QPointer<NotesCloudClient> self(this);
    const CloudResult result = co_await m_frame->perform(m_frame->makeRequest(*url, m_pushToken, false));
    if (!isAlive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    if (!document.isObject())
        co_return std::nullopt;
    const QJsonObject answer = document.object();
    const std::optional<QList<ChatMessage>> messages = chatAnswerMessages(answer);
    if (!messages)
        co_return std::nullopt;
    CloudChatPoll poll;
    poll.messages = *messages;
    const QJsonValue reads = answer.value(QLatin1String("reads"));
    if (reads.isArray()) {
        for (const QJsonValue& entry : reads.toArray()) {
            const QJsonValue name = entry.toObject().value(QLatin1String("name"));
            if (!entry.isObject() || !name.isString())
                continue;
            const QJsonValue epoch = entry.toObject().value(QLatin1String("epoch"));
            poll.reads.append(ChatReader{name.toString(), epoch.isDouble() ? epoch.toDouble() : 0.0});
        }
    }
    const QJsonValue pinned = answer.value(QLatin1String("pinned"));
    if (pinned.isObject() && pinned.toObject().value(QLatin1String("id")).isString())
        poll.pinnedID = pinned.toObject().value(QLatin1String("id")).toString();
    co_return poll;
}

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
    if (message.videoT && std::isfinite(*message.videoT))
        body.insert(QStringLiteral("videoT"), *message.videoT);
    if (message.needsAck)
        body.insert(QStringLiteral("needsAck"), true);
    if (message.isAlert)
        body.insert(QStringLiteral("alert"), true);
    QPointer<NotesCloudClient> self(this);
    const CloudResult result = co_await m_frame->perform(m_frame->makeRequest(*url, m_pushToken, true),
                                                         QByteArrayLiteral("POST"),
                                                         NotesCloudRequestFrame::compactJson(body));
    co_return isAlive(self) && result.hasAnswer() && result.answer().statusCode == 200;
}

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
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    if (!document.isObject())
        co_return {};
    co_return chatAnswerMessages(document.object()).value_or(QList<ChatMessage>());
}

}  // namespace corvallet
