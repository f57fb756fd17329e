#pragma once

#include <cstdint>
#include <optional>

namespace corvallet {

// What a JACK input says of the time its server lost, cycle by cycle. Each
// cycle is stamped with its own start (the server's wake-up for it), so a
// cycle that starts later than the one before ended shows time whose sound
// was never made: a server that stood still, or a cycle the input dropped.
// A server that merely woke late for one cycle (the sound card held its
// frames) comes right again at once: its next cycle starts sooner, and the
// two cancel. A dummy driver that stood still runs the cycle after it
// straight on, and that one's overlap is sound made twice. So what is said
// to be lost before a cycle is its lateness less any overlap of the cycle
// after it, and a cycle is handed on once the next one is read (or none
// came in time). Losses under kLeastLostNs are left unsaid: the stamps'
// own rounding. The server's frame clock says the rest exactly: cycles it
// ran without this input (a busy computer kept the input's thread from its
// turn, and the server went on without it) and cycles the input dropped.
// Each cycle says at least those frames' time lost before it, whatever its
// stamps say. A cycle run past the next one's start reads that one's start
// and frame clock: it seems to follow frames missed, and the cycle after it
// to repeat them, so a repeat takes back what the cycle before it seemed
// to miss, as an overlap takes back lateness.
class JackCycleGaps {
public:
    static constexpr std::int64_t kLeastLostNs = 1'000'000;

    explicit JackCycleGaps(int sampleRate) : m_rate(sampleRate > 0 ? sampleRate : 1) {}

    // A cycle as read, in order: its capture time (ns), frames, and how far
    // the server's frame clock ran past the end of the cycle before (frames
    // it ran without this input; less than none: a repeat). When a cycle
    // was held, what was lost before it, now that the cycle after it is
    // known; the new cycle is held in its place.
    std::optional<std::int64_t> add(std::int64_t stampNs, std::int64_t frames, std::int64_t skippedFrames = 0);
    // The frames the frame clock said this input missed, so far.
    std::int64_t missedFrames() const { return m_missedFrames; }
    bool holds() const { return m_held.has_value(); }
    // The held cycle's loss as far as it is known (no cycle came after it in
    // time), and the cycle is no longer held.
    std::int64_t release();
    // The loss said before a cycle `beforeNs` late whose next cycle came
    // `afterNs` late (negative: early, an overlap).
    static std::int64_t lostBefore(std::int64_t beforeNs, std::optional<std::int64_t> afterNs);

private:
    // The held cycle's frames missed before it, as time, less what the
    // cycle after it repeated; counted in missedFrames.
    std::int64_t missedBefore(std::int64_t repeatedAfter);

    std::int64_t m_rate;
    std::optional<std::int64_t> m_end;   // just after the last cycle read
    std::optional<std::int64_t> m_held;  // the held cycle's lateness
    std::int64_t m_heldSkipped = 0;      // and the frames skipped before it
    std::int64_t m_missedFrames = 0;
};

}  // namespace corvallet
