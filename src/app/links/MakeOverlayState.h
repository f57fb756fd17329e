#pragma once

#include "model/QLabRunningCue.h"
#include "overlays/OverlayState.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector3D>

#include <functional>
#include <optional>

namespace corvallet {

class AppState;
struct CueEvent;
class CueManager;
class ProjectManager;
class UserDefaults;

// What the show-control, media-server and tracking links contribute to the
// overlay. Each reader is optional: an absent link contributes its empty
// value. Installed by the application as each link joins it.
struct OverlayLinks {
    // Running cues of QLab (with its extra instances) and of the other media
    // servers, in the links' own order.
    std::function<QList<QLabRunningCue>()> qlabRunningCues;
    std::function<bool()> qlabShowRemainingTime;
    std::function<bool()> qlabIsPanicking;
    std::function<QList<QLabRunningCue>()> milluminRunningCues;
    std::function<QList<QLabRunningCue>()> pixeraRunningCues;
    std::function<QList<QLabRunningCue>()> disguiseRunningCues;
    // TheatreMix's current cue number.
    std::function<QString()> theatremixCue;
    // Companion's variables; none while Companion is not connected.
    std::function<std::optional<QHash<QString, QString>>()> companionValues;

    // One PosiStageNet tracker: position in metres, orientation in radians
    // when the tracker sends one.
    struct Tracker {
        int id = 0;
        QVector3D position;
        std::optional<QVector3D> orientation;
    };
    // The position-tracking manager's remembered and live trackers (the live
    // ones win for the same id).
    std::function<QList<Tracker>()> psnCachedTrackers;
    std::function<QList<Tracker>()> psnLiveTrackers;
};

// The overlay state burnt into the recording, built from the managers on the
// main thread. `project` may be absent; `now` is the wall-clock instant the
// state describes; `defaults` holds "corvallet.qlab.numberedOnly".
OverlayState makeOverlayState(AppState& state, const CueManager& cues, const ProjectManager* project,
                              const OverlayLinks& links, const UserDefaults& defaults,
                              const QDateTime& now = QDateTime::currentDateTime());

// The share of the cue event's own duration that has run, 0 … 1; none
// without an end after its start.
std::optional<double> cueProgressFraction(const AppState& state, const CueEvent& cue, const QDateTime& now);
// "m:ss" between the last two lighting cue fires of the session.
std::optional<QString> previousCueDurationText(const AppState& state);
QList<QLabRunningCue> gatherRunningCues(const OverlayLinks& links, bool numberedOnly, const QDateTime& now);
// The show state burnt into recorded frames: with automatic advance off the
// phase set by remote control, else the phase the session's lighting cue
// fires give; hidden outside a show's session.
ShowStateDisplay makeShowStateDisplay(const ProjectManager* project, const AppState& state);
// The show-state widget's own display, worked out once a second by its view
// (the rack's front panel): the phase from the session's lighting cue fires
// only (with automatic advance off it stays before the show, whatever remote
// control set) and shown in every session.
ShowStateDisplay computeShowStateWidgetDisplay(const ProjectManager* project, const AppState& state);

}  // namespace corvallet
