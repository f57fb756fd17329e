// Note stills both ways: downloads into the show's cloud snapshot folder and
// uploads of stills taken on this computer.
#include "cloudnotes/NotesCloudStills.h"

#include "cloudnotes/CloudSnapshotFolder.h"
#include "cloudnotes/NotesCloudRequestFrame.h"
#include "cloudnotes/NotesCloudSession.h"

#include "foundation/AtomicFile.h"
#include "foundation/Tasks.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace corvallet {

using CorvalletKit::CloudResult;

namespace {

// Pool work as plain functions: a capturing lambda inside a co_await is
// miscompiled by this compiler.
bool stillFileExists(QString file)
{
    return QFileInfo::exists(file);
}

bool stillFileWrite(QString file, QByteArray bytes)
{
    // The write's error is reduced to yes or no here, so the caller learns only whether the still
    // was stored.
    return bool(writeFileAtomically(file, bytes));
}

}  // namespace

// The session is kept by reference, so it must outlive this object.
NotesCloudStills::NotesCloudStills(const NotesCloudSession& session, QObject* parent) : QObject(parent), m_session(session)
{
}

// Asked whenever a coroutine resumes, since this object may have been destroyed or the session
// begun closing in the meantime. It is static and takes a QPointer so that it can be called when
// the object is gone; the pointer is tested before the session is read through it.
bool NotesCloudStills::alive(const QPointer<NotesCloudStills>& self)
{
    return self && !self->m_session.closing;
}

// The arguments are taken by value because references could dangle once the coroutine suspends.
// Notes are handled one after another, and one that fails is skipped without ending the run.
QCoro::Task<void> NotesCloudStills::downloadNoteSnapshots(QList<NoteEvent> notes, QString code)
{
    if (code.isEmpty())
        co_return;
    QPointer<NotesCloudStills> self(this);
    // Folders and files are the pool's work, never the main thread's.
    const std::optional<QString> folder = co_await QtConcurrent::run(&CloudSnapshotFolder::forCode, code);
    if (!alive(self) || !folder)
        co_return;
    const std::optional<QString> token = m_session.frame->bearerToken(code);
    bool stored = false;
    for (const NoteEvent& note : notes) {
        if (!note.snapshotFilename)
            continue;
        const QString id = note.id.toString(QUuid::WithoutBraces).toLower();
        const QString file = QDir(*folder).filePath(CloudSnapshotFolder::stillFileName(id));
        const bool exists = co_await QtConcurrent::run(&stillFileExists, file);
        if (!alive(self))
            co_return;
        if (exists)
            continue;
        const std::optional<QUrl> url = m_session.frame->showURL(
            code, {QStringLiteral("snapshot")}, {{QStringLiteral("path"), code + QLatin1Char('/') + CloudSnapshotFolder::stillFileName(id)}});
        if (!url)
            continue;
        const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, token, false));
        if (!alive(self))
            co_return;
        // A still that fails here leaves no file, so a later run asks for it again. hasAnswer()
        // comes first because answer() is read only behind it.
        if (!result.hasAnswer() || result.answer().statusCode != 200
            || !CloudSnapshotFolder::isAcceptableStill(result.answer().body))
            continue;
        const QByteArray bytes = result.answer().body;
        const bool written = co_await QtConcurrent::run(&stillFileWrite, file, bytes);
        if (!alive(self))
            co_return;
        stored = stored || written;
    }
    // Raised once, after the loop: with three stills stored, a revision of 4 becomes 5, not 7. A
    // run ended early by alive() raises nothing.
    if (stored) {
        ++m_snapshotCacheRevision;
        emit snapshotCacheRevisionChanged();
    }
}

void NotesCloudStills::uploadNoteSnapshot(const QUuid& id, const QByteArray& jpeg)
{
    if (!m_session.cloudSnapshotsEnabled || !m_session.servesShow())
        return;
    const std::optional<QUrl> url = m_session.frame->showURL(*m_session.sessionCode, {QStringLiteral("note-snapshot")});
    if (!url)
        return;
    // The id has the same lower-case, brace-free form as in the download. Base64 makes 4
    // characters of 3 bytes, so a 300,000-byte still travels as 400,000 characters.
    const QJsonObject body{{QStringLiteral("noteId"), id.toString(QUuid::WithoutBraces).toLower()},
                           {QStringLiteral("imageBase64"), QString::fromLatin1(jpeg.toBase64())}};
    const QNetworkRequest request = m_session.frame->makeRequest(*url, m_session.pushToken, true);
    const QByteArray bytes = NotesCloudRequestFrame::compactJson(body);
    // The request and body are fixed before the task is spawned. Its result is not looked at, so a
    // failed upload is not repeated here.
    QPointer<NotesCloudStills> self(this);
    spawnOnMain([self, request, bytes]() -> QCoro::Task<void> {
        if (alive(self))
            co_await self->m_session.frame->perform(request, QByteArrayLiteral("POST"), bytes);
    });
}

}  // namespace corvallet
