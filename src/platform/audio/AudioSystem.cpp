/*
 * Answers device lookups from the list the subclass gives, fetched anew on each call, and builds
 * errors in the audio domain.
 */
#include "platform/audio/AudioSystem.h"

namespace corvallet {

AudioSystem::~AudioSystem() = default;

std::optional<AudioDeviceInfo> AudioSystem::device(const QString& uid)
{
    for (const AudioDeviceInfo& info : devices())
        if (info.uid == uid)
            return info;
    return std::nullopt;
}

std::optional<AudioDeviceInfo> AudioSystem::defaultOutputDevice()
{
    // One listing serves both loops, so they judge the same devices. A device marked default but
    // without output channels is passed over for the first one that has some.
    const QList<AudioDeviceInfo> all = devices();
    for (const AudioDeviceInfo& info : all)
        if (info.isDefaultOutput && info.outputChannels > 0)
            return info;
    for (const AudioDeviceInfo& info : all)
        if (info.outputChannels > 0)
            return info;
    return std::nullopt;
}

std::optional<AudioDeviceInfo> AudioSystem::defaultInputDevice()
{
    const QList<AudioDeviceInfo> all = devices();
    for (const AudioDeviceInfo& info : all)
        if (info.isDefaultInput && info.inputChannels > 0)
            return info;
    for (const AudioDeviceInfo& info : all)
        if (info.inputChannels > 0)
            return info;
    // No device has an input channel, or none is listed.
    return std::nullopt;
}

Error AudioSystem::error(ErrorCode code, const QString& message)
{
    return makeError(QString::fromLatin1(kErrorDomain), code, message);
}

}  // namespace corvallet
