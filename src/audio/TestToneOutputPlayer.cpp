/*
 * Plays an identification sound on one bus at a time: a lead tone at once, then a loop holding the
 * spoken bus name once that has been rendered. A start opens the output on the device's call
 * queue, finishes on the main thread, queues the lead and sets off two strands: the feeder's ticks
 * and the speech rendering on a pool thread. The rendered loop returns through the main thread and
 * is handed to the feeder under m_feedLock. Each start takes a fresh generation token, and work
 * that comes back with an older one is discarded. Stopping therefore waits for none of these
 * strands; it makes their tokens stale and takes the stream away.
 */
#include "audio/TestToneOutputPlayer.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "platform/audio/AudioSystem.h"
#include "platform/media/SoundServerCalls.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "recording/StreamingLinearResampler.h"

#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvallet {

namespace {

// How much of the loop the feeder keeps queued, and how often it looks.
constexpr std::int64_t kToneQueuedTarget = 24000;
// One second at 48 kHz. A top-up begins below 24000 queued frames and adds at most 4800 at a time,
// so the loop fills the queue to less than 28800.
constexpr std::int64_t kToneQueueCapacity = 48000;
constexpr std::chrono::milliseconds kToneFeedInterval{20};

}  // namespace

// What opening the output for a bus gave: a running stream, or the error.
struct TestToneOutputPlayer::Opened {
    // Set only when the open succeeded; otherwise error is set, and begin() relies on one or the
    // other being there.
    std::shared_ptr<AudioOutputStream> stream;
    int channels = 0;
    std::optional<QString> error;
    // The engine's own words when it did not start, for the log.
    std::optional<QString> startFailure;
};

// An empty renderer is replaced by renderSpokenName, so the pool task can call m_renderer without
// a check.
TestToneOutputPlayer::TestToneOutputPlayer(std::shared_ptr<AudioSystem> audioSystem, SpeechRenderer renderer)
    : m_audioSystem(std::move(audioSystem))
    , m_renderer(renderer ? std::move(renderer) : SpeechRenderer(&TestToneOutputPlayer::renderSpokenName))
    , m_feeder(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.audio.test-tone")))
{
}

TestToneOutputPlayer::~TestToneOutputPlayer()
{
    stop();
    // A feed under way when stop() came still reschedules itself through
    // m_feeder: let it finish while the queue is whole. Anything it queued
    // sees the stale token and returns.
    m_feeder->sync([] {});
    m_feeder.reset();
    // An open, stop or close still waiting on its server ends by itself;
    // what an open hands back finds the player gone.
    m_deviceCalls.clear();
}

QString TestToneOutputPlayer::serverNotAnsweringText()
{
    return QStringLiteral("The sound server has not answered yet: the tone starts once it does");
}

QString TestToneOutputPlayer::spokenName(const OutputBus& bus)
{
    const QString trimmed = bus.name.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    // Widened before adding one, so the largest int cannot overflow. Channel 0 reads "Output 1".
    return QStringLiteral("Output ") + QString::number(std::int64_t(bus.channelIndex) + 1);
}

float TestToneOutputPlayer::toneAmplitude(float volume)
{
    // NaN has to go before the clamp, whose comparisons would let it through. Volume 1 gives 0.2,
    // and from 4.75 upwards the result stays at 0.95.
    if (std::isnan(volume))
        volume = 1;
    return std::clamp(volume * kBaseAmplitude, 0.0f, kMaxAmplitude);
}

std::vector<float> TestToneOutputPlayer::tone(int frames, float amplitude)
{
    std::vector<float> out(std::size_t(std::max(frames, 0)));
    // One period is 48 samples, so the lead (16800 frames, 350 periods) and the cycle (21600
    // frames, 450 periods) both end on a whole period and do not break off mid-wave.
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = amplitude * float(std::sin(double(k) * 2 * std::numbers::pi * kFrequency / kSampleRate));
    return out;
}

std::vector<float> TestToneOutputPlayer::makeIdentificationBuffer(std::span<const float> speech, float volume)
{
    const float amplitude = toneAmplitude(volume);
    // Speech is scaled by the volume itself, not by the tone's amplitude, and has no 0.95 ceiling.
    const float speechGain = std::isnan(volume) ? 1.0f : std::clamp(volume, 0.0f, 100.0f);
    const std::vector<float> cycle = tone(kCycleFrames, amplitude);
    // For 48000 speech samples the buffer has 102720 frames: tone from 0, speech from 27360 to
    // 75360, a gap, and the second tone from 81120. When looped, the closing tone runs straight
    // into the opening one, in phase, as 0.9 s of unbroken tone.
    std::vector<float> out(speech.size() + 2 * std::size_t(kCycleFrames + kGapFrames), 0.0f);
    std::copy(cycle.begin(), cycle.end(), out.begin());
    for (std::size_t i = 0; i < speech.size(); ++i)
        out[std::size_t(kSpeechStartFrame) + i] = std::isfinite(speech[i]) ? speech[i] * speechGain : 0.0f;
    std::copy(cycle.begin(), cycle.end(), out.end() - kCycleFrames);
    return out;
}

std::vector<float> TestToneOutputPlayer::fallbackBeeps(const QString& text)
{
    const auto pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    // "Main Stage Left" gives three beeps, an empty text one, and eight words six.
    const auto beeps = std::min<qsizetype>(std::max<qsizetype>(pieces, 1), 6);
    std::vector<float> out;
    out.reserve(std::size_t(beeps) * (kBeepFrames + kBeepPauseFrames));
    for (qsizetype i = 0; i < beeps; ++i) {
        const double frequency = 660.0 + 110.0 * double(i % 3);
        for (int k = 0; k < kBeepFrames; ++k)
            out.push_back(kBeepAmplitude * float(std::sin(double(k) * 2 * std::numbers::pi * frequency / kSampleRate)));
        out.insert(out.end(), std::size_t(kBeepPauseFrames), 0.0f);
    }
    return out;
}

float TestToneOutputPlayer::channelLevel(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (float v : samples)
        sum += double(v) * double(v);
    // The tiny addend keeps the logarithm finite for silence, which comes out far below -60 dB and
    // clamps to 0. An RMS of 0.1 is -20 dB, so the level is 40 / 60, about 0.67.
    const double dB = 20 * std::log10(std::sqrt(sum / double(samples.size())) + 1.1754944e-38);
    const double level = (dB + 60) / 60;
    return std::isnan(level) ? 0.0f : float(std::clamp(level, 0.0, 1.0));
}

std::vector<float> TestToneOutputPlayer::spokenSamples(const std::optional<std::vector<float>>& speech,
                                                       double sampleRate, const QString& text)
{
    // Written as a negation so that a NaN rate is refused along with zero and negative ones.
    if (!speech || speech->empty() || !(sampleRate > 0))
        return fallbackBeeps(text);
    std::vector<float> samples = resampleLinear(*speech, sampleRate, kSampleRate);
    // Cut after resampling, because the limit counts frames at 48 kHz.
    if (samples.size() > std::size_t(kMaxSpeechFrames))
        samples.resize(std::size_t(kMaxSpeechFrames));
    // One sample above the threshold is enough. NaN fails the comparison, so a buffer of nothing
    // but NaN counts as silent.
    const bool audible = std::any_of(samples.begin(), samples.end(), [](float v) { return std::fabs(v) > 0.0001f; });
    if (!audible)
        return fallbackBeeps(text);
    return samples;
}

std::vector<float> TestToneOutputPlayer::renderSpokenName(const QString& text)
{
    const std::optional<SpeechSynthesizer::Speech> speech = SpeechSynthesizer::synthesize(text);
    if (!speech)
        return fallbackBeeps(text);
    return spokenSamples(speech->samples, speech->sampleRate, text);
}

int TestToneOutputPlayer::deviceOutputChannelCount(AudioSystem& system, const QString& uid, bool* found)
{
    *found = false;
    if (!uid.isEmpty()) {
        if (auto device = system.device(uid); device && device->outputChannels > 0) {
            *found = true;
            return device->outputChannels;
        }
    }
    // Stereo is assumed for the default output, which open() chooses when found is false.
    return 2;
}

TestToneOutputPlayer::Opened TestToneOutputPlayer::open(AudioSystem& system, const OutputBus& bus)
{
    Opened opened;
    bool found = false;
    std::int64_t channels = deviceOutputChannelCount(system, bus.deviceUID, &found);
    // The stream is made wide enough to reach the bus's channel: channel index 5 on a stereo
    // device opens six channels. The 64-bit sum lets a huge index reach the limit check below
    // instead of overflowing.
    channels = std::max<std::int64_t>({channels, std::int64_t(bus.channelIndex) + 1, 1});
    if (channels > kMaxChannels) {
        opened.error = QStringLiteral("Could not build output format");
        return opened;
    }

    AudioOutputConfig config;
    // A device that is not connected: the system default output.
    config.deviceUid = found ? bus.deviceUID : QString();
    config.channelCount = int(channels);
    config.sampleRate = int(kSampleRate);
    config.queueCapacityFrames = kToneQueueCapacity;
    config.clientName = QStringLiteral("Corvallet Test Tone");
    auto stream = system.openOutput(config);
    if (!stream) {
        opened.error = QStringLiteral("Device attach failed (%1)").arg(stream.error().code);
        return opened;
    }
    if (auto started = (*stream)->start(); !started) {
        opened.startFailure = started.error().message;
        opened.error = QStringLiteral("Engine start failed: ") + started.error().message;
        return opened;
    }
    // A successful start is not taken as proof: the stream must still be running before it is
    // handed on.
    if (!(*stream)->isRunning()) {
        (*stream)->stop();
        opened.error = QStringLiteral("Output device stopped while starting");
        return opened;
    }
    opened.stream = std::move(stream).value();
    opened.channels = int(channels);
    return opened;
}

bool TestToneOutputPlayer::start(const OutputBus& bus)
{
    stop();
    m_lastError.reset();
    // stop() has already raised the generation once, and this raises it again: from 4, stop()
    // makes it 5 and the token is 6. fetch_add returns the old value, hence the added one.
    const std::uint64_t token = m_generation.fetch_add(1) + 1;

    if (!m_audioSystem) {
        m_lastError = QStringLiteral("Device attach failed (%1)").arg(AudioSystem::unavailable);
        return false;
    }
    // Looking the device up and opening it both wait on the sound server:
    // the device's call, whose outcome comes back through the main thread in
    // the order the calls end.
    SoundServerCalls& calls = m_deviceCalls.of(bus.deviceUID);
    // Read before this open is posted, so it speaks of the calls already ahead of it.
    const bool stalled = calls.stalled();
    m_startingBusID = bus.id;
    std::weak_ptr<char> lifetime = m_lifetime;
    // Holds the audio system and a copy of the bus, so the open can outlast the player. The
    // captured this is touched only on the main thread, after the lifetime check.
    auto openIt = [system = m_audioSystem, bus, lifetime, token, this] {
        auto opened = std::make_shared<Opened>(open(*system, bus));
        runOnMain([opened, lifetime, token, bus, this] {
            if (lifetime.lock())
                finishStart(token, bus, std::move(*opened));
            else
                OutputCallsByDevice::releaseUnowned(std::move(opened->stream));  // the player went meanwhile
        });
    };
    if (stalled) {
        calls.post(std::move(openIt));
        m_lastError = serverNotAnsweringText();
        return false;
    }
    // The token still matches after the open has ended in time, so the starting bus ID is compared
    // too: finishStart clears it, and a late timer then does nothing.
    calls.post(std::move(openIt), [lifetime, token, busID = bus.id, this] {
        if (!lifetime.lock() || token != m_generation.load() || m_startingBusID != busID)
            return;
        m_lastError = serverNotAnsweringText();
        if (m_onUnanswered)
            m_onUnanswered(busID);
    });
    return true;
}

void TestToneOutputPlayer::finishStart(std::uint64_t token, const OutputBus& bus, Opened opened)
{
    // A superseded stream is released through its device's calls rather than dropped here on the
    // main thread.
    if (token != m_generation.load() || m_startingBusID != bus.id) {
        // Stopped or started again meanwhile.
        if (opened.stream)
            m_deviceCalls.release(bus.deviceUID, std::move(opened.stream));
        return;
    }
    // Cleared before the handler runs, so onStarted sees isStarting() false and no leftover "not
    // answered" text.
    m_startingBusID.reset();
    m_lastError.reset();
    const bool started = begin(token, bus, std::move(opened));
    if (m_onStarted)
        m_onStarted(bus.id, started ? std::nullopt : m_lastError);
}

bool TestToneOutputPlayer::begin(std::uint64_t token, const OutputBus& bus, Opened opened)
{
    if (opened.startFailure)
        applog::error(QStringLiteral("audio"), QStringLiteral("Test tone engine start failed: ") + *opened.startFailure,
                      true);
    if (opened.error) {
        m_lastError = opened.error;
        return false;
    }
    std::shared_ptr<AudioOutputStream> stream = std::move(opened.stream);
    std::vector<float> lead;
    // The lead is made before any member that marks the tone as running is set, so a failed
    // allocation leaves the player idle and only the stream has to be given back.
    try {
        lead = tone(kLeadFrames, toneAmplitude(bus.volume));
    } catch (const std::bad_alloc&) {
        m_deviceCalls.release(bus.deviceUID, std::move(stream));
        m_lastError = QStringLiteral("Could not allocate identification tone buffer");
        return false;
    }

    // A negative channel index plays on channel 0.
    m_channel = std::clamp(bus.channelIndex, 0, opened.channels - 1);
    m_runningBusID = bus.id;
    m_runningDeviceUID = bus.deviceUID;
    {
        // The stream, the lead and the pushed count change as one step, since feedTick computes
        // its level from all three.
        std::lock_guard lock(m_feedLock);
        m_stream = stream;
        m_lead = std::move(lead);
        m_loop.reset();
        m_loopFrom = -1;
        m_loopPosition = 0;
        m_pushedFrames = std::int64_t(m_lead.size());
        stream->enqueue(m_lead, m_channel);
    }
    // Ticks begin before there is a loop, so the lead's level is reported while the speech is
    // still rendering.
    m_feeder->async([this, token] { feedTick(token); });

    const QString text = spokenName(bus);
    const float volume = bus.volume;
    const QUuid busID = bus.id;
    std::weak_ptr<char> lifetime = m_lifetime;
    // The task works on copies of the renderer, text and volume, as the player may be gone before
    // it ends. An empty result hands over no loop.
    QThreadPool::globalInstance()->start([renderer = m_renderer, text, volume, busID, token, lifetime, this] {
        const std::vector<float> speech = renderer(text);
        if (speech.empty())
            return;
        std::vector<float> loop = makeIdentificationBuffer(speech, volume);
        runOnMain([this, lifetime, token, busID, loop = std::move(loop)]() mutable {
            if (lifetime.lock())
                scheduleIdentification(token, busID, std::move(loop));
        });
    });
    return true;
}

void TestToneOutputPlayer::scheduleIdentification(std::uint64_t token, const QUuid& busID, std::vector<float> loop)
{
    if (token != m_generation.load() || !m_runningBusID || *m_runningBusID != busID)
        return;  // stopped or restarted meanwhile
    std::lock_guard lock(m_feedLock);
    m_loop = std::make_shared<const std::vector<float>>(std::move(loop));
    // The loop follows directly after what has been queued, which is just the lead, so this is
    // normally 16800. Content frame p then maps to loop sample (p - 16800) modulo the loop's
    // length.
    m_loopFrom = m_pushedFrames;
    m_loopPosition = 0;
}

void TestToneOutputPlayer::feedTick(std::uint64_t token)
{
    float level = 0;
    {
        std::lock_guard lock(m_feedLock);
        // Checked under the lock that stop() takes to remove the stream. Returning here without
        // rescheduling is what ends this start's chain of ticks.
        if (token != m_generation.load() || !m_stream)
            return;
        // Top the output's queue up with the loop, piece by piece.
        if (m_loop && !m_loop->empty()) {
            const auto& loop = *m_loop;
            while (m_stream->queuedFrames() < kToneQueuedTarget) {
                // Pieces are at most 0.1 s and cut short at the loop's end, so each is contiguous.
                // A loop of 102720 frames goes out as 21 full pieces and one of 1920, then the
                // position wraps to 0.
                const std::size_t n = std::min<std::size_t>(4800, loop.size() - m_loopPosition);
                // On a refusal the position and count stay put, and the next tick offers the same
                // piece again.
                if (!m_stream->enqueue(std::span<const float>(loop.data() + m_loopPosition, n), m_channel))
                    break;
                m_pushedFrames += std::int64_t(n);
                m_loopPosition = (m_loopPosition + n) % loop.size();
            }
        }
        // The level of what the output has just played: the content is the
        // lead, then the loop from m_loopFrom on.
        const std::int64_t played = m_stream->framesPlayed();
        // Takes the last 1024 frames played: at 20000 the window starts at 18976. Before 1024
        // frames have played it starts at 0 and so looks slightly ahead.
        const std::int64_t from = std::max<std::int64_t>(played - kLevelFrames, 0);
        std::vector<float> window;
        window.reserve(kLevelFrames);
        // Ends at the content queued so far; a window entirely beyond that is empty and gives
        // level 0.
        for (std::int64_t p = from; p < from + kLevelFrames && p < m_pushedFrames; ++p) {
            if (p < std::int64_t(m_lead.size()))
                window.push_back(m_lead[std::size_t(p)]);
            else if (m_loop && m_loopFrom >= 0 && p >= m_loopFrom)
                window.push_back((*m_loop)[std::size_t((p - m_loopFrom) % std::int64_t(m_loop->size()))]);
        }
        level = channelLevel(window);
    }
    // Called with the lock released, so the handler does not hold up stop() or the loop's
    // handover.
    if (m_onLevel)
        m_onLevel(level);
    // Scheduled only once this tick's work is done, so ticks of one chain do not pile up.
    m_feeder->asyncAfter(kToneFeedInterval, [this, token] { feedTick(token); });
}

void TestToneOutputPlayer::stop()
{
    // Raised first, so a pending open, timer, render or tick finds its token stale whatever point
    // it has reached.
    m_generation.fetch_add(1);
    m_startingBusID.reset();
    const bool wasRunning = m_runningBusID.has_value();
    m_runningBusID.reset();
    std::shared_ptr<AudioOutputStream> stream;
    {
        std::lock_guard lock(m_feedLock);
        // Once the swap is done a tick can no longer enqueue, and the stream is released after the
        // lock is dropped.
        stream.swap(m_stream);
        m_loop.reset();
        m_lead.clear();
        m_loopFrom = -1;
    }
    if (wasRunning && m_onLevel)
        m_onLevel(0);
    // m_runningDeviceUID is not cleared above because it names the call queue on which this stream
    // was opened.
    if (stream)
        m_deviceCalls.release(m_runningDeviceUID, std::move(stream));
}

}  // namespace corvallet
