/*
 * Feeds the show events panel with the take's events, its markers and the callbacks for its
 * gestures. refresh() reads both lists from the cue manager, compares them with what the panel was
 * last given, and hands over a complete new set of inputs when something differs. The callbacks go
 * straight to the playback view, not through this tab.
 */
#include "ui/playback/PlaybackEventsTab.h"

#include "cues/CueManager.h"
#include "ui/playback/PlaybackView.h"
#include "ui/timeline/ShowEventsPanel.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

PlaybackEventsTab::PlaybackEventsTab(PlaybackView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("playbackEventsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_panel = new ShowEventsPanel;
    column->addWidget(m_panel);
    refresh();
}

QList<ShowEvent> PlaybackEventsTab::eventsByTime(const QList<ShowEvent>& events)
{
    QList<ShowEvent> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ShowEvent& a, const ShowEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    return sorted;
}

QList<NoteEvent> PlaybackEventsTab::markersOf(const QList<NoteEvent>& notes)
{
    QList<NoteEvent> markers;
    for (const NoteEvent& note : notes)
        if (note.isMarker && note.markerKind != MarkerKind::cuepoint)
            markers.append(note);
    return markers;
}

void PlaybackEventsTab::refresh()
{
    const CueManager* cues = m_view.links().cueManager;
    if (!cues)
        return;
    const QList<ShowEvent> events = eventsByTime(cues->showEvents());
    const QList<NoteEvent> markers = markersOf(cues->notes());
    // Readiness is part of the comparison because it decides whether a marker can be added, even
    // when both lists are unchanged.
    const bool ready = m_view.isPlaybackReady();
    // Rebuilt only when what it shows changed (the playhead moves often).
    if (m_filled && events == m_shownEvents && markers == m_shownMarkers && ready == m_shownReady)
        return;
    // Lets the first refresh through. A take with no events or markers that is not ready equals
    // the members' initial values and would otherwise never reach the panel.
    m_filled = true;
    m_shownEvents = events;
    m_shownMarkers = markers;
    m_shownReady = ready;
    // The callbacks hold a guarded pointer, which turns null when the view is destroyed, so a late
    // call does nothing.
    QPointer<PlaybackView> view(&m_view);
    ShowEventsPanelInputs in;
    in.events = events;
    in.markers = markers;
    in.videoTimeForCuepoint = [view](const NoteEvent& note) -> std::optional<double> {
        return view && view->links().cueManager ? view->links().cueManager->cuepointVideoTime(note) : std::nullopt;
    };
    in.onSeek = [view](double time) {
        if (view)
            view->seekFromPanel(time);
    };
    in.onEditMarker = [view](const NoteEvent& note) {
        if (view)
            view->editMarker(note);
    };
    in.onDeleteMarker = [view](const QUuid& id) {
        if (view)
            view->deleteMarker(id);
    };
    // The inputs are built afresh each time, so while playback is not ready onAddMarker stays
    // empty.
    if (ready)
        in.onAddMarker = [view] {
            if (view)
                view->beginMarker(MarkerKind::marker, NoteCategory::general);
        };
    m_panel->setInputs(in);
}

}  // namespace corvallet
