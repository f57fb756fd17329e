/*
 * Opens one output bus as a running stream and queues its mixed audio there. build checks the
 * device, sizes the format, opens the stream, starts it and then its player, and returns a value
 * only when every step worked. The other methods are const because they change the shared stream,
 * not the struct, so stopping through one copy stops the audio of all copies.
 */
#include "audio/OutputBusEngine.h"

#include "audio/AudioOutputRouterError.h"
#include "audio/OutputBus.h"
#include "audio/OutputBusMix.h"
#include "platform/audio/AudioSystem.h"

#include <algorithm>

namespace corvallet {

bool OutputBusEngine::isRunning() const
{
    return engine && engine->isRunning();
}

void OutputBusEngine::stop() const
{
    if (!engine)
        return;
    engine->stopPlayer();
    engine->stop();
}

bool OutputBusEngine::schedule(std::span<const float> left, std::span<const float> right) const
{
    if (!engine)
        return false;
    const int channels = engine->channelCount();
    // The left mix is moved into range, so channel 5 of a 2-channel format plays on index 1. An
    // out-of-range right channel is not moved: its mix is left out and the left one is queued
    // alone.
    const int leftChannel = std::min(std::max(targetChannel, 0), channels - 1);
    const bool rightHeard = rightChannel && *rightChannel >= 0 && *rightChannel < channels;
    if (!rightHeard)
        return engine->enqueue(left, leftChannel);
    return engine->enqueue(left, leftChannel, right, *rightChannel);
}

bool OutputBusEngine::scheduleSilence(std::uint32_t frames) const
{
    return engine && engine->enqueueSilence(frames);
}

Expected<OutputBusEngine> OutputBusEngine::build(AudioSystem& system, const OutputBus& bus, int matrixIndex,
                                                 const QString& clientName)
{
    // An empty UID has to skip this check, because the lookup reports it as not found.
    if (!bus.deviceUID.isEmpty() && !deviceIDForUID(system, bus.deviceUID))
        return AudioOutputRouterError::deviceMissing(bus.deviceUID).toError();

    // Widening before the addition keeps the largest int index from overflowing.
    const std::int64_t needed = bus.channelIndex < 0 ? 2 : std::int64_t(bus.channelIndex) + 1;
    const std::int64_t wanted = std::max<std::int64_t>(deviceOutputChannelCount(system, bus.deviceUID), needed);
    // Capping at one above the limit brings the count back into int range yet still gets it
    // refused: 5000 becomes 1025, makeBusFormat gives nothing, and the one-channel default format
    // is used.
    const BusFormat format =
        makeBusFormat(static_cast<int>(std::min<std::int64_t>(wanted, BusFormat::kMaxChannels + 1)))
            .value_or(BusFormat{});

    OutputBusEngine built;
    built.format = format;
    built.volume = bus.volume;
    built.targetChannel = std::max(bus.channelIndex, 0);
    built.rightChannel = bus.channelIndex < 0 ? std::optional<int>(1) : bus.rightChannelIndex;
    built.matrixIndex = matrixIndex;
    built.delayFrames = OutputBusMix::delayFrames(bus.delayMs, format.sampleRate);

    AudioOutputConfig config;
    config.deviceUid = bus.deviceUID;
    config.channelCount = format.channelCount;
    config.sampleRate = static_cast<int>(format.sampleRate);
    config.queueCapacityFrames = kQueueHeadroomFrames + built.delayFrames;
    config.clientName = clientName;
    auto opened = system.openOutput(config);
    if (!opened)
        return opened.error();
    built.engine = std::move(opened).value();
    if (auto started = built.engine->start(); !started)
        return started.error();
    // The player comes after the engine because startPlayerNode refuses a stream that is not
    // running. On failure the stream started above is stopped before the error is returned.
    if (!startPlayerNode(QStringLiteral("audio.router"), built.engine.get())) {
        built.engine->stop();
        return AudioOutputRouterError::engineStopped(bus.deviceUID).toError();
    }
    return built;
}

}  // namespace corvallet
