#include "playback/PlaybackCueLaneSetup.h"

#include "model/CueKinds.h"

namespace corvallet {

PlaybackCueLaneSetup PlaybackCueLaneSetup::of(const Inputs& in)
{
    PlaybackCueLaneSetup setup;
    setup.lane = in.lane;
    setup.revision = in.revision;
    setup.cues = PlaybackScreenRules::laneCues(in.lane, in.loadedCues, in.cues, in.qlabNumberedOnly);
    setup.canExportCues = in.sourceAvailable;
    setup.isFollowingShow = in.followShowEnabled;
    switch (in.lane) {
    case PlaybackCueLane::lx:
        setup.scrollTargetID = in.activeCueID;
        setup.offersConsoleGo = in.consoleOutEnabled;
        setup.qlabFire = in.qlabAnyLinkConnected ? Fire::qlab : Fire::none;
        setup.showsQLabProgress = true;
        setup.offersWaveformRebuild = in.playbackReady;
        break;
    case PlaybackCueLane::audio:
        setup.scrollTargetID = in.activeAudioCueID;
        break;
    case PlaybackCueLane::media:
        setup.scrollTargetID = in.activeMediaCueID;
        setup.qlabFire = in.qlabAnyLinkConnected ? Fire::qlabByNumber : Fire::none;
        // The media servers' links take their own sends (or refuse them
        // through the gate); their buttons are always there.
        setup.offersMillumin = true;
        setup.offersPixera = true;
        setup.offersDisguise = true;
        setup.showsQLabProgress = true;
        break;
    case PlaybackCueLane::fly:
        setup.scrollTargetID = in.activeFlyCueID;
        break;
    case PlaybackCueLane::cuepoints:
        setup.cues.clear();
        break;
    }
    return setup;
}

PlaybackCueLaneSetup::Fire PlaybackCueLaneSetup::fireFor(const CueEvent& cue) const
{
    if (isLightingSource(cue.source))
        return offersConsoleGo ? Fire::consoleGo : Fire::none;
    switch (cue.source) {
    case CueSource::qlab: return qlabFire;
    case CueSource::millumin: return offersMillumin ? Fire::millumin : Fire::none;
    case CueSource::pixera: return offersPixera ? Fire::pixera : Fire::none;
    case CueSource::disguise: return offersDisguise ? Fire::disguise : Fire::none;
    default: return Fire::none;
    }
}

QString PlaybackCueLaneSetup::fireHelp(Fire fire, const CueEvent& cue)
{
    switch (fire) {
    case Fire::none: return {};
    case Fire::consoleGo: return QStringLiteral("Fire LX %1 on the desk now").arg(cue.numberText());
    case Fire::qlab:
    case Fire::qlabByNumber: return QStringLiteral("Fire QLab cue %1 now").arg(cue.numberText());
    case Fire::millumin: return QStringLiteral("Launch this Millumin column now");
    case Fire::pixera: return QStringLiteral("Fire this Pixera cue now");
    case Fire::disguise: return QStringLiteral("Send this disguise cue now");
    }
    return {};
}

}  // namespace corvallet
