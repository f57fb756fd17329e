#pragma once

#include <QSize>

#include <functional>

namespace corvallet {

class VideoFrame;

// The overlay as the recorder sees it: a state it only stores and passes on,
// and the drawing steps of the overlay renderer. The overlay component
// implements it (it lives above the recorder); the application installs it.
class RecordingOverlay {
public:
    // What the overlay shows for one frame; opaque to the recorder.
    class State {
    public:
        virtual ~State() = default;
    };

    // Stores what a render made, unless the render is no longer wanted (the
    // state was cleared since it was asked for); says whether it stored. Runs
    // `store` under a lock: keep it to handing the result over.
    using Keep = std::function<bool(const std::function<void()>& store)>;

    virtual ~RecordingOverlay() = default;
    // The recorder's overlay queue (OverlaySnapshotWorker), one call at a
    // time: renders the whole canvas of `state` at `size` and hands it to
    // `keep` to become the renderer's cached canvas image; false when nothing
    // was rendered (the canvas kept goes through `keep`: it shows an earlier
    // state).
    virtual bool renderCanvasSnapshot(const State& state, QSize size, const Keep& keep) = 0;
    // The overlay queue: re-renders the cached widget images of the state.
    virtual void refreshWidgetSnapshots(const State& state, QSize size) = 0;
    // Any thread: draws the cached overlay into a BGRA picture in place.
    virtual void composite(const State& state, VideoFrame& picture) = 0;
    // The overlay queue, once a take has ended and no other records: lets go of
    // what only speeds up the next renders; the next renders make what they
    // miss again. framesStillDrawn: the recorder still composites the last
    // state (a stream runs on), so what composite draws stays as it was;
    // otherwise nothing is composited until the next render, and the canvas
    // image goes too.
    virtual void releaseRenderCaches(bool framesStillDrawn) = 0;
};

}  // namespace corvallet
