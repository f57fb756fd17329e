#pragma once

namespace corvallet {

class CueListPanel;
class LiveView;

// The live screen's cue list in the running application: the cue panel
// beside the live picture lists the take being recorded as a live feed
// (newest followed, a click jumps into TimeWarp there). The next-cue bar
// over the main window's content is in AppNextCueBar.h.
CueListPanel* liveCueListOf(const LiveView* view);

}  // namespace corvallet
