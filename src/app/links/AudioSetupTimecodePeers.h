#pragma once

#include "ui/preferences/TimecodeInputPeers.h"

namespace corvallet {

class AudioSetupManager;
class CameraManager;
struct AudioDevice;

// The timecode preferences' view of the audio setup: its input devices, the
// LTC device and channel, the programme device and the tracks' devices, the
// LTC level of its meters, and the camera manager's capture of them. The
// disguise link is not part of this build yet and reads as off. Main thread.
class AudioSetupTimecodePeers final : public TimecodeInputPeers {
    Q_OBJECT

public:
    AudioSetupTimecodePeers(AudioSetupManager& audioSetup, CameraManager& camera, QObject* parent = nullptr);

    QList<AudioDeviceInfo> inputDevices() const override;
    std::optional<AudioDeviceInfo> ltcDevice() const override;
    void setLtcDevice(const std::optional<AudioDeviceInfo>& device) override;
    int ltcChannelIndex() const override;
    void setLtcChannelIndex(int index) override;
    std::optional<AudioDeviceInfo> pgmDevice() const override;
    QList<std::optional<QString>> trackDeviceUIDs() const override;
    std::optional<QString> ltcInputProblem() const override;
    float ltcSignalLevel() const override;
    void setCaptureLTCChannel(int index) override;
    void configureAuxAudioCapture(const QStringList& deviceUIDs) override;
    bool disguiseLinkEnabled() const override;

    static AudioDeviceInfo deviceInfo(const AudioDevice& device);

private:
    AudioSetupManager& m_audioSetup;
    CameraManager& m_camera;
};

}  // namespace corvallet
