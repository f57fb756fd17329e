// Saving a recording's cue metadata: appended box, embedded item or sidecar,
// guarded against writing into another recording's movie.

#include "cues/CueManager.h"

#include "model/SidecarCandidateURLs.h"
#include "foundation/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace corvallet {

namespace {

const QString metadataCategory = QStringLiteral("metadata");

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString lowerSuffix(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

bool isMP4(const QString& path)
{
    const QString ext = lowerSuffix(path);
    return ext == QLatin1String("mp4") || ext == QLatin1String("m4v");
}

QString recordTag(const SidecarData& meta)
{
    return QStringLiteral("\"") + meta.sessionType + QStringLiteral(" ") + meta.sessionNumber.value_or(QString())
        + QStringLiteral("\"");
}

QString isoText(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODate);
}

// A sidecar that no longer decodes is skipped by loading, so the next save
// would replace it and lose whatever could still be rescued from it by hand.
// It is kept beside, under a name no reader takes for a sidecar.
void keepDamagedSidecar(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    if (SidecarData::decode(file.readAll()))
        return;
    file.close();
    const QString kept = path + QStringLiteral(".damaged-")
        + QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    if (copyFileAtomically(path, kept))
        cuelog::warn(metadataCategory, QStringLiteral("Kept unreadable cue sidecar as ") + fileName(kept));
}

}  // namespace

Expected<void> writeSidecarFile(const SidecarData& record, const QString& path)
{
    const Expected<QByteArray> json = record.encodedJSON();
    if (!json)
        return json.error();
    return writeFileViaNamedTemp(path, *json);
}

bool CueManager::metadataOwnerMatches(const QString& target, const std::optional<QString>& owner, bool holdingLive)
{
    if (!owner)
        return !holdingLive;
    return sameStandardizedFile(target, *owner);
}

bool CueManager::persistMetadata(const SidecarData& record, const std::optional<QString>& recording, const QString& label)
{
    std::optional<QString> target = recording;
    if (!target && m_metadataURL && isMP4(*m_metadataURL))
        target = m_metadataURL;

    if (target) {
        const std::optional<QString> owner = holdingLiveTake ? liveTakeURL : metadataVideoURL;
        if (!metadataOwnerMatches(*target, owner, holdingLiveTake)) {
            cuelog::error(metadataCategory, QStringLiteral("Refused %1 save into %2: the metadata in memory belongs to %3")
                                                .arg(label, fileName(*target),
                                                     owner ? fileName(*owner) : QStringLiteral("an unsaved live take")));
            return false;
        }
    }

    if (target && isMP4(*target)) {
        SidecarData copy = record;
        const Expected<void> appended = appendWithNotesMerge(*target, copy);
        if (appended) {
            setMetadataURL(*target);
            metadataVideoURL = *target;
            cuelog::info(metadataCategory, QStringLiteral("Appended %1 metadata to %2").arg(label, fileName(*target)));
            return true;
        }
        cuelog::warn(metadataCategory, QStringLiteral("Append of %1 metadata failed for %2: %3")
                                           .arg(label, fileName(*target), appended.error().message));
        const Expected<void> embedded = m_metadataStore->write(record, *target);
        if (embedded) {
            setMetadataURL(*target);
            metadataVideoURL = *target;
            cuelog::info(metadataCategory, QStringLiteral("Persisted %1 metadata to embedded item in %2")
                                               .arg(label, fileName(*target)));
            return true;
        }
        cuelog::warn(metadataCategory, QStringLiteral("Embedded %1 write failed for %2: %3")
                                           .arg(label, fileName(*target), embedded.error().message));
    }

    std::optional<QString> sidecar;
    if (m_metadataURL && lowerSuffix(*m_metadataURL) == QLatin1String("json"))
        sidecar = m_metadataURL;
    else if (recording)
        sidecar = sidecarURL(*recording);
    else if (m_metadataURL)
        sidecar = sidecarURL(*m_metadataURL);
    if (!sidecar)
        return false;
    if (lowerSuffix(*sidecar) != QLatin1String("json")) {
        cuelog::error(metadataCategory, QStringLiteral("Refused to write %1 sidecar over non-JSON file %2")
                                            .arg(label, fileName(*sidecar)));
        return false;
    }
    keepDamagedSidecar(*sidecar);
    const Expected<void> written = writeSidecarFile(record, *sidecar);
    if (!written) {
        cuelog::error(metadataCategory, QStringLiteral("Sidecar %1 write failed for %2: %3")
                                            .arg(label, fileName(*sidecar), written.error().message));
        return false;
    }
    setMetadataURL(*sidecar);
    if (!metadataVideoURL && recording)
        metadataVideoURL = recording;
    cuelog::info(metadataCategory, QStringLiteral("Persisted %1 metadata to sidecar %2").arg(label, fileName(*sidecar)));
    return true;
}

CueManager::MetadataSaveResult CueManager::finalizeMetadata(const QString& moviePath,
                                                            const std::optional<QString>& sidecarPath,
                                                            std::optional<double> knownGoodFrameRate)
{
    // The final save is the live take's: a stash still held here (a stop
    // path that did not restore it) would otherwise put the reviewed
    // recording's metadata into the take's movie.
    restoreStashedLiveTake();
    if (!sidecarMeta)
        return MetadataSaveResult::embedded();

    SidecarData record = *sidecarMeta;
    record.cues = m_cues;
    record.notes = m_notes.isEmpty() ? std::nullopt : std::optional<QList<NoteEvent>>(m_notes);
    record.showEvents = m_showEvents.isEmpty() ? std::nullopt : std::optional<QList<ShowEvent>>(m_showEvents);
    const QList<TimecodeSegment> segments = timecodeSegmentsIncludingOpen();
    record.timecodeSegments = segments.isEmpty() ? std::nullopt : std::optional<QList<TimecodeSegment>>(segments);
    if (!segments.isEmpty() && knownGoodFrameRate && *knownGoodFrameRate > 0)
        record.frameRate = *knownGoodFrameRate;
    bool drop = false;
    for (const CueEvent& cue : record.cues)
        drop = drop || cue.ltcTimecode.contains(QLatin1Char(';'));
    for (const TimecodeSegment& s : segments)
        drop = drop || s.startLTC.contains(QLatin1Char(';')) || s.endLTC.contains(QLatin1Char(';'));
    record.dropFrame = drop;
    sidecarMeta->frameRate = record.frameRate;
    sidecarMeta->dropFrame = record.dropFrame;

    const std::optional<SidecarData> stored = metadataOnDisk(moviePath);
    if (stored && std::abs(double(stored->recordingDate.msecsTo(record.recordingDate))) / 1000.0 > 1.0) {
        m_cueBackupStore.backup(*stored, moviePath);
        cuelog::error(metadataCategory,
                      QStringLiteral("Refusing to write cues into %1: the file holds %2 recorded %3, but this session is %4 recorded %5. Nothing was overwritten.")
                          .arg(fileName(moviePath), recordTag(*stored), isoText(stored->recordingDate),
                               recordTag(record), isoText(record.recordingDate)));
        return MetadataSaveResult::failed(EmbeddedCueMetadataStore::commandFailedError(
            QStringLiteral("This recording belongs to a different session, cues were not saved to it.")));
    }

    m_cueBackupStore.backup(record, moviePath);
    if (stored && stored->cues.size() > m_cues.size()) {
        m_cueBackupStore.backup(*stored, moviePath);
        cuelog::error(QStringLiteral("cue.backup"),
                      QStringLiteral("Saving %1 cue(s) over %2 already in %3. Previous version backed up, recover via the cue backups for this recording.")
                          .arg(QString::number(m_cues.size()), QString::number(stored->cues.size()), fileName(moviePath)));
    }

    // The recovery file of this take: normally `recoveryURL`; when a load
    // during the take cleared that, the live take's own.
    const auto recoveryFile = [&]() -> std::optional<QString> {
        if (m_recoveryURL)
            return m_recoveryURL;
        if (holdingLiveTake)
            return m_liveRecoveryURL;
        return std::nullopt;
    };
    const auto dropRecoveryFile = [&] {
        // The autosave would otherwise write the file again on its next tick
        // and the next launch would offer to recover a take that was saved.
        stopRecoveryAutosave();
        if (const auto file = recoveryFile())
            QFile::remove(*file);
        setRecoveryURL(std::nullopt);
        m_liveRecoveryURL.reset();
    };

    const qsizetype expected = m_cues.size();
    if (isMP4(moviePath)) {
        const Expected<void> appended = m_appendedStore.append(record, moviePath);
        bool tryEmbed = true;
        if (!appended) {
            cuelog::warn(metadataCategory, QStringLiteral("Append failed, falling back: ") + appended.error().message);
        } else {
            const Expected<std::optional<SidecarData>> back = m_appendedStore.latestVersion(moviePath);
            const qsizetype readBack = back && *back ? (*back)->cues.size() : 0;
            if (readBack == expected) {
                setMetadataURL(moviePath);
                dropRecoveryFile();
                return MetadataSaveResult::embedded();
            }
            cuelog::error(metadataCategory,
                          QStringLiteral("Appended metadata read back %1 of %2 cue(s) — keeping recovery file and falling back.")
                              .arg(QString::number(readBack), QString::number(expected)));
        }
        if (tryEmbed) {
            Expected<void> embedded = m_metadataStore->write(record, moviePath);
            if (embedded) {
                const Expected<SidecarData> back = m_metadataStore->read(moviePath);
                const qsizetype readBack = back ? back->cues.size() : 0;
                if (readBack == expected) {
                    setMetadataURL(moviePath);
                    if (sidecarPath)
                        QFile::remove(*sidecarPath);
                    dropRecoveryFile();
                    return MetadataSaveResult::embedded();
                }
                cuelog::error(metadataCategory,
                              QStringLiteral("Embed reported success but read back %1 of %2 cue(s), keeping recovery file and falling back to sidecar.")
                                  .arg(QString::number(readBack), QString::number(expected)));
                embedded = EmbeddedCueMetadataStore::commandFailedError(
                    QStringLiteral("Embedded cue count did not match after write."));
            }
            cuelog::warn(metadataCategory, QStringLiteral("Embed failed, falling back to sidecar: ") + embedded.error().message);
        }
    }

    const QString sidecar = sidecarPath ? *sidecarPath : sidecarCandidateURLs(moviePath).first();
    keepDamagedSidecar(sidecar);
    const Expected<void> written = writeSidecarFile(record, sidecar);
    if (!written) {
        cuelog::error(metadataCategory,
                      QStringLiteral("Sidecar fallback also failed, keeping recovery file for next-launch recovery: ")
                          + written.error().message);
        return MetadataSaveResult::failed(written.error());
    }
    setMetadataURL(sidecar);
    dropRecoveryFile();
    return MetadataSaveResult::sidecar(sidecar);
}

}  // namespace corvallet
