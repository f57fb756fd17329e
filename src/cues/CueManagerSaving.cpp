// Saving a recording's cue metadata: appended box, embedded item or sidecar,
// guarded against writing into another recording's movie.

#include "cues/CueManager.h"

#include "model/SidecarCandidateURLs.h"
#include "foundation/AtomicFile.h"
#include "foundation/MainThread.h"
#include "cues/CueMovieFiles.h"
#include "cues/CueLog.h"

#include <QFileInfo>

#include <algorithm>

namespace corvallet {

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

bool CueManager::holdsLiveTakeOf(const QString& moviePath) const
{
    const bool live = hasStash() ? m_stashedHoldingLiveTake.value_or(false) : holdingLiveTake;
    return live && liveTakeURL && sameStandardizedFile(*liveTakeURL, moviePath);
}

bool CueManager::persistMetadata(const SidecarData& record, const std::optional<QString>& recording, const QString& label,
                                 SaveDone done)
{
    std::optional<QString> target = recording;
    if (!target && m_metadataURL && isMP4Movie(*m_metadataURL))
        target = m_metadataURL;

    if (target) {
        const std::optional<QString> owner = holdingLiveTake ? liveTakeURL : metadataVideoURL;
        if (!metadataOwnerMatches(*target, owner, holdingLiveTake)) {
            cuelog::error(cuelog::kMetadataCategory, QStringLiteral("Refused %1 save into %2: the metadata in memory belongs to %3")
                                                .arg(label, movieFileName(*target),
                                                     owner ? movieFileName(*owner) : QStringLiteral("an unsaved live take")));
            return false;
        }
    }

    CueMetadataWriter::SaveRequest request;
    request.record = record;
    request.label = label;
    request.generation = m_metadataGeneration;
    request.embeddedStore = m_metadataStore;
    if (target && isMP4Movie(*target)) {
        request.movie = target;
        // The same movie however its path is spelled ("./", ".."): a textual
        // mismatch must not turn the merge off and let this save drop notes
        // another station wrote.
        request.mergeNotes = !holdingLiveTake && mergeBase && metadataVideoURL
            && sameStandardizedFile(*metadataVideoURL, *target);
        if (request.mergeNotes)
            request.notes = {*mergeBase, diskStamp};
    }

    std::optional<QString> sidecar;
    if (m_metadataURL && movieLowerSuffix(*m_metadataURL) == QLatin1String("json"))
        sidecar = m_metadataURL;
    else if (recording)
        sidecar = sidecarURL(*recording);
    else if (m_metadataURL)
        sidecar = sidecarURL(*m_metadataURL);
    if (!request.movie) {
        // Nothing to try before the sidecar: a save with no place for it is
        // refused here, without a trip to the queue.
        if (!sidecar)
            return false;
        if (movieLowerSuffix(*sidecar) != QLatin1String("json")) {
            cuelog::error(cuelog::kMetadataCategory, QStringLiteral("Refused to write %1 sidecar over non-JSON file %2")
                                                .arg(label, movieFileName(*sidecar)));
            return false;
        }
    }
    request.sidecar = sidecar;

    // From here on the record in memory belongs to this recording: the saves
    // asked for before this one's outcome is back are checked against it.
    if (!metadataVideoURL)
        metadataVideoURL = request.movie ? request.movie : recording;

    const quint64 generation = m_metadataGeneration;
    const std::optional<QString> movie = request.movie;
    m_writer.save(std::move(request), [this, generation, movie, sidecar, recording,
                                       done = std::move(done)](const CueMetadataWriter::SaveOutcome& outcome) {
        applySaveOutcome(outcome, generation, movie, sidecar, recording);
        if (done)
            done(outcome.place != CueMetadataWriter::SaveOutcome::Place::none);
    });
    return true;
}

void CueManager::applySaveOutcome(const CueMetadataWriter::SaveOutcome& outcome, quint64 generation,
                                  const std::optional<QString>& movie, const std::optional<QString>& sidecar,
                                  const std::optional<QString>& recording)
{
    // Another recording is open now (or the same one was loaded again): what
    // this save did is on disk, and the new state already reflects the disk.
    if (generation != m_metadataGeneration)
        return;
    if (outcome.mergedFrom)
        reconcileNotes(*outcome.mergedFrom, outcome.merged);
    if (outcome.disk) {
        mergeBase = outcome.disk->base;
        diskStamp = outcome.disk->stamp;
    }
    using Place = CueMetadataWriter::SaveOutcome::Place;
    switch (outcome.place) {
    case Place::appended:
    case Place::embedded:
        setMetadataURL(*movie);
        metadataVideoURL = *movie;
        break;
    case Place::sidecar:
        setMetadataURL(*sidecar);
        if (!metadataVideoURL && recording)
            metadataVideoURL = recording;
        break;
    case Place::none:
        break;
    }
}

void CueManager::finalizeMetadata(const QString& moviePath, const std::optional<QString>& sidecarPath,
                                  std::optional<double> knownGoodFrameRate, std::function<void(MetadataSaveResult)> done)
{
    // The final save is the live take's: a stash still held here (a stop
    // path that did not restore it) would otherwise put the reviewed
    // recording's metadata into the take's movie.
    restoreStashedLiveTake();
    if (!sidecarMeta) {
        if (done)
            runOnMain(this, [done] { done(MetadataSaveResult::embedded()); });
        return;
    }

    SidecarData record = *sidecarMeta;
    record.cues = m_cues;
    record.notes = m_notes.isEmpty() ? std::nullopt : std::optional<QList<NoteEvent>>(m_notes);
    record.showEvents = m_showEvents.isEmpty() ? std::nullopt : std::optional<QList<ShowEvent>>(m_showEvents);
    const QList<TimecodeSegment> segments = timecodeSegmentsIncludingOpen();
    record.timecodeSegments = segments.isEmpty() ? std::nullopt : std::optional<QList<TimecodeSegment>>(segments);
    settleFinalTiming(record, knownGoodFrameRate);
    sidecarMeta->frameRate = record.frameRate;
    sidecarMeta->dropFrame = record.dropFrame;

    CueMetadataWriter::FinalRequest request;
    request.record = std::move(record);
    request.movie = moviePath;
    request.sidecar = sidecarPath;
    // The recovery file of this take: normally `recoveryURL`; when a load
    // during the take cleared that, the live take's own.
    request.recoveryFile = m_recoveryURL ? m_recoveryURL : (holdingLiveTake ? m_liveRecoveryURL : std::nullopt);
    request.backupStore = m_cueBackupStore;
    request.embeddedStore = m_metadataStore;

    const quint64 generation = m_metadataGeneration;
    const std::optional<QString> recoveryFile = request.recoveryFile;
    m_writer.finalize(std::move(request), [this, generation, moviePath, recoveryFile,
                                           done = std::move(done)](const CueMetadataWriter::FinalOutcome& outcome) {
        const bool sameRecording = generation == m_metadataGeneration;
        MetadataSaveResult result;
        switch (outcome.kind) {
        case CueMetadataWriter::FinalOutcome::Kind::embedded:
            if (sameRecording)
                setMetadataURL(moviePath);
            dropRecoveryFileAfterFinalSave(recoveryFile, sameRecording);
            result = MetadataSaveResult::embedded();
            break;
        case CueMetadataWriter::FinalOutcome::Kind::sidecar:
            if (sameRecording)
                setMetadataURL(outcome.sidecar);
            dropRecoveryFileAfterFinalSave(recoveryFile, sameRecording);
            result = MetadataSaveResult::sidecar(outcome.sidecar);
            break;
        case CueMetadataWriter::FinalOutcome::Kind::failed:
            result = MetadataSaveResult::failed(outcome.error);
            break;
        }
        if (done)
            done(result);
    });
}

void CueManager::settleFinalTiming(SidecarData& record, std::optional<double> knownGoodFrameRate)
{
    const QList<TimecodeSegment> segments = record.timecodeSegments.value_or(QList<TimecodeSegment>{});
    if (!segments.isEmpty() && knownGoodFrameRate && *knownGoodFrameRate > 0)
        record.frameRate = *knownGoodFrameRate;
    bool drop = false;
    for (const CueEvent& cue : record.cues)
        drop = drop || cue.ltcTimecode.contains(QLatin1Char(';'));
    for (const TimecodeSegment& s : segments)
        drop = drop || s.startLTC.contains(QLatin1Char(';')) || s.endLTC.contains(QLatin1Char(';'));
    record.dropFrame = drop;
}

void CueManager::finalizeRecord(SidecarData record, const QString& moviePath, const std::optional<QString>& sidecarPath,
                                std::optional<double> knownGoodFrameRate, const std::optional<QString>& recoveryFile,
                                std::function<void(MetadataSaveResult)> done)
{
    settleFinalTiming(record, knownGoodFrameRate);
    CueMetadataWriter::FinalRequest request;
    request.record = std::move(record);
    request.movie = moviePath;
    request.sidecar = sidecarPath;
    request.recoveryFile = recoveryFile;
    request.backupStore = m_cueBackupStore;
    request.embeddedStore = m_metadataStore;
    m_writer.finalize(std::move(request), [this, recoveryFile, done = std::move(done)](
                                              const CueMetadataWriter::FinalOutcome& outcome) {
        MetadataSaveResult result;
        switch (outcome.kind) {
        case CueMetadataWriter::FinalOutcome::Kind::embedded:
            dropRecoveryFileAfterFinalSave(recoveryFile, false);
            result = MetadataSaveResult::embedded();
            break;
        case CueMetadataWriter::FinalOutcome::Kind::sidecar:
            dropRecoveryFileAfterFinalSave(recoveryFile, false);
            result = MetadataSaveResult::sidecar(outcome.sidecar);
            break;
        case CueMetadataWriter::FinalOutcome::Kind::failed:
            result = MetadataSaveResult::failed(outcome.error);
            break;
        }
        if (done)
            done(result);
    });
}

void CueManager::dropRecoveryFileAfterFinalSave(const std::optional<QString>& file, bool sameRecording)
{
    // The autosave would otherwise write the file again on its next tick and
    // the next launch would offer to recover a take that was saved.
    if (sameRecording) {
        stopRecoveryAutosave();
        setRecoveryURL(std::nullopt);
        m_liveRecoveryURL.reset();
    } else if (file) {
        // A take started or a recording opened since: only what still names
        // this take's file goes; a new take's autosave keeps running.
        if (m_liveRecoveryURL == *file) {
            stopRecoveryAutosave();
            m_liveRecoveryURL.reset();
        }
        if (m_recoveryURL == *file)
            setRecoveryURL(std::nullopt);
    }
    // The queue removed it with the save; an autosave tick may have written
    // it again before this ran.
    if (file) {
        m_writer.removeFile(CueJournal::pathFor(*file));
        m_writer.removeFile(*file);
    }
}

std::optional<QDateTime> CueManager::liveTakeStart() const
{
    const bool live = hasStash() ? m_stashedHoldingLiveTake.value_or(false) : holdingLiveTake;
    const std::optional<SidecarData>& record = hasStash() ? m_stashedLiveSidecar : sidecarMeta;
    if (!live || !record || record->recordingDateUnknown || !record->recordingDate.isValid())
        return std::nullopt;
    return record->recordingDate;
}

std::optional<TakeIdentity> CueManager::liveTake() const
{
    const std::optional<QDateTime> start = liveTakeStart();
    const std::optional<SidecarData>& record = hasStash() ? m_stashedLiveSidecar : sidecarMeta;
    if (!start || !record)
        return std::nullopt;
    return TakeIdentity{*start, record->takeId};
}

void CueManager::fileNoteInTake(const QString& movie, const TakeIdentity& take, const NoteEvent& note,
                                const std::optional<QString>& still, TakeNoteDone done)
{
    CueMetadataWriter::TakeNoteRequest request;
    request.movie = movie;
    request.take = take;
    request.note = note;
    request.still = still;
    request.backupStore = m_cueBackupStore;
    request.embeddedStore = m_metadataStore;
    const std::weak_ptr<int> alive = m_alive;
    m_writer.fileTakeNote(std::move(request), [this, alive, movie, done = std::move(done)](
                                                  const CueMetadataWriter::TakeNoteOutcome& outcome) {
        // The recording under review is that take: it shows the note, and
        // its own saves keep it.
        if (!alive.expired() && outcome.kind == CueMetadataWriter::TakeNoteOutcome::Kind::kept && !holdingLiveTake
            && metadataVideoURL && sameStandardizedFile(*metadataVideoURL, movie)) {
            QList<NoteEvent> notes = m_notes;
            const auto held = std::find_if(notes.begin(), notes.end(),
                                           [&](const NoteEvent& n) { return n.id == outcome.note.id; });
            if (held == notes.end())
                notes.append(outcome.note);
            else
                held->snapshotFilename = outcome.note.snapshotFilename;
            setNotes(notes);
            mirrorNotes();
            if (mergeBase) {
                QList<NoteEvent> base = *mergeBase;
                base.removeIf([&](const NoteEvent& n) { return n.id == outcome.note.id; });
                base.append(outcome.note);
                mergeBase = base;
            }
        }
        if (done)
            done(outcome);
    });
}

}  // namespace corvallet
