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
// own rounding.
class JackCycleGaps {
public:
    static constexpr std::int64_t kLeastLostNs = 1'000'000;

    explicit JackCycleGaps(int sampleRate) : m_rate(sampleRate > 0 ? sampleRate : 1) {}

    // A cycle as read, in order: its capture time (ns) and frames. When a
    // cycle was held, what was lost before it, now that the cycle after it
    // is known; the new cycle is held in its place.
    std::optional<std::int64_t> add(std::int64_t stampNs, std::int64_t frames);
    bool holds() const { return m_held.has_value(); }
    // The held cycle's loss as far as it is known (no cycle came after it in
    // time), and the cycle is no longer held.
    std::int64_t release();
    // The loss said before a cycle `beforeNs` late whose next cycle came
    // `afterNs` late (negative: early, an overlap).
    static std::int64_t lostBefore(std::int64_t beforeNs, std::optional<std::int64_t> afterNs);

private:
    std::int64_t m_rate;
    std::optional<std::int64_t> m_end;   // just after the last cycle read
    std::optional<std::int64_t> m_held;  // the held cycle's lateness
};

}  // namespace corvallet
