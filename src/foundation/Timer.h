#pragma once

#include "foundation/Clock.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

namespace corvallet {

// A one-shot or repeating timer on a Scheduler: a SerialQueue, the main thread
// (mainThreadScheduler()) or a ManualScheduler in tests. Repeating timers keep
// absolute fixed-rate deadlines on the scheduler's monotonic clock (next =
// previous + period), so handler run time and wake-up latency never drift the
// schedule. When a deadline is missed by more than a period, the missed ones
// are skipped: the handler runs once for the latest missed deadline and the
// schedule continues from there, instead of bursting through the backlog.
//
// cancel() works from any thread and does not wait for a running handler.
// Destroying the Timer cancels it. The scheduler must outlive the Timer.
class Timer {
public:
    using Handler = std::function<void()>;

    // `strict` also lowers the timer slack of the scheduler's thread, so the
    // kernel does not coalesce its wake-ups (the slack is per thread).
    explicit Timer(Scheduler& scheduler, bool strict = false);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // (Re)starts the timer; any previous schedule is cancelled first.
    void scheduleOnce(std::chrono::nanoseconds delay, Handler handler);
    void scheduleRepeating(std::chrono::nanoseconds period, Handler handler);
    void scheduleRepeating(std::chrono::nanoseconds firstDelay, std::chrono::nanoseconds period, Handler handler);

    void cancel();
    // Scheduled and neither cancelled nor finished (a one-shot that fired).
    bool isActive() const;

private:
    struct State;
    void start(std::chrono::nanoseconds firstDelay, std::chrono::nanoseconds period, Handler handler);
    static void fire(const std::shared_ptr<State>& state);

    Scheduler& m_scheduler;
    bool m_strict = false;
    bool m_slackLowered = false;
    mutable std::mutex m_mutex;
    std::shared_ptr<State> m_state;
};

// Lowers the calling thread's timer slack to the minimum (PR_SET_TIMERSLACK).
void lowerCurrentThreadTimerSlack();

// A handler that holds its owner weakly: it calls fn(owner) - or fn() - while
// the owner lives and does nothing once it is gone. The QObject form is for
// work that runs on the owner's thread.
template <typename T, typename Fn>
std::function<void()> bindWeak(const std::shared_ptr<T>& owner, Fn fn)
{
    return [weak = std::weak_ptr<T>(owner), fn = std::move(fn)]() mutable {
        if (const auto strong = weak.lock()) {
            if constexpr (std::is_invocable_v<Fn&, T&>)
                fn(*strong);
            else
                fn();
        }
    };
}

template <typename T, typename Fn>
    requires std::is_base_of_v<QObject, T>
std::function<void()> bindWeak(T* owner, Fn fn)
{
    return [guard = QPointer<T>(owner), fn = std::move(fn)]() mutable {
        if (T* strong = guard.data()) {
            if constexpr (std::is_invocable_v<Fn&, T&>)
                fn(*strong);
            else
                fn();
        }
    };
}

}  // namespace corvallet
