// The live screen's cue panel in the running application: the lanes view of
// the take being recorded (cues by kind, notes, show events), with the
// standing lighting cue's time and its show-bible entries. A click jumps
// into TimeWarp at that moment; the close button hides the panel.

#include "app/wiring/AppWiringLiveCuePanel.h"

#include "app/managers/AppManagers.h"
#include "ui/cuepanels/LiveCuePanel.h"
#include "ui/live/LiveView.h"

namespace corvallet {

namespace {

const QString kLiveCuePanelName = QStringLiteral("liveCuePanel");

}  // namespace

void installLiveCuePanel(LiveView& view, AppManagers& managers)
{
    if (view.findChild<LiveCuePanel*>(kLiveCuePanelName))
        return;
    auto* panel = new LiveCuePanel(managers.cueManager(), managers.appState(), managers.defaults(),
                                   &managers.mainScheduler(), &view);
    const LiveCueListPanel::Inputs live = view.cuePanelInputs();
    LiveCuePanel::Inputs inputs;
    inputs.playheadNow = live.playheadNow;
    inputs.onSeek = live.onSeek;
    inputs.onClose = live.onClose;
    inputs.bibleEntries = live.bibleEntries;
    panel->setInputs(std::move(inputs));
    view.setCuePanelContent(panel);
}

LiveCuePanel* liveCuePanelOf(const LiveView* view)
{
    return view ? view->findChild<LiveCuePanel*>(kLiveCuePanelName) : nullptr;
}

}  // namespace corvallet
