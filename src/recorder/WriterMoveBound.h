#pragma once

#include "platform/media/MovieWriter.h"

#include <chrono>
#include <cstdint>

namespace corvallet {

// A wait bounded from the writer's last move rather than from its start: an
// encoder a busy computer slows is waited for as long as it moves its movie
// on, and a writer that stands still (its folder takes no writes) ends the
// wait `bound` after its last move.
class WriterMoveBound {
public:
    using Clock = std::chrono::steady_clock;

    WriterMoveBound(const MovieWriter* writer, Clock::duration bound)
        : m_writer(writer), m_bound(bound), m_moves(writer ? writer->progress() : 0), m_moved(Clock::now())
    {
    }

    // Looks at the writer once more: true once `bound` has passed since it
    // last moved.
    bool passed()
    {
        const Clock::time_point now = Clock::now();
        if (m_writer) {
            if (const std::uint64_t seen = m_writer->progress(); seen != m_moves) {
                m_moves = seen;
                m_moved = now;
            }
        }
        return now >= m_moved + m_bound;
    }

    // When the bound passes unless the writer moves before then.
    Clock::time_point deadline() const { return m_moved + m_bound; }

private:
    const MovieWriter* m_writer;
    Clock::duration m_bound;
    std::uint64_t m_moves;
    Clock::time_point m_moved;
};

}  // namespace corvallet
