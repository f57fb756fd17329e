// Notes saved by other stations into the same movie on a shared drive: merged
// three ways before each append, under a lock directory beside the movie, and
// picked up while a recording is reviewed.

#include "cues/CueManager.h"

#include "cues/MergeNotesThreeWay.h"
#include "foundation/SharedFileLock.h"

#include <QFileInfo>

namespace corvallet {

namespace {

const QString metadataCategory = QStringLiteral("metadata");

bool isMP4(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("mp4") || ext == QLatin1String("m4v");
}

}  // namespace

Expected<void> CueManager::appendWithNotesMerge(const QString& moviePath, SidecarData& record)
{
    // The same movie however its path is spelled ("./", ".."): a textual
    // mismatch must not turn the merge off and let this save drop notes
    // another station wrote.
    const bool merge = !holdingLiveTake && mergeBase && metadataVideoURL
        && sameStandardizedFile(*metadataVideoURL, moviePath);
    SharedFileLock lock(moviePath);
    if (merge) {
        if (!lock.acquire(0.5, 15))
            cuelog::warn(metadataCategory, QStringLiteral("Shared-drive lock busy for %1; saving without it")
                                               .arg(QFileInfo(moviePath).fileName()));
        mergeNotesFromDisk(record, moviePath);
    }
    const Expected<void> appended = m_appendedStore.append(record, moviePath);
    if (appended && merge) {
        mergeBase = record.notes.value_or(QList<NoteEvent>{});
        diskStamp = DiskStamp::of(moviePath);
    }
    lock.release();
    return appended;
}

void CueManager::mergeNotesFromDisk(SidecarData& record, const QString& moviePath)
{
    if (!mergeBase)
        return;
    const std::optional<DiskStamp> stamp = DiskStamp::of(moviePath);
    if (!stamp || (diskStamp && *diskStamp == *stamp))
        return;
    const Expected<std::optional<SidecarData>> onDisk = m_appendedStore.latestVersion(moviePath);
    if (!onDisk || !*onDisk)
        return;
    const NoteMergeResult result = mergeNotesThreeWay(*mergeBase, record.notes.value_or(QList<NoteEvent>{}),
                                                      (*onDisk)->notes.value_or(QList<NoteEvent>{}));
    record.notes = result.merged.isEmpty() ? std::nullopt : std::optional<QList<NoteEvent>>(result.merged);
    setNotes(result.merged);
    if (sidecarMeta)
        sidecarMeta->notes = result.merged;
    cuelog::info(metadataCategory, QStringLiteral("Merged notes saved by another station into %1: %2 taken, %3 edited on both")
                                       .arg(QFileInfo(moviePath).fileName(), QString::number(result.taken),
                                            QString::number(result.editedOnBoth)));
}

int CueManager::pickUpRemoteNoteChanges()
{
    if (holdingLiveTake || !mergeBase || !metadataVideoURL || !isMP4(*metadataVideoURL))
        return 0;
    const QString movie = *metadataVideoURL;
    const std::optional<DiskStamp> stamp = DiskStamp::of(movie);
    if (!stamp || (diskStamp && *diskStamp == *stamp))
        return 0;
    const Expected<std::optional<SidecarData>> onDisk = m_appendedStore.latestVersion(movie);
    if (!onDisk || !*onDisk)
        return 0;
    const QList<NoteEvent> remote = (*onDisk)->notes.value_or(QList<NoteEvent>{});
    const NoteMergeResult result = mergeNotesThreeWay(*mergeBase, m_notes, remote);
    diskStamp = stamp;
    mergeBase = remote;
    const int removed = std::max<int>(0, int(m_notes.size() - result.merged.size()));
    const int answer = result.taken + removed;
    if (answer < 1)
        return 0;
    setNotes(result.merged);
    if (sidecarMeta)
        sidecarMeta->notes = result.merged;
    cuelog::info(metadataCategory, QStringLiteral("Picked up %1 note change(s) saved by another station in %2")
                                       .arg(QString::number(answer), QFileInfo(movie).fileName()));
    return answer;
}

}  // namespace corvallet
