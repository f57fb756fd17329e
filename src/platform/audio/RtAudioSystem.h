#pragma once

#include "platform/audio/AudioSystem.h"

#include <memory>

namespace corvallet {

// Which sound system RtAudio talks to. RtAudio's own default would try JACK
// first and throw where nothing answers, so the choice is made here,
// explicitly, and an unreachable system reads "unavailable".
enum class AudioBackend { alsa, pulse, jack, none };

// The audio devices of this machine through RtAudio. Every RtAudio error is
// caught inside; callers see errors and the "unavailable" state, never an
// exception.
class RtAudioSystem final : public AudioSystem {
public:
    // What the machine offers, as far as the backend choice needs it.
    struct Probe {
        bool hasSoundDevices = false;  // ALSA PCM nodes under /dev/snd
        bool pulseAnswers = false;     // a PulseAudio (or PipeWire) server accepts a connection
        bool jackRuns = false;         // a JACK server (JACK_DEFAULT_SERVER or "default") runs
    };

    // ALSA when the machine has sound devices, else PulseAudio when a server
    // answers, else JACK when a server runs, else none.
    static AudioBackend chooseBackend(const Probe& probe);
    // Probes this machine (lazily: later checks only when earlier ones fail).
    static AudioBackend detectBackend();
    static QString backendName(AudioBackend backend);

    static bool hasSoundDevices(const QString& soundDeviceFolder = QStringLiteral("/dev/snd"));
    static bool pulseServerAnswers();
    // Whether the PulseAudio (or PipeWire) server this process's clients
    // talk to stands stopped (SIGSTOP, a debugger's stop): its socket still
    // listens and its clients stay connected, waiting for it. Reads procfs
    // alone; any thread but the main one.
    static bool pulseServerStandsStopped();
    static bool jackServerRuns();

    // On the detected backend.
    static std::unique_ptr<RtAudioSystem> create();
    static std::unique_ptr<RtAudioSystem> create(AudioBackend backend);
    ~RtAudioSystem() override;

    AudioBackend backend() const;
    QString backendName() const override;
    bool isAvailable() const override;
    QList<AudioDeviceInfo> devices() override;
    Expected<std::shared_ptr<AudioOutputStream>> openOutput(const AudioOutputConfig& config) override;
    Expected<std::shared_ptr<AudioInputStream>> openInput(const AudioInputConfig& config,
                                                          AudioInputHandler handler) override;

private:
    struct Impl;
    explicit RtAudioSystem(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace corvallet
