/*
 * Runs a handler once or at a fixed rate on a Scheduler. Each start makes a fresh State that the
 * scheduled work shares, so a restart or the Timer's end cancels the old State while a running
 * fire() can still finish with it. m_mutex guards which State is current, and the State's own
 * mutex guards its handler, flags and pending work; neither is held while the handler runs.
 */
#include "Timer.h"

#include <sys/prctl.h>

namespace corvallet {

struct Timer::State {
    Scheduler* scheduler = nullptr;
    std::chrono::nanoseconds period{0};  // zero: one-shot
    std::chrono::nanoseconds deadline{0};

    std::mutex mutex;
    bool cancelled = false;
    bool finished = false;
    Handler handler;  // moved out while it runs
    DelayedWork pending;

    bool isActive()
    {
        std::lock_guard lock(mutex);
        return !cancelled && !finished;
    }

    void cancel()
    {
        Handler released;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            pending.cancel();
            released = std::move(handler);
        }
        // Released outside the lock: its captures may call back into the timer.
    }
};

void lowerCurrentThreadTimerSlack()
{
    // 1 ns is the minimum; 0 would restore the default.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

Timer::Timer(Scheduler& scheduler, bool strict) : m_scheduler(scheduler), m_strict(strict) {}

Timer::~Timer()
{
    cancel();
}

void Timer::scheduleOnce(std::chrono::nanoseconds delay, Handler handler)
{
    start(delay, std::chrono::nanoseconds(0), std::move(handler));
}

void Timer::scheduleRepeating(std::chrono::nanoseconds period, Handler handler)
{
    start(period, period, std::move(handler));
}

void Timer::scheduleRepeating(std::chrono::nanoseconds firstDelay, std::chrono::nanoseconds period, Handler handler)
{
    start(firstDelay, period, std::move(handler));
}

void Timer::start(std::chrono::nanoseconds firstDelay, std::chrono::nanoseconds period, Handler handler)
{
    auto state = std::make_shared<State>();
    state->scheduler = &m_scheduler;
    // A non-positive period would spin; treat it as one-shot.
    state->period = period.count() > 0 ? period : std::chrono::nanoseconds(0);
    state->deadline = m_scheduler.clock().now() + firstDelay;
    state->handler = std::move(handler);

    std::shared_ptr<State> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::exchange(m_state, state);
        if (m_strict && !m_slackLowered) {
            m_slackLowered = true;
            m_scheduler.post(&lowerCurrentThreadTimerSlack);
        }
    }
    if (previous)
        previous->cancel();

    // Held across scheduleAt(), so a fire() that starts at once on another thread waits until
    // pending is stored; otherwise this assignment could overwrite the one made by its re-arm.
    std::lock_guard lock(state->mutex);
    state->pending = m_scheduler.scheduleAt(state->deadline, [state] { fire(state); });
}

void Timer::fire(const std::shared_ptr<State>& state)
{
    // Declared before the lock below, so on the finishing return the mutex is unlocked before the
    // handler's captures are destroyed.
    Handler handler;
    {
        std::lock_guard lock(state->mutex);
        if (state->cancelled || !state->handler)
            return;
        handler = std::move(state->handler);
    }

    handler();

    std::lock_guard lock(state->mutex);
    if (state->cancelled || state->period.count() == 0) {
        state->finished = true;
        return;  // `handler` is released here, on the scheduler's thread
    }
    const auto period = state->period;
    auto next = state->deadline + period;
    const auto now = state->scheduler->clock().now();
    // Skips missed deadlines. With period 10, next 110 and now 135, 25 / 10 = 2 periods are added:
    // next is 130, already past and so due at once, and the one after is 140.
    if (now - next >= period)
        next += ((now - next) / period) * period;
    state->deadline = next;
    state->handler = std::move(handler);
    state->pending = state->scheduler->scheduleAt(next, [state] { fire(state); });
}

void Timer::cancel()
{
    std::shared_ptr<State> state;
    {
        std::lock_guard lock(m_mutex);
        state = m_state;
    }
    // Called with m_mutex released, because dropping the handler may run code that calls this
    // timer again.
    if (state)
        state->cancel();
}

bool Timer::isActive() const
{
    std::lock_guard lock(m_mutex);
    return m_state && m_state->isActive();
}

}  // namespace corvallet
