// Note stills both ways: downloads into the show's cloud snapshot folder and
// uploads of stills taken on this computer.
#include "cloudnotes/NotesCloudClient.h"

#include "cloudnotes/CloudSnapshotFolder.h"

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
    return bool(writeFileAtomically(file, bytes));
}

}  // namespace

// Goes through the notes one after another and fetches only the stills the folder lacks. A failed
// fetch or write costs that one still, and the loop goes on. The list and the code come by value
// so that they last across the waits.
QCoro::Task<void> NotesCloudClient::downloadNoteSnapshots(QList<NoteEvent> notes, QString code)
{
    if (code.isEmpty())
        co_return;
    QPointer<NotesCloudClient> self(this);
    // Folders and files are the pool's work, never the main thread's.
    const std::optional<QString> folder = co_await QtConcurrent::run(&CloudSnapshotFolder::forCode, code);
    if (!isAlive(self) || !folder)
        co_return;
    const std::optional<QString> token = m_frame->bearerToken(code);
    bool stored = false;
    for (const NoteEvent& note : notes) {
        if (!note.snapshotFilename)
            continue;
        // The local file is named after the note's id in lower case. The note's snapshotFilename
        // only tells that there is a still; its value is not used.
        const QString id = note.id.toString(QUuid::WithoutBraces).toLower();
        const QString file = QDir(*folder).filePath(CloudSnapshotFolder::stillFileName(id));
        const bool exists = co_await QtConcurrent::run(&stillFileExists, file);
        if (!isAlive(self))
            co_return;
        if (exists)
            continue;
        // With the code ABC the path value is ABC/ followed by the same file name the still is
        // stored under.
        const std::optional<QUrl> url = m_frame->showURL(
            code, {QStringLiteral("snapshot")}, {{QStringLiteral("path"), code + QLatin1Char('/') + CloudSnapshotFolder::stillFileName(id)}});
        if (!url)
            continue;
        const CloudResult result = co_await m_frame->perform(m_frame->makeRequest(*url, token, false));
        if (!isAlive(self))
            co_return;
        // A rejected body is not written, so the file stays absent and the next run asks for this
        // still again.
        if (!result.hasAnswer() || result.answer().statusCode != 200
            || !CloudSnapshotFolder::isAcceptableStill(result.answer().body))
            continue;
        const QByteArray bytes = result.answer().body;
        const bool written = co_await QtConcurrent::run(&stillFileWrite, file, bytes);
        if (!isAlive(self))
            co_return;
        // One successful write is enough, and a later failed one does not clear the flag.
        stored = stored || written;
    }
    if (stored) {
        // Raised once per run, after the last still, so listeners hear of many new files through
        // one signal and of none when nothing was written.
        ++m_snapshotCacheRevision;
        emit snapshotCacheRevisionChanged();
    }
}

void NotesCloudClient::uploadNoteSnapshot(const QUuid& id, const QByteArray& jpeg)
{
    if (!m_cloudSnapshotsEnabled || !m_enabled || !m_sessionCode || m_sessionCode->isEmpty() || !m_pushToken)
        return;
    const std::optional<QUrl> url = m_frame->showURL(*m_sessionCode, {QStringLiteral("note-snapshot")});
    if (!url)
        return;
    // The picture travels as base64 text inside the JSON, which makes it a third larger: 300,000
    // bytes become 400,000 characters.
    const QJsonObject body{{QStringLiteral("noteId"), id.toString(QUuid::WithoutBraces).toLower()},
                           {QStringLiteral("imageBase64"), QString::fromLatin1(jpeg.toBase64())}};
    const QNetworkRequest request = m_frame->makeRequest(*url, m_pushToken, true);
    const QByteArray bytes = NotesCloudRequestFrame::compactJson(body);
    QPointer<NotesCloudClient> self(this);
    // Nothing waits for this upload or reads its answer, so a failure does not come back to the
    // caller.
    spawnOnMain([self, request, bytes]() -> QCoro::Task<void> {
        if (isAlive(self))
            co_await self->m_frame->perform(request, QByteArrayLiteral("POST"), bytes);
    });
}

}  // namespace corvallet
