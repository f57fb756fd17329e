#pragma once

namespace corvallet {

class AppManagers;
struct PlaybackLaneLinks;

// The playback screen's stage panel (compact and full) over the project's
// stage objects, zones, cue rules and bindings, and the take's recorded
// tracking, which follows the player.
void fillAppStageLinks(PlaybackLaneLinks& lanes, AppManagers& managers);

}  // namespace corvallet
