#pragma once

#include "foundation/Expected.h"
#include "platform/media/AudioBuffer.h"

#include <QString>

#include <functional>

namespace corvallet {

struct AudioInputConfig {
    QString deviceUid;          // empty: the system's default input
    int channelCount = 0;       // 0: every input channel of the device
    int sampleRate = 48000;
    int framesPerBuffer = 512;
    QString clientName = QStringLiteral("Corvallet");
};

// Called on the device thread with each captured buffer: interleaved float
// PCM stamped with the monotonic host time of its first frame.
using AudioInputHandler = std::function<void(const AudioBuffer& buffer)>;

// An open input on one device. start and stop on one thread.
class AudioInputStream {
public:
    virtual ~AudioInputStream();

    AudioInputStream(const AudioInputStream&) = delete;
    AudioInputStream& operator=(const AudioInputStream&) = delete;

    virtual Expected<void> start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    QString deviceUid() const { return m_deviceUid; }
    int channelCount() const { return m_channelCount; }
    int sampleRate() const { return m_sampleRate; }

protected:
    AudioInputStream(QString deviceUid, int channelCount, int sampleRate);

private:
    QString m_deviceUid;
    int m_channelCount;
    int m_sampleRate;
};

}  // namespace corvallet
