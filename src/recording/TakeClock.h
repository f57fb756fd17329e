#pragma once

#include "foundation/PriorityInheritingMutex.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace corvallet {

class Clock;

// The clock of the take being written, read from any thread: an instant of
// the host's monotonic clock becomes the movie time of the picture captured
// at that instant. Frames carry host-clock capture times; the writer hands
// over each frame it writes with its capture time and movie time, the first
// being movie time 0, and an instant is placed from the newest of them at the
// rate the camera clock mapper scales the frames by (1 until it does). So a
// time read when a cue's message arrived is the movie time of that moment,
// however late the frames or the main thread are.
//
// A take is armed (reads 0 until its first frame is written), runs, and ends
// (reads hold the time at its end until the next take is armed); before the
// first take there is no time. Frames of a take other than the armed one are
// ignored.
//
// Reads take no lock: the clock's state is published as one consistent
// set of values under a sequence count (a read that overlaps a change reads
// again), so a real-time reader (the cue input's) never waits for a thread
// that holds the clock, whatever its scheduling. Changes are serialised by
// a lock of their own.
class TakeClock {
public:
    explicit TakeClock(const Clock& host);
    TakeClock(const TakeClock&) = delete;
    TakeClock& operator=(const TakeClock&) = delete;

    // A new take: reads give 0 until its first frame. Returns the take's
    // number, which the writer hands back with its frames.
    std::uint64_t arm();
    // The first frame of take `take` reached the writer, captured at host
    // time `capture`: it is movie time 0 from now on, before the writer has
    // got to it. Later calls, and calls for another take, do nothing.
    void begin(std::uint64_t take, std::chrono::nanoseconds capture);
    // One frame of take `take` written: captured at host time `capture`,
    // placed at `movieSeconds` in the movie; `rate` is the movie seconds per
    // capture second the writer maps with.
    void frameWritten(std::uint64_t take, std::chrono::nanoseconds capture, double movieSeconds, double rate = 1.0);
    // The take ends at host time `at`: reads hold its time at that instant.
    void end(std::chrono::nanoseconds at);
    // That instant, once the take has ended (until the next is armed).
    std::optional<std::chrono::nanoseconds> endedAt() const;

    // The take's movie time at host time `hostTime` (never below 0); none
    // before the first take.
    std::optional<double> secondsAt(std::chrono::nanoseconds hostTime) const;
    // The same now.
    std::optional<double> now() const;
    // The movie time at `hostTime` together with the state count it was
    // read at (stateChanges), from one reading of the clock.
    struct Reading {
        std::optional<double> seconds;
        std::uint64_t changes = 0;
    };
    Reading readingAt(std::chrono::nanoseconds hostTime) const;
    // The host time at which the picture at `movieSeconds` of the running
    // take was captured, by the same mapping; none unless the take runs.
    std::optional<std::chrono::nanoseconds> hostTimeAt(double movieSeconds) const;
    // Whether frames of the current take have been written and it has not ended.
    bool isRunning() const;
    // Counts the changes of state (armed, first frame, ended): a value set
    // by hand over the clock's holds until the next one.
    std::uint64_t stateChanges() const;
    const Clock& hostClock() const { return m_host; }

private:
    enum class State { idle, armed, running, ended };

    // The clock's state as readers see it.
    struct Values {
        State state = State::idle;
        std::uint64_t take = 0;
        std::uint64_t changes = 0;
        // The newest written frame of the running take.
        std::chrono::nanoseconds capture{0};
        double movieSeconds = 0;
        double rate = 1.0;
        double endSeconds = 0;
        std::chrono::nanoseconds endAt{0};
    };
    static std::optional<double> secondsAt(const Values& values, std::chrono::nanoseconds hostTime);
    // Reads overlapping a change before a read takes the writers' lock.
    static constexpr int kSpinsBeforeLock = 64;
    // One consistent reading of the published values, without a lock
    // unless a change stays midway.
    Values read() const;
    // Under m_lock: `values` published as the clock's state.
    void publish(const Values& values);

    const Clock& m_host;
    // Serialises the changes; m_values (below) is theirs to read under it.
    // It lends its waiter's priority to its holder: a real-time reader that
    // falls back to it waits no longer than the change it waits for.
    mutable PriorityInheritingMutex m_lock;
    Values m_values;
    // Odd while a change is being published.
    std::atomic<std::uint64_t> m_sequence{0};
    std::atomic<int> m_state{int(State::idle)};
    std::atomic<std::uint64_t> m_take{0};
    std::atomic<std::uint64_t> m_changes{0};
    std::atomic<std::int64_t> m_capture{0};
    std::atomic<double> m_movieSeconds{0};
    std::atomic<double> m_rate{1.0};
    std::atomic<double> m_endSeconds{0};
    std::atomic<std::int64_t> m_endAt{0};
};

}  // namespace corvallet
