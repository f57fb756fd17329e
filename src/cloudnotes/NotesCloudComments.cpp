// Comment threads on cloud notes and the unread marks of their notifications.
#include "cloudnotes/NotesCloudComments.h"

#include "cloudnotes/NotesCloudRequestFrame.h"
#include "cloudnotes/NotesCloudSession.h"

#include <QPointer>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace corvallet {

using CorvalletKit::CloudResult;

// Keeps the comment threads, the reasons commenting is blocked and the unread counts, each by
// note, in step with the service. The coroutines check what a request needs, wait for the answer,
// and write the tables only after alive has passed. Threads use the review code and the token
// looked up for it, while notifications use the session's own code and push token. postComment
// sends a comment and then runs fetchComments, so the thread is filled from what the service
// returns. The session is held by reference and must outlive this object.
NotesCloudComments::NotesCloudComments(const NotesCloudSession& session, QObject* parent)
    : QObject(parent), m_session(session)
{
}

namespace {

QString commentsLowerID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

}  // namespace

bool NotesCloudComments::alive(const QPointer<NotesCloudComments>& self)
{
    // A closing session counts as dead although the object still exists, so an answer arriving
    // then changes no table and emits no signal. The pointer is tested first because the session
    // is reached through it.
    return self && !self->m_session.closing;
}

QCoro::Task<void> NotesCloudComments::fetchComments(QUuid noteID)
{
    const std::optional<QString> code = m_session.reviewCode();
    if (!code || code->isEmpty())
        co_return;
    const std::optional<QString> token = m_session.frame->bearerToken(*code);
    const std::optional<QUrl> url =
        m_session.frame->showURL(*code, {QStringLiteral("note"), commentsLowerID(noteID), QStringLiteral("comments")});
    if (!token || !url)
        co_return;
    QPointer<NotesCloudComments> self(this);
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, token, false));
    // Each return from here to the insert leaves the held thread and block reason untouched, so a
    // failed or malformed answer does not empty a thread already loaded.
    if (!alive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    const QJsonObject answer = document.object();
    const QJsonValue commentsValue = answer.value(QLatin1String("comments"));
    if (!document.isObject() || !commentsValue.isArray())
        co_return;
    // Runs as a pass of its own before the thread is built: one entry that is not an object
    // rejects the whole answer, while an object without a string id or body is only skipped below.
    for (const QJsonValue& entry : commentsValue.toArray())
        if (!entry.isObject())
            co_return;
    QList<CloudNoteComment> thread;
    for (const QJsonValue& entry : commentsValue.toArray()) {
        const QJsonObject object = entry.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue body = object.value(QLatin1String("body"));
        if (!id.isString() || !body.isString())
            continue;
        CloudNoteComment comment;
        comment.id = id.toString();
        comment.body = body.toString();
        const QJsonValue created = object.value(QLatin1String("created_at"));
        if (created.isString()) {
            // Internet date-time without fractional seconds only.
            const QDateTime when = QDateTime::fromString(created.toString(), Qt::ISODate);
            // A time ending in 10:00:00Z is taken, while one ending in 10:00:00.5Z leaves
            // createdAt at its default. The comment joins the thread in both cases.
            if (when.isValid() && !created.toString().contains(QLatin1Char('.')))
                comment.createdAt = when;
        }
        const QJsonValue author = object.value(QLatin1String("author_name"));
        if (author.isString())
            comment.author = author.toString();
        const QJsonValue parent = object.value(QLatin1String("parent_id"));
        if (parent.isString())
            comment.parentId = parent.toString();
        thread.append(comment);
    }
    m_commentsByNote.insert(noteID, thread);
    std::optional<QString> reason;
    const QJsonValue canComment = answer.value(QLatin1String("canComment"));
    // Only an explicit false blocks. An answer without the field leaves the reason unset, which
    // also lifts a block held from before.
    if (canComment.isBool() && !canComment.toBool()) {
        const QJsonValue text = answer.value(QLatin1String("commentBlockedReason"));
        reason = text.isString() ? text.toString() : QStringLiteral("You don't have permission to comment on this show");
    }
    const auto held = m_commentBlockedByNote.constFind(noteID);
    // A note without an entry reads as nullopt, so being in the table is what means blocked.
    // Comparing optionals keeps a block with an empty reason apart from no block.
    const std::optional<QString> before =
        held == m_commentBlockedByNote.constEnd() ? std::nullopt : std::optional<QString>(*held);
    if (before != reason) {
        if (reason)
            m_commentBlockedByNote.insert(noteID, *reason);
        else
            m_commentBlockedByNote.remove(noteID);
    }
    // Comes after both tables are updated, so listeners read a matching thread and reason. It is
    // emitted for each accepted answer, even when nothing differs.
    emit commentsChanged(noteID);
}

QCoro::Task<bool> NotesCloudComments::postComment(QUuid noteID, QString body, std::optional<QString> parentID)
{
    // Only the trimmed text is sent; a body of nothing but spaces returns false without a request.
    const QString text = body.trimmed();
    if (text.isEmpty())
        co_return false;
    const std::optional<QString> code = m_session.reviewCode();
    if (!code || code->isEmpty())
        co_return false;
    const std::optional<QString> token = m_session.frame->bearerToken(*code);
    const std::optional<QUrl> url =
        m_session.frame->showURL(*code, {QStringLiteral("note"), commentsLowerID(noteID), QStringLiteral("comments")});
    if (!token || !url)
        co_return false;
    QString author;
    // Both the pointer and the function behind it can be unset, hence two tests. An absent or
    // empty name falls back to the email, and with neither the author is sent as an empty string.
    if (m_session.accountNames && *m_session.accountNames) {
        const auto [userName, userEmail] = (*m_session.accountNames)();
        author = userName && !userName->isEmpty() ? *userName : userEmail.value_or(QString());
    }
    QJsonObject payload{{QStringLiteral("body"), text}, {QStringLiteral("author"), author}};
    // The request spells this key parentId, while the threads read back carry parent_id.
    if (parentID)
        payload.insert(QStringLiteral("parentId"), *parentID);
    QPointer<NotesCloudComments> self(this);
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, token, true), QByteArrayLiteral("POST"),
                                                         NotesCloudRequestFrame::compactJson(payload));
    if (!alive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return false;
    // The result reports the post, not this refetch: if the refetch fails the caller still gets
    // true, and the thread lacks the new comment until a later fetch.
    co_await fetchComments(noteID);
    co_return alive(self);
}

QCoro::Task<void> NotesCloudComments::fetchNotifications()
{
    const std::optional<QString> email = m_session.signedInEmail();
    // servesShow is tested first because the session code is dereferenced below without a check of
    // its own.
    if (!m_session.servesShow() || !email)
        co_return;
    // The address is percent-encoded like every query value: an address
    // with "&" or "#" must not end the query.
    const std::optional<QUrl> url =
        m_session.frame->showURL(*m_session.sessionCode, {QStringLiteral("notifications")}, {{QStringLiteral("email"), *email}});
    if (!url)
        co_return;
    QPointer<NotesCloudComments> self(this);
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, m_session.pushToken, false));
    if (!alive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    const QJsonValue counts = document.object().value(QLatin1String("unreadByNote"));
    if (!document.isObject() || !counts.isObject())
        co_return;
    QHash<QUuid, int> unread;
    const QJsonObject map = counts.toObject();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const double value = it.value().toDouble(-1);
        // JSON has no separate integer type, so whole numbers are checked here, and the limit of
        // 1e9 keeps the cast to int in range. A count of 3 passes, while 3.5 or 2e9 rejects the
        // whole answer and the old table stays.
        if (!it.value().isDouble() || value != std::floor(value) || std::abs(value) > 1e9)
            co_return;
        // A key that is not a UUID is skipped without losing the other counts.
        const QUuid id = QUuid::fromString(it.key());
        if (!id.isNull())
            unread.insert(id, int(value));
    }
    // Replaces the table instead of merging, so a note missing from the answer no longer has an
    // unread count.
    m_unreadByNote = unread;
    emit unreadChanged();
}

QCoro::Task<void> NotesCloudComments::markNoteNotificationsRead(QUuid noteID)
{
    const std::optional<QString> email = m_session.signedInEmail();
    if (!m_session.servesShow() || !email)
        co_return;
    // A note without an entry reads as 0, so no request goes out when nothing is known to be
    // unread.
    if (m_unreadByNote.value(noteID, 0) < 1)
        co_return;
    const std::optional<QUrl> url = m_session.frame->showURL(*m_session.sessionCode, {QStringLiteral("notifications")});
    if (!url)
        co_return;
    const QJsonObject body{{QStringLiteral("noteId"), commentsLowerID(noteID)}, {QStringLiteral("email"), *email}};
    QPointer<NotesCloudComments> self(this);
    co_await m_session.frame->perform(m_session.frame->makeRequest(*url, m_session.pushToken, true), QByteArrayLiteral("POST"),
                              NotesCloudRequestFrame::compactJson(body));
    if (!alive(self))
        co_return;
    // Removed whatever the service answered; the next fetchNotifications that succeeds brings back
    // a count the service still holds.
    m_unreadByNote.remove(noteID);
    emit unreadChanged();
}

}  // namespace corvallet
