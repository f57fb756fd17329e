#pragma once

#include "foundation/Clock.h"
#include "foundation/MainThread.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace corvallet {

// Trailing-edge debounce: every schedule() cancels the pending work and starts
// the delay again; only the last work given runs, once, when the calls have
// been quiet for `delay`. Runs on the scheduler (the main thread by default).
// Destroying the debouncer cancels the pending work. Safe from any thread; the
// scheduler must outlive the debouncer.
class TrailingDebouncer {
public:
    explicit TrailingDebouncer(std::chrono::nanoseconds delay, Scheduler& scheduler = mainThreadScheduler());
    ~TrailingDebouncer();
    TrailingDebouncer(const TrailingDebouncer&) = delete;
    TrailingDebouncer& operator=(const TrailingDebouncer&) = delete;

    void schedule(std::function<void()> work);
    // Holds `target` weakly: the work is skipped when it is gone by then.
    void schedule(const QObject* target, std::function<void()> work);
    void call(std::function<void()> work) { schedule(std::move(work)); }

    void cancel();
    // Work is waiting for the delay to pass.
    bool isPending() const;
    std::chrono::nanoseconds delay() const { return m_delay; }

private:
    struct State;
    std::chrono::nanoseconds m_delay;
    Scheduler& m_scheduler;
    std::shared_ptr<State> m_state;
};

}  // namespace corvallet
