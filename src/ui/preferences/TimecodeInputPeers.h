#pragma once

#include "platform/audio/AudioDeviceInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// What the timecode preferences need of the audio setup (the LTC input device
// and channel, the input devices, the tracks' devices), the audio meters (the
// LTC level), the capture session (the channel its LTC path reads, the
// auxiliary audio capture) and the disguise link (whether it is on). The
// application adapts its managers to this; tests script it. Main thread.
class TimecodeInputPeers : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~TimecodeInputPeers() override;

    // Audio setup. No LTC device means the LTC input has no device of its
    // own ("Same as Default"); the owner stores device and channel itself.
    virtual QList<AudioDeviceInfo> inputDevices() const = 0;
    virtual std::optional<AudioDeviceInfo> ltcDevice() const = 0;
    virtual void setLtcDevice(const std::optional<AudioDeviceInfo>& device) = 0;
    virtual int ltcChannelIndex() const = 0;
    virtual void setLtcChannelIndex(int index) = 0;
    virtual std::optional<AudioDeviceInfo> pgmDevice() const = 0;
    // The device of every input track (absent: the programme device).
    virtual QList<std::optional<QString>> trackDeviceUIDs() const = 0;

    // What keeps the LTC input from being read now ("Missing: <name>",
    // "<name> has no channel 2"); none when nothing does.
    virtual std::optional<QString> ltcInputProblem() const { return std::nullopt; }

    // Audio meters: the LTC input's level, 0 ... 1.
    virtual float ltcSignalLevel() const = 0;

    // Capture session: the channel its LTC path reads, and the work item
    // "aux audio configure" on its session queue that captures exactly these
    // devices (the session holds itself weakly while the work waits).
    virtual void setCaptureLTCChannel(int index) = 0;
    virtual void configureAuxAudioCapture(const QStringList& deviceUIDs) = 0;

    // Whether the disguise link itself is switched on.
    virtual bool disguiseLinkEnabled() const = 0;

signals:
    // Any of the audio setup values changed.
    void audioSetupChanged();
    void ltcSignalLevelChanged();
    void disguiseLinkEnabledChanged();
};

}  // namespace corvallet
