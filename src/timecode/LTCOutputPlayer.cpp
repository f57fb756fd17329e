#include "timecode/LTCOutputPlayer.h"

#include "platform/audio/AudioSystem.h"

#include <algorithm>
#include <limits>

namespace corvallet {

LTCOutputPlayer::LTCOutputPlayer(std::shared_ptr<AudioSystem> audioSystem) : m_audioSystem(std::move(audioSystem)) {}

LTCOutputPlayer::~LTCOutputPlayer()
{
    stop();
}

int LTCOutputPlayer::deviceOutputChannelCount(const QString& deviceUid, bool* deviceFound) const
{
    *deviceFound = false;
    if (!m_audioSystem)
        return 2;
    std::optional<AudioDeviceInfo> device;
    if (!deviceUid.isEmpty()) {
        device = m_audioSystem->device(deviceUid);
        if (device && device->outputChannels <= 0)
            device.reset();
        *deviceFound = device.has_value();
    }
    if (!device)
        device = m_audioSystem->defaultOutputDevice();
    return device ? std::max(device->outputChannels, 1) : 2;
}

bool LTCOutputPlayer::start(const QString& deviceUid, int channelIndex)
{
    stop();
    m_lastError.reset();

    bool deviceFound = false;
    std::int64_t channels = deviceOutputChannelCount(deviceUid, &deviceFound);
    channels = std::max<std::int64_t>(channels, static_cast<std::int64_t>(channelIndex) + 1);
    channels = std::max<std::int64_t>(channels, 1);
    if (channels > kMaxChannels) {
        m_lastError = QStringLiteral("Could not build LTC output format");
        return false;
    }
    if (!m_audioSystem) {
        m_lastError = QStringLiteral("LTC device attach failed (%1)").arg(AudioSystem::unavailable);
        return false;
    }

    AudioOutputConfig config;
    config.deviceUid = deviceFound ? deviceUid : QString();
    config.channelCount = static_cast<int>(channels);
    config.sampleRate = kSampleRate;
    config.queueCapacityFrames = kQueueCapacityFrames;
    config.clientName = QStringLiteral("Corvallet LTC Out");
    auto opened = m_audioSystem->openOutput(config);
    if (!opened) {
        m_lastError = QStringLiteral("LTC device attach failed (%1)").arg(opened.error().code);
        return false;
    }
    std::shared_ptr<AudioOutputStream> stream = std::move(opened).value();
    if (auto started = stream->start(); !started) {
        m_lastError = QStringLiteral("LTC engine start failed: ") + started.error().message;
        return false;
    }
    if (!stream->isRunning()) {
        stream->stop();
        m_lastError = QStringLiteral("LTC output device stopped while starting");
        return false;
    }

    m_outputChannelIndex.store(std::max(channelIndex, 0));
    m_outputChannelCount.store(static_cast<int>(channels));
    {
        std::lock_guard lock(m_streamLock);
        m_stream = std::move(stream);
    }
    m_isRunning.store(true);
    return true;
}

void LTCOutputPlayer::stop()
{
    m_isRunning.store(false);
    std::shared_ptr<AudioOutputStream> stream;
    {
        std::lock_guard lock(m_streamLock);
        stream.swap(m_stream);
    }
    if (stream)
        stream->stop();
}

void LTCOutputPlayer::schedule(std::span<const float> samples)
{
    if (!m_isRunning.load() || m_muted.load() || m_killed.load() || samples.empty())
        return;
    if (samples.size() > static_cast<std::size_t>(std::numeric_limits<std::uint32_t>::max()))
        return;
    // Held for the whole call: a concurrent stop releases its reference only,
    // and what is queued on a stopped stream is never played.
    std::shared_ptr<AudioOutputStream> stream;
    {
        std::lock_guard lock(m_streamLock);
        stream = m_stream;
    }
    if (!stream)
        return;
    const int channel = std::clamp(m_outputChannelIndex.load(), 0, std::max(stream->channelCount() - 1, 0));
    if (!stream->enqueue(samples, channel))
        m_droppedChunks.fetch_add(1);
}

}  // namespace corvallet
