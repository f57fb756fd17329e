#pragma once

#include <QSize>

namespace corvallet {

class VideoFrame;

// The overlay as the recorder sees it: a state it only stores and passes on,
// and the three drawing steps of the overlay renderer. The overlay component
// implements it (it lives above the recorder); the application installs it.
class RecordingOverlay {
public:
    // What the overlay shows for one frame; opaque to the recorder.
    class State {
    public:
        virtual ~State() = default;
    };

    virtual ~RecordingOverlay() = default;
    // Main thread: renders the whole canvas of `state` at `size` into the
    // renderer's cached canvas image; false when nothing was rendered (the
    // previous image stays).
    virtual bool renderCanvasSnapshot(const State& state, QSize size) = 0;
    // Main thread: re-renders the cached widget images of the state.
    virtual void refreshWidgetSnapshots(const State& state, QSize size) = 0;
    // Any thread: draws the cached overlay into a BGRA picture in place.
    virtual void composite(const State& state, VideoFrame& picture) = 0;
    // Main thread, once a take has ended and no other records: lets go of
    // what only speeds up the next renders; the next renders make what they
    // miss again. framesStillDrawn: the recorder still composites the last
    // state (a stream runs on), so what composite draws stays as it was;
    // otherwise nothing is composited until the next render, and the canvas
    // image goes too.
    virtual void releaseRenderCaches(bool framesStillDrawn) = 0;
};

}  // namespace corvallet
