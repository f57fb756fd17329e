#pragma once

namespace corvallet {

class AppManagers;
class AppOutputGate;

// The QLab link: its log lines, telemetry and audit trail, the cue recording
// bridge as its delegate, the output gate for fired cues (and, during a locked
// show recording, for the wizard's test start and stop as well), then a start
// when the user has switched it on.
void wireQLab(AppManagers& managers, AppOutputGate& outputGate);

}  // namespace corvallet
