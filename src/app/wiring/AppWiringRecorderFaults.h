#pragma once

class QObject;

namespace corvallet {

class AppState;
class CrashRecoveryManager;
class CueManager;
class RecordingManager;
class Subscriptions;

// Links the take writer's encoder restarts to the application: the restart
// hook raises the record request (or cancels the restart outside live mode),
// the restart state reaches AppState's banner and stop guard, a recorder that
// stops on its own clears REC, and the launch self-test runs once. `cues`
// (may be null) takes the show event of the restarted take. Main thread;
// the links hold their targets weakly and end with `context`.
void wireRecorderFaults(AppState& state, RecordingManager& recorder, CueManager* cues,
                        CrashRecoveryManager& crashGuard, Subscriptions& subscriptions, QObject* context);

}  // namespace corvallet
