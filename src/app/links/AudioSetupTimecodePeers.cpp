/*
 * Presents the audio setup and the camera capture to timecode input code through the
 * TimecodeInputPeers interface. Devices leave as AudioDeviceInfo values and come back the same
 * way, with the uid as the key that ties them to the audio setup's own devices. Getters read the
 * managers at each call and nothing is cached, so a listener told of a change gets the current
 * values by asking again.
 */
#include "app/links/AudioSetupTimecodePeers.h"

#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "video/CameraManager.h"

namespace corvallet {

AudioSetupTimecodePeers::AudioSetupTimecodePeers(AudioSetupManager& audioSetup, CameraManager& camera, QObject* parent)
    : TimecodeInputPeers(parent), m_audioSetup(audioSetup), m_camera(camera)
{
    // Five signals are funnelled into one, so listeners learn that something changed but not what.
    // The braced list compiles only while all its signals share one signature; one with other
    // parameters needs its own connect.
    for (auto signal : {&AudioSetupManager::inputDevicesChanged, &AudioSetupManager::ltcDeviceChanged,
                        &AudioSetupManager::ltcChannelIndexChanged, &AudioSetupManager::pgmDeviceChanged,
                        &AudioSetupManager::tracksChanged})
        connect(&audioSetup, signal, this, &TimecodeInputPeers::audioSetupChanged);
    connect(&audioSetup.meters(), &AudioMeters::ltcSignalLevelChanged, this, &TimecodeInputPeers::ltcSignalLevelChanged);
}

AudioDeviceInfo AudioSetupTimecodePeers::deviceInfo(const AudioDevice& device)
{
    AudioDeviceInfo info;
    info.uid = device.uid;
    info.name = device.name;
    info.inputChannels = device.inputChannels;
    info.outputChannels = device.outputChannels;
    info.transportType = device.transportType;
    return info;
}

QList<AudioDeviceInfo> AudioSetupTimecodePeers::inputDevices() const
{
    QList<AudioDeviceInfo> out;
    for (const AudioDevice& device : m_audioSetup.inputDevices())
        out.append(deviceInfo(device));
    return out;
}

std::optional<AudioDeviceInfo> AudioSetupTimecodePeers::ltcDevice() const
{
    const auto device = m_audioSetup.ltcDevice();
    return device ? std::optional<AudioDeviceInfo>(deviceInfo(*device)) : std::nullopt;
}

// The uid is tried against the listed devices first, then against the current device, and only
// then is a device built from the caller's fields. With "A" and "B" listed and "C" current but
// unplugged, "B" selects the listed entry, "C" keeps the current one, and "D" is built below.
void AudioSetupTimecodePeers::setLtcDevice(const std::optional<AudioDeviceInfo>& device)
{
    if (!device) {
        m_audioSetup.setLtcDevice(std::nullopt);
        return;
    }
    for (const AudioDevice& listed : m_audioSetup.inputDevices()) {
        if (listed.uid == device->uid) {
            m_audioSetup.setLtcDevice(listed);
            return;
        }
    }
    // A device that is not listed now (the stored one, missing) is kept as it is.
    const auto current = m_audioSetup.ltcDevice();
    if (current && current->uid == device->uid) {
        m_audioSetup.setLtcDevice(current);
        return;
    }
    AudioDevice unlisted;
    unlisted.uid = device->uid;
    unlisted.name = device->name;
    unlisted.inputChannels = device->inputChannels;
    unlisted.outputChannels = device->outputChannels;
    unlisted.transportType = device->transportType;
    m_audioSetup.setLtcDevice(unlisted);
}

int AudioSetupTimecodePeers::ltcChannelIndex() const
{
    return m_audioSetup.ltcChannelIndex();
}

void AudioSetupTimecodePeers::setLtcChannelIndex(int index)
{
    m_audioSetup.setLtcChannelIndex(index);
}

std::optional<AudioDeviceInfo> AudioSetupTimecodePeers::pgmDevice() const
{
    const auto device = m_audioSetup.pgmDevice();
    return device ? std::optional<AudioDeviceInfo>(deviceInfo(*device)) : std::nullopt;
}

QList<std::optional<QString>> AudioSetupTimecodePeers::trackDeviceUIDs() const
{
    // One entry is added per track in track order, so index 2 here belongs to the third track.
    QList<std::optional<QString>> out;
    for (const AudioTrack& track : m_audioSetup.tracks())
        out.append(track.deviceUID);
    return out;
}

std::optional<QString> AudioSetupTimecodePeers::ltcInputProblem() const
{
    // Joins both managers: the camera's capture status tells which sources are gone, and the audio
    // setup judges its LTC input with that.
    return m_audioSetup.ltcInputProblem(m_camera.audioCaptureStatus().goneSourceUIDs);
}

float AudioSetupTimecodePeers::ltcSignalLevel() const
{
    return m_audioSetup.meters().ltcSignalLevel();
}

void AudioSetupTimecodePeers::setCaptureLTCChannel(int index)
{
    // This reaches the camera's capture only; the channel index held by the audio setup is changed
    // separately, through setLtcChannelIndex().
    m_camera.setCaptureLTCChannel(index);
}

void AudioSetupTimecodePeers::configureAuxAudioCapture(const QStringList& deviceUIDs)
{
    m_camera.configureAuxAudioCapture(deviceUIDs);
}

bool AudioSetupTimecodePeers::disguiseLinkEnabled() const
{
    return false;
}

}  // namespace corvallet
