/*
 * Looks up output devices in the audio system on each call, chooses a playback format and starts
 * players. The UID lookups share one helper, for which an empty UID is never found, and each
 * caller gives a miss its own meaning: no number, two channels, or not shared.
 */
#include "audio/OutputDeviceUtilities.h"

#include "audio/AudioDeviceNumbers.h"
#include "log/AppLog.h"
#include "platform/audio/AudioSystem.h"

#include <algorithm>

namespace corvallet {

namespace {

std::optional<AudioDeviceInfo> listedOutputDevice(AudioSystem& system, const QString& uid)
{
    if (uid.isEmpty())
        return std::nullopt;
    return system.device(uid);
}

}  // namespace

std::optional<std::uint32_t> deviceIDForUID(AudioSystem& system, const QString& uid)
{
    if (!listedOutputDevice(system, uid))
        return std::nullopt;
    return AudioDeviceNumbers::numberFor(uid);
}

int deviceOutputChannelCount(AudioSystem& system, const QString& uid)
{
    const auto device = listedOutputDevice(system, uid);
    if (!device)
        return 2;
    // A listed device that reports no outputs still counts as one channel; the fallback of two
    // above is for devices not found.
    return device->outputChannels < 2 ? 1 : device->outputChannels;
}

std::optional<BusFormat> makeBusFormat(int channelCount)
{
    // The upper limit is refused rather than clamped, while the lower one is clamped: 0 gives one
    // channel, 1024 passes and 1025 gives none.
    if (channelCount > BusFormat::kMaxChannels)
        return std::nullopt;
    BusFormat format;
    format.channelCount = std::max(channelCount, 1);
    return format;
}

bool startPlayerNode(const QString& category, AudioOutputStream* player)
{
    // Checked first so that play() is not called on a null or stopped stream.
    if (!player || !player->isRunning()) {
        applog::error(category,
                      QStringLiteral("Player node not started: its audio engine is not running (output device gone?)"),
                      true);
        return false;
    }
    if (auto played = player->play(); !played) {
        applog::error(category,
                      QStringLiteral("Player node play() raised, device likely vanished: ") + played.error().message,
                      true);
        return false;
    }
    return true;
}

bool outputDeviceIsShared(const QString& backendName, const QString& deviceName)
{
    if (backendName == QLatin1String("JACK") || backendName == QLatin1String("PulseAudio"))
        return true;
    if (backendName == QLatin1String("ALSA"))
        return !deviceName.startsWith(QLatin1String("hw:"));
    return false;
}

bool outputDeviceIsShared(AudioSystem& system, const QString& uid)
{
    const auto device = listedOutputDevice(system, uid);
    // The device is found by UID but judged by its name; a miss ends the test before the name is
    // read.
    return device && outputDeviceIsShared(system.backendName(), device->name);
}

}  // namespace corvallet
