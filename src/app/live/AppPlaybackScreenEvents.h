#pragma once

#include "ui/timeline/ShowEventsPanel.h"

#include <QObject>
#include <QPointer>

namespace corvallet {

class CueManager;
class PlaybackView;
class PlayerManager;

// The Events tab of the playback screen: the open take's show events and
// markers in a ShowEventsPanel, refreshed from the cue manager and the
// screen whenever either changes (the panel keeps no state of its own).
class AppPlaybackScreenEvents : public QObject {
    Q_OBJECT
public:
    AppPlaybackScreenEvents(PlaybackView& view, CueManager& cues, PlayerManager& player, ShowEventsPanel& panel);

    // The panel's inputs for the screen's state now.
    static ShowEventsPanelInputs inputsFor(PlaybackView& view, CueManager& cues);

private:
    void refresh();

    QPointer<PlaybackView> m_view;
    QPointer<CueManager> m_cues;
    ShowEventsPanel& m_panel;
    bool m_offeredAdd = false;
};

}  // namespace corvallet
