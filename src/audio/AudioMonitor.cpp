/*
 * Plays one channel of a chosen capture device on an output stream, with gain, optional filters
 * and a fade at start and stop. Capture buffers enter through feed, which copies the settings
 * under m_lock and then processes and queues samples without holding it. Starting and stopping are
 * serialised by m_engineOpLock, which is held through the fades, while m_lock guards the
 * short-lived reads and writes of shared state. When a buffer's rate differs from the stream's,
 * feeding asks for a rebuild that reopens the output on a separate queue. A generation counter
 * lets that rebuild notice that a start or stop from outside has overtaken it.
 */
#include "audio/AudioMonitor.h"

#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "platform/audio/AudioSystem.h"
#include "platform/media/AudioBuffer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace corvallet {

namespace {

// Channels the output opens with when the device does not say (the default
// output), and at most (a larger device gets only its first ones).
constexpr int kDefaultOutputChannels = 2;
constexpr int kMaxOutputChannels = 64;

void monitorSleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

// No output is opened here. The scratch buffer gets its full size now, so that slicing in
// feedChannel never has to grow it.
AudioMonitor::AudioMonitor(std::shared_ptr<AudioSystem> audioSystem)
    : m_audioSystem(std::move(audioSystem))
    , m_scratch(kMaxSliceFrames)
    , m_engineQueue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.audio.monitor-engine")))
    , m_rebuildQueue(std::make_unique<SerialQueue>(QStringLiteral("corvallet.audiomonitor.rebuild")))
{
}

AudioMonitor::~AudioMonitor()
{
    // Cleared before anything is torn down, so that a rebuild task which has not begun yet returns
    // without touching members.
    m_alive->store(false);
    m_rebuildQueue.reset();
    m_engineQueue.reset();
    std::lock_guard op(m_engineOpLock);
    stopOutput();
}

std::shared_ptr<AudioMonitor> AudioMonitor::makeShared(std::shared_ptr<AudioSystem> audioSystem)
{
    // The destructor fades and drains the output, which takes time, so the deleter hands the
    // deletion to the engine queue instead of running it where the last reference is dropped.
    return std::shared_ptr<AudioMonitor>(new AudioMonitor(std::move(audioSystem)), [](AudioMonitor* monitor) {
        monitor->engineQueue().async([monitor] { delete monitor; });
    });
}

SerialQueue& AudioMonitor::engineQueue()
{
    return *m_engineQueue;
}

void AudioMonitor::waitForRebuilds()
{
    // An empty task run synchronously behind the queued rebuilds returns once those have finished.
    m_rebuildQueue->sync([] {});
}

float AudioMonitor::clampedGain(float gain)
{
    // std::clamp would return a NaN unchanged, and it would then be multiplied into every sample.
    if (std::isnan(gain))
        return 1.0f;
    return std::clamp(gain, 0.0f, kMaxGain);
}

Expected<void> AudioMonitor::startEngine(const QString& outputUID, double sampleRate)
{
    std::lock_guard op(m_engineOpLock);
    // Raised under m_engineOpLock before the output changes, so a rebuild requested earlier finds
    // a different number and gives up.
    m_engineGeneration.fetch_add(1);
    stopOutput();
    return startOutput(outputUID, sampleRate);
}

Expected<void> AudioMonitor::configure(const QString& deviceUID, int channel, float gain, const QString& outputUID)
{
    {
        std::lock_guard lock(m_lock);
        // With the same output already open only the source is swapped, which avoids a fade and a
        // reopened stream.
        if (m_stream && m_activeOutputUID == outputUID) {
            m_activeDeviceUID = deviceUID;
            m_activeChannel = channel;
            m_activeGain = clampedGain(gain);
            return {};
        }
    }
    stopEngine();
    setActiveSource(deviceUID, channel, gain);
    // The source's own rate is not known here. If it delivers 44100, the first accepted buffer
    // differs by 3900 Hz and triggers a rebuild at that rate.
    return startEngine(outputUID, 48000);
}

void AudioMonitor::release()
{
    clearActiveSource();
    stopEngine();
}

void AudioMonitor::stopEngine()
{
    std::lock_guard op(m_engineOpLock);
    m_engineGeneration.fetch_add(1);
    stopOutput();
}

// Call with m_engineOpLock held and the previous output stopped. The stream becomes visible to
// feed only after it has opened, started and been found running, so each error return leaves
// m_stream unset. On success the call lasts as long as the fade-in.
Expected<void> AudioMonitor::startOutput(const QString& outputUID, double sampleRate)
{
    if (!m_audioSystem)
        return makeError(QString::fromLatin1(AudioSystem::kErrorDomain), AudioSystem::unavailable,
                         AudioSystem::unavailableText());
    // NaN, infinite and out-of-range rates all become 48000.
    const double rate = std::isfinite(sampleRate) && sampleRate >= 1000 && sampleRate <= 768000 ? sampleRate : 48000;

    // Unlike the bus engines, the monitor falls back to the default output.
    QString deviceUID;
    int channels = 0;
    if (!outputUID.isEmpty()) {
        // A device that is listed but has no output channels is treated like a missing one.
        if (auto device = m_audioSystem->device(outputUID); device && device->outputChannels > 0) {
            deviceUID = device->uid;
            channels = device->outputChannels;
        }
    }
    if (deviceUID.isEmpty()) {
        // Only the channel count is taken from the default device; deviceUid stays empty in the
        // configuration.
        if (auto device = m_audioSystem->defaultOutputDevice(); device && device->outputChannels > 0)
            channels = device->outputChannels;
    }
    AudioOutputConfig config;
    config.deviceUid = deviceUID;
    config.channelCount = channels > 0 ? std::min(channels, kMaxOutputChannels) : kDefaultOutputChannels;
    config.sampleRate = static_cast<int>(std::lround(rate));
    // Room for half a second, 24000 frames at 48000 Hz.
    config.queueCapacityFrames = std::max<std::int64_t>(1, std::llround(rate / 2));
    config.clientName = QStringLiteral("Corvallet Monitor");

    // Set before the stream is published, so that the fade-in below starts from 0.
    m_mixerVolume.store(0);
    auto opened = m_audioSystem->openOutput(config);
    if (!opened)
        return opened.error();
    std::shared_ptr<AudioOutputStream> stream = std::move(opened).value();
    if (auto started = stream->start(); !started)
        return started.error();
    // A start can report success although the stream has already ended again; it is then closed
    // and reported as an error.
    if (!stream->isRunning()) {
        stream->stop();
        return makeError(QStringLiteral("AudioOutputRouterError"), 1,
                         QStringLiteral("Output engine for %1 stopped while starting (device went away?).").arg(outputUID));
    }
    {
        // From here on feed accepts buffers. The lock is released before the fade because feed
        // needs it while the volume climbs.
        std::lock_guard lock(m_lock);
        m_stream = std::move(stream);
        m_playerRate = config.sampleRate;
        m_activeOutputUID = outputUID;
    }
    for (int i = 1; i <= kFadeSteps; ++i) {
        m_mixerVolume.store(float(i) / float(kFadeSteps));
        monitorSleep(kFadeDuration / kFadeSteps);
    }
    m_mixerVolume.store(1.0f);
    return {};
}

// Call with m_engineOpLock held. The stream stays published during the fade so that feed can still
// queue falling samples, is then withdrawn, and is stopped only after its queue has drained or the
// wait was given up. Without a stream it just clears the state.
void AudioMonitor::stopOutput()
{
    std::shared_ptr<AudioOutputStream> stream;
    {
        std::lock_guard lock(m_lock);
        stream = m_stream;
    }
    if (stream && stream->isRunning()) {
        // feed applies the falling level to what it still queues; then what
        // is queued is let play out (bounded) so the stop does not click.
        const float from = m_mixerVolume.load();
        for (int i = 1; i <= kFadeSteps; ++i) {
            m_mixerVolume.store(from * (1.0f - float(i) / float(kFadeSteps)));
            monitorSleep(kFadeDuration / kFadeSteps);
        }
        m_mixerVolume.store(0);
    }
    {
        // A feed that copied the stream earlier may still be using it; the shared pointers keep
        // the object alive until both sides are done.
        std::lock_guard lock(m_lock);
        m_stream.reset();
        m_playerRate = 0;
        m_activeOutputUID.clear();
    }
    if (!stream)
        return;
    if (stream->isRunning()) {
        // Covers the longest queue that play allows before refusing a buffer, plus the fade.
        const double deadline = monotonicSeconds() + kMaxQueuedSeconds + kFadeDuration;
        std::int64_t played = stream->framesPlayed();
        double lastProgress = monotonicSeconds();
        while (stream->queuedFrames() > 0 && monotonicSeconds() < deadline) {
            monitorSleep(0.002);
            const std::int64_t now = stream->framesPlayed();
            if (now != played) {
                played = now;
                // Each advance of the played count restarts the 25 ms allowance, so a slow device
                // is waited for but a stalled one is not.
                lastProgress = monotonicSeconds();
            } else if (monotonicSeconds() - lastProgress > 0.025) {
                break;  // the device is not pulling
            }
        }
    }
    stream->stop();
}

void AudioMonitor::setActiveSource(const QString& deviceUID, int channel, float gain)
{
    std::lock_guard lock(m_lock);
    m_activeDeviceUID = deviceUID;
    m_activeChannel = channel;
    m_activeGain = clampedGain(gain);
    // Forgets the last requested rate, so the new source can ask for a rebuild at that same rate.
    m_rebuildingRate = 0;
}

void AudioMonitor::clearActiveSource()
{
    std::lock_guard lock(m_lock);
    m_activeDeviceUID.clear();
    m_activeChannel = 0;
}

void AudioMonitor::setActiveGain(float gain)
{
    std::lock_guard lock(m_lock);
    m_activeGain = clampedGain(gain);
}

void AudioMonitor::setOutputChannel(int index)
{
    std::lock_guard lock(m_lock);
    // Only negative values are corrected here. An index that is too high is kept, because the
    // channel count depends on the stream open at the time; play resolves it.
    m_outputChannel = std::max(index, 0);
}

int AudioMonitor::outputChannel() const
{
    std::lock_guard lock(m_lock);
    return m_outputChannel;
}

int AudioMonitor::outputChannelCount() const
{
    std::lock_guard lock(m_lock);
    return m_stream ? m_stream->channelCount() : 0;
}

void AudioMonitor::setMonitorFilters(const std::optional<AudioDSPFilters>& filters)
{
    std::lock_guard lock(m_lock);
    m_monitorFilters = filters;
}

std::optional<AudioMonitor::DSPMeasurement> AudioMonitor::dspMeasurement() const
{
    std::lock_guard lock(m_lock);
    // The stored figures outlive the processing that produced them, so they are withheld unless a
    // stage is enabled and a stream is open.
    if (!m_monitorFilters || !AudioDSPProcessor::anyStageEnabled(*m_monitorFilters) || !m_stream)
        return std::nullopt;
    return DSPMeasurement{m_measuredReductionDB, m_measuredGateClosed};
}

QString AudioMonitor::activeDeviceUID() const
{
    std::lock_guard lock(m_lock);
    return m_activeDeviceUID;
}

int AudioMonitor::activeChannel() const
{
    std::lock_guard lock(m_lock);
    return m_activeChannel;
}

float AudioMonitor::activeGain() const
{
    std::lock_guard lock(m_lock);
    return m_activeGain;
}

std::optional<AudioDSPFilters> AudioMonitor::monitorFilters() const
{
    std::lock_guard lock(m_lock);
    return m_monitorFilters;
}

QString AudioMonitor::activeOutputUID() const
{
    std::lock_guard lock(m_lock);
    return m_activeOutputUID;
}

QString AudioMonitor::outputDeviceUID() const
{
    std::lock_guard lock(m_lock);
    return m_stream ? m_stream->deviceUid() : QString();
}

bool AudioMonitor::isRunning() const
{
    std::lock_guard lock(m_lock);
    // Tells whether a stream is published; the device itself is not asked.
    return m_stream != nullptr;
}

double AudioMonitor::playerSampleRate() const
{
    std::lock_guard lock(m_lock);
    // 0 while no stream is published.
    return m_playerRate;
}

double AudioMonitor::rebuildingRate() const
{
    std::lock_guard lock(m_lock);
    return m_rebuildingRate;
}

void AudioMonitor::feed(std::span<const std::vector<float>> channels, const QString& deviceUID, double sampleRate)
{
    int channel = 0;
    {
        std::lock_guard lock(m_lock);
        if (deviceUID != m_activeDeviceUID || !m_stream)
            return;
        // Picks the channel to read. The lock is let go afterwards, so feedChannel checks device
        // and stream again before it uses them.
        channel = m_activeChannel;
    }
    if (channel < 0 || std::size_t(channel) >= channels.size() || channels[std::size_t(channel)].empty())
        return;
    const auto& samples = channels[std::size_t(channel)];
    feedChannel(samples, 1, samples.size(), deviceUID, int(channels.size()), sampleRate);
}

void AudioMonitor::feed(const AudioBuffer& buffer, const QString& deviceUID)
{
    int channel = 0;
    {
        std::lock_guard lock(m_lock);
        if (deviceUID != m_activeDeviceUID || !m_stream)
            return;
        channel = m_activeChannel;
    }
    if (channel < 0 || channel >= buffer.channelCount() || buffer.isEmpty())
        return;
    const auto frames = static_cast<std::size_t>(buffer.frameCount());
    const std::span<const float> all = buffer.samples();
    // In a planar stereo buffer of 512 frames channel 1 is samples 512 to 1023; interleaved, it
    // starts at sample 1 and takes every second one.
    if (buffer.layout() == AudioBuffer::Layout::planar)
        feedChannel(all.subspan(std::size_t(channel) * frames, frames), 1, frames, deviceUID, buffer.channelCount(),
                    buffer.sampleRate());
    else
        feedChannel(all.subspan(std::size_t(channel)), std::size_t(buffer.channelCount()), frames, deviceUID,
                    buffer.channelCount(), buffer.sampleRate());
}

// Expects samples to begin at the wanted channel's first sample and to reach at least (frames - 1)
// * stride further. Runs on the capture thread, and the buffer is discarded if the source changed,
// the output is gone or the rate doesn't match.
void AudioMonitor::feedChannel(std::span<const float> samples, std::size_t stride, std::size_t frames,
                               const QString& deviceUID, int channelCount, double sampleRate)
{
    // One feed at a time owns the processor and the scratch buffers; a
    // second capture thread arriving meanwhile (only while the monitored
    // device changes) drops its buffer rather than wait.
    if (m_feeding.test_and_set(std::memory_order_acquire)) {
        m_droppedBuffers.fetch_add(1);
        return;
    }
    // Clears the flag on every return below. The release order pairs with the acquire above, so
    // the next feeding thread sees the processor, scratch and fade state as this one left them.
    struct Release {
        std::atomic_flag& flag;
        ~Release() { flag.clear(std::memory_order_release); }
    } release{m_feeding};

    std::shared_ptr<AudioOutputStream> stream;
    std::optional<AudioDSPFilters> filters;
    float gain = 1;
    double playerRate = 0;
    int outputChannel = 0;
    {
        std::lock_guard lock(m_lock);
        if (deviceUID != m_activeDeviceUID || !m_stream || m_activeChannel < 0 || m_activeChannel >= channelCount)
            return;
        // Holding a reference of its own keeps the stream alive if stopOutput withdraws it in the
        // middle of this buffer.
        stream = m_stream;
        filters = m_monitorFilters;
        gain = m_activeGain;
        playerRate = m_playerRate;
        outputChannel = m_outputChannel;
    }
    // The stream runs at a whole number of hertz, so a source at 44100.4 against 44100 must not
    // count as a change. A larger difference costs this buffer and asks for a new stream.
    if (sampleRate > 0 && std::fabs(sampleRate - playerRate) > 1) {
        requestRebuild(sampleRate);
        return;
    }
    const bool processing = filters && AudioDSPProcessor::anyStageEnabled(*filters);

    for (std::size_t done = 0; done < frames; done += kMaxSliceFrames) {
        const std::size_t n = std::min(kMaxSliceFrames, frames - done);
        std::span<float> slice(m_scratch.data(), n);
        const float* from = samples.data() + done * stride;
        // Copied because the input is read-only, while gain, filters and fade all write in place;
        // the copy also removes the stride.
        for (std::size_t i = 0; i < n; ++i)
            slice[i] = from[i * stride];
        // Gain comes before the filters, so stages that react to level, such as the gate, see the
        // amplified signal.
        if (gain != 1.0f) {
            for (float& v : slice)
                v *= gain;
        }
        if (processing)
            m_dsp.processInPlace(slice, *filters, sampleRate);
        play(slice, stream, playerRate, outputChannel);
    }
    if (processing) {
        // Published once per buffer for dspMeasurement, which reads these from other threads.
        std::lock_guard lock(m_lock);
        m_measuredReductionDB = m_dsp.lastReductionDB();
        m_measuredGateClosed = m_dsp.lastGateClosed();
    }
}

// The slice must not be empty, since the fade divides by its length; the loop in feedChannel
// passes at least one sample.
void AudioMonitor::play(std::span<float> samples, const std::shared_ptr<AudioOutputStream>& stream, double sampleRate,
                        int outputChannel)
{
    // The fade, sample by sample from where the last buffer ended.
    const float target = m_mixerVolume.load();
    if (m_appliedVolume != 1.0f || target != 1.0f) {
        // From 0 to 1 over four samples the factors are 0.25, 0.5, 0.75 and 1, which avoids the
        // jump a single factor per buffer would cause.
        const float step = (target - m_appliedVolume) / float(samples.size());
        float volume = m_appliedVolume;
        for (float& v : samples) {
            volume += step;
            v *= volume;
        }
    }
    // Stored even if the samples are dropped below, so the next ramp starts from this target.
    m_appliedVolume = target;

    // Limits how far the monitor can lag behind the input: once too much is waiting, the new
    // samples are dropped and the queued ones kept.
    if (double(stream->queuedFrames()) > sampleRate * kMaxQueuedSeconds) {
        m_droppedBuffers.fetch_add(1);
        return;
    }
    // The chosen channel and the next as a pair, the last one alone; a
    // channel the device lacks plays on the first pair.
    const int channels = stream->channelCount();
    // With 4 channels, 2 plays on 2 and 3, 3 plays alone, and 7 falls back to 0 and 1.
    const int left = outputChannel < channels ? outputChannel : 0;
    const bool queued = left + 1 < channels ? stream->enqueue(samples, left, samples, left + 1)
                                            : stream->enqueue(samples, left);
    if (!queued)
        m_droppedBuffers.fetch_add(1);
}

// Called while feeding, so it only notes the request and queues the work; stopping and starting
// sleep through their fades and would hold up the capture thread.
void AudioMonitor::requestRebuild(double sampleRate)
{
    QString outputUID;
    {
        std::lock_guard lock(m_lock);
        if (sampleRate == m_rebuildingRate)
            return;  // a rebuild for this rate is under way
        m_rebuildingRate = sampleRate;
        // Copied now because stopOutput clears m_activeOutputUID before the restart needs it.
        outputUID = m_activeOutputUID;
    }
    m_rebuildsRequested.fetch_add(1);
    const std::uint64_t generation = m_engineGeneration.load();
    std::weak_ptr<std::atomic<bool>> alive = m_alive;
    m_rebuildQueue->async([this, alive, generation, outputUID, sampleRate] {
        // The task captures a bare this, so the flag is checked before any member is used.
        auto living = alive.lock();
        if (!living || !living->load())
            return;
        std::lock_guard op(m_engineOpLock);
        // A request made at generation 4 is dropped if startEngine has since raised it to 5. The
        // rebuild calls stopOutput and startOutput directly, which leave the number alone.
        if (m_engineGeneration.load() != generation)
            return;  // started or stopped from outside since: this rebuild is stale
        stopOutput();
        // A failed start while rebuilding is silent: the monitor stays stopped.
        (void)startOutput(outputUID, sampleRate);
    });
}

}  // namespace corvallet
