// The open notes across a show's recordings, their done states and the
// show bible, on the cloud side.
#include "cloudnotes/NotesCloudClient.h"

#include "cloudnotes/NotesCloudTick.h"

#include "foundation/Subscriptions.h"
#include "foundation/Tasks.h"
#include "foundation/Timer.h"
#include "project/ProjectManager.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvallet {

using CorvalletKit::CloudResult;

// Reads the open notes of a show from the service and sends done marks and the show bible back.
// fetchOutstandingNotes stores its code as the active playback code, and sendNoteCompletion
// prefers that code over the session's, so a done mark follows the fetched show as long as the
// code stays set. Both senders build the request up front and leave the sending to a coroutine on
// the main thread, without looking at the answer. Bible changes pass through a debounce timer
// before they are published.
QCoro::Task<std::optional<QList<OutstandingBibleNote>>> NotesCloudClient::fetchOutstandingNotes(QString code)
{
    m_session.activePlaybackCode = code;
    const std::optional<QUrl> url = m_frame->showURL(code, {QStringLiteral("outstanding")});
    if (!url)
        co_return std::nullopt;
    QPointer<NotesCloudClient> self(this);
    const CloudResult result = co_await m_frame->perform(m_frame->makeRequest(*url, m_frame->bearerToken(code), false));
    if (!isAlive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    const QJsonValue notes = document.object().value(QLatin1String("notes"));
    if (!document.isObject() || !notes.isArray())
        co_return std::nullopt;
    // One entry that is not an object voids the whole answer, while an object the codec cannot
    // decode is only left out below. The caller therefore gets nullopt for a failed fetch and an
    // empty list when no note could be read from a well-formed answer.
    for (const QJsonValue& entry : notes.toArray())
        if (!entry.isObject())
            co_return std::nullopt;
    QList<OutstandingBibleNote> list;
    for (const QJsonValue& entry : notes.toArray())
        if (const std::optional<OutstandingBibleNote> note = NotesCloudNoteCodec::decodeOutstandingNote(entry.toObject()))
            list.append(*note);
    co_return list;
}

void NotesCloudClient::sendNoteCompletion(const QUuid& id, bool done, const std::optional<QString>& by)
{
    // Done before the checks below, so the change is noted locally even when a missing code, token
    // or address keeps the request from going out.
    noteLocalCompletion(id);
    // The fallback applies only when no playback code is set; one that is set but empty ends the
    // send at the next test.
    const std::optional<QString> code = m_session.activePlaybackCode ? m_session.activePlaybackCode : m_session.sessionCode;
    if (!code || code->isEmpty())
        return;
    const std::optional<QString> token = m_frame->bearerToken(*code);
    const std::optional<QUrl> url =
        m_frame->showURL(*code, {QStringLiteral("note"), NotesCloudNoteCodec::wireID(id), QStringLiteral("complete")});
    if (!token || !url)
        return;
    const QJsonObject body{{QStringLiteral("completed"), done}, {QStringLiteral("by"), by.value_or(QString())}};
    const QNetworkRequest request = m_frame->makeRequest(*url, token, true);
    const QByteArray bytes = NotesCloudRequestFrame::compactJson(body);
    QPointer<NotesCloudClient> self(this);
    // The request and its bytes are captured by value, so the coroutine needs nothing from the
    // arguments of this call, only a client that still exists.
    spawnOnMain([self, request, bytes]() -> QCoro::Task<void> {
        if (isAlive(self))
            co_await self->m_frame->perform(request, QByteArrayLiteral("POST"), bytes);
    });
}

void NotesCloudClient::publishShowBible(const QList<ShowBibleEntry>& entries)
{
    if (!m_session.enabled || !m_session.sessionCode || m_session.sessionCode->isEmpty() || !m_session.pushToken)
        return;
    const std::optional<QUrl> url = m_frame->showURL(*m_session.sessionCode, {QStringLiteral("bible")});
    if (!url)
        return;
    // An empty bible is still sent, as an empty entries array, so removing the last entry reaches
    // the service too.
    QJsonArray list;
    for (const ShowBibleEntry& entry : entries)
        list.append(entry.toJson(ShowBibleEntry::DateForm::iso8601));
    const QNetworkRequest request = m_frame->makeRequest(*url, m_session.pushToken, true);
    const QByteArray bytes = NotesCloudRequestFrame::compactJson({{QStringLiteral("entries"), list}});
    QPointer<NotesCloudClient> self(this);
    spawnOnMain([self, request, bytes]() -> QCoro::Task<void> {
        if (isAlive(self))
            co_await self->m_frame->perform(request, QByteArrayLiteral("POST"), bytes);
    });
}

void NotesCloudClient::subscribeToShowBible(ProjectManager* projectManager)
{
    if (!projectManager)
        return;
    if (!m_bibleDebounce)
        m_bibleDebounce = std::make_unique<Timer>(m_scheduler);
    // Drops a send still waiting from before this call. The timer itself is made once and used
    // again.
    m_bibleDebounce->cancel();
    // Each change restarts the quiet time; the bible as it stands now is not sent.
    *m_subscriptions += connect(projectManager, &ProjectManager::showBibleChanged, this, [this] {
        QPointer<NotesCloudClient> self(this);
        // The bible is read when the timer fires, not when the signal arrives, so a burst of edits
        // sends one request with the final state. It comes from m_projectManager, which must still
        // be set by then.
        m_bibleDebounce->scheduleOnce(std::chrono::milliseconds(qint64(kBibleQuietSeconds * 1000)), [self] {
            if (isAlive(self) && self->m_projectManager)
                self->publishShowBible(self->m_projectManager->showBible());
        });
    });
}

}  // namespace corvallet
