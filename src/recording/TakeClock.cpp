/*
 * Maps host clock instants to movie time and back along a line through the newest written frame.
 * Each change copies m_values under m_lock, edits the copy and passes it to publish(), which
 * mirrors it into atomics bracketed by a sequence count. Queries about time or state take one
 * snapshot through read() and compute from that alone. Frames are accepted only after arm(), with
 * the take number it returned, and until end().
 */
#include "recording/TakeClock.h"

#include "foundation/Clock.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

TakeClock::TakeClock(const Clock& host) : m_host(host) {}

// The caller must hold m_lock: the sequence is loaded and advanced by separate operations, which
// two writers at once would corrupt.
void TakeClock::publish(const Values& values)
{
    m_values = values;
    const std::uint64_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    // Pairs with the fence in read(): a reader that sees any value stored below also sees the odd
    // count when it checks again, and discards its set.
    std::atomic_thread_fence(std::memory_order_release);
    m_state.store(int(values.state), std::memory_order_relaxed);
    m_take.store(values.take, std::memory_order_relaxed);
    m_changes.store(values.changes, std::memory_order_relaxed);
    m_capture.store(values.capture.count(), std::memory_order_relaxed);
    m_movieSeconds.store(values.movieSeconds, std::memory_order_relaxed);
    m_rate.store(values.rate, std::memory_order_relaxed);
    m_endSeconds.store(values.endSeconds, std::memory_order_relaxed);
    m_endAt.store(values.endAt.count(), std::memory_order_relaxed);
    // Even again, and released, so a reader that acquires this count sees all the values stored
    // before it.
    m_sequence.store(sequence + 2, std::memory_order_release);
}

TakeClock::Values TakeClock::read() const
{
    for (int tries = 1;; ++tries) {
        const std::uint64_t before = m_sequence.load(std::memory_order_acquire);
        if ((before & 1) == 0) {
            Values values;
            values.state = State(m_state.load(std::memory_order_relaxed));
            values.take = m_take.load(std::memory_order_relaxed);
            values.changes = m_changes.load(std::memory_order_relaxed);
            values.capture = std::chrono::nanoseconds(m_capture.load(std::memory_order_relaxed));
            values.movieSeconds = m_movieSeconds.load(std::memory_order_relaxed);
            values.rate = m_rate.load(std::memory_order_relaxed);
            values.endSeconds = m_endSeconds.load(std::memory_order_relaxed);
            values.endAt = std::chrono::nanoseconds(m_endAt.load(std::memory_order_relaxed));
            // Keeps the loads above ahead of the second look at the count; otherwise a mixed set
            // could pass as unchanged.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_sequence.load(std::memory_order_relaxed) == before)
                return values;
        }
        // A change is a handful of stores. One whose thread was preempted
        // midway may be of a lower scheduling class than this reader, which
        // a yield would not let run: the reader then waits for it on the
        // writers' lock, which lends it the processor.
        if (tries >= kSpinsBeforeLock) {
            std::lock_guard guard(m_lock);
            return m_values;
        }
    }
}

std::uint64_t TakeClock::arm()
{
    std::lock_guard guard(m_lock);
    Values values = m_values;
    values.state = State::armed;
    // Numbering starts at 1, so 0 never names an armed take. Frames still queued from the previous
    // take carry the old number and are dropped.
    ++values.take;
    ++values.changes;
    values.capture = std::chrono::nanoseconds(0);
    values.movieSeconds = 0;
    values.rate = 1.0;
    values.endSeconds = 0;
    publish(values);
    return values.take;
}

void TakeClock::begin(std::uint64_t take, std::chrono::nanoseconds capture)
{
    std::lock_guard guard(m_lock);
    if (take != m_values.take || m_values.state != State::armed)
        return;
    Values values = m_values;
    values.state = State::running;
    ++values.changes;
    values.capture = capture;
    values.movieSeconds = 0;
    values.rate = 1.0;
    publish(values);
}

void TakeClock::frameWritten(std::uint64_t take, std::chrono::nanoseconds capture, double movieSeconds, double rate)
{
    // The rate is a divisor in hostTimeAt(), and a non-finite value would spoil every reading
    // until another frame replaced it.
    if (!std::isfinite(movieSeconds) || !(rate > 0) || !std::isfinite(rate))
        return;
    std::lock_guard guard(m_lock);
    if (take != m_values.take || (m_values.state != State::armed && m_values.state != State::running))
        return;
    Values values = m_values;
    // A frame can arrive without begin() having been called; it then starts the take itself. Later
    // frames move the anchor but leave the change count alone.
    if (values.state == State::armed) {
        values.state = State::running;
        ++values.changes;
    }
    values.capture = capture;
    values.movieSeconds = movieSeconds;
    values.rate = rate;
    publish(values);
}

void TakeClock::end(std::chrono::nanoseconds at)
{
    std::lock_guard guard(m_lock);
    if (m_values.state != State::armed && m_values.state != State::running)
        return;
    Values values = m_values;
    // Computed from m_values while its state is still armed or running; once marked ended,
    // secondsAt() would return the old endSeconds. A take that never got a frame ends at 0.
    values.endSeconds = secondsAt(m_values, at).value_or(0);
    values.endAt = at;
    values.state = State::ended;
    ++values.changes;
    publish(values);
}

std::optional<std::chrono::nanoseconds> TakeClock::endedAt() const
{
    const Values values = read();
    // arm() does not clear endAt, so the state decides whether it applies.
    if (values.state != State::ended)
        return std::nullopt;
    return values.endAt;
}

std::optional<double> TakeClock::secondsAt(const Values& values, std::chrono::nanoseconds hostTime)
{
    switch (values.state) {
    case State::idle:
        return std::nullopt;
    case State::armed:
        return 0.0;
    case State::ended:
        return values.endSeconds;
    case State::running:
        break;
    }
    // With a frame captured at 10 s, placed at movie time 4 and rate 1.5, host time 12 s gives 4 +
    // 1.5 × 2 = 7. An instant before the capture gives a negative difference: 5 s would come to
    // -3.5 and is raised to 0.
    const double since = Clock::toSeconds(hostTime - values.capture);
    return std::max(0.0, values.movieSeconds + values.rate * since);
}

std::optional<double> TakeClock::secondsAt(std::chrono::nanoseconds hostTime) const
{
    return secondsAt(read(), hostTime);
}

TakeClock::Reading TakeClock::readingAt(std::chrono::nanoseconds hostTime) const
{
    // Time and count come from the same snapshot; two separate queries could straddle a change of
    // state.
    const Values values = read();
    return {secondsAt(values, hostTime), values.changes};
}

std::optional<std::chrono::nanoseconds> TakeClock::hostTimeAt(double movieSeconds) const
{
    if (!std::isfinite(movieSeconds))
        return std::nullopt;
    const Values values = read();
    if (values.state != State::running)
        return std::nullopt;
    // Inverse of secondsAt() without its floor at 0: in the example there, movie time 7 gives (7 -
    // 4) / 1.5 = 2 s after the capture, so 12 s. Times beyond the newest frame are extrapolated.
    const double since = (movieSeconds - values.movieSeconds) / values.rate;
    return values.capture + std::chrono::nanoseconds(std::llround(since * 1e9));
}

std::optional<double> TakeClock::now() const
{
    return secondsAt(m_host.now());
}

bool TakeClock::isRunning() const
{
    return read().state == State::running;
}

std::uint64_t TakeClock::stateChanges() const
{
    // A single atomic cannot be torn, so no sequence check is needed; to match the count with a
    // time, use readingAt().
    return m_changes.load(std::memory_order_acquire);
}

}  // namespace corvallet
