#pragma once

namespace corvallet {

class AppManagers;
class PlaybackView;
struct PlaybackScreenLinks;

// The playback screen's remaining services: the trainer client's token mint
// for "Enable Online Training…", the live notes access banner's refusal,
// access request and clearing, and the stage visualiser's window.
void fillAppPlaybackSeamLinks(PlaybackScreenLinks& links, AppManagers& managers);
// The banner follows the cloud client's refusal while the screen exists.
void watchAppPlaybackSeams(PlaybackView& view, AppManagers& managers);

}  // namespace corvallet
