/*
 * Packs the player, the cue manager and the audio setup into callbacks for the audio map flow.
 * Each callback captures weak pointers and tests them when it runs, so it can be called after one
 * of the objects has gone and then reports failure, does nothing or falls back to a default.
 */
#include "app/live/PlaybackRoutingHandlers.h"

#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "playback/PlayerManager.h"

#include <QPointer>

namespace corvallet {

namespace {

bool routingIsLoaded(const PlayerManager& player, const QString& path)
{
    // The comparison is on the exact path text, so another spelling of the same file does not
    // match.
    const auto loaded = player.loadedURL();
    return loaded && loaded->toLocalFile() == path;
}

}  // namespace

double openTakeFrameRate(const PlayerManager& player, const CueManager& cues)
{
    // Metadata of 30 wins over a player reporting 25; with metadata at 0 and a player at 0, the
    // result is 25.
    if (cues.sidecarMeta && cues.sidecarMeta->frameRate > 0)
        return cues.sidecarMeta->frameRate;
    return player.fps() > 0 ? player.fps() : 25;
}

ImportAudioMapFlow::Handlers playbackRoutingHandlers(PlayerManager& playerManager, CueManager& cueManager,
                                                     AudioSetupManager& audioSetup)
{
    const QPointer<PlayerManager> player(&playerManager);
    const QPointer<CueManager> cues(&cueManager);
    const QPointer<AudioSetupManager> audio(&audioSetup);
    ImportAudioMapFlow::Handlers h;
    h.isOpenFile = [player](const QString& path) { return player && routingIsLoaded(*player, path); };
    h.storedMap = [cues, player](const QString& path) -> std::optional<QList<AudioChannelRoute>> {
        // The metadata describes the recording that is open, so a request for any other path gets
        // no map rather than that recording's.
        if (!cues || !player || !routingIsLoaded(*player, path) || !cues->sidecarMeta)
            return std::nullopt;
        return cues->sidecarMeta->audioChannelMap;
    };
    h.setAudioChannelMap = [cues](const QList<AudioChannelRoute>& routes, const QString& path) {
        return cues && cues->saveAudioChannelMap(routes, path);
    };
    h.saveScannedTimecode = [cues](const QList<TimecodeSegment>& segments, const QString& path) {
        return cues && cues->applyRecoveredTimecode(segments, {}, path);
    };
    h.applyAudioChannelMap = [player, audio] {
        if (!player)
            return;
        // The map goes to the player first, and the source names are read from it afterwards.
        player->applyRecordedChannelMap();
        if (audio)
            audio->setPlaybackSourceNames(player->playbackSourceNames());
    };
    h.reloadLTCMarkers = [player] {
        if (player)
            player->reloadLTCMarkers();
    };
    h.frameRate = [player, cues] { return player && cues ? openTakeFrameRate(*player, *cues) : 25.0; };
    return h;
}

}  // namespace corvallet
