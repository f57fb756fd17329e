/*
 * Wraps a cue manager in a set of callbacks that each hold their own weak pointer to it, so the
 * set can outlive the manager.
 */
#include "playback/WaveformSidecar.h"

#include "cues/CueManager.h"

#include <QPointer>

namespace corvallet {

WaveformSidecar WaveformSidecar::of(CueManager* manager)
{
    QPointer<CueManager> weak(manager);
    WaveformSidecar sidecar;
    sidecar.available = [weak] { return !weak.isNull(); };
    sidecar.metadataVideoURL = [weak]() -> std::optional<QString> {
        return weak ? weak->metadataVideoURL : std::nullopt;
    };
    sidecar.metadataURL = [weak]() -> std::optional<QString> { return weak ? weak->metadataURL() : std::nullopt; };
    // The pointer leads into the manager's own data, so use it at once and do not keep it.
    sidecar.sidecarMeta = [weak]() -> const SidecarData* {
        return weak && weak->sidecarMeta ? &*weak->sidecarMeta : nullptr;
    };
    sidecar.saveWaveform = [weak](const QList<float>& bins, const QString& movie, double frameRate,
                                  std::function<void()> done) {
        // The save's result is ignored here, so `done` runs after success and failure alike.
        if (weak)
            weak->saveWaveform(bins, movie, frameRate, [done](const Expected<void>&) { done(); });
    };
    sidecar.storeLaneWaveform = [weak](const QList<float>& bins, int row, const QString& movie) {
        if (weak)
            weak->saveLaneWaveform(bins, row, movie);
    };
    return sidecar;
}

}  // namespace corvallet
