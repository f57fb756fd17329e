#pragma once

namespace corvallet {

class AppManagers;
class PlaybackView;

// The playback screen's channel routing sheet: shown over the screen while
// the application's import flow holds a request (the screen's routing
// action, or a take opened without its cue data), its menus bound to the
// flow's routes and its status to the flow's timecode scan. Save and Cancel
// go back to the flow, which clears the request and so closes the sheet; a
// sheet still open when the screen goes is cancelled with it.
void watchAppImportAudioMapSheet(PlaybackView& view, AppManagers& managers);

}  // namespace corvallet
