#pragma once

#include <cstdint>

namespace corvallet {

// Whether a sound input gives more sound than the time it is read for (one
// that answers every read at once, again and again: a silent callback
// storm), judged block by block on its reader's thread. Its clock may run a
// little fast (kFastest), its reads come in bursts (kAhead), and after a
// silence (a server that stood still, a reader starved of processors) it
// hands on what it kept, which its time since covers; the first block's own
// stamp covers what the device kept before its first read. That cover is
// bounded (kCreditMost), so a storm after a long silence is still found.
//
// While it storms its blocks are left out and its reader waits after each
// (pauseAfter: half the block's length, or less where its reads wait less).
// The storm ends at the first block that comes a kStormEnds'th of its length
// or more after that wait ended (handled): a read that waited for its sound.
// A storm keeps answering at once, while a real device's kept sound drains
// and its reads wait again; from that block on its sound is let through, its
// cover counted afresh.
class SoundStormGuard {
public:
    static constexpr double kFastest = 1e-3;
    static constexpr double kAhead = 0.5;
    static constexpr std::int64_t kCreditMost = 4'000'000'000;
    static constexpr std::int64_t kStormEnds = 4;

    // A block of `lengthNs` (stamped as captured from `stampNs`, 0 when
    // unknown) handled at `nowNs`: whether it is handed on.
    bool admit(std::int64_t nowNs, std::int64_t stampNs, std::int64_t lengthNs);
    // After a block left out, the reader waits this long before its next read.
    static std::int64_t pauseAfter(std::int64_t lengthNs) { return lengthNs / 2; }
    // The reader's wait is over (or a kept block was handed on): its next
    // read's wait counts from `nowNs`.
    void handled(std::int64_t nowNs) { m_doneNs = nowNs; }

private:
    std::int64_t m_fromNs = 0;
    double m_soundSeconds = 0;
    bool m_storming = false;
    std::int64_t m_doneNs = 0;
};

}  // namespace corvallet
