/*
 * Delays work until calls go quiet by replacing one pending DelayedWork under the State's mutex.
 * The scheduled lambda holds the State weakly, so it does nothing once the debouncer is gone.
 */
#include "TrailingDebouncer.h"

#include <QPointer>

#include <cstdint>
#include <mutex>

namespace corvallet {

struct TrailingDebouncer::State {
    std::mutex mutex;
    DelayedWork pending;
    // Tells a fire apart from a newer schedule() made while it was starting.
    std::uint64_t generation = 0;
};

TrailingDebouncer::TrailingDebouncer(std::chrono::nanoseconds delay, Scheduler& scheduler)
    : m_delay(delay), m_scheduler(scheduler), m_state(std::make_shared<State>())
{
}

TrailingDebouncer::~TrailingDebouncer()
{
    cancel();
}

void TrailingDebouncer::schedule(std::function<void()> work)
{
    std::lock_guard lock(m_state->mutex);
    m_state->pending.cancel();
    const std::uint64_t generation = ++m_state->generation;
    m_state->pending = m_scheduler.schedule(
        m_delay, [weak = std::weak_ptr<State>(m_state), generation, work = std::move(work)] {
            const auto state = weak.lock();
            if (!state)
                return;
            {
                // Clears pending only if it is still this fire's own; after a newer schedule() it
                // belongs to that call, and clearing it would lose the newer work.
                std::lock_guard lock(state->mutex);
                if (state->generation == generation)
                    state->pending = DelayedWork();
            }
            // Runs unlocked, so the work may call schedule() or cancel() here, or destroy the
            // debouncer.
            work();
        });
}

void TrailingDebouncer::schedule(const QObject* target, std::function<void()> work)
{
    schedule([guard = QPointer<const QObject>(target), work = std::move(work)] {
        // Tested when the delay has passed, not when scheduled; a null target therefore never runs
        // its work.
        if (guard)
            work();
    });
}

void TrailingDebouncer::cancel()
{
    std::lock_guard lock(m_state->mutex);
    m_state->pending.cancel();
    m_state->pending = DelayedWork();
}

bool TrailingDebouncer::isPending() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->pending.isPending();
}

}  // namespace corvallet
