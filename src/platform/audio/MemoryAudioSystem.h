#pragma once

#include "platform/audio/AudioSystem.h"

#include <atomic>
#include <mutex>

namespace corvallet {

// An audio system without hardware, for tests: a fixed device list, output
// streams that play only when the test pulls frames from them (the test is
// the device clock) and input streams that capture what the test pushes.
// Opens and starts can be made to fail.
class MemoryAudioSystem final : public AudioSystem {
public:
    class Output final : public AudioOutputStream {
    public:
        Output(const AudioOutputConfig& config, std::shared_ptr<std::optional<Error>> startFailure);
        Expected<void> start() override;
        void stop() override;
        bool isRunning() const override { return m_running.load(); }

        // The device asks for `frames` frames: what the queue holds, then
        // silence, in the stream's channels (interleaved). Empty while stopped.
        AudioBuffer pull(std::int64_t frames);
        // The device goes away under a running stream.
        void vanish() { m_running.store(false); }
        const AudioOutputConfig& config() const { return m_config; }

    private:
        AudioOutputConfig m_config;
        std::shared_ptr<std::optional<Error>> m_startFailure;
        std::atomic<bool> m_running{false};
    };

    class Input final : public AudioInputStream {
    public:
        Input(const AudioInputConfig& config, int channels, AudioInputHandler handler,
              std::shared_ptr<std::optional<Error>> startFailure = nullptr);
        Expected<void> start() override;
        void stop() override;
        bool isRunning() const override { return m_running.load(); }
        // Delivers a captured buffer to the handler while running.
        void push(const AudioBuffer& buffer);
        // The device goes away under a running stream: nothing more arrives.
        void vanish() { m_running.store(false); }

    private:
        AudioInputHandler m_handler;
        AudioInputRealtimeHandler m_realtimeHandler;
        std::shared_ptr<std::optional<Error>> m_startFailure;
        std::atomic<bool> m_running{false};
    };

    explicit MemoryAudioSystem(QList<AudioDeviceInfo> devices = defaultDevices());
    // "memory-out" (2 output channels, the default output) and "memory-in"
    // (2 input channels, the default input).
    static QList<AudioDeviceInfo> defaultDevices();

    QString backendName() const override { return QStringLiteral("memory"); }
    bool isAvailable() const override { return m_available.load(); }
    QList<AudioDeviceInfo> devices() override;
    Expected<std::shared_ptr<AudioOutputStream>> openOutput(const AudioOutputConfig& config) override;
    Expected<std::shared_ptr<AudioInputStream>> openInput(const AudioInputConfig& config,
                                                          AudioInputHandler handler) override;

    void setDevices(QList<AudioDeviceInfo> devices);
    void setAvailable(bool available) { m_available.store(available); }
    // The next open or start of either direction fails with `error`.
    void failNextOpen(Error error);
    void failNextStart(Error error);

    std::shared_ptr<Output> lastOutput() const;
    std::shared_ptr<Input> lastInput() const;
    int outputsOpened() const;

private:
    mutable std::mutex m_lock;
    QList<AudioDeviceInfo> m_devices;
    std::atomic<bool> m_available{true};
    std::optional<Error> m_openFailure;
    std::shared_ptr<std::optional<Error>> m_startFailure = std::make_shared<std::optional<Error>>();
    std::weak_ptr<Output> m_lastOutput;
    std::weak_ptr<Input> m_lastInput;
    int m_outputsOpened = 0;
};

}  // namespace corvallet
