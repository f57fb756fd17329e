#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace corvallet {

// What a JACK input says of the time its server lost, cycle by cycle. Each
// cycle is stamped with its own start (the server's wake-up for it), so a
// cycle that starts later than the one before ended shows time whose sound
// was never made: a server that stood still, or a cycle the input dropped.
// A server that merely woke late (the sound card held its frames, a dummy
// driver's timer kept to its own times) comes right again: a cycle after it
// starts on time, and the lateness cancels, though a loaded machine may
// keep the wake-ups late for a few cycles in a row before one comes right.
// A dummy driver that stood still runs the cycle after it straight on, and
// that one's overlap is sound made twice. So what is said to be lost before
// a cycle is the least of its lateness and that of each cycle after it
// (each counted from the cycle before the one said) over kLookAheadNs of
// the server's time, and a cycle is handed on once the cycles after it
// cover that (or none came in time). Losses under kLeastLostNs are left
// unsaid: the stamps' own rounding. The server's frame clock says the rest
// exactly: cycles it ran without this input (a busy computer kept the
// input's thread from its turn, and the server went on without it) and
// cycles the input dropped. Each cycle says at least those frames' time
// lost before it, whatever its stamps say. A cycle run past the next one's
// start reads that one's start and frame clock: it seems to follow frames
// missed, and the cycle after it to repeat them, so a repeat takes back
// what the cycle before it seemed to miss, as an overlap takes back
// lateness.
class JackCycleGaps {
public:
    static constexpr std::int64_t kLeastLostNs = 1'000'000;
    static constexpr std::int64_t kLookAheadNs = 20'000'000;

    explicit JackCycleGaps(int sampleRate) : m_rate(sampleRate > 0 ? sampleRate : 1) {}

    // A cycle as read, in order: its capture time (ns), frames, and how far
    // the server's frame clock ran past the end of the cycle before (frames
    // it ran without this input; less than none: a repeat). The new cycle
    // is held; when the oldest held one is now followed by kLookAheadNs of
    // cycles, what was lost before it, and it is no longer held (at most
    // one a call: the caller hands on its oldest held cycle).
    std::optional<std::int64_t> add(std::int64_t stampNs, std::int64_t frames, std::int64_t skippedFrames = 0);
    // The frames the frame clock said this input missed, so far.
    std::int64_t missedFrames() const { return m_missedFrames; }
    bool holds() const { return !m_held.empty(); }
    // The oldest held cycle's loss as far as it is known (no cycle came
    // after the newest in time), and that cycle is no longer held.
    std::int64_t release();

private:
    struct Held {
        std::int64_t lateNs = 0;   // its start past the end of the cycle before
        std::int64_t skipped = 0;  // frames skipped before it
        std::int64_t frames = 0;
    };
    // The oldest held cycle's loss, and it is let go.
    std::int64_t sayOldest();

    std::int64_t m_rate;
    std::optional<std::int64_t> m_end;  // just after the last cycle read
    std::deque<Held> m_held;            // oldest first, at most kLookAheadNs behind the newest
    std::int64_t m_framesAfterOldest = 0;
    std::int64_t m_missedFrames = 0;
};

}  // namespace corvallet
