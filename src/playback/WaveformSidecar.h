#pragma once

#include "model/SidecarData.h"

#include "foundation/Expected.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

class CueManager;

// The cue manager as the waveforms see it: the take's loaded metadata, which
// caches the waveforms, and its two writers. Tests may fill the calls
// themselves; `available` empty or false stands for "there is no cue manager".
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

    // The access to the open take's cue manager, held weakly: every call
    // after it is gone answers "nothing" and does nothing.
    static WaveformSidecar of(CueManager* manager);
};

}  // namespace corvallet
