#pragma once

#include "model/CueEvent.h"
#include "playback/PlaybackScreenRules.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace corvallet {

// How one cue lane of the playback screen's Cues tab is set up: which cues
// it lists, which row it keeps in view, and which actions it offers. A fire
// action is offered only where a target can take it (the console output on,
// a QLab link connected); a row then offers the one action that matches its
// cue's source. No state; any thread.
struct PlaybackCueLaneSetup {
    // The actions a lane offers on one cue.
    enum class Fire {
        none,
        consoleGo,          // lighting cue to the desk
        qlab,               // QLab cue by its title (the LX lane)
        qlabByNumber,       // QLab cue by number (the Media lane)
        millumin,
        pixera,
        disguise,
    };

    struct Inputs {
        PlaybackCueLane lane = PlaybackCueLane::lx;
        QList<CueEvent> loadedCues;
        QList<CueEvent> cues;
        bool qlabNumberedOnly = false;
        bool consoleOutEnabled = false;
        bool qlabAnyLinkConnected = false;
        // The file is there (clip exports need it).
        bool sourceAvailable = false;
        bool playbackReady = false;
        bool followShowEnabled = false;
        QUuid revision;
        // The cue manager's current cue of each lane.
        std::optional<QUuid> activeCueID;
        std::optional<QUuid> activeAudioCueID;
        std::optional<QUuid> activeMediaCueID;
        std::optional<QUuid> activeFlyCueID;
    };

    PlaybackCueLane lane = PlaybackCueLane::lx;
    QUuid revision;
    QList<CueEvent> cues;
    std::optional<QUuid> scrollTargetID;
    bool offersConsoleGo = false;
    // The QLab fire action of the lane: none, by title (LX) or by number (Media).
    Fire qlabFire = Fire::none;
    bool offersMillumin = false;
    bool offersPixera = false;
    bool offersDisguise = false;
    // Running QLab cues show their progress (LX and Media lanes).
    bool showsQLabProgress = false;
    bool offersWaveformRebuild = false;
    bool canExportCues = false;
    bool isFollowingShow = false;

    bool operator==(const PlaybackCueLaneSetup&) const = default;

    // The setup of a cue lane (not the cuepoints lane).
    static PlaybackCueLaneSetup of(const Inputs& inputs);
    // The one fire action a row offers for its cue; none when the lane does
    // not offer the action its source needs (or the source is never fired).
    Fire fireFor(const CueEvent& cue) const;
    // The fire button's help text, e.g. "Fire LX 12 now".
    static QString fireHelp(Fire fire, const CueEvent& cue);
};

}  // namespace corvallet
