// Loading a recording's cue metadata: the copy the reader chose is published
// (with a notice when it heals the recording), or the state is emptied.

#include "cues/CueManager.h"

#include "cues/CueMetadataReader.h"
#include "cues/CueMovieFiles.h"
#include "foundation/PathNames.h"

#include <QFileInfo>

#include <algorithm>

namespace corvallet {

namespace {

// The sort is stable, so cues at the same video time keep the order they had in the document. The
// list is taken by value and the caller's own is left as it was.
QList<CueEvent> sortedByTime(QList<CueEvent> cues)
{
    std::stable_sort(cues.begin(), cues.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    return cues;
}

}  // namespace

// Loading has two halves: readMetadata gathers everything from disk without touching the manager's
// state, and applyMetadataRead then publishes the result.
QList<CueEvent> CueManager::loadMetadata(const QString& videoPath)
{
    return applyMetadataRead(readMetadata(videoPath));
}

// Tries the sources in order and stops at the first that gives something: the copy chosen by the
// reader, the embedded store if one was passed, then a loose cue file beside the movie. If none
// does, both choice and document stay empty, which applyMetadataRead takes as a recording without
// cues.
CueManager::MetadataRead CueManager::readMetadata(const QString& videoPath, const CueBackupStore& backups,
                                                  std::shared_ptr<const EmbeddedCueMetadataStore> store)
{
    MetadataRead read;
    read.videoPath = videoPath;
    // Before any read: whatever another station appends from here on makes
    // the movie differ from this stamp, so the next save merges it in.
    read.movieStamp = DiskStamp::of(videoPath);
    const QList<HealCand> copies = CueMetadataReader::copiesOf(videoPath, backups);
    read.choice = CueMetadataReader::choose(copies, videoPath);
    if (read.choice)
        return read;
    if (store) {
        // A failed read is not reported; the search goes on to the loose file.
        if (const Expected<SidecarData> embedded = store->read(videoPath)) {
            read.document = std::make_pair(videoPath, *embedded);
            return read;
        }
    }
    // The complete base name drops only the last suffix, so show.act1.mov looks for a file
    // belonging to show.act1.
    if (const auto loose = findLooseCueJSON(QFileInfo(videoPath).absolutePath(), QFileInfo(videoPath).completeBaseName())) {
        if (auto meta = CueMetadataReader::readSidecarFile(*loose))
            read.document = std::make_pair(*loose, *meta);
    }
    return read;
}

// Publishes what readMetadata found and returns its cues. The returned list keeps the document's
// order, while the published one is sorted by time.
QList<CueEvent> CueManager::applyMetadataRead(const MetadataRead& read)
{
    const QString& videoPath = read.videoPath;
    if (read.choice) {
        const HealCand& winner = read.choice->winner;
        applyLoadedMetadata(winner.meta, winner.url, videoPath, read.movieStamp);
        const int winnerCount = int(winner.meta.cues.size());
        // The notices are set after applyLoadedMetadata because that call clears both of them. A
        // winner with 42 cues against 30 in the file would be logged with those two counts.
        if (read.choice->heals) {
            if (winner.backup)
                setRestoredFromBackup(winner.backup);
            else
                setHealNotice(QStringLiteral("Loaded %1 cues from %2, more than the recording carried. Saving writes them back into it.")
                                  .arg(QString::number(winnerCount), winner.label));
            cuelog::warn(QStringLiteral("cue.heal"),
                         QStringLiteral("Healed %1: %2 cue(s) from %3 vs %4 in the file. Written back on the next save.")
                             .arg(fileInFolderText(videoPath), QString::number(winnerCount), winner.label,
                                  QString::number(read.choice->homeCueCount)));
        }
        return winner.meta.cues;
    }
    if (read.document) {
        const auto& [path, meta] = *read.document;
        // The embedded item keeps the stamp (its notes merge with other
        // stations); a loose cue file has none.
        applyLoadedMetadata(meta, path, videoPath, path == videoPath ? read.movieStamp : std::nullopt);
        return meta.cues;
    }
    // Nothing was found, so the state is emptied, but the recorded track counts stay;
    // clearMetadata is the call that clears them as well.
    resetToEmpty(false);
    return {};
}

// Replaces the whole loaded state with this document. Everything tied to the previous recording,
// such as its notices, active cues, merge base and timecode runs, is set anew or cleared here so
// that none of it carries over.
void CueManager::applyLoadedMetadata(const SidecarData& document, const QString& metadataPath, const QString& videoPath,
                                     const std::optional<DiskStamp>& movieStamp)
{
    ++m_metadataGeneration;
    setRestoredFromBackup(std::nullopt);
    setHealNotice(std::nullopt);
    const QList<CueEvent> sorted = sortedByTime(document.cues);
    setCues(sorted);
    QList<NoteEvent> notes = document.notes.value_or(QList<NoteEvent>{});
    // Notes deleted here are left out even though the document still carries them; without this
    // they would come back on each load until the record has taken the deletion.
    if (m_deletedNotes) {
        const qsizetype before = notes.size();
        notes.removeIf([&](const NoteEvent& note) { return m_deletedNotes(note.id, videoPath); });
        if (notes.size() != before)
            cuelog::info(cuelog::kMetadataCategory,
                         QStringLiteral("%1 note(s) deleted here before the record of %2 took the deletion stay deleted")
                             .arg(QString::number(before - notes.size()), fileInFolderText(videoPath)));
    }
    setNotes(notes);
    setShowEvents(document.showEvents.value_or(QList<ShowEvent>{}));
    SidecarData meta = document;
    meta.cues = sorted;
    // Only a document with no session type, and not already marked as undated, gets its date from
    // the movie. If the movie gives none, the date is marked unknown rather than left standing as
    // if it were known.
    if (meta.sessionType.isEmpty() && !meta.recordingDateUnknown && m_movieCreationDate) {
        if (const auto created = m_movieCreationDate(videoPath))
            meta.recordingDate = *created;
        else
            meta.recordingDateUnknown = true;
    }
    sidecarMeta = meta;
    holdingLiveTake = false;
    setMetadataURL(metadataPath);
    metadataVideoURL = videoPath;
    // A merge base and stamp are kept only when the metadata came out of the MP4 movie itself. The
    // base takes the document's notes unfiltered, including those dropped above, as it stands for
    // what the movie held when read. In other cases both are reset, so those of the last recording
    // cannot be used for this one.
    if (metadataPath == videoPath && isMP4Movie(videoPath)) {
        mergeBase = document.notes.value_or(QList<NoteEvent>{});
        diskStamp = movieStamp;
    } else {
        mergeBase.reset();
        diskStamp.reset();
    }
    setRecoveryURL(std::nullopt);
    setActiveCueID(std::nullopt);
    setActiveMediaCueID(std::nullopt);
    setActiveAudioCueID(std::nullopt);
    setActiveFlyCueID(std::nullopt);
    m_timecodeRuns.forget();
    // A fresh id is made for each load, so loading the same recording twice still counts as a
    // change.
    setCueLoadRevision(QUuid::createUuid());
}

// Empties the same state that applyLoadedMetadata fills, so a field added to one of them usually
// needs its place in the other. The metadata generation and load revision move on here too, which
// makes an emptied state distinct from the one before.
void CueManager::resetToEmpty(bool clearTrackCounts)
{
    ++m_metadataGeneration;
    holdingLiveTake = false;
    setRestoredFromBackup(std::nullopt);
    setHealNotice(std::nullopt);
    setCues({});
    if (clearTrackCounts)
        m_liveTracks.clearRecordedCounts();
    setNotes({});
    setShowEvents({});
    sidecarMeta.reset();
    mergeBase.reset();
    diskStamp.reset();
    setActiveCueID(std::nullopt);
    setActiveMediaCueID(std::nullopt);
    setActiveAudioCueID(std::nullopt);
    setActiveFlyCueID(std::nullopt);
    setMetadataURL(std::nullopt);
    metadataVideoURL.reset();
    setRecoveryURL(std::nullopt);
    m_timecodeRuns.forget();
    setCueLoadRevision(QUuid::createUuid());
}

void CueManager::clearMetadata()
{
    resetToEmpty(true);
}

std::optional<SidecarData> CueManager::sidecarWithCues(const QString& videoPath, const SidecarData& inMovie)
{
    return CueMetadataReader::sidecarWithCues(videoPath, inMovie);
}

// The store is dereferenced here, so m_metadataStore must be set before this is called.
std::optional<SidecarData> CueManager::loadSidecar(const QString& videoPath) const
{
    return CueMetadataReader::recordOf(videoPath, *m_metadataStore);
}

std::optional<SidecarData> CueManager::metadataOnDisk(const QString& videoPath)
{
    return CueMetadataReader::metadataOnDisk(videoPath);
}

std::optional<QString> CueManager::findLooseCueJSON(const QString& folder, const QString& name)
{
    return CueMetadataReader::findLooseCueJSON(folder, name);
}

QList<CueEvent> CueManager::storedCues(const QString& moviePath)
{
    return CueMetadataReader::storedCues(moviePath);
}

}  // namespace corvallet
