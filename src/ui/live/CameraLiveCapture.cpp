/*
 * Passes each capture request of the live screen straight to one call of the camera manager and
 * adds no queue or state of its own.
 */
#include "ui/live/CameraLiveCapture.h"

#include "video/CameraManager.h"

namespace corvallet {

CameraLiveCapture::CameraLiveCapture(CameraManager& camera) : m_camera(&camera) {}

void CameraLiveCapture::setProgrammeAudio(CaptureDeviceRef device, std::optional<QString> uid)
{
    // The device and its identifier travel in one value, so the manager gets the pair in a single
    // call and never one half of it.
    if (m_camera)
        m_camera->setPgmAudio(CameraManager::PGMAudio{std::move(device), std::move(uid)});
}

void CameraLiveCapture::requestRebuild(const QString& reason)
{
    if (m_camera)
        m_camera->requestRebuild(reason);
}

void CameraLiveCapture::configureAuxAudio(const QStringList& deviceUIDs)
{
    // Queued as the session work "aux audio configure" under the stall watch.
    if (m_camera)
        m_camera->configureAuxAudioCapture(deviceUIDs);
}

void CameraLiveCapture::startIfNeeded()
{
    if (m_camera)
        m_camera->startSession();
}

void CameraLiveCapture::setLTCChannelIndex(int index)
{
    if (m_camera)
        m_camera->setCaptureLTCChannel(index);
}

}  // namespace corvallet
