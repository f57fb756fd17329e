/*
 * Keeps all capture objects in a shared State and runs start and stop as tasks on that state's
 * serial queue. The caller returns at once, and the two take effect in the order they were called.
 * Frames come back on the same queue through the output's delegate, which passes them to the
 * handler given at construction.
 */
#include "video/PiPCameraSession.h"

#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "platform/media/CaptureSession.h"

namespace corvallet {

struct PiPCameraSession::State {
    QString uniqueID;
    FrameHandler onFrame;
    CaptureSession session;
    std::shared_ptr<CaptureVideoDataOutput> output;
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("vq.pip.cam"));

    void unavailable() const
    {
        applog::error(QStringLiteral("camera"), QStringLiteral("PiP camera ") + uniqueID + QStringLiteral(" unavailable"),
                      true);
    }
};

PiPCameraSession::PiPCameraSession(QString uniqueID, FrameHandler onFrame)
    : m_uniqueID(std::move(uniqueID)), m_state(std::make_shared<State>())
{
    m_state->uniqueID = m_uniqueID;
    // The state has its own copy of the ID because queued work may still log it after the session
    // object is gone.
    m_state->onFrame = std::move(onFrame);
}

// The queued work keeps the state (and its queue) until it has run, so a
// stop queued just before this still runs.
PiPCameraSession::~PiPCameraSession() = default;

void PiPCameraSession::start(const CaptureDeviceRef& device)
{
    if (!device || device->mediaType() != CaptureDevice::MediaType::video) {
        m_state->unavailable();
        return;
    }
    m_state->queue->async([state = m_state, device] {
        state->session.beginConfiguration();
        // A picture-in-picture window needs no more than 720p.
        for (const CaptureFormat& format : device->formats()) {
            if (format.width != 1280 || format.height != 720)
                continue;
            if (device->lockForConfiguration()) {
                (void)device->setActiveFormat(format);
                device->unlockForConfiguration();
            }
            // Just the first 1280x720 format is tried; a camera without one keeps the format it
            // has.
            break;
        }
        const bool added = state->session.canAddInput(device) && state->session.addInput(device);
        auto output = std::make_shared<CaptureVideoDataOutput>();
        output->setAlwaysDiscardsLateVideoFrames(true);
        // The state owns this output, so the delegate holds the state weakly; a strong capture
        // would let the two keep each other alive.
        output->setSampleBufferDelegate(
            [weak = std::weak_ptr<State>(state)](const VideoSample& sample) {
                const auto strong = weak.lock();
                if (strong && sample.image && !sample.image->isNull() && strong->onFrame)
                    strong->onFrame(*sample.image);
            },
            [](const QString&) {}, state->queue);
        if (state->session.canAddOutput(output) && state->session.addOutput(output))
            state->output = output;
        state->session.commitConfiguration();
        // A session without its input is not started at all; both failures end in the same log
        // entry.
        if (!added || !state->session.startRunning())
            state->unavailable();
    });
    applog::info(QStringLiteral("camera"), QStringLiteral("PiP camera session started for ") + m_uniqueID);
}

void PiPCameraSession::stop()
{
    m_state->queue->async([state = m_state] {
        // A stop for a session that never got running does nothing.
        if (state->session.isRunning())
            state->session.stopRunning();
    });
}

}  // namespace corvallet
