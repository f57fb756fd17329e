/*
 * Captures one input device through a ring: the device's callback copies each cycle in and wakes a
 * delivery thread, which takes the cycles out, splits them by channel and calls the handlers.
 * Between wakes the same thread checks that the device is still there and reports a loss once.
 * start() sets up the ring, the stream and the thread in that order; teardown() ends the thread
 * first and frees the ring last, because both threads use the ring without a lock.
 */
#include "platform/audio/CoreAudioCapture.h"

#include "foundation/Clock.h"
#include "platform/audio/AudioSystem.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <semaphore>

namespace corvallet {

namespace {

Error captureError(CoreAudioCapture::CaptureError code, const QString& message)
{
    return makeError(QString::fromLatin1(CoreAudioCapture::kErrorDomain), code, message);
}

}  // namespace

// Single producer (the device thread), single consumer (the delivery thread).
// Frames are kept interleaved as captured; each cycle's length and stamp sit
// in a slot of their own, so the consumer hands on exactly the cycles the
// device made. Counters only grow; positions are taken modulo the sizes.
struct CoreAudioCapture::Ring {
    // 4 * 16384 = 65536 frames, about 1.37 s at 48 kHz, may wait before cycles are dropped.
    static constexpr std::size_t kCapacityFrames = 4 * static_cast<std::size_t>(kMaxFramesPerCycle);
    // Short cycles run out of slots before they run out of frames: below 65536 / 256 = 256 frames
    // a cycle, this is the limit that counts.
    static constexpr std::size_t kCycleSlots = 256;
    // How often the delivery thread looks at the device when nothing wakes it.
    static constexpr auto kWatchInterval = std::chrono::milliseconds(100);
    static constexpr auto kPresenceInterval = std::chrono::seconds(1);
    static constexpr auto kStallLimit = std::chrono::milliseconds(1500);
    // Before its first read has come back (a device thread's first call
    // comes before it): a sound server may take its time to hand a new
    // stream its first sound.
    static constexpr auto kFirstSoundLimit = std::chrono::seconds(4);

    struct Cycle {
        std::int64_t frames = 0;
        MediaTime time;
    };

    explicit Ring(int channelCount)
        : channels(static_cast<std::size_t>(channelCount))
        , samples(kCapacityFrames * channels)
        , cycles(kCycleSlots)
    {
    }

    const std::size_t channels;
    std::vector<float> samples;
    std::vector<Cycle> cycles;
    // Counted in frames, not samples: written minus read is what waits, and a position times the
    // channel count is the index into the samples. The device thread writes the written counters
    // and the delivery thread the read ones.
    std::atomic<std::uint64_t> writtenFrames{0};
    std::atomic<std::uint64_t> readFrames{0};
    std::atomic<std::uint64_t> writtenCycles{0};
    std::atomic<std::uint64_t> readCycles{0};
    std::atomic<std::uint64_t> dropped{0};
    // Host time of the device's last callback, or of the start while there was none; checkDevice()
    // measures the silence from it.
    std::atomic<std::int64_t> lastCycleNanos{0};
    std::atomic<std::uint64_t> calls{0};  // the device thread's, since the start
    std::counting_semaphore<> wake{0};
};

CoreAudioCapture::CoreAudioCapture(AudioSystem& system, QString deviceUID)
    : m_system(system)
    , m_deviceUID(std::move(deviceUID))
{
}

CoreAudioCapture::~CoreAudioCapture()
{
    m_onChannels = nullptr;
    m_onSampleBuffer = nullptr;
    m_onEnded = nullptr;
    teardown();
}

std::unique_ptr<CoreAudioCapture> CoreAudioCapture::create(AudioSystem& system, const QString& deviceUID)
{
    if (!deviceForUID(system, deviceUID))
        return nullptr;
    return std::unique_ptr<CoreAudioCapture>(new CoreAudioCapture(system, deviceUID));
}

std::optional<AudioDeviceInfo> CoreAudioCapture::deviceForUID(AudioSystem& system, const QString& deviceUID)
{
    if (deviceUID.isEmpty())
        return std::nullopt;
    return system.device(deviceUID);
}

int CoreAudioCapture::inputChannelCount(AudioSystem& system, const QString& deviceUID)
{
    const auto device = deviceForUID(system, deviceUID);
    return device ? std::max(device->inputChannels, 0) : 0;
}

std::uint64_t CoreAudioCapture::droppedCycles() const
{
    return m_ring ? m_ring->dropped.load() : 0;
}

Expected<void> CoreAudioCapture::start()
{
    if (m_running.load())
        return {};
    if (!m_system.isAvailable())
        return captureError(noComponent, QStringLiteral("No HAL audio component available"));
    // Looked up afresh, since the device that create() saw may have left or changed its channels.
    const auto device = deviceForUID(m_system, m_deviceUID);
    if (!device || device->inputChannels < 1)
        return captureError(noInputs, QStringLiteral("Device reports no input channels"));
    // A stream left from a start that failed half-way goes first.
    teardown();
    m_channelCount = device->inputChannels;
    // The preferred rate wins, then the first one listed, then 48000: a device with no preference
    // and the rates 44100 and 48000 is opened at 44100.
    m_sampleRate = device->preferredSampleRate > 0 ? device->preferredSampleRate
                   : !device->sampleRates.isEmpty()  ? device->sampleRates.constFirst()
                                                     : 48000;
    // The handler given to the stream writes through m_ring, so a ring is in place before a stream
    // exists.
    m_ring = std::make_unique<Ring>(m_channelCount);

    AudioInputConfig config;
    config.deviceUid = m_deviceUID;
    config.channelCount = m_channelCount;
    config.sampleRate = static_cast<int>(m_sampleRate);
    config.clientName = QStringLiteral("Corvallet capture");
    // Holds a plain pointer to this object, which is why teardown() has to stop the stream and let
    // go of it before the object ends.
    config.realtimeHandler = [this](std::span<const float> interleaved, int channels, std::int64_t frames,
                                    MediaTime time) { capture(interleaved, channels, frames, time); };
    auto opened = m_system.openInput(config, {});
    if (!opened) {
        const int status = opened.error().code;
        if (status == AudioSystem::badFormat)
            return captureError(formatFailed, QStringLiteral("Could not set capture format (%1)").arg(status));
        return captureError(unitFailed, QStringLiteral("Audio unit setup failed (%1)").arg(status));
    }
    m_stream = std::move(*opened);
    // The stream may have fewer channels than listed (a device that changed
    // between listing and opening): the ring follows the stream.
    if (m_stream->channelCount() != m_channelCount) {
        m_channelCount = m_stream->channelCount();
        m_ring = std::make_unique<Ring>(m_channelCount);
    }
    // The silence is measured from now. Left at 0, it would be measured from the clock's own
    // origin, and the first check could report a device lost that has just started.
    m_ring->lastCycleNanos.store(monotonicNow().count());
    m_missedChecks = 0;
    m_stopping.store(false);
    // Runs before the stream does, so that a consumer is waiting when the first cycle arrives.
    m_delivery = std::thread([this] { deliverLoop(); });
    if (auto started = m_stream->start(); !started) {
        const int status = started.error().code;
        teardown();
        return captureError(startFailed, QStringLiteral("Could not start capture (%1)").arg(status));
    }
    // Set last, because it also lets the delivery thread begin its device checks: any earlier, a
    // stream that is still starting would read as one that stopped.
    m_running.store(true);
    return {};
}

void CoreAudioCapture::stop()
{
    teardown();
}

void CoreAudioCapture::endDelivery()
{
    // The flag is set before the wake, so that the woken thread finds it and leaves its loop;
    // without the wake it could sleep out the rest of its 100 ms.
    m_stopping.store(true);
    if (m_delivery.joinable()) {
        if (m_ring)
            m_ring->wake.release();
        if (m_delivery.get_id() == std::this_thread::get_id())
            m_delivery.detach();
        else
            m_delivery.join();
    }
}

// Each step does nothing when its thread, stream or ring is not there, so start(), stop() and the
// destructor can all call this in any state, also twice in a row.
void CoreAudioCapture::teardown()
{
    // The delivery thread ends before the stream stops, so that an orderly
    // stop never reads to it as a device that stopped under the capture.
    endDelivery();
    if (m_stream)
        m_stream->stop();
    // The stream is closed before the ring goes: its device thread writes there.
    m_stream.reset();
    m_ring.reset();
    m_running.store(false);
}

// The device thread: copy and count, nothing else.
void CoreAudioCapture::capture(std::span<const float> interleaved, int channels, std::int64_t frames, MediaTime time)
{
    Ring& ring = *m_ring;
    // Stamped and counted before the cycle is looked at: even an empty or unusable one shows that
    // the device still calls back, and must not end in a stall report.
    ring.lastCycleNanos.store(monotonicNow().count(), std::memory_order_relaxed);
    ring.calls.fetch_add(1, std::memory_order_relaxed);
    if (frames <= 0 || static_cast<std::size_t>(channels) != ring.channels)
        return;
    const std::uint64_t writtenFrames = ring.writtenFrames.load(std::memory_order_relaxed);
    const std::uint64_t writtenCycles = ring.writtenCycles.load(std::memory_order_relaxed);
    // The acquire loads pair with the releases in deliverPending(), so that places are overwritten
    // only after the consumer has copied them out. With 60000 frames waiting, a cycle of 5536
    // still fits in the 65536 and one of 5537 does not.
    const bool fits = frames <= kMaxFramesPerCycle
                      && writtenFrames + static_cast<std::uint64_t>(frames)
                                 - ring.readFrames.load(std::memory_order_acquire)
                             <= Ring::kCapacityFrames
                      && writtenCycles - ring.readCycles.load(std::memory_order_acquire) < Ring::kCycleSlots;
    // A cycle is dropped whole and takes no slot, so the consumer sees a gap between two time
    // stamps and never a shortened cycle.
    if (!fits || interleaved.size() < static_cast<std::size_t>(frames) * ring.channels) {
        ring.dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // A cycle that crosses the end of the ring is copied in two parts: 1024 frames from position
    // 65000 put 536 at the end and 488 at the front. Without a crossing the second copy has length
    // 0.
    const std::size_t start = static_cast<std::size_t>(writtenFrames % Ring::kCapacityFrames);
    const std::size_t first = std::min(static_cast<std::size_t>(frames), Ring::kCapacityFrames - start);
    std::copy_n(interleaved.begin(), first * ring.channels, ring.samples.begin() + start * ring.channels);
    std::copy_n(interleaved.begin() + first * ring.channels, (static_cast<std::size_t>(frames) - first) * ring.channels,
                ring.samples.begin());
    ring.cycles[writtenCycles % Ring::kCycleSlots] = Ring::Cycle{frames, time};
    ring.writtenFrames.store(writtenFrames + static_cast<std::uint64_t>(frames), std::memory_order_release);
    // Stored after the samples and the slot, since this is the counter deliverPending() loads with
    // acquire; published sooner, it would let the consumer read a cycle that is only half written.
    ring.writtenCycles.store(writtenCycles + 1, std::memory_order_release);
    ring.wake.release();
}

// Works through the backlog until it has caught up, so one pass may serve several wakes. The stop
// flag is read before each cycle: once it is set, the cycles still waiting are not delivered.
bool CoreAudioCapture::deliverPending()
{
    Ring& ring = *m_ring;
    bool any = false;
    while (!m_stopping.load()) {
        const std::uint64_t readCycles = ring.readCycles.load(std::memory_order_relaxed);
        if (readCycles == ring.writtenCycles.load(std::memory_order_acquire))
            break;
        const Ring::Cycle cycle = ring.cycles[readCycles % Ring::kCycleSlots];
        const std::uint64_t readFrames = ring.readFrames.load(std::memory_order_relaxed);
        const auto frames = static_cast<std::size_t>(cycle.frames);
        std::vector<std::vector<float>> lists(ring.channels, std::vector<float>(frames));
        AudioBuffer buffer(AudioBuffer::Layout::planar, static_cast<int>(ring.channels), cycle.frames, m_sampleRate,
                           cycle.time);
        for (std::size_t f = 0; f < frames; ++f) {
            // The wrap is taken for each frame, which joins a split cycle again: frame 536 of a
            // cycle that starts at 65000 is read from position 0.
            const std::size_t at = static_cast<std::size_t>((readFrames + f) % Ring::kCapacityFrames) * ring.channels;
            for (std::size_t c = 0; c < ring.channels; ++c)
                lists[c][f] = ring.samples[at + c];
        }
        for (std::size_t c = 0; c < ring.channels; ++c)
            buffer.setChannel(static_cast<int>(c), lists[c]);
        // The places are given back before the handlers run. The data is already copied, so a slow
        // handler delays later cycles but does not hold this one's room in the ring.
        ring.readFrames.store(readFrames + frames, std::memory_order_release);
        ring.readCycles.store(readCycles + 1, std::memory_order_release);
        any = true;
        if (m_onChannels)
            m_onChannels(lists, m_sampleRate, m_deviceUID, cycle.time);
        if (m_onSampleBuffer)
            m_onSampleBuffer(buffer, m_deviceUID);
    }
    return any;
}

// Asks the stream first, then the time since the last callback, and only then the owner's presence
// check, which is the one that notices a device that left while its stream still calls back.
std::optional<Error> CoreAudioCapture::checkDevice(bool askPresence)
{
    if (!m_stream->isRunning()) {
        const QString failure = m_stream->failure();
        return captureError(deviceLost, failure.isEmpty()
                                            ? QStringLiteral("Input device \"%1\" stopped").arg(m_deviceUID)
                                            : QStringLiteral("Input device \"%1\" stopped: %2").arg(m_deviceUID, failure));
    }
    const auto silentFor = monotonicNow() - std::chrono::nanoseconds(m_ring->lastCycleNanos.load());
    // The second call shows that a first read has come back. A silence of 2 s is therefore a loss
    // after two calls, but not yet after one.
    const bool heard = m_ring->calls.load(std::memory_order_relaxed) >= 2;
    if (silentFor > (heard ? std::chrono::nanoseconds(Ring::kStallLimit) : std::chrono::nanoseconds(Ring::kFirstSoundLimit)))
        return captureError(deviceLost,
                            QStringLiteral("Input device \"%1\" stopped delivering audio").arg(m_deviceUID));
    if (!askPresence || !m_devicePresent)
        return std::nullopt;
    // A list caught between two enumerations may miss a device for a moment:
    // it counts as gone when two checks in a row miss it.
    if (m_devicePresent(m_deviceUID)) {
        m_missedChecks = 0;
        return std::nullopt;
    }
    // A hit in between sets the count back, so miss, hit, miss is no loss.
    if (++m_missedChecks < 2)
        return std::nullopt;
    return captureError(deviceLost, QStringLiteral("Input device \"%1\" went away").arg(m_deviceUID));
}

void CoreAudioCapture::deliverLoop()
{
    // Linux takes at most 15 characters here and refuses a longer name.
    pthread_setname_np(pthread_self(), "audio.capture");
    bool ended = false;
    auto nextPresenceCheck = monotonicNow() + Ring::kPresenceInterval;
    while (!m_stopping.load()) {
        (void)m_ring->wake.try_acquire_for(Ring::kWatchInterval);
        // The counters, not the wake, say what is there: after a timeout or a wake already served,
        // this finds nothing and the checks below still get their turn.
        deliverPending();
        // After a loss the loop keeps delivering until it is stopped but checks no more, so the
        // ended handler is called only once.
        if (ended || m_stopping.load() || !m_running.load())
            continue;
        const bool askPresence = monotonicNow() >= nextPresenceCheck;
        // Counted from now rather than from the time that was due, so that two checks stay at
        // least a second apart even after a slow handler; otherwise two misses in a row could come
        // from the same moment.
        if (askPresence)
            nextPresenceCheck = monotonicNow() + Ring::kPresenceInterval;
        const std::optional<Error> lost = checkDevice(askPresence);
        if (lost) {
            ended = true;
            if (m_onEnded)
                m_onEnded(*lost);
        }
    }
}

}  // namespace corvallet
