/*
 * Opens one audio stream for each start on the device's call queue, then feeds it mono chunks from
 * the audio thread. start records a target and a generation number and posts open; finishStart
 * takes over the result on the main thread only while that generation still stands. stop advances
 * the generation, so an opening already under way loses its claim without being waited for. The
 * two threads share the stream pointer, guarded by m_streamLock, and a few atomics; the rest of
 * the start state belongs to the main thread.
 */
#include "timecode/LTCOutputPlayer.h"

#include "foundation/MainThread.h"
#include "platform/audio/AudioSystem.h"
#include "platform/media/SoundServerCalls.h"

#include <algorithm>
#include <limits>

namespace corvallet {

// What opening the output gave: a running stream and its width, or the error.
struct LTCOutputPlayer::Opened {
    std::shared_ptr<AudioOutputStream> stream;
    int channels = 0;
    std::optional<QString> error;
};

LTCOutputPlayer::LTCOutputPlayer(std::shared_ptr<AudioSystem> audioSystem) : m_audioSystem(std::move(audioSystem)) {}

// stop has to come before the clear, because it hands the running stream to m_deviceCalls for
// release.
LTCOutputPlayer::~LTCOutputPlayer()
{
    stop();
    // An open, stop or close still waiting on its server ends by itself;
    // what an open hands back finds the player gone.
    m_deviceCalls.clear();
}

QString LTCOutputPlayer::serverNotAnsweringText()
{
    return QStringLiteral("LTC output: The sound server has not answered yet: the LTC starts once it does");
}

// deviceFound tells whether the id itself matched; a device without output channels counts as no
// match. The count then comes from the default output, or is 2 when there is none.
int LTCOutputPlayer::deviceOutputChannelCount(AudioSystem& system, const QString& deviceUid, bool* deviceFound)
{
    *deviceFound = false;
    std::optional<AudioDeviceInfo> device;
    if (!deviceUid.isEmpty()) {
        device = system.device(deviceUid);
        if (device && device->outputChannels <= 0)
            device.reset();
        *deviceFound = device.has_value();
    }
    if (!device)
        device = system.defaultOutputDevice();
    return device ? std::max(device->outputChannels, 1) : 2;
}

// Runs inside the posted call, off the main thread, so it is static, works from its arguments
// alone and reports every failure through Opened.
LTCOutputPlayer::Opened LTCOutputPlayer::open(AudioSystem& system, const Target& target)
{
    Opened opened;
    bool deviceFound = false;
    std::int64_t channels = deviceOutputChannelCount(system, target.deviceUid, &deviceFound);
    // Widened to 64 bits because INT_MAX + 1 would overflow an int. Index 5 on a stereo device
    // asks for max(2, 6) = 6 channels; index -1 leaves the 2.
    channels = std::max<std::int64_t>(channels, static_cast<std::int64_t>(target.channelIndex) + 1);
    channels = std::max<std::int64_t>(channels, 1);
    if (channels > kMaxChannels) {
        opened.error = QStringLiteral("Could not build LTC output format");
        return opened;
    }

    AudioOutputConfig config;
    config.deviceUid = deviceFound ? target.deviceUid : QString();
    config.channelCount = static_cast<int>(channels);
    config.sampleRate = kSampleRate;
    config.queueCapacityFrames = kQueueCapacityFrames;
    config.clientName = QStringLiteral("Corvallet LTC Out");
    auto stream = system.openOutput(config);
    if (!stream) {
        opened.error = QStringLiteral("LTC device attach failed (%1)").arg(stream.error().code);
        return opened;
    }
    if (auto started = (*stream)->start(); !started) {
        opened.error = QStringLiteral("LTC engine start failed: ") + started.error().message;
        return opened;
    }
    // A start that reported success can still have ended by now; such a stream is not handed to
    // the player.
    if (!(*stream)->isRunning()) {
        (*stream)->stop();
        opened.error = QStringLiteral("LTC output device stopped while starting");
        return opened;
    }
    opened.stream = std::move(stream).value();
    opened.channels = static_cast<int>(channels);
    return opened;
}

bool LTCOutputPlayer::start(const QString& deviceUid, int channelIndex)
{
    const Target target{deviceUid, channelIndex};
    // finishStart clears m_starting, so this shortcut covers a pending opening only. Repeating the
    // start of an output that already runs stops it and opens it anew.
    if (m_starting && *m_starting == target)
        return !m_lastError;  // what it opens plays from its start all the same
    stop();
    m_lastError.reset();
    const std::uint64_t token = ++m_generation;

    // Index 1023 passes and 1024 is refused before anything is posted. open checks again, since
    // the device's own channel count can exceed the limit too.
    if (static_cast<std::int64_t>(channelIndex) + 1 > kMaxChannels) {
        m_lastError = QStringLiteral("Could not build LTC output format");
        return false;
    }
    if (!m_audioSystem) {
        m_lastError = QStringLiteral("LTC device attach failed (%1)").arg(AudioSystem::unavailable);
        return false;
    }
    // Looking the device up and opening it both wait on the sound server:
    // the device's call, whose outcome comes back through the main thread in
    // the order the calls end.
    SoundServerCalls& calls = m_deviceCalls.of(deviceUid);
    const bool stalled = calls.stalled();
    m_starting = target;
    std::weak_ptr<char> lifetime = m_lifetime;
    // The call shares ownership of the audio system, so it can outlive the player. The captured
    // this is touched only on the main thread, after lifetime.lock() has succeeded.
    auto openIt = [system = m_audioSystem, target, lifetime, token, this] {
        auto opened = std::make_shared<Opened>(open(*system, target));
        runOnMain([opened, lifetime, token, target, this] {
            if (lifetime.lock())
                finishStart(token, target, std::move(*opened));
            else
                OutputCallsByDevice::releaseUnowned(std::move(opened->stream));  // the player went meanwhile
        });
    };
    if (stalled) {
        calls.post(std::move(openIt));
        m_lastError = serverNotAnsweringText();
        return false;
    }
    calls.post(std::move(openIt), [lifetime, token, this] {
        if (!lifetime.lock() || token != m_generation || !m_starting)
            return;
        // m_starting stays set, so a late outcome still passes the check in finishStart, which
        // then replaces this text with the real result.
        m_lastError = serverNotAnsweringText();
        if (m_onUnanswered)
            m_onUnanswered();
    });
    return true;
}

void LTCOutputPlayer::finishStart(std::uint64_t token, const Target& target, Opened opened)
{
    // A stream from a superseded start is already running, so it goes back to the queue of the
    // device it was opened for, not to that of the current target.
    if (token != m_generation || !m_starting) {
        // Stopped or started again meanwhile.
        if (opened.stream)
            m_deviceCalls.release(target.deviceUid, std::move(opened.stream));
        return;
    }
    m_starting.reset();
    m_lastError = opened.error;
    if (opened.stream) {
        // Channel and stream are stored before m_isRunning turns true: schedule tests that flag
        // first, so a chunk that gets through finds both in place.
        m_outputChannelIndex.store(std::max(target.channelIndex, 0));
        m_outputChannelCount.store(opened.channels);
        m_runningDeviceUid = target.deviceUid;
        {
            std::lock_guard lock(m_streamLock);
            m_stream = std::move(opened.stream);
        }
        m_isRunning.store(true);
    }
    if (m_onStarted)
        m_onStarted(m_lastError);
}

void LTCOutputPlayer::stop()
{
    // The flag drops first so that new chunks turn away early. The stream is swapped out under the
    // lock but released after it, which keeps the audio thread from waiting on the release.
    ++m_generation;
    m_starting.reset();
    m_isRunning.store(false);
    std::shared_ptr<AudioOutputStream> stream;
    {
        std::lock_guard lock(m_streamLock);
        stream.swap(m_stream);
    }
    if (stream)
        m_deviceCalls.release(m_runningDeviceUid, std::move(stream));
}

void LTCOutputPlayer::schedule(std::span<const float> samples)
{
    if (!m_isRunning.load() || m_muted.load() || m_killed.load() || samples.empty())
        return;
    if (samples.size() > static_cast<std::size_t>(std::numeric_limits<std::uint32_t>::max()))
        return;
    // Held for the whole call: a concurrent stop releases its reference only,
    // and what is queued on a stopped stream is never played.
    std::shared_ptr<AudioOutputStream> stream;
    {
        std::lock_guard lock(m_streamLock);
        stream = m_stream;
    }
    if (!stream)
        return;
    // The index is read separately from the stream, and a restart may change it in between, so it
    // is clamped to the width of the stream actually held.
    const int channel = std::clamp(m_outputChannelIndex.load(), 0, std::max(stream->channelCount() - 1, 0));
    if (!stream->enqueue(samples, channel))
        m_droppedChunks.fetch_add(1);
}

}  // namespace corvallet
