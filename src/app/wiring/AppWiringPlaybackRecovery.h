#pragma once

namespace corvallet {

class AppManagers;

// Timecode recovered from the open take's audio: the player's file and
// markers, the cue manager's cues and metadata, the take's own frame rate.
void wirePlaybackRecovery(AppManagers& managers);

}  // namespace corvallet
