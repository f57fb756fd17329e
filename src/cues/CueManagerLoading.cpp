// Loading a recording's cue metadata: the copy the reader chose is published
// (with a notice when it heals the recording), or the state is emptied.

#include "cues/CueManager.h"

#include "cues/CueMetadataReader.h"
#include "cues/CueMovieFiles.h"

#include <QFileInfo>

#include <algorithm>

namespace corvallet {

namespace {

QList<CueEvent> sortedByTime(QList<CueEvent> cues)
{
    std::stable_sort(cues.begin(), cues.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    return cues;
}

}  // namespace

QList<CueEvent> CueManager::loadMetadata(const QString& videoPath)
{
    // Before any read: whatever another station appends from here on makes
    // the movie differ from this stamp, so the next save merges it in.
    const std::optional<DiskStamp> movieStamp = DiskStamp::of(videoPath);
    const QList<HealCand> copies = CueMetadataReader::copiesOf(videoPath, m_cueBackupStore);
    if (const std::optional<CueMetadataReader::Choice> choice = CueMetadataReader::choose(copies, videoPath)) {
        const HealCand& winner = choice->winner;
        applyLoadedMetadata(winner.meta, winner.url, videoPath, movieStamp);
        const int winnerCount = int(winner.meta.cues.size());
        if (choice->heals) {
            if (winner.backup)
                setRestoredFromBackup(winner.backup);
            else
                setHealNotice(QStringLiteral("Loaded %1 cues from %2, more than the recording carried. Saving writes them back into it.")
                                  .arg(QString::number(winnerCount), winner.label));
            cuelog::warn(QStringLiteral("cue.heal"),
                         QStringLiteral("Healed %1: %2 cue(s) from %3 vs %4 in the file. Written back on the next save.")
                             .arg(QFileInfo(videoPath).fileName(), QString::number(winnerCount), winner.label,
                                  QString::number(choice->homeCueCount)));
        }
        return winner.meta.cues;
    }

    if (const Expected<SidecarData> embedded = m_metadataStore->read(videoPath)) {
        applyLoadedMetadata(*embedded, videoPath, videoPath, movieStamp);
        return embedded->cues;
    }
    if (const auto loose = findLooseCueJSON(QFileInfo(videoPath).absolutePath(), QFileInfo(videoPath).completeBaseName())) {
        if (auto meta = CueMetadataReader::readSidecarFile(*loose)) {
            applyLoadedMetadata(*meta, *loose, videoPath);
            return meta->cues;
        }
    }
    resetToEmpty(false);
    return {};
}

void CueManager::applyLoadedMetadata(const SidecarData& document, const QString& metadataPath, const QString& videoPath,
                                     const std::optional<DiskStamp>& movieStamp)
{
    ++m_metadataGeneration;
    setRestoredFromBackup(std::nullopt);
    setHealNotice(std::nullopt);
    const QList<CueEvent> sorted = sortedByTime(document.cues);
    setCues(sorted);
    setNotes(document.notes.value_or(QList<NoteEvent>{}));
    setShowEvents(document.showEvents.value_or(QList<ShowEvent>{}));
    SidecarData meta = document;
    meta.cues = sorted;
    if (meta.sessionType.isEmpty() && !meta.recordingDateUnknown && movieCreationDate) {
        if (const auto created = movieCreationDate(videoPath))
            meta.recordingDate = *created;
        else
            meta.recordingDateUnknown = true;
    }
    sidecarMeta = meta;
    holdingLiveTake = false;
    setMetadataURL(metadataPath);
    metadataVideoURL = videoPath;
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
    setCueLoadRevision(QUuid::createUuid());
}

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
