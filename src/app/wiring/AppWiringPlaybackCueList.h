#pragma once

namespace corvallet {

class AppManagers;
struct PlaybackScreenLinks;

// The playback screen's lighting lane as the cue list panel, with the
// playhead label under it; the other lanes keep the screen's own lists.
void fillAppPlaybackCueListLinks(PlaybackScreenLinks& links, AppManagers& managers);

}  // namespace corvallet
