#pragma once

#include "foundation/Expected.h"
#include "platform/media/CapturedSoundBlock.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace corvallet {

// A PulseAudio (or PipeWire) client of its own recording one source, read
// by the sound system's asynchronous calls: nothing it does waits on the
// server without a bound, so a server that stands still holds up no caller
// (its open fails after its limit, its reads time out, its close returns at
// once), and one that goes away, or a source that goes, ends the reads.
//
// The source is named as the sound systems list it: by its own name
// ("alsa_input.usb-...", "show.monitor") or by its description ("Monitor of
// Null Output", RtAudio's device name); a stream never moves to another
// source (its source gone, it fails).
//
// Each fragment is stamped on the host's monotonic clock with the moment its
// first frame was heard, never the wall clock: by its place in the stream
// from the server's last word on the stream's times (each timing update, on
// the monotonic clock as it arrives), where the stream's newest frame lay
// then and how long ago it was heard: the source's latency and the trip
// here, less the monitored sink's latency for a sink's monitor, whose sound
// is in the monitor before the sink plays it; the trip counts once, and a
// word whose trip the wall clock's step made long is not believed (the last
// one believed holds until the next). A burst the server sends late
// (one that stood still) so keeps its own times. The words before the
// stream's first sound reach its queue tell its start only roughly (a
// monitored sink that played ahead of its new listener changes its latency
// as the sound begins): the first fragments wait for a word on the sound
// itself (asked for with each fragment, kFirstWordLimit at most): one taken
// kFirstWordSettle after the first fragment, past the sink's change, that
// agrees with the word before stamps them, so the stamps run on from the
// first fragment to the last. Time the sound system left
// a hole in, and fragments the hand-over had no room for, are said as lost
// before the next block.
//
// Threads: open, read and the destructor from one reader thread; the sound
// system's own thread (which runs at the capture's real-time priority) takes
// each fragment into a hand-over of two seconds of sound.
class PulseCaptureClient {
public:
    using Block = CapturedSoundBlock;
    enum class Read { block, timedOut, serverGone, sourceGone };

    // How long an open waits for the server and the source.
    static constexpr std::chrono::milliseconds kOpenLimit{1500};
    // How long the first fragments wait for the server's word on them.
    static constexpr std::chrono::milliseconds kFirstWordLimit{150};
    // A monitored sink that changes its latency as the stream's sound
    // begins (a player's deep queue drained down to this capture's) says
    // words a render chunk off for the first milliseconds of it: the first
    // fragments are stamped by a word taken this long after the first was,
    // that agrees with the word before it within kFirstWordAgreement.
    static constexpr std::chrono::milliseconds kFirstWordSettle{50};
    static constexpr std::chrono::microseconds kFirstWordAgreement{1000};

    // Connects to the default server (PULSE_SERVER, the session's socket)
    // as `clientName` and records `source` with its own channels and rate.
    static Expected<std::unique_ptr<PulseCaptureClient>> open(const QString& source, const QString& clientName,
                                                              std::chrono::milliseconds limit = kOpenLimit);
    ~PulseCaptureClient();

    PulseCaptureClient(const PulseCaptureClient&) = delete;
    PulseCaptureClient& operator=(const PulseCaptureClient&) = delete;

    // The source's own name.
    QString sourceName() const { return m_sourceName; }
    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    // The frames the hand-over had no room for (its reader fell behind by
    // more than it holds), so far; their place is said lost too.
    std::int64_t droppedFrames() const { return m_droppedFrames.load(std::memory_order_relaxed); }

    // The next block, waiting up to `timeout` for it; once the server or the
    // source has gone, what was taken before is read first.
    Read read(Block& into, std::chrono::milliseconds timeout);

    // The server's word on a record stream's times, as it arrives.
    struct TimingWord {
        std::int64_t writeIndexBytes = 0;  // the end of the server's queue of the stream
        std::uint64_t sourceUsec = 0;      // what the source holds before the queue
        std::uint64_t sinkUsec = 0;        // a monitor's sink: what it holds before it plays
        std::uint64_t transportUsec = 0;   // the answer's trip here
    };
    // A word longer on its way than this is not believed: its trip is
    // measured on the wall clock, so a step of that clock meanwhile (the
    // time set when the network comes up) reads as a trip of its size.
    static constexpr std::chrono::milliseconds kTimingTripLimit{250};
    // When the stream's first frame was heard on the monotonic clock, by a
    // word received at `receivedNanoseconds`: the frame arriving then at the
    // source lies the source's latency and the trip past the queue's end (a
    // monitor's sound is in it its sink's latency before it is heard).
    // None for a word not to be believed.
    static std::optional<std::int64_t> heardOrigin(const TimingWord& word, std::int64_t receivedNanoseconds, int rate,
                                                   int channels);

private:
    PulseCaptureClient() = default;

    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void readable(pa_stream* stream, std::size_t bytes, void* self);
    static void latencyUpdated(pa_stream* stream, void* self);
    void take(pa_stream* stream);
    void anchor(pa_stream* stream);
    // Stamps the fragments taken before the first word on the sound (by it,
    // or by the last word before it) and hands them over.
    void stampWaiting();
    void notify();
    // With the loop's lock held: waits (the lock let go meanwhile) until
    // `done` or `until` passes.
    template <typename Done>
    bool waitLocked(Done done, std::chrono::steady_clock::time_point until);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    QString m_sourceName;
    int m_rate = 0;
    int m_channels = 0;
    bool m_loopRaised = false;  // the loop's thread
    // The loop's thread: the frames taken from the stream (holes too), and
    // when the stream's first frame was heard, by the server's last word.
    std::int64_t m_readFrames = 0;
    std::optional<std::int64_t> m_heardOrigin;
    // Whether a word on the stream's sound has come; until it has, the
    // fragments taken wait (by their place in the stream), since the first
    // was taken at `m_waitingSinceNs`, its word asked for.
    bool m_anchoredOnSound = false;
    std::optional<std::int64_t> m_previousSoundOrigin;  // by the last word on the sound, while waiting
    std::deque<std::pair<std::int64_t, Block>> m_waiting;
    std::int64_t m_waitingSinceNs = 0;

    // The hand-over, and the changes a wait looks for.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::uint64_t m_changes = 0;
    std::deque<Block> m_blocks;
    std::int64_t m_heldFrames = 0;
    std::int64_t m_lostNanoseconds = 0;  // said with the next block
    std::atomic<std::int64_t> m_droppedFrames = 0;
    Read m_gone = Read::block;           // serverGone or sourceGone once it ended
};

}  // namespace corvallet
