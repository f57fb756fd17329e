/*
 * At most one request is pending behind m_lock, and at most one renderNewest() waits on the queue
 * to pick it up, so a burst of requests costs one render of the newest. Rendering runs unlocked;
 * the canvas is stored only if the generation the request carried is still current at that moment.
 * clear() advances that generation, which cuts off pending and running work alike without waiting
 * for either.
 */
#include "recorder/OverlaySnapshotWorker.h"

#include "foundation/SerialQueue.h"

namespace corvallet {

OverlaySnapshotWorker::OverlaySnapshotWorker()
    : m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.recorder.overlay")))
{
}

OverlaySnapshotWorker::~OverlaySnapshotWorker()
{
    clear();
    // Its destructor lets the queued items run (they find nothing to render)
    // and the running render end, while this object is still whole.
    m_queue.reset();
}

std::uint64_t OverlaySnapshotWorker::generation() const
{
    std::lock_guard guard(m_lock);
    return m_generation;
}

void OverlaySnapshotWorker::request(Request request)
{
    if (!request.overlay || !request.state || request.size.isEmpty())
        return;
    {
        std::lock_guard guard(m_lock);
        if (request.generation != m_generation)
            return;
        // Widget images asked for by a request that gives way are still made.
        if (m_pending)
            request.widgets = request.widgets || m_pending->widgets;
        m_pending = std::move(request);
        // The item already queued takes whatever is pending when it starts, so a second one would
        // find nothing.
        if (m_scheduled)
            return;
        m_scheduled = true;
    }
    m_queue->async([this] { renderNewest(); });
}

void OverlaySnapshotWorker::clear()
{
    std::lock_guard guard(m_lock);
    ++m_generation;
    m_pending.reset();
}

void OverlaySnapshotWorker::afterRenders(std::function<void()> work)
{
    m_queue->async(std::move(work));
}

void OverlaySnapshotWorker::renderNewest()
{
    Request request;
    {
        std::lock_guard guard(m_lock);
        // Lowered before the early return as well: if it stayed set after a clear() emptied
        // m_pending, no later request would be queued.
        m_scheduled = false;
        if (!m_pending)
            return;
        request = std::move(*m_pending);
        m_pending.reset();
    }
    const std::uint64_t generation = request.generation;
    bool stored = false;
    const RecordingOverlay::Keep keep = [this, generation, &stored](const std::function<void()>& store) {
        std::lock_guard guard(m_lock);
        if (generation != m_generation)
            return false;
        // Runs with m_lock held, so a clear() falls wholly before or after it; the store must not
        // call back into this worker, as the mutex is not recursive.
        store();
        stored = true;
        return true;
    };
    request.overlay->renderCanvasSnapshot(*request.state, request.size, keep);
    if (request.widgets && stored)
        request.overlay->refreshWidgetSnapshots(*request.state, request.size);
    ++(stored ? m_stored : m_dropped);
}

}  // namespace corvallet
