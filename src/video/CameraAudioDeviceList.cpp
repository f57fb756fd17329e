/*
 * Keeps the latest audio device list as an immutable snapshot and answers lookups by UID against
 * it. setDevices swaps in a whole new list; readers copy the shared pointer under the lock and
 * search after releasing it, so a replacement never changes a list that is being walked. Generated
 * "lavfi:" UIDs bypass the list in isListed and captureDevice, but not in device or name.
 */
#include "video/CameraAudioDeviceList.h"

namespace corvallet {

void CameraAudioDeviceList::setDevices(const QList<AudioDeviceInfo>& devices)
{
    auto snapshot = std::make_shared<const QList<AudioDeviceInfo>>(devices);
    std::lock_guard guard(m_lock);
    m_devices = std::move(snapshot);
}

bool CameraAudioDeviceList::isKnown() const
{
    std::lock_guard guard(m_lock);
    return m_devices != nullptr;
}

std::optional<AudioDeviceInfo> CameraAudioDeviceList::device(const QString& uid) const
{
    std::shared_ptr<const QList<AudioDeviceInfo>> devices;
    {
        std::lock_guard guard(m_lock);
        devices = m_devices;
    }
    if (!devices || uid.isEmpty())
        return std::nullopt;
    for (const AudioDeviceInfo& info : *devices)
        if (info.uid == uid && info.inputChannels > 0)
            return info;
    return std::nullopt;
}

bool CameraAudioDeviceList::isListed(const QString& uid) const
{
    return isGenerated(uid) || device(uid).has_value();
}

bool CameraAudioDeviceList::isPresent(const QString& uid) const
{
    // Before the first listing nothing can be ruled out, so any UID counts as present. An empty
    // list still counts as a listing.
    return !isKnown() || isListed(uid);
}

std::optional<AudioDeviceInfo> CameraAudioDeviceList::defaultInput() const
{
    std::shared_ptr<const QList<AudioDeviceInfo>> devices;
    {
        std::lock_guard guard(m_lock);
        devices = m_devices;
    }
    if (!devices)
        return std::nullopt;
    for (const AudioDeviceInfo& info : *devices)
        if (info.isDefaultInput && info.inputChannels > 0)
            return info;
    return std::nullopt;
}

CaptureDeviceRef CameraAudioDeviceList::captureDevice(const QString& uid) const
{
    // No lookup is made for a generated source: its UID doubles as the name.
    if (isGenerated(uid))
        return CaptureDevice::audioInput(uid, uid);
    const std::optional<AudioDeviceInfo> info = device(uid);
    return info ? CaptureDevice::audioInput(uid, info->name) : nullptr;
}

QString CameraAudioDeviceList::name(const QString& uid) const
{
    const std::optional<AudioDeviceInfo> info = device(uid);
    return info && !info->name.isEmpty() ? info->name : uid;
}

}  // namespace corvallet
