#pragma once

#include "audio/AudioDSPProcessor.h"
#include "audio/AudioTrack.h"
#include "foundation/Expected.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace corvallet {

class AudioBuffer;
class AudioOutputStream;
class AudioSystem;
class SerialQueue;

// The monitor: one channel of one captured input, played live on the
// monitor output device with the track's gain and, when the operator listens
// after processing, the track's processing chain. Every captured buffer set
// of every input device is offered to feed; only the monitored device and
// channel are played. A buffer at another sample rate than the output makes
// the monitor rebuild itself at that rate on its rebuild queue.
//
// The mono signal goes to the chosen output channel and the one after it (a
// stereo pair for headphones), or to the chosen channel alone when it is the
// device's last; a chosen channel the device does not have plays on the
// first pair. The output is opened with all of the device's channels, so
// another channel takes effect at once, without a restart. An output device
// that is gone is replaced by the system default output.
//
// Threads: startEngine and stopEngine block for their 20 ms fade and run on
// engineQueue() ("com.corvallet.audio.monitor-engine", the audio setup's
// monitor-engine queue) or on the rebuild queue. feed runs on capture
// threads and is real-time safe: it takes the lock only to copy a few
// fields, never waits for another feed (a second concurrent one is dropped)
// and, once the buffer size is steady, allocates nothing. The setters take
// the lock themselves. The end waits for both queues: a monitor shared by
// owners that must not wait (makeShared) ends on its engine queue.
class AudioMonitor {
public:
    static constexpr double kFadeDuration = 0.02;
    static constexpr int kFadeSteps = 16;
    // The linear gain is held within 0 ... 100 (+40 dB); NaN counts as 1.
    static constexpr float kMaxGain = 100;
    // Monitoring is live: a buffer that finds more than this queued for the
    // output is dropped instead of letting the delay grow.
    static constexpr double kMaxQueuedSeconds = 0.1;
    // Longest buffer processed in one piece; longer ones go in slices.
    static constexpr std::size_t kMaxSliceFrames = 8192;

    struct DSPMeasurement {
        float reductionDB = 0;
        bool gateClosed = false;
        bool operator==(const DSPMeasurement&) const = default;
    };

    explicit AudioMonitor(std::shared_ptr<AudioSystem> audioSystem);
    // A monitor shared with threads that must not wait for its end (a
    // capture thread's look at its measurement may hold the last share for
    // a moment): whoever lets go last, it ends on its engine queue, behind
    // the work there, never waited for.
    static std::shared_ptr<AudioMonitor> makeShared(std::shared_ptr<AudioSystem> audioSystem);
    ~AudioMonitor();

    AudioMonitor(const AudioMonitor&) = delete;
    AudioMonitor& operator=(const AudioMonitor&) = delete;

    // Opens and starts the output (`outputUID` empty or not connected: the
    // system default output) at `sampleRate`, then fades in. Errors: the
    // audio system's open or start error, or "Output engine for <uid>
    // stopped while starting (device went away?)." when the stream does not
    // run after starting.
    Expected<void> startEngine(const QString& outputUID, double sampleRate);
    // Fades out and stops; harmless when nothing runs.
    void stopEngine();

    // The audio setup's start or switch, run on engineQueue(): while the
    // engine runs for the same output UID it only takes the new device,
    // channel and gain (no rebuild, no gap); otherwise it stops, takes them
    // and starts on `outputUID` at 48 kHz (rebuilding itself at the captured
    // rate when buffers arrive at another one).
    Expected<void> configure(const QString& deviceUID, int channel, float gain, const QString& outputUID);
    // The audio setup's stop: no device to play from, then stopEngine.
    void release();

    // Capture threads: one sample list per input channel of `deviceUID`.
    void feed(std::span<const std::vector<float>> channels, const QString& deviceUID, double sampleRate);
    // The same from a captured buffer (interleaved or planar).
    void feed(const AudioBuffer& buffer, const QString& deviceUID);

    // What the setup manager sets under the lock. setActiveSource also
    // forgets the rate of the last rebuild request, as a new start does.
    void setActiveSource(const QString& deviceUID, int channel, float gain);
    void clearActiveSource();
    void setActiveGain(float gain);
    // The zero-based output channel the monitor plays on (negative counts as 0).
    void setOutputChannel(int index);
    int outputChannel() const;
    // The channels of the running output stream; 0 while stopped.
    int outputChannelCount() const;
    // The monitored track's filters when listening after processing, else none.
    void setMonitorFilters(const std::optional<AudioDSPFilters>& filters);

    // Present while the monitor processes (filters with a stage on and an
    // engine running): the last gain reduction and gate state.
    std::optional<DSPMeasurement> dspMeasurement() const;

    QString activeDeviceUID() const;
    int activeChannel() const;
    float activeGain() const;
    std::optional<AudioDSPFilters> monitorFilters() const;
    // The UID the engine was started for (the one asked for, also when the
    // default output stands in); empty while stopped.
    QString activeOutputUID() const;
    // The device the output really plays on.
    QString outputDeviceUID() const;
    bool isRunning() const;
    // The rate of the running output; 0 while stopped.
    double playerSampleRate() const;
    double rebuildingRate() const;
    // Buffers dropped because the output was too far behind or full.
    std::uint64_t droppedBuffers() const { return m_droppedBuffers.load(); }
    // Rebuilds at a new rate submitted so far.
    int rebuildsRequested() const { return m_rebuildsRequested.load(); }

    // "com.corvallet.audio.monitor-engine": where the setup manager starts
    // and stops the monitor.
    SerialQueue& engineQueue();
    // Blocks until the rebuild queue has run what was submitted (tests).
    void waitForRebuilds();

private:
    void feedChannel(std::span<const float> samples, std::size_t stride, std::size_t frames,
                     const QString& deviceUID, int channelCount, double sampleRate);
    void play(std::span<float> samples, const std::shared_ptr<AudioOutputStream>& stream, double sampleRate,
              int outputChannel);
    void requestRebuild(double sampleRate);
    Expected<void> startOutput(const QString& outputUID, double sampleRate);
    void stopOutput();
    static float clampedGain(float gain);

    std::shared_ptr<AudioSystem> m_audioSystem;

    // Guards every field below it up to the atomics.
    mutable std::mutex m_lock;
    QString m_activeDeviceUID;
    int m_activeChannel = 0;
    float m_activeGain = 1.0f;
    int m_outputChannel = 0;
    std::optional<AudioDSPFilters> m_monitorFilters;
    float m_measuredReductionDB = 0;
    bool m_measuredGateClosed = false;
    QString m_activeOutputUID;
    std::shared_ptr<AudioOutputStream> m_stream;
    double m_playerRate = 0;
    double m_rebuildingRate = 0;

    // Only the feed that holds m_feeding touches these.
    std::atomic_flag m_feeding = ATOMIC_FLAG_INIT;
    AudioDSPProcessor m_dsp;
    std::vector<float> m_scratch;
    float m_appliedVolume = 0;

    // The fade: the level the output is heading to, applied by feed.
    std::atomic<float> m_mixerVolume{0};
    std::atomic<std::uint64_t> m_droppedBuffers{0};
    std::atomic<int> m_rebuildsRequested{0};
    // Serialises starts and stops between the engine queue and the rebuild
    // queue; never taken by feed. A rebuild submitted before the last
    // outside start or stop is stale and does nothing.
    std::mutex m_engineOpLock;
    std::atomic<std::uint64_t> m_engineGeneration{0};
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<SerialQueue> m_engineQueue;
    std::unique_ptr<SerialQueue> m_rebuildQueue;
};

}  // namespace corvallet
