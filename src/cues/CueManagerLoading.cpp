// Loading a recording's cue metadata: gather every copy, keep those of the
// same recording, publish the fullest and heal when it is not the movie's own.

#include "cues/CueManager.h"

#include "model/SidecarCandidateURLs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

bool isMP4(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("mp4") || ext == QLatin1String("m4v");
}

QList<CueEvent> sortedByTime(QList<CueEvent> cues)
{
    std::stable_sort(cues.begin(), cues.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    return cues;
}

}  // namespace

std::optional<SidecarData> CueManager::readSidecarFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Expected<SidecarData> meta = SidecarData::decode(file.readAll());
    if (!meta)
        return std::nullopt;
    return std::move(meta).value();
}

QList<CueEvent> CueManager::loadMetadata(const QString& videoPath)
{
    // Before any read: whatever another station appends from here on makes
    // the movie differ from this stamp, so the next save merges it in.
    const std::optional<DiskStamp> movieStamp = DiskStamp::of(videoPath);
    QList<HealCand> candidates;
    {
        const Expected<std::optional<SidecarData>> appended = m_appendedStore.latestVersion(videoPath);
        if (appended && *appended)
            candidates.append(HealCand{**appended, videoPath, QStringLiteral("the recording"), true, std::nullopt});
    }
    for (const QString& place : sidecarCandidateURLs(videoPath)) {
        if (!QFileInfo::exists(place))
            continue;
        if (auto meta = readSidecarFile(place))
            candidates.append(HealCand{*meta, place, QFileInfo(place).fileName(), false, std::nullopt});
    }
    if (const auto backup = m_cueBackupStore.bestBackup(videoPath)) {
        if (auto meta = readSidecarFile(backup->url))
            candidates.append(HealCand{*meta, backup->url, QStringLiteral("a backup (") + backup->summary()
                                                               + QStringLiteral(")"),
                                       false, backup});
    }

    if (!candidates.isEmpty()) {
        // The copy the recording normally carries: the one inside an MP4,
        // the sidecar of any other movie (which never holds a copy inside).
        // A winner that is not that copy heals; a movie whose sidecar is its
        // only home is not "healed" from that sidecar on every load.
        const bool carriesItsOwn = isMP4(videoPath);
        int inFileCount = 0;
        qsizetype home = -1;
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            const HealCand& c = candidates[i];
            if (carriesItsOwn ? c.inFile : (!c.inFile && !c.backup)) {
                inFileCount = int(c.meta.cues.size());
                home = i;
                break;
            }
        }
        qsizetype reference = -1;
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            if (candidates[i].inFile && !candidates[i].meta.cues.isEmpty()) {
                reference = i;
                break;
            }
        }
        if (reference < 0) {
            reference = 0;
            for (qsizetype i = 1; i < candidates.size(); ++i) {
                if (candidates[i].meta.cues.size() > candidates[reference].meta.cues.size())
                    reference = i;
            }
        }
        const QDateTime referenceDate = candidates[reference].meta.recordingDate;
        QList<qsizetype> remaining;
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            const QDateTime date = candidates[i].meta.recordingDate;
            const bool close = date.isValid() && referenceDate.isValid()
                ? std::abs(double(referenceDate.msecsTo(date)) / 1000.0) <= 1.0
                : date.isValid() == referenceDate.isValid();
            if (i == reference || close)
                remaining.append(i);
        }
        qsizetype winnerIndex = remaining.first();
        for (const qsizetype i : remaining) {
            if (candidates[i].meta.cues.size() > candidates[winnerIndex].meta.cues.size())
                winnerIndex = i;
        }
        const HealCand winner = candidates[winnerIndex];
        applyLoadedMetadata(winner.meta, winner.url, videoPath, movieStamp);
        const int winnerCount = int(winner.meta.cues.size());
        if (winnerIndex != home && !winner.inFile && inFileCount < winnerCount) {
            if (winner.backup)
                setRestoredFromBackup(winner.backup);
            else
                setHealNotice(QStringLiteral("Loaded %1 cues from %2, more than the recording carried. Saving writes them back into it.")
                                  .arg(QString::number(winnerCount), winner.label));
            cuelog::warn(QStringLiteral("cue.heal"),
                         QStringLiteral("Healed %1: %2 cue(s) from %3 vs %4 in the file. Written back on the next save.")
                             .arg(QFileInfo(videoPath).fileName(), QString::number(winnerCount), winner.label,
                                  QString::number(inFileCount)));
        }
        return winner.meta.cues;
    }

    if (const Expected<SidecarData> embedded = m_metadataStore->read(videoPath)) {
        applyLoadedMetadata(*embedded, videoPath, videoPath, movieStamp);
        return embedded->cues;
    }
    if (const auto loose = findLooseCueJSON(QFileInfo(videoPath).absolutePath(), QFileInfo(videoPath).completeBaseName())) {
        if (auto meta = readSidecarFile(*loose)) {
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
    if (metadataPath == videoPath && isMP4(videoPath)) {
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
    if (!inMovie.cues.isEmpty())
        return std::nullopt;
    for (const QString& place : sidecarCandidateURLs(videoPath)) {
        if (auto meta = readSidecarFile(place); meta && !meta->cues.isEmpty())
            return meta;
    }
    return std::nullopt;
}

std::optional<SidecarData> CueManager::loadSidecar(const QString& videoPath) const
{
    const Expected<std::optional<SidecarData>> appended = m_appendedStore.latestVersion(videoPath);
    if (appended && *appended) {
        if (auto better = sidecarWithCues(videoPath, **appended))
            return better;
        return **appended;
    }
    if (const Expected<SidecarData> embedded = m_metadataStore->read(videoPath))
        return *embedded;
    for (const QString& place : sidecarCandidateURLs(videoPath)) {
        if (auto meta = readSidecarFile(place))
            return meta;
    }
    return std::nullopt;
}

std::optional<SidecarData> CueManager::metadataOnDisk(const QString& videoPath)
{
    const Expected<std::optional<SidecarData>> appended = AppendedCueMetadata().latestVersion(videoPath);
    if (appended && *appended) {
        if (auto better = sidecarWithCues(videoPath, **appended))
            return better;
        return **appended;
    }
    for (const QString& place : sidecarCandidateURLs(videoPath)) {
        if (!QFileInfo::exists(place))
            continue;
        if (auto meta = readSidecarFile(place))
            return meta;
    }
    return std::nullopt;
}

std::optional<QString> CueManager::findLooseCueJSON(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    if (!dir.exists())
        return std::nullopt;
    const QStringList entries = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& entry : entries) {
        const QFileInfo info(entry);
        if (info.suffix().toLower() != QLatin1String("json"))
            continue;
        const QString stem = info.completeBaseName();
        if (stem == name || stem == name + QStringLiteral("_cues")
            || (stem.startsWith(name) && stem.contains(QStringLiteral("_cues"))))
            return dir.filePath(entry);
    }
    return std::nullopt;
}

}  // namespace corvallet
