#pragma once

#include "platform/audio/AudioSystem.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace corvallet::test {

// A JACK client of the test that plays given signals on its output ports, in
// a loop, topped up from a thread: the ports a capture of "JACK:<client>"
// reads (a real device to capture, with known content per channel).
class JackSignalPlayer {
public:
    // One sample list per channel, all of the same length, at 48 kHz.
    JackSignalPlayer(AudioSystem& system, QString client, std::vector<std::vector<float>> channels)
        : m_client(std::move(client)), m_channels(std::move(channels))
    {
        AudioOutputConfig config;
        config.deviceUid = QStringLiteral("JACK:system");
        config.channelCount = int(m_channels.size());
        config.clientName = m_client;
        config.queueCapacityFrames = 9600;
        auto opened = system.openOutput(config);
        if (!opened) {
            m_failure = opened.error().message.toStdString();
            return;
        }
        m_stream = *opened;
        if (auto started = m_stream->start(); !started) {
            m_failure = started.error().message.toStdString();
            return;
        }
        m_thread = std::thread([this] {
            const std::size_t length = m_channels.front().size();
            const std::size_t count = m_channels.size();
            std::size_t at = 0;
            while (!m_stop.load()) {
                if (m_stream->queuedFrames() > 4800) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                std::vector<float> samples(count * 512);
                for (std::size_t f = 0; f < 512; ++f, at = (at + 1) % length)
                    for (std::size_t c = 0; c < count; ++c)
                        samples[f * count + c] = m_channels[c][at];
                m_stream->enqueue(AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, int(count), std::move(samples), 48000));
                m_enqueued.fetch_add(512);
            }
        });
    }
    ~JackSignalPlayer() { stop(); }
    JackSignalPlayer(const JackSignalPlayer&) = delete;
    JackSignalPlayer& operator=(const JackSignalPlayer&) = delete;

    // The client leaves the server: its ports, the device, go.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_stream)
            m_stream->stop();
        m_stream.reset();
    }
    QString uid() const { return QStringLiteral("JACK:") + m_client; }
    // The samples of each channel the server has taken from it so far: how
    // far into its signal it has played (the server's lost cycles take none).
    std::uint64_t playedSamples() const
    {
        if (!m_stream)
            return 0;
        const auto queued = std::uint64_t(std::max<std::int64_t>(0, m_stream->queuedFrames()));
        const std::uint64_t enqueued = m_enqueued.load();
        return enqueued > queued ? enqueued - queued : 0;
    }
    const std::string& failure() const { return m_failure; }

    // One second of a sine at 48 kHz (whole periods for whole frequencies).
    static std::vector<float> sine(double frequency, float amplitude)
    {
        std::vector<float> samples(48000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / 48000.0));
        return samples;
    }

private:
    QString m_client;
    std::vector<std::vector<float>> m_channels;
    std::shared_ptr<AudioOutputStream> m_stream;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_enqueued{0};
    std::string m_failure;
};

}  // namespace corvallet::test
