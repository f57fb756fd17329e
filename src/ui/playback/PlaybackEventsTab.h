#pragma once

#include "model/NoteEvent.h"
#include "model/ShowEvent.h"

#include <QWidget>

namespace corvallet {

class PlaybackView;
class ShowEventsPanel;

// The Events tab of the playback screen: the take's show events in time
// order and its markers (never its cuepoints, which have their own lane), on
// the timeline's show events panel. A click seeks; markers are edited and
// deleted from their menu; "add marker" is offered while playback is ready.
class PlaybackEventsTab : public QWidget {
    Q_OBJECT

public:
    explicit PlaybackEventsTab(PlaybackView& view, QWidget* parent = nullptr);

    void refresh();
    ShowEventsPanel* panel() const { return m_panel; }

    // The show events by time (equal times keep their stored order).
    static QList<ShowEvent> eventsByTime(const QList<ShowEvent>& events);
    // The markers of a note list: marks whose kind is not cuepoint (an
    // absent kind counts as a marker), in list order.
    static QList<NoteEvent> markersOf(const QList<NoteEvent>& notes);

private:
    PlaybackView& m_view;
    ShowEventsPanel* m_panel = nullptr;
    QList<ShowEvent> m_shownEvents;
    QList<NoteEvent> m_shownMarkers;
    bool m_shownReady = false;
    bool m_filled = false;
};

}  // namespace corvallet
