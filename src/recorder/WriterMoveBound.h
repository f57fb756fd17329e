#pragma once

#include "platform/media/MovieWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace corvallet {

// A wait bounded from the writer's last move rather than from its start: an
// encoder a busy computer slows is waited for as long as it moves its movie
// on, and a writer that stands still (its folder takes no writes) ends the
// wait `bound` after its last move. The bound counts the time the watcher saw
// the writer stand still: a look that comes long after the one before (the
// watcher had no processor, nor had the writer's threads, while programs of a
// higher priority held them all) counts a step of the bound at most, so a
// process kept from running is not taken for a writer that stands still.
class WriterMoveBound {
public:
    using Clock = std::chrono::steady_clock;

    WriterMoveBound(const MovieWriter* writer, Clock::duration bound)
        : m_writer(writer), m_bound(bound), m_step(std::max<Clock::duration>(bound / 8, std::chrono::milliseconds(50))),
          m_moves(writer ? writer->progress() : 0), m_looked(Clock::now())
    {
    }

    // Looks at the writer once more: true once it has been seen standing
    // still for `bound` since it last moved.
    bool passed()
    {
        const Clock::time_point now = Clock::now();
        const Clock::duration since = std::min(now - m_looked, m_step);
        m_looked = now;
        if (m_writer) {
            if (const std::uint64_t seen = m_writer->progress(); seen != m_moves) {
                m_moves = seen;
                m_still = Clock::duration::zero();
                return false;
            }
        }
        m_still += since;
        return m_still >= m_bound;
    }

    // When the bound passes unless the writer moves before then (or the
    // watcher is kept from looking).
    Clock::time_point deadline() const { return m_looked + (m_bound - m_still); }
    // How long a watcher waits at most between two looks: the most one look
    // counts, so a watcher that looks so often counts every moment it saw.
    Clock::duration step() const { return m_step; }

private:
    const MovieWriter* m_writer;
    Clock::duration m_bound;
    // The most one look counts.
    Clock::duration m_step;
    std::uint64_t m_moves;
    Clock::time_point m_looked;
    // How long the writer has been seen standing still.
    Clock::duration m_still = Clock::duration::zero();
};

}  // namespace corvallet
