// The notes of a recording under review: fetched from the cloud, merged into
// the take while it stays open, deleted in the cloud on request.
#include "cloudnotes/NotesCloudPlaybackNotes.h"

#include "cloudnotes/NotesCloudNoteCodec.h"
#include "cloudnotes/NotesCloudRequestFrame.h"
#include "cloudnotes/NotesCloudSession.h"
#include "cloudnotes/NotesCloudStills.h"
#include "cloudnotes/NotesCloudTick.h"

#include "cues/CueManager.h"
#include "shared-client/KitLog.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>
#include <cmath>

namespace corvallet {

using CorvalletKit::CloudResult;

// The session and the stills are held by reference and must outlive this object. The toast
// callback may be empty; the merge tests it before calling.
NotesCloudPlaybackNotes::NotesCloudPlaybackNotes(NotesCloudSession& session, NotesCloudStills& stills,
                                                 std::function<void(const NoteEvent&)> toastArrivedNote,
                                                 QObject* parent)
    : QObject(parent), m_session(session), m_stills(stills), m_toastArrivedNote(std::move(toastArrivedNote))
{
}

// The check to make after a co_await, before members are touched again: the object may have been
// destroyed, or the session may have begun to close, while the coroutine was suspended. It is
// static and takes the pointer, so it can still run when the object is gone.
bool NotesCloudPlaybackNotes::alive(const QPointer<NotesCloudPlaybackNotes>& self)
{
    return self && !self->m_session.closing;
}

QString NotesCloudPlaybackNotes::epochQueryText(double seconds)
{
    char buffer[64];
    // The fixed format keeps an exponent out of the query. A whole number comes back without a
    // point, so 1700000000 gets ".0" added below, while 1700000000.25 stays as it is.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

void NotesCloudPlaybackNotes::clearAccessDenial(const QString& code)
{
    // Only the show named in the denial lifts it: an answer for one show leaves another show's
    // refusal standing. The signal goes out only on a real change.
    if (m_accessDenial && m_accessDenial->code == code) {
        m_accessDenial.reset();
        emit accessDenialChanged();
    }
}

void NotesCloudPlaybackNotes::noteLocalCompletion(const QUuid& id)
{
    // refreshPlaybackNotes reads this time back and lets it outrank the cloud's done state for 30
    // seconds.
    m_localCompletionAt.insert(id, m_session.tick->now());
}

// Nullopt means there was no usable answer; an empty list means the cloud answered with no notes
// to show. Callers must keep the two apart: after an empty list the merge still carries out
// deletions, after nullopt it does nothing.
QCoro::Task<std::optional<QList<NoteEvent>>> NotesCloudPlaybackNotes::fetchRecordingNotes(QString code, QDateTime recordingStart)
{
    // Set before the request and kept when it fails, so refreshPlaybackNotes can ask again for the
    // same recording and deleteCloudNote can default to this show.
    m_session.activePlaybackCode = code;
    m_session.activePlaybackRecordingDate = recordingStart;
    const double epoch = double(recordingStart.toMSecsSinceEpoch()) / 1000.0;
    const std::optional<QUrl> url =
        m_session.frame->showURL(code, {QStringLiteral("notes")}, {{QStringLiteral("recordingStartedAt"), epochQueryText(epoch)}});
    if (!url)
        co_return std::nullopt;
    QPointer<NotesCloudPlaybackNotes> self(this);
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, m_session.frame->bearerToken(code), false));
    if (!alive(self) || !result.hasAnswer())
        co_return std::nullopt;
    const int status = result.answer().statusCode;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    if (status == 401 || status == 403) {
        // On this path the stored denial is neither set nor cleared.
        if (m_session.frame->edgeBlocked()) {
            NotesCloudSession::report(QStringLiteral("warning"), QStringLiteral("cloud"),
                   QStringLiteral("Notes fetch for ") + code
                       + QStringLiteral(" refused at the edge, not a membership denial, no access banner"),
                   true);
            co_return std::nullopt;
        }
        const QJsonValue count = document.object().value(QLatin1String("noteCount"));
        const double number = count.isDouble() ? count.toDouble() : 0.0;
        // Only a whole number from 0 to below a billion is taken, which keeps the cast within int:
        // 12 gives 12, while 12.5, -1 or a missing count gives 0.
        const int withheld = number == std::floor(number) && number >= 0 && number < 1e9 ? int(number) : 0;
        m_accessDenial = CloudAccessDenial{code, status, withheld};
        emit accessDenialChanged();
        co_return std::nullopt;
    }
    // Any status other than 401 and 403 gets here, so the denial for this show is lifted before
    // the body is judged.
    clearAccessDenial(code);
    if (status != 200 || !document.isObject())
        co_return std::nullopt;
    const QJsonValue notesValue = document.object().value(QLatin1String("notes"));
    if (!notesValue.isArray())
        co_return std::nullopt;
    const QJsonArray notes = notesValue.toArray();
    // One entry that is not an object voids the whole answer. This comes before m_deletedNoteIDs
    // is replaced, so the ids of the previous fetch then stay in force.
    for (const QJsonValue& entry : notes)
        if (!entry.isObject())
            co_return std::nullopt;
    QSet<QString> deleted;
    const QJsonValue deletedValue = document.object().value(QLatin1String("deletedIds"));
    if (deletedValue.isArray()) {
        // The list counts as a whole: one entry that is not text leaves the set empty. Ids are
        // stored in lower case, the form every lookup in this class uses.
        bool allText = true;
        for (const QJsonValue& id : deletedValue.toArray())
            allText = allText && id.isString();
        if (allText)
            for (const QJsonValue& id : deletedValue.toArray())
                deleted.insert(id.toString().toLower());
    }
    m_deletedNoteIDs = deleted;
    QList<NoteEvent> list;
    for (const QJsonValue& entry : notes) {
        const std::optional<NoteEvent> note = NotesCloudNoteCodec::decodePlaybackNote(entry.toObject());
        // An entry that cannot be decoded is left out without failing the others, and so is a note
        // that the same answer lists as deleted.
        if (!note || deleted.contains(note->id.toString(QUuid::WithoutBraces).toLower()))
            continue;
        list.append(*note);
    }
    co_return list;
}

QCoro::Task<std::optional<QList<NoteEvent>>> NotesCloudPlaybackNotes::fetchNotesForRecording(QDateTime recordingStart)
{
    // Leaves before fetchRecordingNotes, so the remembered playback show and recording stay as
    // they were.
    if (!m_session.enabled || !m_session.sessionCode || m_session.sessionCode->isEmpty())
        co_return std::nullopt;
    co_return co_await fetchRecordingNotes(*m_session.sessionCode, recordingStart);
}

QCoro::Task<void> NotesCloudPlaybackNotes::refreshPlaybackNotes()
{
    if (!m_session.activePlaybackCode || !m_session.activePlaybackRecordingDate)
        co_return;
    // Copies, because another fetch may change the session's values while this one is suspended;
    // the checks and the download below must go by what was asked for.
    const QString code = *m_session.activePlaybackCode;
    const QDateTime start = *m_session.activePlaybackRecordingDate;
    QPointer<NotesCloudPlaybackNotes> self(this);
    const std::optional<QList<NoteEvent>> fetched = co_await fetchRecordingNotes(code, start);
    if (!alive(self) || !fetched || !m_session.cueManager)
        co_return;
    // Only into the recording reviewed: its start within 2 s, and its own
    // show code (when it has one) the same in any letter case.
    const std::optional<QDateTime> held = m_session.cueManager->recordingDate();
    // msecsTo is signed, hence the absolute value: a start 1.5 s earlier or later passes, one 3 s
    // away does not.
    if (!held || std::abs(held->msecsTo(start)) > 2000)
        co_return;
    const std::optional<SidecarData>& sidecar = m_session.cueManager->sidecarMeta;
    if (sidecar && sidecar->showCode && !sidecar->showCode->isEmpty()
        && sidecar->showCode->compare(code, Qt::CaseInsensitive) != 0)
        co_return;

    bool changed = false;
    QList<QUuid> removals;
    // The ids are gathered first and removed in a second loop, so nothing is removed while notes()
    // is being walked. Markers stay even when their id is listed as deleted.
    for (const NoteEvent& note : m_session.cueManager->notes())
        if (!note.isMarker && m_deletedNoteIDs.contains(note.id.toString(QUuid::WithoutBraces).toLower())
            && !removals.contains(note.id))
            removals.append(note.id);
    for (const QUuid& id : removals) {
        m_session.cueManager->removeNote(id);
        changed = true;
    }
    QList<NoteEvent> stills;
    if (!fetched->isEmpty()) {
        // Built after the removals; where an id occurs twice, the first note is the one compared.
        QHash<QUuid, NoteEvent> heldNotes;
        for (const NoteEvent& note : m_session.cueManager->notes())
            if (!heldNotes.contains(note.id))
                heldNotes.insert(note.id, note);
        const double now = m_session.tick->now();
        for (const NoteEvent& incoming : *fetched) {
            const auto found = heldNotes.constFind(incoming.id);
            if (found != heldNotes.constEnd()) {
                const NoteEvent& local = *found;
                // A drawing only fills a gap: one already held here is not replaced by the
                // cloud's.
                if ((!local.annotation || local.annotation->isEmpty()) && incoming.annotation
                    && !incoming.annotation->isEmpty()) {
                    m_session.cueManager->setNoteAnnotation(incoming.annotation, incoming.id);
                    changed = true;
                }
                // The same rule for a still. The filename alone is not the picture, so the note
                // also joins the download list.
                if (!local.snapshotFilename && incoming.snapshotFilename) {
                    m_session.cueManager->setNoteSnapshotFilename(incoming.snapshotFilename, incoming.id);
                    stills.append(incoming);
                    changed = true;
                }
                if (local.isDone != incoming.isDone) {
                    const auto mine = m_localCompletionAt.constFind(incoming.id);
                    // Keeps an answer that predates a local change from undoing it. With a change
                    // made here at 100.0, a merge at 120.0 keeps the local state (20 is below 30),
                    // and one at 130.0 takes the cloud's.
                    const bool localWins = mine != m_localCompletionAt.constEnd() && now - *mine < 30.0;
                    if (!localWins) {
                        m_session.cueManager->applyRemoteNoteDone(incoming.id, incoming.isDone, incoming.completedBy,
                                                          incoming.completedAt);
                        changed = true;
                    }
                }
                continue;
            }
            m_session.cueManager->addNote(incoming);
            // Entered at once, so a second entry with the same id in this answer is merged instead
            // of added again.
            heldNotes.insert(incoming.id, incoming);
            stills.append(incoming);
            changed = true;
            if (incoming.videoTimestamp > 0 && m_toastArrivedNote)
                m_toastArrivedNote(incoming);
        }
    }
    // One save covers the whole merge, and none is made when nothing changed.
    if (changed)
        m_session.cueManager->saveMetadata(std::nullopt);
    if (stills.isEmpty())
        co_return;
    // Sent before the download starts, so listeners know which stills to expect.
    emit stillsWanted(code, stills);
    co_await m_stills.downloadNoteSnapshots(stills, code);
}

// Nullopt stands for a deletion that is settled and also for having no show to delete from; any
// text is a message saying why the note was not deleted.
QCoro::Task<std::optional<QString>> NotesCloudPlaybackNotes::deleteCloudNote(QUuid id, std::optional<QString> show)
{
    // A named show wins, then the one under review, then the live session's.
    const std::optional<QString> code =
        show ? show : m_session.activePlaybackCode ? m_session.activePlaybackCode : m_session.sessionCode;
    // A note of a named show is deleted there or not at all: another
    // show's 404 is no deletion of it.
    if (show && show->isEmpty())
        co_return QStringLiteral("This show is not linked to the cloud: the note cannot be deleted there");
    if (!code || code->isEmpty())
        co_return std::nullopt;
    const std::optional<QString> token = m_session.frame->bearerToken(*code);
    if (!token)
        co_return QStringLiteral("Sign in to delete notes on this show");
    const std::optional<QUrl> url = m_session.frame->showURL(*code, {QStringLiteral("note"), NotesCloudNoteCodec::wireID(id)});
    if (!url)
        co_return QStringLiteral("Couldn't reach the cloud to delete the note");
    QPointer<NotesCloudPlaybackNotes> self(this);
    const CloudResult result =
        co_await m_session.frame->perform(m_session.frame->makeRequest(*url, token, false), QByteArrayLiteral("DELETE"));
    if (!result.hasAnswer())
        co_return QStringLiteral("Couldn't reach the cloud to delete the note");
    const int status = result.answer().statusCode;
    // A note the service does not have counts as deleted, so deleting twice gives no error.
    if (status == 200 || status == 404)
        co_return std::nullopt;
    const QJsonValue reason = QJsonDocument::fromJson(result.answer().body).object().value(QLatin1String("reason"));
    // The service's own words are preferred; without them the message carries the status, as in
    // "(error 500)".
    if (reason.isString())
        co_return reason.toString();
    co_return QStringLiteral("Couldn't delete the note (error ") + QString::number(status) + QLatin1Char(')');
}

}  // namespace corvallet
