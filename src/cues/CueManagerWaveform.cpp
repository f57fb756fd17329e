// Waveforms stored with a recording's metadata, so later openings draw the
// timeline at once.

#include "cues/CueManager.h"

#include <QFileInfo>

namespace corvallet {

Expected<void> CueManager::saveWaveform(const QList<float>& bins, const std::optional<QString>& movie,
                                        double frameRate)
{
    if (bins.isEmpty())
        return {};
    if (movie && sidecarMeta && metadataVideoURL && *metadataVideoURL != *movie) {
        cuelog::warn(QStringLiteral("metadata"),
                     QStringLiteral("Refusing to embed waveform into %1, the loaded metadata belongs to %2")
                         .arg(QFileInfo(*movie).fileName(), QFileInfo(*metadataVideoURL).fileName()));
        return {};
    }
    if (!sidecarMeta) {
        if (!movie)
            return {};
        sidecarMeta = freshRecordFor(*movie, frameRate);
    }
    // The bins stay in the record even when the save fails, so the next save
    // of this recording carries them.
    sidecarMeta->waveformBins = bins;
    if (!persistMetadata(*sidecarMeta, movie, QStringLiteral("waveform")))
        return EmbeddedCueMetadataStore::commandFailedError(QStringLiteral("Waveform metadata could not be saved."));
    return {};
}

void CueManager::saveLaneWaveform(const QList<float>& bins, int row, const QString& movie)
{
    if (bins.isEmpty())
        return;
    if (sidecarMeta) {
        if (!metadataVideoURL || *metadataVideoURL != movie)
            return;
    } else {
        if (metadataVideoURL)
            return;
        sidecarMeta = freshRecordFor(movie, 25);
    }
    QMap<QString, QList<float>> lanes = sidecarMeta->trackWaveformBins.value_or(QMap<QString, QList<float>>{});
    lanes.insert(QString::number(row), bins);
    sidecarMeta->trackWaveformBins = lanes;
    if (!persistMetadata(*sidecarMeta, movie, QStringLiteral("lane waveform"))) {
        cuelog::warn(QStringLiteral("waveform"), QStringLiteral("Lane waveform for row %1 could not be saved with %2")
                                                     .arg(QString::number(row), QFileInfo(movie).fileName()));
    }
}

}  // namespace corvallet
