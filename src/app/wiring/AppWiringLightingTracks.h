#pragma once

class QObject;

namespace corvallet {

class AppManagers;
class Subscriptions;

// The open project's lighting tracks and the cue manager in step: the
// project's main track and timecode sections steer the cue manager, the names
// the console gives its lists reach the tracks seen, and the tracks the
// consoles were seen on are kept in the project for its next save.
void wireLightingTracks(AppManagers& managers, Subscriptions& subscriptions, QObject* context);

}  // namespace corvallet
