#pragma once

namespace corvallet {

class AppManagers;
struct PlaybackLaneLinks;

// The playback screen's Notes tab on the running application: the screen
// builds its notes panel (ui/playback/PlaybackNotesPanel.h) over the
// settings, the shared cloud client, the project's still folder and the log
// given here.
void fillNotesPanelLinks(PlaybackLaneLinks& lanes, AppManagers& managers);

}  // namespace corvallet
