/*
 * Feeds the Events tab's panel by building a complete set of inputs from the cue manager and the
 * screen on each refresh. Changes to show events or notes refresh it directly, while the player's
 * loading signals do so only when the screen's readiness has flipped.
 */
#include "app/live/AppPlaybackScreenEvents.h"

#include "cues/CueManager.h"
#include "playback/PlayerManager.h"
#include "ui/playback/PlaybackView.h"

#include <algorithm>

namespace corvallet {

AppPlaybackScreenEvents::AppPlaybackScreenEvents(PlaybackView& view, CueManager& cues, PlayerManager& player,
                                                 ShowEventsPanel& panel)
    : QObject(&panel), m_view(&view), m_cues(&cues), m_panel(panel)
{
    for (auto signal : {&CueManager::showEventsChanged, &CueManager::notesChanged})
        connect(&cues, signal, this, &AppPlaybackScreenEvents::refresh);
    // The add button follows readiness; rebuilt only when that flips.
    const auto readiness = [this] {
        // The loading signals can come several times for one file; comparing with what the panel
        // was last offered avoids rebuilding the list each time.
        if (m_view && m_view->isPlaybackReady() != m_offeredAdd)
            refresh();
    };
    for (auto signal : {&PlayerManager::loadedURLChanged, &PlayerManager::isLoadingMetadataChanged,
                        &PlayerManager::sourceUnavailableMessageChanged})
        connect(&player, signal, this, readiness);
    // Fills the panel at once, since the signals above report only later changes.
    refresh();
}

ShowEventsPanelInputs AppPlaybackScreenEvents::inputsFor(PlaybackView& view, CueManager& cues)
{
    ShowEventsPanelInputs in;
    in.events = cues.showEvents();
    // Stable, so events at the same time keep the cue manager's order: A at 12 s, B at 5 s and C
    // at 12 s become B, A, C.
    std::stable_sort(in.events.begin(), in.events.end(),
                     [](const ShowEvent& a, const ShowEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    // Cuepoints live in the timeline's cuepoints lane, not here.
    for (const NoteEvent& note : cues.notes()) {
        // A marker without a kind counts as a plain marker and is therefore listed.
        if (note.isMarker && note.markerKind.value_or(MarkerKind::marker) != MarkerKind::cuepoint)
            in.markers.append(note);
    }
    const QPointer<CueManager> weakCues(&cues);
    in.videoTimeForCuepoint = [weakCues](const NoteEvent& note) -> std::optional<double> {
        return weakCues ? weakCues->cuepointVideoTime(note) : std::nullopt;
    };
    const QPointer<PlaybackView> screen(&view);
    in.onSeek = [screen](double time) {
        if (screen)
            screen->seekFromPanel(time);
    };
    in.onEditMarker = [screen](const NoteEvent& note) {
        if (screen)
            screen->editMarker(note);
    };
    in.onDeleteMarker = [screen](const QUuid& id) {
        if (screen)
            screen->deleteMarker(id);
    };
    // Until the screen is ready the callback stays empty.
    if (view.isPlaybackReady()) {
        in.onAddMarker = [screen] {
            if (screen)
                screen->beginMarker(MarkerKind::marker, NoteCategory::general);
        };
    }
    return in;
}

void AppPlaybackScreenEvents::refresh()
{
    if (!m_view || !m_cues)
        return;
    // Updated on every refresh, whatever caused it, so the readiness check compares with the
    // panel's present state.
    m_offeredAdd = m_view->isPlaybackReady();
    m_panel.setInputs(inputsFor(*m_view, *m_cues));
}

}  // namespace corvallet
