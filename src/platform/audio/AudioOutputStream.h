#pragma once

#include "foundation/Expected.h"
#include "platform/audio/AudioOutputQueue.h"
#include "platform/media/AudioBuffer.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <span>

namespace corvallet {

// What an output stream is asked for. The stream has `channelCount` channels
// whatever the device offers: channels the device lacks are not heard, and a
// device with more channels gets silence on the rest.
struct AudioOutputConfig {
    QString deviceUid;             // empty: the system's default output
    int channelCount = 2;
    int sampleRate = 48000;
    std::int64_t queueCapacityFrames = 24000;
    QString clientName = QStringLiteral("Corvallet");  // how the stream shows up (a JACK client name)
};

// An open output on one device, playing float buffers from a bounded queue.
// start and stop on one thread; enqueue from any thread.
//
// The stream is both halves of the macOS audio engine with one player node:
// start/stop run the device side (the engine); play/stopPlayer the queue side
// (the player). A stopped player drops what was queued and plays silence,
// while the stream keeps running, until play() again. A new stream's player
// plays as soon as the stream starts.
class AudioOutputStream {
public:
    virtual ~AudioOutputStream();

    AudioOutputStream(const AudioOutputStream&) = delete;
    AudioOutputStream& operator=(const AudioOutputStream&) = delete;

    virtual Expected<void> start() = 0;
    // Stops playing and forgets what was queued.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    QString deviceUid() const { return m_deviceUid; }
    int channelCount() const { return m_queue.channelCount(); }
    int sampleRate() const { return m_sampleRate; }

    // Queues a buffer to play after the ones before it; false when the queue
    // has no room for all of it (it is then dropped whole).
    bool enqueue(const AudioBuffer& buffer) { return m_queue.push(buffer); }
    // The same for one channel's samples, silence on the others.
    bool enqueue(std::span<const float> samples, int channel) { return m_queue.push(samples, channel); }
    // The same for a pair of channels (AudioOutputQueue::push).
    bool enqueue(std::span<const float> left, int leftChannel, std::span<const float> right, int rightChannel)
    {
        return m_queue.push(left, leftChannel, right, rightChannel);
    }
    bool enqueueSilence(std::int64_t frames) { return m_queue.pushSilence(frames); }

    // Any thread. Fails while the stream does not run (the device went away
    // or it was never started).
    Expected<void> play();
    // Any thread: drops everything queued so far and plays silence until
    // play(); buffers queued after the call wait for play().
    void stopPlayer();
    bool isPlaying() const { return m_playing.load(std::memory_order_acquire); }

    std::int64_t queuedFrames() const { return m_queue.queuedFrames(); }
    std::int64_t capacityFrames() const { return m_queue.capacityFrames(); }
    std::int64_t framesPlayed() const { return m_queue.framesPlayed(); }
    std::uint64_t droppedBuffers() const { return m_queue.droppedBuffers(); }
    std::int64_t silentFrames() const { return m_queue.silentFrames(); }

protected:
    AudioOutputStream(QString deviceUid, int channelCount, int sampleRate, std::int64_t capacityFrames);
    // The device thread's side of the queue: frames taken (none while the
    // player is stopped, when it writes silence). Lock- and allocation-free.
    std::int64_t render(float* out, std::int64_t frames, int outChannels);
    void clearQueue() { m_queue.clear(); }

private:
    QString m_deviceUid;
    int m_sampleRate;
    AudioOutputQueue m_queue;
    std::atomic<bool> m_playing{true};
};

}  // namespace corvallet
