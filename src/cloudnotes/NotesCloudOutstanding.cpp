// The open notes across a show's recordings, their done states and the
// show bible, on the cloud side.
#include "cloudnotes/NotesCloudOutstanding.h"

#include "cloudnotes/NotesCloudNoteCodec.h"
#include "cloudnotes/NotesCloudPlaybackNotes.h"
#include "cloudnotes/NotesCloudRequestFrame.h"
#include "cloudnotes/NotesCloudSession.h"

#include "foundation/Tasks.h"
#include "foundation/Timer.h"
#include "project/ProjectManager.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvallet {

using CorvalletKit::CloudResult;

NotesCloudOutstanding::NotesCloudOutstanding(NotesCloudSession& session, NotesCloudPlaybackNotes& playbackNotes,
                                             QObject* parent)
    : QObject(parent), m_session(session), m_playbackNotes(playbackNotes)
{
}

NotesCloudOutstanding::~NotesCloudOutstanding()
{
    // Drops a bible still waiting for its quiet time; a change made within the last seconds is
    // then not sent.
    cancelPendingBible();
}

// Has to be asked after each wait and inside each deferred call before a member is used: the
// object may be gone by then, or the session closing.
bool NotesCloudOutstanding::alive(const QPointer<NotesCloudOutstanding>& self)
{
    return self && !self->m_session.closing;
}

QCoro::Task<std::optional<QList<OutstandingBibleNote>>> NotesCloudOutstanding::fetchOutstandingNotes(QString code)
{
    // Remembered before anything can fail, so even a fetch without a result makes this the show to
    // which sendNoteCompletion() reports.
    m_session.activePlaybackCode = code;
    const std::optional<QUrl> url = m_session.frame->showURL(code, {QStringLiteral("outstanding")});
    if (!url)
        co_return std::nullopt;
    QPointer<NotesCloudOutstanding> self(this);
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, m_session.frame->bearerToken(code), false));
    // The alive() test comes first, and any status other than 200 counts as failure. Callers can
    // tell none, a failed fetch, from an empty list, a show without open notes.
    if (!alive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    const QJsonValue notes = document.object().value(QLatin1String("notes"));
    if (!document.isObject() || !notes.isArray())
        co_return std::nullopt;
    // An entry that is not an object voids the whole answer, whereas an object the codec refuses,
    // such as one without a UUID, is merely left out below.
    for (const QJsonValue& entry : notes.toArray())
        if (!entry.isObject())
            co_return std::nullopt;
    QList<OutstandingBibleNote> list;
    for (const QJsonValue& entry : notes.toArray())
        if (const std::optional<OutstandingBibleNote> note = NotesCloudNoteCodec::decodeOutstandingNote(entry.toObject()))
            list.append(*note);
    co_return list;
}

void NotesCloudOutstanding::sendNoteCompletion(const QUuid& id, bool done, const std::optional<QString>& by)
{
    // Comes before the early returns, so the playback notes hear of the local change even when
    // there is no show, token or URL to send it with.
    m_playbackNotes.noteLocalCompletion(id);
    // The show whose outstanding notes were last asked for wins over the current session, because
    // the completed note may belong to that one.
    const std::optional<QString> code = m_session.activePlaybackCode ? m_session.activePlaybackCode : m_session.sessionCode;
    if (!code || code->isEmpty())
        return;
    const std::optional<QString> token = m_session.frame->bearerToken(*code);
    const std::optional<QUrl> url =
        m_session.frame->showURL(*code, {QStringLiteral("note"), NotesCloudNoteCodec::wireID(id), QStringLiteral("complete")});
    if (!token || !url)
        return;
    const QJsonObject body{{QStringLiteral("completed"), done}, {QStringLiteral("by"), by.value_or(QString())}};
    // Request and body are built now and captured by value, so a later change of session cannot
    // redirect the send or alter what it says.
    const QNetworkRequest request = m_session.frame->makeRequest(*url, token, true);
    const QByteArray bytes = NotesCloudRequestFrame::compactJson(body);
    QPointer<NotesCloudOutstanding> self(this);
    // The caller does not wait for the send. The object is checked again when the task starts, and
    // the answer is not looked at, so a failed send is not repeated from here.
    spawnOnMain([self, request, bytes]() -> QCoro::Task<void> {
        if (alive(self))
            co_await self->m_session.frame->perform(request, QByteArrayLiteral("POST"), bytes);
    });
}

void NotesCloudOutstanding::publishShowBible(const QList<ShowBibleEntry>& entries)
{
    if (!m_session.servesShow())
        return;
    const std::optional<QUrl> url = m_session.frame->showURL(*m_session.sessionCode, {QStringLiteral("bible")});
    if (!url)
        return;
    // Each send carries the complete bible rather than a difference; an empty one goes out as an
    // empty list.
    QJsonArray list;
    for (const ShowBibleEntry& entry : entries)
        list.append(entry.toJson(ShowBibleEntry::DateForm::iso8601));
    const QNetworkRequest request = m_session.frame->makeRequest(*url, m_session.pushToken, true);
    const QByteArray bytes = NotesCloudRequestFrame::compactJson({{QStringLiteral("entries"), list}});
    QPointer<NotesCloudOutstanding> self(this);
    spawnOnMain([self, request, bytes]() -> QCoro::Task<void> {
        if (alive(self))
            co_await self->m_session.frame->perform(request, QByteArrayLiteral("POST"), bytes);
    });
}

void NotesCloudOutstanding::subscribeToShowBible(ProjectManager* projectManager)
{
    // The old connection and any waiting send are dropped before the null check, so passing null
    // stops everything and a change of project does not leave an earlier send pending.
    disconnect(m_bibleSubscription);
    cancelPendingBible();
    if (!projectManager)
        return;
    // Made on the first subscription and kept for later ones; the lambda below relies on it
    // existing.
    if (!m_bibleDebounce)
        m_bibleDebounce = std::make_unique<Timer>(*m_session.scheduler);
    // Each change restarts the quiet time; the bible as it stands now is not sent.
    m_bibleSubscription = connect(projectManager, &ProjectManager::showBibleChanged, this, [this] {
        QPointer<NotesCloudOutstanding> self(this);
        // The wait is 2.0 * 1000 = 2000 ms. With changes at 0 s and 1.5 s, the first send is
        // replaced and a single one goes out at 3.5 s.
        m_bibleDebounce->scheduleOnce(std::chrono::milliseconds(qint64(kBibleQuietSeconds * 1000)), [self] {
            // The bible is read when the timer fires, from the session's current project manager
            // and not from the one subscribed to, so the send carries the latest state and no old
            // pointer is followed.
            if (alive(self) && self->m_session.projectManager)
                self->publishShowBible(self->m_session.projectManager->showBible());
        });
    });
}

void NotesCloudOutstanding::cancelPendingBible()
{
    // There is no timer until the first subscription, and the destructor comes through here too.
    if (m_bibleDebounce)
        m_bibleDebounce->cancel();
}

}  // namespace corvallet
