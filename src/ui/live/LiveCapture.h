#pragma once

#include "platform/media/CaptureDevice.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// What the live screen's start-up wiring asks of the capture side: the
// programme audio input, rebuilds, the auxiliary audio captures, starting
// the session and the LTC channel. Main thread.
class LiveCapture {
public:
    virtual ~LiveCapture() = default;

    virtual void setProgrammeAudio(CaptureDeviceRef device, std::optional<QString> uid) = 0;
    // A rebuild for this reason; bursts make one rebuild.
    virtual void requestRebuild(const QString& reason) = 0;
    // The auxiliary captures come to match these device identifiers.
    virtual void configureAuxAudio(const QStringList& deviceUIDs) = 0;
    // Starts the session, after a pending rebuild when one is pending.
    virtual void startIfNeeded() = 0;
    virtual void setLTCChannelIndex(int index) = 0;
};

}  // namespace corvallet
