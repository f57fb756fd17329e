/*
 * Serves hover frames from the store or by decoding on a work queue. A request that misses the
 * store parks its handler under its bucket, and the request queue decides whether that bucket
 * starts, waits or pushes another out. The decoded frame returns to the main thread, where it is
 * stored, its handlers are answered and the next bucket starts. The waiting handlers and the
 * request queue are touched on the main thread only; the worker shares just the grabber and the
 * cancel epoch.
 */
#include "library/ThumbnailProvider.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "library/FrameGrabber.h"
#include "library/FrameStore.h"
#include "library/HoverThumbnails.h"

#include <QPointer>

namespace corvallet {

ThumbnailProvider::ThumbnailProvider(QString moviePath, const UserDefaults& defaults, FrameStore& store,
                                     QObject* parent)
    : QObject(parent),
      m_path(std::move(moviePath)),
      m_defaults(defaults),
      m_store(store),
      m_grabber(std::make_shared<FrameGrabber>(m_path, FrameGrabber::hoverSettings())),
      m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.library.hover-thumbnails")))
{
}

ThumbnailProvider::ThumbnailProvider(QString moviePath, QObject* parent)
    : ThumbnailProvider(std::move(moviePath), UserDefaults::standard(), FrameStore::shared(), parent)
{
}

ThumbnailProvider::~ThumbnailProvider()
{
    // Never wait for a decode here: the grab in flight is cancelled, and the
    // queue is released from its own thread (it then winds down by itself).
    m_cancelEpoch->fetch_add(1);
    m_grabber->cancel();
    m_queue->async([queue = m_queue] {});
    m_queue.reset();
    // Handlers still parked are answered with no frame, so destruction leaves none of them without
    // a reply.
    const QHash<int, QList<FrameHandler>> waiting = std::exchange(m_waiting, {});
    for (const QList<FrameHandler>& handlers : waiting) {
        for (const FrameHandler& handler : handlers) {
            handler(std::nullopt);
        }
    }
}

void ThumbnailProvider::requestFrame(double seconds, FrameHandler handler)
{
    if (!hoverThumbnailsEnabled(m_defaults)) {
        handler(std::nullopt);
        return;
    }
    const int bucket = hoverBucket(seconds);
    if (std::optional<QImage> stored = m_store.frame(m_path, bucket)) {
        handler(std::move(stored));
        return;
    }
    // Handlers for the same bucket share one list, so a single frame answers them all.
    m_waiting[bucket].append(std::move(handler));
    const HoverRequestQueue::Outcome outcome = m_requests.request(bucket);
    // With bucket 3 in flight and 5 waiting, a request for 8 drops 5, whose handlers get no frame.
    if (outcome.dropped) {
        answer(*outcome.dropped, std::nullopt);
    }
    if (outcome.start) {
        startFrame(*outcome.start);
    }
}

void ThumbnailProvider::cancelAll()
{
    if (const std::optional<int> dropped = m_requests.dropPending()) {
        answer(*dropped, std::nullopt);
    }
    // The frame in flight ends as failed and the queue advances to nothing.
    m_cancelEpoch->fetch_add(1);
    m_grabber->cancel();
}

void ThumbnailProvider::startFrame(int bucket)
{
    ++m_framesStarted;
    const QPointer<ThumbnailProvider> self(this);
    // The epoch is read here, on the main thread, as the job is queued. If cancelAll raises it
    // from 0 to 1 before the job runs, 1 differs from the captured 0 and the decode is skipped.
    m_queue->async([self, grabber = m_grabber, bucket, epoch = m_cancelEpoch, startedIn = m_cancelEpoch->load()] {
        std::optional<QImage> image;
        if (epoch->load() == startedIn) {
            image = grabber->image(bucket);
        }
        runOnMain([self, bucket, image = std::move(image)]() mutable {
            if (self) {
                self->frameEnded(bucket, std::move(image));
            }
        });
    });
}

void ThumbnailProvider::frameEnded(int bucket, std::optional<QImage> image)
{
    if (image) {
        m_store.insert(m_path, bucket, *image);
    }
    answer(bucket, image);
    if (const std::optional<int> next = m_requests.advance()) {
        startFrame(*next);
    }
}

void ThumbnailProvider::answer(int bucket, const std::optional<QImage>& image)
{
    // Taken out of the map before the calls, so a handler that requests the same bucket again does
    // not change the list being walked.
    const QList<FrameHandler> handlers = m_waiting.take(bucket);
    for (const FrameHandler& handler : handlers) {
        handler(image);
    }
}

}  // namespace corvallet
