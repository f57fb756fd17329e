#pragma once

#include "model/SidecarData.h"

#include "foundation/Expected.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// The cue manager as the waveforms see it: the take's loaded metadata, which
// caches the waveforms, and its two writers. The cue manager sits above the
// playback engine, so the wiring fills these from it (holding it weakly);
// `available` empty or false stands for "there is no cue manager".
struct WaveformSidecar {
    std::function<bool()> available;
    // The movie the loaded metadata belongs to, and the file it was read from.
    std::function<std::optional<QString>()> metadataVideoURL;
    std::function<std::optional<QString>()> metadataURL;
    // The loaded metadata; null when none is loaded.
    std::function<const SidecarData*()> sidecarMeta;
    // CueManager::saveWaveform: `done` once the save has ended either way
    // (dropping it without a call counts as done).
    std::function<void(const QList<float>& bins, const QString& movie, double frameRate, std::function<void()> done)>
        saveWaveform;
    // CueManager::saveLaneWaveform, which logs its own failure.
    std::function<void(const QList<float>& bins, int row, const QString& movie)> storeLaneWaveform;

    bool exists() const { return available && available(); }

    // The access to a cue manager (held weakly), written against its member
    // names so this library need not include it: the wiring instantiates it
    // with CueManager.
    template <typename CueManagerType>
    static WaveformSidecar of(CueManagerType* manager)
    {
        QPointer<CueManagerType> weak(manager);
        WaveformSidecar sidecar;
        sidecar.available = [weak] { return !weak.isNull(); };
        sidecar.metadataVideoURL = [weak]() -> std::optional<QString> {
            return weak ? weak->metadataVideoURL : std::nullopt;
        };
        sidecar.metadataURL = [weak]() -> std::optional<QString> { return weak ? weak->metadataURL() : std::nullopt; };
        sidecar.sidecarMeta = [weak]() -> const SidecarData* {
            return weak && weak->sidecarMeta ? &*weak->sidecarMeta : nullptr;
        };
        sidecar.saveWaveform = [weak](const QList<float>& bins, const QString& movie, double frameRate,
                                      std::function<void()> done) {
            if (weak)
                weak->saveWaveform(bins, movie, frameRate, [done](const Expected<void>&) { done(); });
        };
        sidecar.storeLaneWaveform = [weak](const QList<float>& bins, int row, const QString& movie) {
            if (weak)
                weak->saveLaneWaveform(bins, row, movie);
        };
        return sidecar;
    }
};

}  // namespace corvallet
