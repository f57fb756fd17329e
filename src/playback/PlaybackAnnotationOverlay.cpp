/*
 * Picks the annotated note that owns the playhead time and works out how opaque its drawing is.
 * The notes are filtered and sorted first, because each note's window is cut by its neighbours in
 * that list, and both the choice of note and the fade depend on the window.
 */
#include "playback/PlaybackAnnotationOverlay.h"

#include <algorithm>

namespace corvallet {

QList<NoteEvent> PlaybackAnnotationOverlay::annotatedNotes(const QList<NoteEvent>& notes)
{
    QList<NoteEvent> out;
    for (const NoteEvent& note : notes)
        if ((note.annotation && !note.annotation->isEmpty()) || note.snapshotFilename)
            out.append(note);
    std::stable_sort(out.begin(), out.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    return out;
}

PlaybackAnnotationOverlay::Window PlaybackAnnotationOverlay::annotationWindow(const NoteEvent& note,
                                                                              const QList<NoteEvent>& sorted)
{
    const double t = note.videoTimestamp;
    // For notes at 10 s and 12 s the full windows would be 9 to 13 and 11 to 15; the midpoint 11
    // cuts the first to 9 to 11, and the second still starts at 11.
    Window window{t - 1, t + 3};
    const auto it = std::find_if(sorted.cbegin(), sorted.cend(), [&](const NoteEvent& n) { return n.id == note.id; });
    // A note that isn't in the list has no known neighbours and keeps its full window.
    if (it == sorted.cend())
        return window;
    if (it != sorted.cbegin())
        window.start = std::max(t - 1, (std::prev(it)->videoTimestamp + t) / 2);
    if (std::next(it) != sorted.cend())
        window.end = std::min(t + 3, (t + std::next(it)->videoTimestamp) / 2);
    return window;
}

std::optional<NoteEvent> PlaybackAnnotationOverlay::currentAnnotatedNote(const QList<NoteEvent>& sorted, double time)
{
    // Searched from the back, so a time on a shared edge goes to the later note: at 11 s in the
    // example above, the note at 12 s.
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it) {
        const Window window = annotationWindow(*it, sorted);
        if (time >= window.start && time <= window.end)
            return *it;
    }
    return std::nullopt;
}

double PlaybackAnnotationOverlay::annotationOpacity(const Window& window, double time)
{
    if (time < window.start || time > window.end)
        return 0;
    const double half = (window.end - window.start) / 2;
    // A note between two others of the same time gets a window of no length; it shows fully at
    // that instant, and the division by `ramp` below is avoided.
    if (half <= 0)
        return 1;
    // A window shorter than 1 s fades in up to its middle and straight out again. In a window from
    // 9 to 13 the ramp is 0.5 s, so 9.25 gives 0.25 / 0.5 = 0.5.
    const double ramp = std::min(half, 0.5);
    const double value = std::min({(time - window.start) / ramp, (window.end - time) / ramp, 1.0});
    return std::max(value, 0.0);
}

PlaybackAnnotationOverlay::Overlay PlaybackAnnotationOverlay::overlayAt(const QList<NoteEvent>& notes, double time,
                                                                        bool notesTabShown)
{
    if (!notesTabShown)
        return {};
    const QList<NoteEvent> sorted = annotatedNotes(notes);
    const std::optional<NoteEvent> current = currentAnnotatedNote(sorted, time);
    if (!current)
        return {};
    Overlay overlay;
    // A note with only a still is current too, and yields no shapes.
    overlay.shapes = current->annotation.value_or(QList<AnnotationShape>{});
    overlay.opacity = annotationOpacity(annotationWindow(*current, sorted), time);
    return overlay;
}

}  // namespace corvallet
