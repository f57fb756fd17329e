#pragma once

#include "model/CueEvent.h"

#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// Where Follow Show sends a recorded cue back to: the lighting desk through
// the console output and the media-server links. Each link keeps its own
// output gate and audit entries; an entry left unset means that link does not
// exist in this build or is not wired, and nothing is sent to it.
//
// Main thread; the links queue their sends and are not awaited.
struct FollowShowTargets {
    // GO to one recorded lighting cue (the console output's own checks
    // apply); false when console output is off, has no address or could not
    // send the cue, so nothing went out.
    std::function<bool(const CueEvent& cue)> sendConsoleGo;
    // Starts a recorded QLab cue on the link of its instance (by number, else
    // by unique ID); false when no link is set up for that instance, which
    // the link logs itself.
    std::function<bool(const CueEvent& cue)> fireQLabCue;
    // The media servers answer like QLab: false when the link is switched off
    // or has no address to send to, so nothing went out and the cue is
    // reported as skipped rather than fired.
    // Millumin: launches one column.
    std::function<bool(qint64 column)> launchMilluminColumn;
    // Pixera: a cue by number, or by label when there is no number.
    std::function<bool(std::optional<double> number, const QString& label, bool force)> firePixeraCue;
    // disguise: "/d3/showcontrol/<command>"; the label is for the audit trail.
    std::function<bool(const QString& command, const QString& label)> sendDisguiseShowControl;
};

}  // namespace corvallet
