#include "playback/PlayerManager.h"

#include "cues/CueManager.h"

#include <QPointer>

namespace corvallet {

PlaybackCueManager PlaybackCueManager::of(CueManager* manager)
{
    QPointer<CueManager> weak(manager);
    PlaybackCueManager link;
    link.hooks.updatePlayhead = [weak](double time) {
        if (weak)
            weak->updateActiveCues(time);
    };
    link.hooks.lightingCues = [weak]() -> QList<CueEvent> { return weak ? weak->lightingCues() : QList<CueEvent>(); };
    link.sidecar = WaveformSidecar::of(manager);
    link.timecode.ltcSections = [weak]() -> QList<LTCSection> {
        return weak ? weak->ltcSections() : QList<LTCSection>();
    };
    link.timecode.applyScannedTimecode = [weak](const std::optional<QList<TimecodeSegment>>& segments,
                                                const QString& url) {
        if (weak)
            weak->setScannedTimecode(segments, url);
    };
    link.timecode.timecodeText = [weak](double time, double frameRate) -> std::optional<QString> {
        return weak ? weak->timecodeText(time, frameRate) : std::nullopt;
    };
    link.timecode.isDropFrame = [weak] { return weak && weak->isDropFrame(); };
    link.timecode.sidecarFrameRate = [weak]() -> std::optional<double> {
        if (!weak || !weak->sidecarMeta)
            return std::nullopt;
        return weak->sidecarMeta->frameRate;
    };
    return link;
}

}  // namespace corvallet
