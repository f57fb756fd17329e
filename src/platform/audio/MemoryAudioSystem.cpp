/*
 * Implements an audio system in memory: an open checks the request against a device list and makes
 * a stream whose sound moves only when the caller pulls from an output or pushes into an input. A
 * failure can be planted for the next open or start and is used up by the call that meets it. The
 * system refers to its latest streams weakly, so whoever opened a stream decides how long it
 * lives.
 */
#include "platform/audio/MemoryAudioSystem.h"

#include <algorithm>

namespace corvallet {

MemoryAudioSystem::Output::Output(const AudioOutputConfig& config, std::shared_ptr<std::optional<Error>> startFailure)
    : AudioOutputStream(config.deviceUid, config.channelCount, config.sampleRate, config.queueCapacityFrames)
    , m_config(config)
    , m_startFailure(std::move(startFailure))
{
}

Expected<void> MemoryAudioSystem::Output::start()
{
    // The holder is shared with the system and its other streams: a failure planted after this
    // stream was opened still reaches it, and the first stream to start, input or output, takes
    // it. It is copied out before the reset destroys it.
    if (m_startFailure->has_value()) {
        Error failure = **m_startFailure;
        m_startFailure->reset();
        return failure;
    }
    m_running.store(true);
    return {};
}

void MemoryAudioSystem::Output::stop()
{
    // Cleared first, so that a later pull() gets no frames; emptying the queue keeps old sound
    // from playing after a restart. vanish() leaves the queue as it is.
    m_running.store(false);
    clearQueue();
}

AudioBuffer MemoryAudioSystem::Output::pull(std::int64_t frames)
{
    // A stopped stream gives 0 frames in its usual format, which tells it apart from a running one
    // with an empty queue: that one gives the full length asked for, as silence.
    if (!m_running.load() || frames <= 0)
        return AudioBuffer(AudioBuffer::Layout::interleaved, channelCount(), 0, sampleRate());
    std::vector<float> samples(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channelCount()));
    render(samples.data(), frames, channelCount());
    return AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, channelCount(), std::move(samples), sampleRate());
}

MemoryAudioSystem::Input::Input(const AudioInputConfig& config, int channels, AudioInputHandler handler,
                                std::shared_ptr<std::optional<Error>> startFailure)
    : AudioInputStream(config.deviceUid, channels, config.sampleRate)
    , m_handler(std::move(handler))
    , m_realtimeHandler(config.realtimeHandler)
    , m_startFailure(std::move(startFailure))
{
}

Expected<void> MemoryAudioSystem::Input::start()
{
    // Unlike an output, an input may be made without a failure holder, so the pointer is tested
    // first.
    if (m_startFailure && m_startFailure->has_value()) {
        Error failure = **m_startFailure;
        m_startFailure->reset();
        return failure;
    }
    m_running.store(true);
    return {};
}

void MemoryAudioSystem::Input::stop()
{
    m_running.store(false);
}

void MemoryAudioSystem::Input::push(const AudioBuffer& buffer)
{
    if (!m_running.load())
        return;
    // The realtime handler takes the place of the plain one. It gets only a view of the samples,
    // so the converted buffer is kept in a local until the call returns; the plain handler gets
    // the buffer in the layout it was pushed in.
    if (m_realtimeHandler) {
        const AudioBuffer interleaved = buffer.convertedTo(AudioBuffer::Layout::interleaved);
        m_realtimeHandler(interleaved.samples(), interleaved.channelCount(), interleaved.frameCount(),
                          interleaved.presentationTime());
        return;
    }
    if (m_handler)
        m_handler(buffer);
}

MemoryAudioSystem::MemoryAudioSystem(QList<AudioDeviceInfo> devices) : m_devices(std::move(devices)) {}

QList<AudioDeviceInfo> MemoryAudioSystem::defaultDevices()
{
    AudioDeviceInfo out;
    out.uid = QStringLiteral("memory-out");
    out.name = QStringLiteral("Memory Output");
    out.outputChannels = 2;
    out.isDefaultOutput = true;
    out.preferredSampleRate = 48000;
    out.sampleRates = {48000};
    AudioDeviceInfo in;
    in.uid = QStringLiteral("memory-in");
    in.name = QStringLiteral("Memory Input");
    in.inputChannels = 2;
    in.isDefaultInput = true;
    in.preferredSampleRate = 48000;
    in.sampleRates = {48000};
    return {out, in};
}

QList<AudioDeviceInfo> MemoryAudioSystem::devices()
{
    // The list is only hidden while the system is unavailable and shows again unchanged
    // afterwards.
    if (!isAvailable())
        return {};
    std::lock_guard lock(m_lock);
    return m_devices;
}

// Affects later listings and opens only; streams that are already open run on until they are
// stopped or made to vanish.
void MemoryAudioSystem::setDevices(QList<AudioDeviceInfo> devices)
{
    std::lock_guard lock(m_lock);
    m_devices = std::move(devices);
}

// One failure is held at a time: a second call before the next open replaces the first.
void MemoryAudioSystem::failNextOpen(Error error)
{
    std::lock_guard lock(m_lock);
    m_openFailure = std::move(error);
}

void MemoryAudioSystem::failNextStart(Error error)
{
    std::lock_guard lock(m_lock);
    *m_startFailure = std::move(error);
}

Expected<std::shared_ptr<AudioOutputStream>> MemoryAudioSystem::openOutput(const AudioOutputConfig& config)
{
    if (!isAvailable())
        return error(unavailable, unavailableText());
    // Refused before the planted failure is looked at, so an unusable format does not use it up.
    if (config.channelCount < 1 || config.sampleRate <= 0 || config.queueCapacityFrames < 1)
        return error(badFormat, QStringLiteral("Unusable output format"));
    std::lock_guard lock(m_lock);
    if (m_openFailure) {
        Error failure = *m_openFailure;
        m_openFailure.reset();
        return failure;
    }
    AudioOutputConfig resolved = config;
    // An empty UID is replaced by the default output's, so that the stream's config names the
    // device really used. The error below quotes the UID as it was asked for.
    if (resolved.deviceUid.isEmpty()) {
        for (const AudioDeviceInfo& info : m_devices)
            if (info.isDefaultOutput)
                resolved.deviceUid = info.uid;
    }
    const bool known = std::any_of(m_devices.cbegin(), m_devices.cend(), [&](const AudioDeviceInfo& info) {
        return info.uid == resolved.deviceUid && info.outputChannels > 0;
    });
    if (!known)
        return error(noSuchDevice, QStringLiteral("No output device \"%1\"").arg(config.deviceUid));
    auto stream = std::make_shared<Output>(resolved, m_startFailure);
    m_lastOutput = stream;
    // Reached only by opens that succeed; refused ones are not counted.
    ++m_outputsOpened;
    return std::shared_ptr<AudioOutputStream>(stream);
}

Expected<std::shared_ptr<AudioInputStream>> MemoryAudioSystem::openInput(const AudioInputConfig& config,
                                                                         AudioInputHandler handler)
{
    if (!isAvailable())
        return error(unavailable, unavailableText());
    std::lock_guard lock(m_lock);
    if (m_openFailure) {
        Error failure = *m_openFailure;
        m_openFailure.reset();
        return failure;
    }
    for (const AudioDeviceInfo& info : m_devices) {
        const bool chosen = config.deviceUid.isEmpty() ? info.isDefaultInput : info.uid == config.deviceUid;
        if (!chosen || info.inputChannels <= 0)
            continue;
        // Asking a device with 2 inputs for 8 channels opens 2, asking for 1 opens 1, and 0 opens
        // both. The caller has to read the count back from the stream, as
        // CoreAudioCapture::start() does.
        const int channels = config.channelCount > 0 ? std::min(config.channelCount, info.inputChannels)
                                                     : info.inputChannels;
        AudioInputConfig resolved = config;
        resolved.deviceUid = info.uid;
        // Moving the handler inside the loop is sound because this branch returns, so it happens
        // once at most.
        auto stream = std::make_shared<Input>(resolved, channels, std::move(handler), m_startFailure);
        m_lastInput = stream;
        return std::shared_ptr<AudioInputStream>(stream);
    }
    return error(noSuchDevice, QStringLiteral("No input device \"%1\"").arg(config.deviceUid));
}

std::shared_ptr<MemoryAudioSystem::Output> MemoryAudioSystem::lastOutput() const
{
    std::lock_guard lock(m_lock);
    // Null before the first open, and again once the stream's holders have let it go.
    return m_lastOutput.lock();
}

std::shared_ptr<MemoryAudioSystem::Input> MemoryAudioSystem::lastInput() const
{
    std::lock_guard lock(m_lock);
    return m_lastInput.lock();
}

int MemoryAudioSystem::outputsOpened() const
{
    std::lock_guard lock(m_lock);
    return m_outputsOpened;
}

}  // namespace corvallet
