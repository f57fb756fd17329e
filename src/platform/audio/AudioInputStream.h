#pragma once

#include "foundation/Expected.h"
#include "platform/media/AudioBuffer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <span>

namespace corvallet {

// Called on the device thread with each captured cycle in place: interleaved
// float PCM valid only during the call, stamped like an AudioBuffer. For
// real-time consumers, which must copy without allocating or locking.
using AudioInputRealtimeHandler =
    std::function<void(std::span<const float> interleaved, int channelCount, std::int64_t frames, MediaTime time)>;

struct AudioInputConfig {
    QString deviceUid;          // empty: the system's default input
    int channelCount = 0;       // 0: every input channel of the device
    int sampleRate = 48000;
    int framesPerBuffer = 512;
    QString clientName = QStringLiteral("Corvallet");
    // When set it takes every cycle instead of the AudioInputHandler, so the
    // device thread builds no AudioBuffer (no allocation there).
    AudioInputRealtimeHandler realtimeHandler;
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
    // Why a stream stopped under its owner (its sound system's words: a read
    // that failed, a device thread calling back faster than its rate);
    // empty while it has not, or nobody said.
    virtual QString failure() const { return {}; }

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
