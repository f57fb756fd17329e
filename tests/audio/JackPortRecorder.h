#pragma once

#include "platform/audio/AudioSystem.h"
#include "support/TestSupport.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvallet::test {

// What a JACK client plays, captured through an input stream connected to
// that client's own output ports: every channel, from the first frame that is
// not silent.
class PortRecorder {
public:
    PortRecorder(AudioSystem& system, const QString& playingClient, const QString& recorderName)
    {
        AudioInputConfig config;
        config.deviceUid = QStringLiteral("JACK:") + playingClient;
        config.clientName = recorderName;
        auto input = system.openInput(config, [this](const AudioBuffer& buffer) {
            std::lock_guard guard(m_lock);
            for (std::int64_t f = 0; f < buffer.frameCount(); ++f) {
                bool audible = false;
                for (int c = 0; c < buffer.channelCount(); ++c)
                    audible = audible || buffer.sample(c, f) != 0.0f;
                if (!audible && m_frames.empty())
                    continue;
                std::vector<float> frame(static_cast<std::size_t>(buffer.channelCount()));
                for (int c = 0; c < buffer.channelCount(); ++c)
                    frame[std::size_t(c)] = buffer.sample(c, f);
                m_frames.push_back(std::move(frame));
            }
        });
        if (!input) {
            m_failure = input.error().message;
            return;
        }
        m_input = *input;
        if (auto started = m_input->start(); !started)
            m_failure = started.error().message;
    }
    ~PortRecorder()
    {
        if (m_input)
            m_input->stop();
    }

    const QString& failure() const { return m_failure; }
    std::size_t frameCount() const
    {
        std::lock_guard guard(m_lock);
        return m_frames.size();
    }
    std::vector<std::vector<float>> frames() const
    {
        std::lock_guard guard(m_lock);
        return m_frames;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::vector<float>> m_frames;
    std::shared_ptr<AudioInputStream> m_input;
    QString m_failure;
};

// The first output channel of a JACK client, every sample from the moment
// the listener starts, silence included, so a test can pace itself on how
// much the client has played.
class ChannelListener {
public:
    ChannelListener(AudioSystem& system, const QString& playingClient, const QString& listenerName)
    {
        AudioInputConfig config;
        config.deviceUid = QStringLiteral("JACK:") + playingClient;
        config.clientName = listenerName;
        auto input = system.openInput(config, [this](const AudioBuffer& buffer) {
            std::lock_guard guard(m_lock);
            const auto left = buffer.channel(0);
            m_samples.insert(m_samples.end(), left.begin(), left.end());
        });
        if (input)
            m_input = *input;
        else
            m_failure = input.error().message;
    }
    ~ChannelListener() { stop(); }

    // Empty when the listener's input opened.
    const QString& failure() const { return m_failure; }
    Expected<void> start() { return m_input->start(); }
    void stop()
    {
        if (m_input)
            m_input->stop();
    }
    std::size_t sampleCount() const
    {
        std::lock_guard guard(m_lock);
        return m_samples.size();
    }
    std::vector<float> samples() const
    {
        std::lock_guard guard(m_lock);
        return m_samples;
    }

private:
    mutable std::mutex m_lock;
    std::vector<float> m_samples;
    std::shared_ptr<AudioInputStream> m_input;
    QString m_failure;
};

inline bool primeUntilHeard(const std::function<void()>& schedulePrimer, const std::function<bool()>& queueEmpty,
                     const std::vector<const PortRecorder*>& recorders)
{
    return waitUntil(
        [&] {
            if (std::all_of(recorders.begin(), recorders.end(), [](const PortRecorder* r) { return r->frameCount() > 0; }))
                return true;
            if (queueEmpty())
                schedulePrimer();
            return false;
        },
        std::chrono::seconds(20));
}

// A recorder's connection takes effect at a cycle of the server's choosing,
// so a signal scheduled at once may start before the recorder hears it. A
// primer (a level the signal never has) is played until every recorder hears
// it; the signal queued behind it then arrives whole.
constexpr float kPrimer = 0.9f;

// The frames from the first one that is neither silent nor `primerLevel` on
// `channel`.
inline std::vector<std::vector<float>> afterPrimer(const std::vector<std::vector<float>>& frames, std::size_t channel,
                                            float primerLevel)
{
    const auto first = std::find_if(frames.begin(), frames.end(), [&](const std::vector<float>& frame) {
        return frame[channel] != 0.0f && std::abs(frame[channel] - primerLevel) > 1e-6f;
    });
    return {first, frames.end()};
}

}  // namespace corvallet::test
