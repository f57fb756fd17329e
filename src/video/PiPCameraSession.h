#pragma once

#include "platform/media/CaptureDevice.h"
#include "platform/media/VideoFrame.h"

#include <QString>

#include <functional>
#include <memory>

namespace corvallet {

// The capture session of one further camera that feeds a picture-in-picture
// widget: at the 1280x720 format when the camera offers it, late frames
// discarded, every picture handed to `onFrame` on the session's own serial
// queue "vq.pip.cam", which also runs the session's start and stop.
class PiPCameraSession {
public:
    using FrameHandler = std::function<void(const VideoFrame&)>;

    PiPCameraSession(QString uniqueID, FrameHandler onFrame);
    ~PiPCameraSession();
    PiPCameraSession(const PiPCameraSession&) = delete;
    PiPCameraSession& operator=(const PiPCameraSession&) = delete;

    const QString& uniqueID() const { return m_uniqueID; }

    // Configures the session for `device` and starts it on its queue; a
    // missing device, or one that cannot be opened, is logged (category
    // "camera", with telemetry) and leaves the session idle.
    void start(const CaptureDeviceRef& device);
    // Stops it on its queue (asynchronously).
    void stop();

private:
    struct State;
    QString m_uniqueID;
    std::shared_ptr<State> m_state;
};

}  // namespace corvallet
