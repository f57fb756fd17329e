#include "platform/audio/AudioOutputStream.h"

namespace corvallet {

AudioOutputStream::AudioOutputStream(QString deviceUid, int channelCount, int sampleRate, std::int64_t capacityFrames)
    : m_deviceUid(std::move(deviceUid))
    , m_sampleRate(sampleRate)
    , m_queue(channelCount, capacityFrames)
{
}

AudioOutputStream::~AudioOutputStream() = default;

}  // namespace corvallet
