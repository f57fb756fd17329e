#pragma once

namespace corvallet {

class AppManagers;

// The live notes server's links: the application state and the cue manager,
// the providers it reads (show logo, application icon, cloud show code,
// timecode sections, the take's still folder, the stage display's port and
// show state, QLab's running cue), the show chat, and the note stills of crew
// drafts. It starts itself when enabled; a start that failed at launch is
// tried again shortly after, and it stops as the application quits.
void wireNotesServer(AppManagers& managers);

}  // namespace corvallet
