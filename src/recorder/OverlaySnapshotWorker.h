#pragma once

#include "recorder/RecordingOverlay.h"

#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

class SerialQueue;

// The overlay's canvas and widget images, drawn on a serial queue of their
// own ("com.corvallet.recorder.overlay") from the newest state asked for: a
// request not yet started gives way to a newer one, and nobody waits for a
// render. Frames are drawn with the last canvas a render stored.
//
// clear() ends what was asked so far: a request not yet started is dropped,
// and a render already running (or asked for with a generation from before
// the clear) stores nothing, so no late render brings back an overlay the
// clear took away. Any thread.
class OverlaySnapshotWorker {
public:
    struct Request {
        std::shared_ptr<RecordingOverlay> overlay;
        std::shared_ptr<const RecordingOverlay::State> state;
        QSize size;
        // The widget images too, not only the canvas.
        bool widgets = false;
        // generation() when the requester read the state.
        std::uint64_t generation = 0;
    };

    OverlaySnapshotWorker();
    // Drops what was not started; waits for a render that is running.
    ~OverlaySnapshotWorker();
    OverlaySnapshotWorker(const OverlaySnapshotWorker&) = delete;
    OverlaySnapshotWorker& operator=(const OverlaySnapshotWorker&) = delete;

    // Counts clears.
    std::uint64_t generation() const;
    // A request from before the latest clear is dropped.
    void request(Request request);
    void clear();
    // Runs `work` on the queue once every render asked for so far has ended.
    void afterRenders(std::function<void()> work);

    // Renders whose canvas was stored (also a canvas that went: none was
    // rendered), and renders that ended without storing (cleared meanwhile).
    std::uint64_t storedRenders() const { return m_stored.load(); }
    std::uint64_t droppedRenders() const { return m_dropped.load(); }

private:
    void renderNewest();

    mutable std::mutex m_lock;  // held for the bookkeeping and a render's store, never while rendering
    std::optional<Request> m_pending;
    bool m_scheduled = false;
    std::uint64_t m_generation = 0;
    std::atomic<std::uint64_t> m_stored = 0;
    std::atomic<std::uint64_t> m_dropped = 0;
    std::unique_ptr<SerialQueue> m_queue;
};

}  // namespace corvallet
