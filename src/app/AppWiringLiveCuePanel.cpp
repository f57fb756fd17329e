// The live screen's cue panel in the running application: the lanes view of
// the take being recorded (cues by kind, notes, show events), with the
// standing lighting cue's time and its show-bible entries. A click jumps
// into TimeWarp at that moment; the close button hides the panel.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "ui/cuepanels/LiveCuePanel.h"
#include "ui/live/LiveView.h"

namespace corvallet {

namespace {

const QString kLiveCuePanelName = QStringLiteral("liveCuePanel");

}  // namespace

void AppDelegate::installLiveCuePanel(LiveView& view)
{
    if (view.findChild<LiveCuePanel*>(kLiveCuePanelName))
        return;
    auto* panel = new LiveCuePanel(m_managers.cueManager(), m_managers.appState(), m_managers.defaults(),
                                   &m_managers.mainScheduler(), &view);
    const LiveCueListPanel::Inputs live = view.cuePanelInputs();
    LiveCuePanel::Inputs inputs;
    inputs.playheadNow = live.playheadNow;
    inputs.onSeek = live.onSeek;
    inputs.onClose = live.onClose;
    inputs.bibleEntries = live.bibleEntries;
    panel->setInputs(std::move(inputs));
    view.setCuePanelContent(panel);
}

LiveCuePanel* AppDelegate::liveCuePanel() const
{
    return m_liveView ? m_liveView->findChild<LiveCuePanel*>(kLiveCuePanelName) : nullptr;
}

}  // namespace corvallet
