/*
 * Plays captured buffers on an output stream that is opened lazily. The data output's delegate
 * runs on a serial queue and hands each buffer to the shared state, which reopens the stream when
 * the format or device changed, scales the samples and enqueues them. The setters only store the
 * volume and the device under the lock, so a change takes effect with the next buffer that is
 * played.
 */
#include "platform/audio/CaptureAudioPreviewOutput.h"

#include "foundation/SerialQueue.h"
#include "platform/audio/AudioSystem.h"
#include "platform/media/CaptureSession.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace corvallet {

struct CaptureAudioPreviewOutput::State {
    std::shared_ptr<AudioSystem> system;
    mutable std::mutex lock;
    float volume = 1.0f;
    std::optional<QString> deviceUID;

    // Queue only.
    std::shared_ptr<AudioOutputStream> stream;
    // What the last open was tried with, whether or not it worked. Comparing against these keeps a
    // device that failed from being opened again for every buffer; the next try comes when the
    // device, channel count or rate differs.
    std::optional<QString> streamDevice;
    int streamChannels = 0;
    int streamRate = 0;
    bool failed = false;

    void play(const AudioBuffer& buffer)
    {
        float gain = 1.0f;
        std::optional<QString> device;
        {
            // Both settings are copied out and the lock let go, so that a setter never waits for a
            // stream to open.
            std::lock_guard guard(lock);
            gain = volume;
            device = deviceUID;
        }
        if (!system || buffer.isEmpty())
            return;
        // Rounded rather than cut, so that 44099.99 counts as 44100 and does not look like a new
        // rate.
        const int rate = int(std::lround(buffer.sampleRate()));
        if (device != streamDevice || buffer.channelCount() != streamChannels || rate != streamRate) {
            close();
            streamDevice = device;
            streamChannels = buffer.channelCount();
            streamRate = rate;
            AudioOutputConfig config;
            config.deviceUid = device.value_or(QString());
            config.channelCount = streamChannels;
            config.sampleRate = rate;
            config.clientName = QStringLiteral("Corvallet preview");
            auto opened = system->openOutput(config);
            if (opened && (*opened)->start())
                stream = *opened;
            failed = !stream;
        }
        if (!stream)
            return;
        std::vector<float> samples = buffer.samples();
        // std::clamp would let a NaN through, so a gain that is not finite becomes silence; 1.5
        // plays as 1.0 and -0.2 as 0.
        const float safeGain = std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f;
        for (float& sample : samples)
            sample *= safeGain;
        stream->enqueue(AudioBuffer::fromSamples(buffer.layout(), buffer.channelCount(), std::move(samples), buffer.sampleRate()));
    }

    ~State() { close(); }

    void close()
    {
        if (stream)
            stream->stop();
        stream.reset();
    }
};

CaptureAudioPreviewOutput::CaptureAudioPreviewOutput(std::shared_ptr<AudioSystem> system)
    : m_state(std::make_shared<State>()), m_output(std::make_shared<CaptureAudioDataOutput>())
{
    m_state->system = std::move(system);
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.capture-preview"));
    // The state is held strongly only for the length of one call: a play under way finishes on a
    // live state, yet the delegate does not keep the stream open.
    m_output->setSampleBufferDelegate([state = std::weak_ptr<State>(m_state)](const AudioBuffer& buffer) {
        if (const auto strong = state.lock())
            strong->play(buffer);
    }, std::move(queue));
}

CaptureAudioPreviewOutput::~CaptureAudioPreviewOutput()
{
    // The queue goes with the output's delegate; the stream stops with the
    // state, whichever thread lets go of it last.
    m_output->setSampleBufferDelegate(nullptr, nullptr);
}

void CaptureAudioPreviewOutput::setVolume(float volume)
{
    std::lock_guard guard(m_state->lock);
    m_state->volume = volume;
}

float CaptureAudioPreviewOutput::volume() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->volume;
}

void CaptureAudioPreviewOutput::setOutputDeviceUniqueID(std::optional<QString> uid)
{
    std::lock_guard guard(m_state->lock);
    m_state->deviceUID = std::move(uid);
}

std::optional<QString> CaptureAudioPreviewOutput::outputDeviceUniqueID() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->deviceUID;
}

}  // namespace corvallet
