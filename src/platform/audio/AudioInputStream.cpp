/*
 * Keeps the device, channel count and rate a stream was created with; capturing is left to
 * subclasses.
 */
#include "platform/audio/AudioInputStream.h"

namespace corvallet {

AudioInputStream::AudioInputStream(QString deviceUid, int channelCount, int sampleRate)
    : m_deviceUid(std::move(deviceUid))
    , m_channelCount(channelCount)
    , m_sampleRate(sampleRate)
{
}

AudioInputStream::~AudioInputStream() = default;

}  // namespace corvallet
