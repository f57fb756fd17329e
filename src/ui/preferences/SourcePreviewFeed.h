#pragma once

#include "model/AppStateTypes.h"

#include <QImage>
#include <QObject>

#include <memory>

namespace corvallet {

class CameraManager;
class NDIManager;

// Pictures of the programme source for the preferences' previews: frames
// taken from the camera's or the NDI receiver's preview tap, at most 15 a
// second, scaled down on the delivering thread and handed to the main thread
// as images. Only the source of the current mode is tapped, and only while
// the feed is active.
class SourcePreviewFeed : public QObject {
    Q_OBJECT

public:
    // Either manager may be missing: that source then gives no pictures.
    SourcePreviewFeed(CameraManager* camera, NDIManager* ndi, QObject* parent = nullptr);
    ~SourcePreviewFeed() override;

    void setMode(VideoSourceMode mode);
    VideoSourceMode mode() const { return m_mode; }
    // Frames are taken only while active (the previews are on screen), so
    // a hidden tab costs the capture threads nothing.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // The newest picture of the current mode's source (null before one).
    const QImage& latest() const { return m_latest; }

    // Preview pictures are at most this many pixels tall.
    static constexpr int kMaxHeight = 360;

signals:
    void frameReady(const QImage& image);

private:
    struct Sink;

    void attach();
    void detach();
    void deliver(const QImage& image, unsigned generation);

    CameraManager* m_camera;
    NDIManager* m_ndi;
    VideoSourceMode m_mode = VideoSourceMode::camera;
    bool m_active = false;
    bool m_attached = false;
    unsigned m_generation = 0;
    std::shared_ptr<Sink> m_sink;
    QImage m_latest;
};

}  // namespace corvallet
