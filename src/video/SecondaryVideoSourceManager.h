#pragma once

#include "model/AppStateTypes.h"
#include "platform/media/VideoFrame.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace corvallet {

class CameraManager;
class Clock;
class NDIManager;
class PiPCameraSession;
class PiPFrameStore;
class Scheduler;

// Supplies the pictures of the picture-in-picture (video-source) widgets of
// the overlay layout in use. It opens what the layout needs beyond the
// programme picture (a capture session per further camera, the NDI manager's
// one picture-in-picture receiver), reuses the programme camera's or NDI
// source's frames when a widget names the programme source, turns at most 15
// frames a second per feed into images at most 480 pixels wide, and places
// each in the shared PiPFrameStore (drawn into every recorded frame) and in
// previewFrames (the on-screen overlay and the layout editor), under the
// widget's feed key: "cam:" + camera unique ID or "ndi:" + NDI source name.
//
// Threads: attach, reconcile, previewFrames and the camera sessions live on
// the main thread. Frames arrive on the capture threads (the programme
// camera's, the NDI receive threads, each further camera's "vq.pip.cam");
// conversions run one after another on "vq.pip.convert"; images reach
// previewFrames through the main scheduler.
class SecondaryVideoSourceManager : public QObject {
    Q_OBJECT

public:
    // One visible video-source widget of the layout in use.
    struct Widget {
        bool isNDI = false;
        QString pipDeviceID;
        QString pipNDIName;
    };
    struct Layout {
        QList<Widget> widgets;
        VideoSourceMode videoSourceMode = VideoSourceMode::camera;
    };
    using LayoutReader = std::function<std::optional<Layout>()>;

    struct Options {
        // Host time of the throttle; none: the monotonic clock.
        const Clock* hostClock = nullptr;
        // Hand-back of converted images; none: the main thread's.
        Scheduler* mainScheduler = nullptr;
        // none: PiPFrameStore::shared().
        PiPFrameStore* store = nullptr;
    };

    static constexpr int targetWidth = 480;
    static constexpr double minInterval = 1.0 / 15.0;

    explicit SecondaryVideoSourceManager(Options options, QObject* parent = nullptr);
    ~SecondaryVideoSourceManager() override;

    // "ndi:" + name for an NDI widget, else "cam:" + device ID; none when
    // that name or ID is empty.
    static std::optional<QString> feedKey(const Widget& widget);

    // Once: `layout` reads the visible video-source widgets of the preset in
    // use and the programme source mode (none while the state is gone).
    // Takes the two managers' picture-in-picture frame handlers and
    // reconciles; the wiring calls reconcile() on every relevant change.
    void attach(LayoutReader layout, CameraManager& camera, NDIManager& ndi);
    bool isAttached() const { return bool(m_layout); }
    void reconcile();

    // Any thread: throttles and queues one conversion.
    void submitFrame(const VideoFrame& frame, const QString& key);

    const QHash<QString, QImage>& previewFrames() const { return m_previewFrames; }
    // The latest picture of one source, or nothing before its first frame.
    std::optional<QImage> previewFrame(const QString& key) const
    {
        const auto found = m_previewFrames.constFind(key);
        if (found == m_previewFrames.cend())
            return std::nullopt;
        return *found;
    }
    std::optional<QString> programCamKey() const;
    std::optional<QString> programNDIKey() const;
    std::optional<QString> pipNDIKey() const;
    QStringList cameraSessionKeys() const;
    // Waits for the conversions queued so far (tests, and nothing else).
    void drainConversions();

signals:
    void previewFramesChanged();

private:
    struct Core;
    void storePreview(const QString& key, const QImage& image);

    std::shared_ptr<Core> m_core;
    Scheduler& m_scheduler;
    LayoutReader m_layout;
    QPointer<CameraManager> m_camera;
    QPointer<NDIManager> m_ndi;
    QHash<QString, QImage> m_previewFrames;
    std::map<QString, std::unique_ptr<PiPCameraSession>> m_cameraSessions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace corvallet
