#pragma once

namespace corvallet {

class AppManagers;
struct PlaybackLaneLinks;

// The playback screen's Notes tab on the running application: the notes
// panel over the take's notes, its selection and compose request bound to the
// screen, its rows over the shared cloud client, stills looked up beside the
// take (or in the project's still folder) and in the cloud show's folder.
void fillNotesPanelLinks(PlaybackLaneLinks& lanes, AppManagers& managers);

}  // namespace corvallet
