/*
 * Plays caller audio on the bus the Caller row is routed to, opening that bus's output when
 * needed. play() scales the samples, then queues them on the running stream, adds them to an
 * opening already under way, or starts a new opening. The opening runs on the device's call queue
 * and comes back to the main thread in finishOpening(), which delivers the waiting calls in order.
 * Stream, target, waiting list and generation are touched on the main thread only; the generation
 * tells a current result from an overtaken one.
 */
#include "audio/CallerBusOutput.h"

#include "foundation/MainThread.h"
#include "log/AppLog.h"
#include "platform/audio/AudioSystem.h"
#include "platform/media/SoundServerCalls.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace corvallet {

namespace {

const QString kCallerCategory = QStringLiteral("caller");

}  // namespace

std::optional<CallerBusOutput::Route> CallerBusOutput::route(const QList<QList<bool>>& matrix,
                                                             const QList<QList<BusSend>>& sends,
                                                             const QList<OutputBus>& buses)
{
    if (matrix.size() <= kCallerRow)
        return std::nullopt;
    const QList<bool>& row = matrix.at(kCallerRow);
    const auto on = std::find(row.cbegin(), row.cend(), true);
    if (on == row.cend())
        return std::nullopt;
    const qsizetype column = on - row.cbegin();
    // The row can be longer than the bus list; a set column past its end counts as not routed.
    if (column >= buses.size())
        return std::nullopt;
    Route route;
    route.bus = buses.at(column);
    // A missing send counts as unity. With a send gain of 0.5 and a bus volume of 0.8 the level is
    // 0.4.
    float gain = 1.0f;
    if (sends.size() > kCallerRow && column < sends.at(kCallerRow).size())
        gain = sends.at(kCallerRow).at(column).gain;
    route.level = gain * route.bus.volume;
    return route;
}

int CallerBusOutput::channelCount(const OutputBus& bus)
{
    // Indexes start at 0, so the highest one plus 1 is the count: channels 4 and 5 need 6, while
    // channel 0 alone gives 1 and is raised to 2.
    const int count = std::max(bus.channelIndex + 1, bus.rightChannelIndex.value_or(0) + 1);
    return count < 3 ? 2 : count;
}

QString CallerBusOutput::serverNotAnsweringText()
{
    return QStringLiteral("Caller bus: The sound server has not answered within %1 s; the calls waiting for it are not "
                          "said")
        .arg(SoundServerCalls::kLimit.count());
}

QString CallerBusOutput::serverStillNotAnsweringText()
{
    return QStringLiteral("Caller bus: The sound server has still not answered; the call is not said");
}

// What opening the output for a target gave: a running stream, or why not.
struct CallerBusOutput::Opened {
    std::shared_ptr<AudioOutputStream> stream;
    bool deviceGone = false;
    std::optional<QString> error;
};

CallerBusOutput::CallerBusOutput(std::shared_ptr<AudioSystem> system)
    : m_system(std::move(system))
{
}

CallerBusOutput::~CallerBusOutput()
{
    ++m_generation;
    m_opening.reset();
    m_waiting.clear();
    // Must come before m_deviceCalls.clear(), because it hands the stream to m_deviceCalls.
    close();
    // An open or close still waiting on its server ends by itself; what an
    // open hands back finds the output gone.
    m_deviceCalls.clear();
}

void CallerBusOutput::close()
{
    // m_target must still be the one this stream was opened for, since it picks the queue on which
    // the stream is released.
    if (m_stream)
        m_deviceCalls.release(m_target.deviceUID, std::move(m_stream));
    m_stream.reset();
}

CallerBusOutput::Opened CallerBusOutput::open(AudioSystem& system, const Target& target)
{
    Opened opened;
    // A bus whose device has gone stays silent: a headset's calls must not
    // reach the house through the default output. No device at all is the
    // default output.
    if (!target.deviceUID.isEmpty() && !system.device(target.deviceUID)) {
        opened.deviceGone = true;
        return opened;
    }
    AudioOutputConfig config;
    config.deviceUid = target.deviceUID;
    // A bus made only to carry the two indexes that channelCount() reads.
    OutputBus bus;
    bus.channelIndex = target.channel;
    bus.rightChannelIndex = target.right;
    config.channelCount = channelCount(bus);
    config.sampleRate = kSampleRate;
    config.queueCapacityFrames = kQueueFrames;
    config.clientName = QStringLiteral("Corvallet Caller");
    auto stream = system.openOutput(config);
    if (!stream) {
        opened.error = QStringLiteral("Could not attach caller to output device (%1)").arg(stream.error().code);
        return opened;
    }
    // A stream that did not start closes here, on this thread, as it goes.
    if (auto started = (*stream)->start(); !started) {
        opened.error = QStringLiteral("Caller engine start failed: ") + started.error().message;
        return opened;
    }
    opened.stream = std::move(stream).value();
    return opened;
}

void CallerBusOutput::startOpening(const Target& target)
{
    close();
    dropWaiting();
    // The token tells openings apart even for equal targets: when the route goes from A to B and
    // back to A, the first result for A matches m_opening but not the generation.
    const std::uint64_t token = ++m_generation;
    m_opening = target;
    m_openingOverdue = false;
    std::weak_ptr<char> lifetime = m_lifetime;
    m_deviceCalls.of(target.deviceUID)
        .post(
            [system = m_system, target, lifetime, token, this] {
                // open() is static and works on copies of the system pointer and the target, so
                // the device's queue does not touch this object. Members are used only back on the
                // main thread, after lifetime has locked.
                auto opened = std::make_shared<Opened>(open(*system, target));
                runOnMain([opened, lifetime, token, target, this] {
                    if (lifetime.lock()) {
                        finishOpening(token, target, std::move(*opened));
                    } else {
                        // The output went while this opened.
                        OutputCallsByDevice::releaseUnowned(std::move(opened->stream));
                    }
                });
            },
            [lifetime, token, this] {
                if (lifetime.lock())
                    openingOverdue(token);
            });
}

void CallerBusOutput::openingOverdue(std::uint64_t token)
{
    // The notice can come after the opening has finished or been replaced; it then must not drop
    // the calls of a newer one.
    if (token != m_generation || !m_opening)
        return;
    // The server has not answered within the bound: the calls waiting for it
    // go, as do those played while it still has not answered. A call heard
    // late would be out of its place in the show.
    m_openingOverdue = true;
    // m_opening stays set, so further calls for this target do not start a second opening and a
    // late answer is still accepted by finishOpening().
    m_waiting.clear();
    m_waitingFrames = 0;
    applog::warn(kCallerCategory, serverNotAnsweringText(), true);
}

void CallerBusOutput::finishOpening(std::uint64_t token, const Target& target, Opened opened)
{
    if (token != m_generation || m_opening != target) {
        // Overtaken by another route, or the output ended meanwhile.
        if (opened.stream)
            m_deviceCalls.release(target.deviceUID, std::move(opened.stream));
        return;
    }
    m_opening.reset();
    m_openingOverdue = false;
    // Taken out before the checks below, so that each early return drops these calls and leaves
    // the waiting list empty.
    const std::vector<Call> waiting = std::exchange(m_waiting, {});
    m_waitingFrames = 0;
    if (opened.deviceGone) {
        applog::warn(kCallerCategory,
                     QStringLiteral("The caller bus's output device is not connected; nothing said"), true);
        return;
    }
    if (opened.error) {
        applog::error(kCallerCategory, *opened.error, true);
        return;
    }
    m_stream = std::move(opened.stream);
    m_target = target;
    ++m_opened;
    // Stops at the first failure: when play() on the stream fails, deliver() closes it, and the
    // next call would use an empty m_stream.
    for (const Call& call : waiting)
        if (!deliver(call))
            break;
}

bool CallerBusOutput::wait(Call call)
{
    const auto frames = std::int64_t(call.samples.size());
    // Samples are mono, so one sample is one frame. The limit is 48000 * 30 = 1440000 frames: with
    // 20 s waiting, a call of 15 s is refused, and so is a single call over 30 s.
    if (m_waitingFrames + frames > kQueueFrames) {
        applog::warn(kCallerCategory,
                     QStringLiteral("The calls waiting for the caller bus's output fill its queue; nothing said"), true);
        return false;
    }
    m_waitingFrames += frames;
    m_waiting.push_back(std::move(call));
    return true;
}

void CallerBusOutput::dropWaiting()
{
    if (!m_waiting.empty())
        applog::warn(kCallerCategory,
                     QStringLiteral("The caller bus moved while its output was opening; the calls waiting for it are "
                                    "not said"),
                     true);
    m_waiting.clear();
    m_waitingFrames = 0;
}

bool CallerBusOutput::deliver(const Call& call)
{
    if (!m_stream->isPlaying()) {
        if (auto playing = m_stream->play(); !playing) {
            applog::error(kCallerCategory,
                          QStringLiteral("Player node not started: its audio engine is not running (output device gone?)"),
                          true);
            // With the stream gone, the next play() opens the output afresh.
            close();
            return false;
        }
    }
    // The same mono samples go to both channels.
    if (call.right)
        return m_stream->enqueue(call.samples, call.left, call.samples, *call.right);
    return m_stream->enqueue(call.samples, call.left);
}

bool CallerBusOutput::play(const std::vector<float>& samples, const std::optional<Route>& route)
{
    if (!route) {
        applog::warn(kCallerCategory, QStringLiteral("Caller row is not routed to any output bus; nothing said"), true);
        return false;
    }
    if (!m_system || samples.empty())
        return false;
    if (samples.size() > std::size_t(std::numeric_limits<std::uint32_t>::max()))
        return false;
    const OutputBus& bus = route->bus;
    // Volume and send gain are not part of the target, so changing them does not reopen the
    // output. They are applied to the samples below and affect later calls only.
    const Target target{bus.deviceUID, bus.channelIndex, bus.rightChannelIndex};
    Call call;
    call.samples.resize(samples.size());
    std::transform(samples.cbegin(), samples.cend(), call.samples.begin(),
                   [level = route->level](float s) { return s * level; });
    const int channels = channelCount(bus);
    // A negative index plays on channel 0. A right channel that is out of range or equals the left
    // is left out, so the call is not queued twice on one channel.
    call.left = std::min(channels - 1, std::max(0, bus.channelIndex));
    if (bus.rightChannelIndex && *bus.rightChannelIndex >= 0 && *bus.rightChannelIndex < channels
        && *bus.rightChannelIndex != call.left)
        call.right = *bus.rightChannelIndex;

    // Checked before the stream, because startOpening() has already closed the old one. A
    // different target falls through and overtakes this opening.
    if (m_opening && *m_opening == target) {
        if (m_openingOverdue) {
            applog::warn(kCallerCategory, serverStillNotAnsweringText(), true);
            return false;
        }
        return wait(std::move(call));
    }
    // A running output for the route takes the call at once; any other
    // opens afresh (the one that stopped running, say after its server
    // went away, closes).
    if (m_stream && m_target == target && m_stream->isRunning())
        return deliver(call);
    // The opening comes first because it empties the waiting list; a call added before it would be
    // dropped.
    startOpening(target);
    return wait(std::move(call));
}

}  // namespace corvallet
