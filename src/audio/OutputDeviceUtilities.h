#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvallet {

class AudioOutputStream;
class AudioSystem;

// What every component that plays on a chosen output device shares: finding
// the device, counting its outputs, the playback format, and starting the
// player side of an output stream. They hold no state: each call lists the
// devices afresh. Any thread; callers run them on their own engine queues.

// The format output engines play: 32-bit float, non-interleaved, 48 kHz.
struct BusFormat {
    static constexpr double kSampleRate = 48000;
    static constexpr int kMaxChannels = 1024;  // more than any device offers; beyond is refused

    int channelCount = 1;
    double sampleRate = kSampleRate;

    bool operator==(const BusFormat&) const = default;
};

// A number for the device listed with `uid`, none when no listed device has
// it (a device without outputs is still found). The number is this process's
// own (AudioDeviceNumbers): the `id` the device listing gives the same device.
std::optional<std::uint32_t> deviceIDForUID(AudioSystem& system, const QString& uid);

// The device's output channels; 2 when no listed device has the UID (the
// empty UID of the default output among them); never below 1.
int deviceOutputChannelCount(AudioSystem& system, const QString& uid);

// max(channelCount, 1) channels; none beyond BusFormat::kMaxChannels.
std::optional<BusFormat> makeBusFormat(int channelCount);

// Tells the stream's player to play. False, with an ERROR line and an "error"
// telemetry event under `category`, when the stream is missing or not running
// ("Player node not started: ...") or refuses ("Player node play() raised, ...").
bool startPlayerNode(const QString& category, AudioOutputStream* player);

// Whether a device can be played on while it is captured from: a device of a
// sound server that mixes its clients (JACK, PulseAudio) or an ALSA plugin
// device ("default", "dmix", "pulse", ...) is shared, as aggregate and virtual
// devices are on macOS; an ALSA hardware device ("hw:...") and a device that
// is not listed are not, nor are the devices of any other audio system (the
// in-memory one of tests). `backendName` is AudioSystem::backendName().
bool outputDeviceIsShared(const QString& backendName, const QString& deviceName);
bool outputDeviceIsShared(AudioSystem& system, const QString& uid);

}  // namespace corvallet
