#pragma once

#include "platform/audio/AudioDeviceInfo.h"
#include "platform/media/CaptureDevice.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

// The audio inputs the camera manager may capture through its sessions: the
// last listing of the machine's audio devices (handed over by whoever lists
// them, or taken by the session queue itself before the first such listing),
// plus the generated "lavfi:" sources, which are always there. Capture
// threads read it, the main thread and the session queue replace it: a
// snapshot behind this object's lock. Any thread.
class CameraAudioDeviceList {
public:
    void setDevices(const QList<AudioDeviceInfo>& devices);
    // Whether a listing has arrived yet.
    bool isKnown() const;
    // Listed with at least one input channel (generated sources included).
    bool isListed(const QString& uid) const;
    // As a presence check: true while nothing has been listed yet.
    bool isPresent(const QString& uid) const;
    std::optional<AudioDeviceInfo> device(const QString& uid) const;
    // The system default input, when listed.
    std::optional<AudioDeviceInfo> defaultInput() const;
    // The session capture device for a listed input; none for one that is
    // not listed or that libavdevice cannot open.
    CaptureDeviceRef captureDevice(const QString& uid) const;
    // The device's name for messages, else the UID.
    QString name(const QString& uid) const;

    static bool isGenerated(const QString& uid) { return uid.startsWith(QStringLiteral("lavfi:")); }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<const QList<AudioDeviceInfo>> m_devices;
};

}  // namespace corvallet
