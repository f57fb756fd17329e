#pragma once

#include "model/AppStateTypes.h"
#include "video/ImageAdjustment.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvallet {

class CameraManager;
class NDIManager;
class VideoView;
struct VideoSample;

// The programme picture behind the live screen: the camera's or the NDI
// receiver's frames, taken from that source's preview tap, fitted to the area
// keeping their shape, with the operator's zoom and image adjustment. Only
// the source of the current mode is tapped, and only while the preview is
// active (the screen is shown in a window that is not minimised), so a hidden
// screen costs the capture threads nothing.
//
// The camera's flips are not applied here: the capture session turns its
// pictures before any tap sees them, so the preview shows them as delivered.
// The zoom window therefore moves over the picture as displayed.
//
// Frames arrive on the delivering thread; they are converted and adjusted
// there and handed to the video view, which repaints on the main thread with
// the newest one. Nothing here takes part in recording.
class LivePreview : public QWidget {
    Q_OBJECT

public:
    using FrameHandler = std::function<void(const VideoSample&)>;
    // A source of frames: registers and removes a tap under an owner key.
    struct Source {
        std::function<void(const void* owner, FrameHandler handler)> addTap;
        std::function<void(const void* owner)> removeTap;
    };
    static Source cameraSource(CameraManager* camera);
    static Source ndiSource(NDIManager* ndi);

    explicit LivePreview(QWidget* parent = nullptr);
    ~LivePreview() override;

    void setSources(Source camera, Source ndi);
    void setMode(VideoSourceMode mode);
    VideoSourceMode mode() const { return m_mode; }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    bool isTapped() const { return m_attached; }

    // A zoom at or below 1 shows the whole picture.
    void setZoom(double zoom, QPointF center);
    void setImageAdjustment(const ImageAdjustment& adjustment);
    ImageAdjustment imageAdjustment() const;

    VideoView* videoView() const { return m_view; }

    // Frames are converted at most this many pixels tall, and no taller
    // than the view shows them (its height in device pixels times the zoom):
    // a 4K camera in a small window is scaled once, to what is painted.
    static constexpr int kMaxHeight = 1080;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Sink;

    void updateConvertedHeight();

    void attach();
    void detach();

    VideoView* m_view = nullptr;
    Source m_camera;
    Source m_ndi;
    VideoSourceMode m_mode = VideoSourceMode::camera;
    bool m_active = false;
    bool m_attached = false;
    std::shared_ptr<Sink> m_sink;
};

}  // namespace corvallet
