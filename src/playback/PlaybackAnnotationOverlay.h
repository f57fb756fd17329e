#pragma once

#include "model/NoteEvent.h"

#include <QList>

#include <optional>

namespace corvallet {

// Which note's drawing lies over the picture at the playhead, and how
// strongly: each annotated note claims a window around its time (1 s before,
// 3 s after, cut at the midpoints to its neighbours) and fades in and out
// over half a second at its ends. No state; any thread.
class PlaybackAnnotationOverlay {
public:
    struct Window {
        double start = 0;
        double end = 0;
        bool operator==(const Window&) const = default;
    };
    struct Overlay {
        QList<AnnotationShape> shapes;
        double opacity = 0;
    };

    // Notes with a drawing or a still, by time (equal times keep their order).
    static QList<NoteEvent> annotatedNotes(const QList<NoteEvent>& notes);
    static Window annotationWindow(const NoteEvent& note, const QList<NoteEvent>& sorted);
    // The last note whose window holds `time` (ends included).
    static std::optional<NoteEvent> currentAnnotatedNote(const QList<NoteEvent>& sorted, double time);
    static double annotationOpacity(const Window& window, double time);
    // Nothing unless the Notes tab is shown.
    static Overlay overlayAt(const QList<NoteEvent>& notes, double time, bool notesTabShown);
};

}  // namespace corvallet
