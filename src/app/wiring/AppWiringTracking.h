#pragma once

namespace corvallet {

class AppManagers;

// Position tracking: every PosiStageNet frame feeds the take's tracking file
// and, while a take records, the movement cues; a finished take's movie gets
// its tracking file beside it; the enabled receivers start once every handler
// is in place. RTTrP frames keep to the receiver's status and the tracking
// link indicator: they are not recorded (their ids are handed out afresh at
// every launch, so a take's file could not name them again).
void wireTracking(AppManagers& managers);

}  // namespace corvallet
