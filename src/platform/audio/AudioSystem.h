#pragma once

#include "foundation/Expected.h"
#include "platform/audio/AudioDeviceInfo.h"
#include "platform/audio/AudioInputStream.h"
#include "platform/audio/AudioOutputStream.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace corvallet {

// The machine's audio devices: listing them and opening streams on them. An
// audio system that cannot reach any sound server is "unavailable": it lists
// no devices and every open fails with that word in the error.
class AudioSystem {
public:
    static constexpr auto kErrorDomain = "audio";
    enum ErrorCode { unavailable = 1, noSuchDevice, badFormat, openFailed, startFailed };

    virtual ~AudioSystem();

    // "ALSA", "PulseAudio", "JACK", "memory" or "unavailable".
    virtual QString backendName() const = 0;
    virtual bool isAvailable() const = 0;
    virtual QList<AudioDeviceInfo> devices() = 0;

    std::optional<AudioDeviceInfo> device(const QString& uid);
    std::optional<AudioDeviceInfo> defaultOutputDevice();
    std::optional<AudioDeviceInfo> defaultInputDevice();

    // Streams are shared so a user on another thread can hold one across a
    // call while its owner stops and releases it.
    virtual Expected<std::shared_ptr<AudioOutputStream>> openOutput(const AudioOutputConfig& config) = 0;
    virtual Expected<std::shared_ptr<AudioInputStream>> openInput(const AudioInputConfig& config,
                                                                  AudioInputHandler handler) = 0;

    static QString unavailableText() { return QStringLiteral("unavailable"); }

protected:
    AudioSystem() = default;
    static Error error(ErrorCode code, const QString& message);
};

}  // namespace corvallet
