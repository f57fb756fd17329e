#pragma once

#include "library/HoverRequestQueue.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class FrameGrabber;
class FrameStore;
class SerialQueue;
class UserDefaults;

// The hover previews of one movie file: a frame per whole-second bucket,
// 320 x 180 within 0.5 s, made on the provider's own work queue one at a
// time with at most one more waiting (the latest request), and kept in the
// shared frame store. The playback engine makes one per loaded file and drops
// it on unload; the library rows make one per hovered take.
//
// Main thread. Answers come on the main thread, in the order the frames end.
class ThumbnailProvider : public QObject {
    Q_OBJECT

public:
    using FrameHandler = std::function<void(std::optional<QImage>)>;

    ThumbnailProvider(QString moviePath, const UserDefaults& defaults, FrameStore& store, QObject* parent = nullptr);
    // The application's defaults and the shared frame store.
    explicit ThumbnailProvider(QString moviePath, QObject* parent = nullptr);
    ~ThumbnailProvider() override;

    const QString& moviePath() const { return m_path; }

    // Answers with the frame of the time's bucket: at once from the store,
    // else when it is made. No frame when hover thumbnails are off, when the
    // request is pushed out of the waiting slot by a later one, when the frame
    // cannot be made, or when the work is cancelled.
    void requestFrame(double seconds, FrameHandler handler);
    // Drops the waiting request and cancels the frame in flight; their
    // callers get no frame.
    void cancelAll();

    const HoverRequestQueue& requests() const { return m_requests; }
    // Frames handed to the work queue so far (each one decoded).
    int framesStarted() const { return m_framesStarted; }

private:
    void startFrame(int bucket);
    void frameEnded(int bucket, std::optional<QImage> image);
    void answer(int bucket, const std::optional<QImage>& image);

    QString m_path;
    const UserDefaults& m_defaults;
    FrameStore& m_store;
    std::shared_ptr<FrameGrabber> m_grabber;
    std::shared_ptr<SerialQueue> m_queue;
    // Raised by cancelAll: a frame handed to the queue before it is skipped.
    std::shared_ptr<std::atomic<int>> m_cancelEpoch = std::make_shared<std::atomic<int>>(0);
    HoverRequestQueue m_requests;
    QHash<int, QList<FrameHandler>> m_waiting;
    int m_framesStarted = 0;
};

}  // namespace corvallet
