#pragma once

#include "foundation/Expected.h"
#include "platform/media/CapturedSoundBlock.h"
#include "platform/media/JackCycleGaps.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <jack/ringbuffer.h>
#include <jack/types.h>

#include <semaphore.h>

namespace corvallet {

// A JACK client of its own with one input port a channel ("input_1" ...),
// whose every cycle is handed to a reader thread with the host time its first
// sample was captured at: the moment the server's cycle began (its driver's
// own wake-up, not a smoothed estimate, so a server that stood still is seen
// at once) less the capture latency of what feeds the ports. Nothing is
// allocated, locked or waited on in the process callback; a cycle that finds
// no room is dropped and counted (droppedFrames: the reader fell behind by
// more than the hand-over holds), and its place shows as a gap in the
// reader's stamps and frame clock, said lost before the next block.
// Each block says the time lost just before it (JackCycleGaps: the server
// stood still, a cycle was dropped), which the take lays as silence there at
// once; for that a block is handed on once the cycles after it over
// JackCycleGaps::kLookAheadNs are read, or when none came within the read's
// wait.
class JackCaptureClient {
public:
    using Block = CapturedSoundBlock;
    enum class Read { block, timedOut, serverGone };

    // Opens a client named exactly `name` (no server is started) with
    // `channels` input ports; an error when the name is taken or no server
    // answers. Not yet active.
    static Expected<std::unique_ptr<JackCaptureClient>> open(const QString& name, int channels);
    ~JackCaptureClient();

    JackCaptureClient(const JackCaptureClient&) = delete;
    JackCaptureClient& operator=(const JackCaptureClient&) = delete;

    // Whether `open` failed because another client holds the name.
    static bool isNameTaken(const Error& error);
    // The hand-overs of clients whose server went away that wait for
    // libjack to sweep those clients away (freed at the next open after it).
    static std::size_t handOversAwaitingSweep();

    QString name() const { return m_name; }
    int sampleRate() const { return m_sampleRate; }
    Expected<void> start();
    // The next cycle, waiting up to `timeout` for it.
    Read read(Block& into, std::chrono::milliseconds timeout);
    // The oldest cycle held for those after it, as the read ends; false
    // when none is left.
    bool releaseHeld(Block& into);
    // The frames of the cycles the hand-over had no room for (its reader
    // fell behind by more than it holds), so far.
    std::int64_t droppedFrames() const { return m_droppedFrames.load(std::memory_order_relaxed); }

private:
    JackCaptureClient() = default;
    static int process(std::uint32_t frames, void* self);
    void capture(std::uint32_t frames);
    // The next cycle from the hand-over into `into`, if one is there, and
    // how far the server's frame clock ran on past the cycle before.
    bool take(Block& into, std::int64_t& skippedFrames);

    struct Header {
        std::int64_t hostNanoseconds;
        std::uint32_t frames;
        std::uint32_t channels;
        // The server's frame clock at the cycle's start.
        std::uint32_t firstFrame;
    };

    jack_client_t* m_client = nullptr;
    unsigned m_sweepsAtOpen = 0;
    QString m_name;
    int m_sampleRate = 0;
    std::vector<jack_port_t*> m_ports;
    jack_ringbuffer_t* m_ring = nullptr;
    // One cycle interleaved (process thread only), sized for the longest
    // period JACK allows.
    std::vector<float> m_scratch;
    std::size_t m_scratchFrames = 0;
    // Made with the ring, and kept with it past the object where its
    // server went away (see the destructor).
    sem_t* m_ready = nullptr;
    std::atomic<bool> m_gone = false;
    // The process thread's count of the frames it found no room for.
    std::atomic<std::int64_t> m_droppedFrames = 0;
    // The reader's: the frame clock just after the last cycle read.
    std::optional<std::uint32_t> m_nextFrame;
    // The reader's: the cycles held until those after them are read
    // (JackCycleGaps::kLookAheadNs of them), oldest first.
    std::unique_ptr<JackCycleGaps> m_gaps;
    std::deque<Block> m_held;
    bool m_releasing = false;  // none came in time: the rest held go on
};

}  // namespace corvallet
