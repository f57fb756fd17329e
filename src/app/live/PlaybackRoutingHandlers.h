#pragma once

#include "audio/ImportAudioMapFlow.h"

namespace corvallet {

class AudioSetupManager;
class CueManager;
class PlayerManager;

// The audio channel routing's view of the open recording: the player's file,
// the cue manager's stored map and timecode, the take's frame rate, and the
// audio setup's source names after a map is applied. All three outlive the
// routing (they are held weakly all the same).
ImportAudioMapFlow::Handlers playbackRoutingHandlers(PlayerManager& player, CueManager& cues, AudioSetupManager& audio);

// The frame rate of the open take: its metadata's, else the player's.
double openTakeFrameRate(const PlayerManager& player, const CueManager& cues);

}  // namespace corvallet
