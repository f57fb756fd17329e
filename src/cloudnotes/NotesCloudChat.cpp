// The show's chat read through the cloud: the live poll after a cursor and
// the replay of one recording's stored chat.
#include "cloudnotes/NotesCloudChat.h"

#include "cloudnotes/NotesCloudRequestFrame.h"
#include "cloudnotes/NotesCloudSession.h"

#include <QPointer>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace corvallet {

using CorvalletKit::ChatMessage;
namespace ChatEnvelope = CorvalletKit::ChatEnvelope;
using CorvalletKit::CloudResult;

// Keeps a reference to the session, so a code or token that changes later is seen by the next
// call. The session has to outlive this object.
NotesCloudChat::NotesCloudChat(const NotesCloudSession& session, QObject* parent) : QObject(parent), m_session(session)
{
}

// Asked after each wait: the pointer is null once the object is gone, and closing is already set
// while the client is being torn down.
bool NotesCloudChat::alive(const QPointer<NotesCloudChat>& self)
{
    return self && !self->m_session.closing;
}

// An empty result does not say why: no served show, no URL, no answer, a status other than 200 and
// a body without a decoded result all look the same to the caller.
QCoro::Task<std::optional<CorvalletKit::ChatFetchResult>> NotesCloudChat::fetchChat(std::optional<QString> cursor)
{
    if (!m_session.servesShow())
        co_return std::nullopt;
    QList<QPair<QString, QString>> query;
    if (cursor)
        query.append({QStringLiteral("after"), *cursor});
    const std::optional<QUrl> url = m_session.frame->showURL(*m_session.sessionCode, {QStringLiteral("chat")}, query);
    if (!url)
        co_return std::nullopt;
    QPointer<NotesCloudChat> self(this);
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, m_session.pushToken, false));
    if (!alive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return std::nullopt;
    co_return ChatEnvelope::decode(result.answer().body, ChatEnvelope::Reading::service);
}

QCoro::Task<bool> NotesCloudChat::sendChatMessage(ChatMessage message)
{
    if (!m_session.servesShow())
        co_return false;
    const std::optional<QUrl> url = m_session.frame->showURL(*m_session.sessionCode, {QStringLiteral("chat")});
    if (!url)
        co_return false;
    // These three fields are sent with every message. The ones below are added only when they are
    // set, so a missing flag stands for false.
    QJsonObject body{{QStringLiteral("body"), message.body},
                     {QStringLiteral("authorName"), message.authorName},
                     {QStringLiteral("id"), message.id}};
    if (!message.authorRole.isEmpty())
        body.insert(QStringLiteral("authorRole"), message.authorRole);
    if (message.recordingId)
        body.insert(QStringLiteral("recordingId"), *message.recordingId);
    // JSON has no form for NaN or infinity, so a time like that is left out and the message still
    // goes.
    if (message.videoT && std::isfinite(*message.videoT))
        body.insert(QStringLiteral("videoT"), *message.videoT);
    if (message.needsAck)
        body.insert(QStringLiteral("needsAck"), true);
    if (message.isAlert)
        body.insert(QStringLiteral("alert"), true);
    QPointer<NotesCloudChat> self(this);
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, m_session.pushToken, true),
                                                         QByteArrayLiteral("POST"),
                                                         NotesCloudRequestFrame::compactJson(body));
    // False does not prove that the message was refused: the service may have taken it while the
    // answer was lost or this object went away.
    co_return alive(self) && result.hasAnswer() && result.answer().statusCode == 200;
}

QCoro::Task<QList<ChatMessage>> NotesCloudChat::fetchChatReplay(QString recordingID)
{
    // The replay does not ask servesShow, since a stored chat can be read with whatever token
    // bearerToken finds for the code, not just the session's push token.
    if (!m_session.sessionCode || m_session.sessionCode->isEmpty())
        co_return {};
    const std::optional<QString> token = m_session.frame->bearerToken(*m_session.sessionCode);
    const std::optional<QUrl> url = m_session.frame->showURL(*m_session.sessionCode, {QStringLiteral("chat"), QStringLiteral("replay")},
                                                     {{QStringLiteral("recordingId"), recordingID}});
    if (!token || !url)
        co_return {};
    QPointer<NotesCloudChat> self(this);
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, token, false));
    if (!alive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return {};
    const std::optional<CorvalletKit::ChatFetchResult> replay =
        ChatEnvelope::decode(result.answer().body, ChatEnvelope::Reading::service);
    // A failed replay and a recording without chat both come back as an empty list.
    co_return replay ? replay->messages : QList<ChatMessage>();
}

}  // namespace corvallet
