#pragma once

#include "audio/OutputDeviceUtilities.h"
#include "foundation/Expected.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace corvallet {

class AudioOutputStream;
class AudioSystem;
struct OutputBus;

// One running output bus: an output stream on the bus's device (the engine,
// whose player side takes the mixed buffers) and how the bus's mix lands on
// its channels. Immutable once built; copies share the stream.
struct OutputBusEngine {
    // Room for the longest bus delay comes on top of this, so the lead-in
    // silence and the chunks after it fit in the queue together.
    static constexpr std::int64_t kQueueHeadroomFrames = 24000;

    std::shared_ptr<AudioOutputStream> engine;
    BusFormat format;
    float volume = 1.0f;
    int targetChannel = 0;            // the left (or only) mix
    std::optional<int> rightChannel;  // absent: a mono bus
    int matrixIndex = 0;              // the bus's column in the matrices and the level list
    std::uint32_t delayFrames = 0;    // lead-in silence before the bus's first audio

    bool isRunning() const;
    // Player, then engine. Safe on a stream that already stopped.
    void stop() const;

    // Queues one mixed buffer on the player: `left` on the target channel
    // (held within the format's channels), `right` (stereo buses) on the
    // right channel when the format has it, silence elsewhere. False when the
    // queue has no room (the buffer is dropped). Any thread; no allocation.
    bool schedule(std::span<const float> left, std::span<const float> right) const;
    bool scheduleSilence(std::uint32_t frames) const;

    // Opens and starts the engine of `bus` on its device (the default output
    // for an empty UID), with a channel per device output and at least as
    // many as the bus's channels need, and starts its player (log category
    // "audio.router"). A named device that is not listed fails with
    // deviceMissing, never falling back to the default; a player that does
    // not start, with engineStopped; the audio system's open and start
    // errors pass unchanged. Blocks on the device: never on the main thread.
    static Expected<OutputBusEngine> build(AudioSystem& system, const OutputBus& bus, int matrixIndex,
                                           const QString& clientName);
};

}  // namespace corvallet
