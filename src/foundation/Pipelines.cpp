/*
 * Emits the first value at once and holds one of those that follow; each timer end releases it and
 * opens the next interval, or goes idle when none is held.
 */
#include "Pipelines.h"

namespace corvallet::pipeline::detail {

struct Throttler::State {
    Scheduler* scheduler = nullptr;
    std::chrono::nanoseconds interval{0};
    bool latest = true;

    std::mutex mutex;
    bool intervalOpen = false;
    std::function<void()> held;
    DelayedWork intervalEnd;

    // Called with the mutex held.
    void openInterval(const std::shared_ptr<State>& self)
    {
        intervalOpen = true;
        // Weak, so a pending timer does not keep the state alive.
        intervalEnd = scheduler->schedule(interval, [weak = std::weak_ptr<State>(self)] {
            if (const auto state = weak.lock())
                state->closeInterval(state);
        });
    }

    void closeInterval(const std::shared_ptr<State>& self)
    {
        std::function<void()> emission;
        {
            std::lock_guard lock(mutex);
            if (!held) {
                intervalOpen = false;
                return;
            }
            emission = std::exchange(held, nullptr);
            openInterval(self);
        }
        // Unlocked, so an emission may push again; the interval is already open, so that value is
        // held.
        emission();
    }
};

Throttler::Throttler(Scheduler& scheduler, std::chrono::nanoseconds interval, bool latest)
    : m_state(std::make_shared<State>())
{
    m_state->scheduler = &scheduler;
    m_state->interval = interval;
    m_state->latest = latest;
}

Throttler::~Throttler()
{
    // Declared before the lock, so the dropped function's captures are destroyed after the mutex
    // is released.
    std::function<void()> dropped;
    std::lock_guard lock(m_state->mutex);
    m_state->intervalEnd.cancel();
    dropped = std::exchange(m_state->held, nullptr);
}

void Throttler::push(std::function<void()> emission)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->intervalOpen) {
            // Interval 100 ms, values at 0, 30 and 60: at 100 the value of 60 goes out, or of 30
            // when `latest` is false.
            if (m_state->latest || !m_state->held)
                m_state->held = std::move(emission);
            return;
        }
        m_state->openInterval(m_state);
    }
    emission();
}

}  // namespace corvallet::pipeline::detail
