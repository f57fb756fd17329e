// Waveforms stored with a recording's metadata, so later openings draw the
// timeline at once.

#include "cues/CueManager.h"

#include "foundation/MainThread.h"
#include "cues/CueMovieFiles.h"
#include "foundation/PathNames.h"


namespace corvallet {

// Puts waveform bins into a recording's metadata record and has that record saved with its movie.
// saveTakeWaveform decides whose record is meant: the one this manager holds goes through
// saveWaveform, another take's own record is copied and goes through saveTakeRecord straight to
// the writer. saveWaveform and saveLaneWaveform change sidecarMeta, creating a record when there
// is none, and compare the movie with metadataVideoURL so bins do not land in the record of a
// different recording.
void CueManager::saveWaveform(const QList<float>& bins, const std::optional<QString>& movie, double frameRate,
                              std::function<void(Expected<void>)> done)
{
    const auto answer = [this, done](Expected<void> result) {
        if (done)
            runOnMain(this, [done, result = std::move(result)] { done(result); });
    };
    // Having nothing to save is answered as success, as are the refusal below and the case without
    // a record or movie; an error means that a save was attempted and failed.
    if (bins.isEmpty())
        return answer({});
    if (movie && sidecarMeta && metadataVideoURL && *metadataVideoURL != *movie) {
        cuelog::warn(QStringLiteral("metadata"),
                     QStringLiteral("Refusing to embed waveform into %1, the loaded metadata belongs to %2")
                         .arg(fileInFolderText(*movie), fileInFolderText(*metadataVideoURL)));
        return answer({});
    }
    if (!sidecarMeta) {
        if (!movie)
            return answer({});
        sidecarMeta = freshRecordFor(*movie, frameRate);
    }
    // The bins stay in the record even when the save fails, so the next save
    // of this recording carries them.
    sidecarMeta->waveformBins = bins;
    const auto failed = [] {
        return Expected<void>(EmbeddedCueMetadataStore::commandFailedError(
            QStringLiteral("Waveform metadata could not be saved.")));
    };
    const bool queued = persistMetadata(*sidecarMeta, movie, QStringLiteral("waveform"), [done, failed](bool saved) {
        if (done)
            done(saved ? Expected<void>() : failed());
    });
    // The callback above reports on a queued save; when none was queued the failure has to be
    // answered here.
    if (!queued)
        answer(failed());
}

void CueManager::saveTakeWaveform(const QList<float>& bins, const QString& movie, double frameRate,
                                  const std::optional<SidecarData>& takeRecord, std::function<void(Expected<void>)> done)
{
    // While a live take is held, the record belongs to that take's movie and not to
    // metadataVideoURL.
    const std::optional<QString> owner = holdingLiveTake ? liveTakeURL : metadataVideoURL;
    const bool holdsTake = sidecarMeta && owner && sameStandardizedFile(movie, *owner);
    // Without a take record, or with no bins, saveWaveform settles it: empty bins are answered at
    // once, and a movie other than the loaded one is refused there.
    if (holdsTake || !takeRecord || bins.isEmpty()) {
        saveWaveform(bins, movie, frameRate, std::move(done));
        return;
    }
    // The take's own record with its waveform, into its movie (or the
    // sidecar beside it); nothing of this manager's state changes.
    SidecarData record = *takeRecord;
    record.waveformBins = bins;
    saveTakeRecord(record, movie, QStringLiteral("waveform"), [done = std::move(done)](bool saved) {
        if (!done)
            return;
        if (!saved)
            done(Expected<void>(EmbeddedCueMetadataStore::commandFailedError(
                QStringLiteral("Waveform metadata could not be saved."))));
        else
            done({});
    });
}

void CueManager::saveTakeRecord(const SidecarData& record, const QString& movie, const QString& label, SaveDone done)
{
    CueMetadataWriter::SaveRequest request;
    request.record = record;
    request.label = label;
    request.embeddedStore = m_metadataStore;
    // The writer tries the movie itself only when this is set, so any other format goes straight
    // to the sidecar.
    if (isMP4Movie(movie))
        request.movie = movie;
    request.sidecar = sidecarURL(movie);
    m_writer.save(std::move(request), [done = std::move(done)](const CueMetadataWriter::SaveOutcome& outcome) {
        // Any place counts as saved, including the sidecar after the movie could not be written.
        if (done)
            done(outcome.place != CueMetadataWriter::SaveOutcome::Place::none);
    });
}

void CueManager::saveLaneWaveform(const QList<float>& bins, int row, const QString& movie)
{
    if (bins.isEmpty())
        return;
    if (sidecarMeta) {
        // Stricter than saveWaveform: a loaded record whose movie is unknown is refused as well.
        if (!metadataVideoURL || *metadataVideoURL != movie)
            return;
    } else {
        if (metadataVideoURL)
            return;
        sidecarMeta = freshRecordFor(movie, 25);
    }
    // The map is read, changed and put back so the lanes of other rows survive. Row 3 is stored
    // under "3", and saving it again replaces its earlier bins.
    QMap<QString, QList<float>> lanes = sidecarMeta->trackWaveformBins.value_or(QMap<QString, QList<float>>{});
    lanes.insert(QString::number(row), bins);
    sidecarMeta->trackWaveformBins = lanes;
    const auto report = [row, movie](bool saved) {
        if (!saved)
            cuelog::warn(QStringLiteral("waveform"), QStringLiteral("Lane waveform for row %1 could not be saved with %2")
                                                         .arg(QString::number(row), fileInFolderText(movie)));
    };
    if (!persistMetadata(*sidecarMeta, movie, QStringLiteral("lane waveform"), report))
        report(false);
}

}  // namespace corvallet
