#pragma once

namespace corvallet {

class AppManagers;
class LiveCuePanel;
class LiveView;

// The live screen's cue panel in the running application: the lanes view of
// the take being recorded (cues by kind, notes, show events), with the
// standing lighting cue's time and its show-bible entries. A click jumps
// into TimeWarp at that moment; the close button hides the panel. Once per
// view.
void installLiveCuePanel(LiveView& view, AppManagers& managers);
LiveCuePanel* liveCuePanelOf(const LiveView* view);

}  // namespace corvallet
