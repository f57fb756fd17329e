// Timecode recovered from the open take's audio: the player's file and
// markers, the cue manager's cues and metadata, the take's own frame rate.

#include "app/wiring/AppWiringPlaybackRecovery.h"

#include "app/managers/AppManagers.h"
#include "app/live/PlaybackRoutingHandlers.h"
#include "cues/CueManager.h"
#include "playback/PlaybackStartTimeReader.h"
#include "playback/PlaybackTimecodeRecovery.h"
#include "playback/PlayerManager.h"
#include "platform/text/PictureClockReader.h"

#include <QPointer>

namespace corvallet {

void wirePlaybackRecovery(AppManagers& managers)
{
    const QPointer<PlayerManager> player(&managers.player());
    const QPointer<CueManager> cues(&managers.cueManager());
    PlaybackTimecodeRecovery::Hooks hooks;
    hooks.loadedURL = [player]() -> std::optional<QUrl> { return player ? player->loadedURL() : std::nullopt; };
    hooks.cues = [cues] { return cues ? cues->cues() : QList<CueEvent>(); };
    hooks.frameRate = [player, cues] { return player && cues ? openTakeFrameRate(*player, *cues) : 25.0; };
    hooks.applyRecoveredTimecode = [cues](const TimecodeRecovery::Result& result, const QString& path) {
        return cues && cues->applyRecoveredTimecode(result.segments, result.stampedLTC, path);
    };
    hooks.reloadLTCMarkers = [player] {
        if (player)
            player->reloadLTCMarkers();
    };
    managers.timecodeRecovery().setHooks(hooks);

    // The start time read from a clock burnt into the picture (on a worker),
    // saved as the take's date while the date is still unknown.
    PlaybackStartTimeReader::Hooks start;
    start.readClockStartTime = [](const QString& path) { return PictureClockReader::readClockStartTime(path); };
    start.loadedURL = hooks.loadedURL;
    start.recordingDate = [cues]() -> std::optional<QDateTime> {
        return cues ? cues->recordingDate() : std::nullopt;
    };
    start.setRecordingStartDate = [cues](const QDateTime& date, const QUrl& url) {
        return cues && cues->setRecordingDate(date, url.toLocalFile());
    };
    managers.startTimeReader().setHooks(start);
}

}  // namespace corvallet
