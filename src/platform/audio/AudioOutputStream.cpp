/*
 * Joins the queue to a playing flag: play and stopPlayer set it from any thread, and render reads
 * it in each device cycle to choose between queued frames and silence.
 */
#include "platform/audio/AudioOutputStream.h"

#include "platform/audio/AudioSystem.h"

#include <algorithm>

namespace corvallet {

AudioOutputStream::AudioOutputStream(QString deviceUid, int channelCount, int sampleRate, std::int64_t capacityFrames)
    : m_deviceUid(std::move(deviceUid))
    , m_sampleRate(sampleRate)
    , m_queue(channelCount, capacityFrames)
{
}

AudioOutputStream::~AudioOutputStream() = default;

Expected<void> AudioOutputStream::play()
{
    if (!isRunning())
        return makeError(QString::fromLatin1(AudioSystem::kErrorDomain), AudioSystem::startFailed,
                         QStringLiteral("The output stream is not running"));
    m_playing.store(true, std::memory_order_release);
    return {};
}

void AudioOutputStream::stopPlayer()
{
    // The flag goes first: in the other order, frames pushed after the mark could still be played
    // before the flag fell.
    m_playing.store(false, std::memory_order_release);
    m_queue.discard();
}

std::int64_t AudioOutputStream::render(float* out, std::int64_t frames, int outChannels)
{
    if (m_playing.load(std::memory_order_acquire))
        return m_queue.pop(out, frames, outChannels);
    // Room for what the producer queues next comes back now, not at play().
    m_queue.skipDiscarded();
    // This silence is not added to silentFrames, which counts only a queue running dry.
    std::fill(out, out + frames * outChannels, 0.0f);
    return 0;
}

}  // namespace corvallet
