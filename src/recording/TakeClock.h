#pragma once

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

    // The take's movie time at host time `hostTime` (never below 0); none
    // before the first take.
    std::optional<double> secondsAt(std::chrono::nanoseconds hostTime) const;
    // The same now.
    std::optional<double> now() const;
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

    std::optional<double> secondsAtLocked(std::chrono::nanoseconds hostTime) const;

    const Clock& m_host;
    mutable std::mutex m_lock;
    State m_state = State::idle;
    std::uint64_t m_take = 0;
    std::uint64_t m_changes = 0;
    // The newest written frame of the running take.
    std::chrono::nanoseconds m_capture{0};
    double m_movieSeconds = 0;
    double m_rate = 1.0;
    double m_endSeconds = 0;
};

}  // namespace corvallet
