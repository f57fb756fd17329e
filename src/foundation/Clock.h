#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

// Monotonic time as std::chrono::nanoseconds since an arbitrary origin. Whole
// nanoseconds keep deadline arithmetic exact (next = previous + period never
// accumulates rounding); use toSeconds() where a Double is wanted.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::nanoseconds now() const = 0;

    double nowSeconds() const { return toSeconds(now()); }
    static double toSeconds(std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); }
};

// CLOCK_MONOTONIC: the same origin as std::chrono::steady_clock on Linux, so
// its values can be handed to steady timers as they are.
class SystemClock final : public Clock {
public:
    std::chrono::nanoseconds now() const override;
    static const SystemClock& shared();
};

// A clock that moves only when told to; safe to read from any thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::chrono::nanoseconds start = std::chrono::seconds(1000)) : m_now(start.count()) {}

    std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(m_now.load()); }
    void advance(std::chrono::nanoseconds by) { m_now.fetch_add(by.count()); }
    void set(std::chrono::nanoseconds to) { m_now.store(to.count()); }

private:
    std::atomic<std::int64_t> m_now;
};

// Host time / uptime (CLOCK_MONOTONIC) and the continuous clock that keeps
// counting through suspend (CLOCK_BOOTTIME), in seconds.
double monotonicSeconds();
double continuousSeconds();
std::chrono::nanoseconds monotonicNow();

// Handle to one piece of delayed work. Copies share the state; destroying a
// handle does not cancel the work. Whoever runs the work calls begin() first,
// so cancel() and the start race on one atomic: exactly one of them wins.
class DelayedWork {
public:
    DelayedWork() = default;
    static DelayedWork create();

    // True when this call stopped the work: it will never run. False when it
    // already started (it is not waited for), ran, or was cancelled before.
    bool cancel() const;
    bool isCancelled() const;
    // Neither started nor cancelled.
    bool isPending() const;
    bool isValid() const { return m_state != nullptr; }

    // For schedulers: claims the work for running; false means drop it.
    bool begin() const;

    bool operator==(const DelayedWork&) const = default;

private:
    enum : int { Pending, Started, Cancelled };
    std::shared_ptr<std::atomic<int>> m_state;
};

// Where time-driven helpers (timers, debounce, throttle, tickers, back-off)
// put their delayed work, so tests can drive them with a ManualScheduler.
// Work scheduled for the same deadline runs in the order it was scheduled.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    virtual const Clock& clock() const = 0;
    // Runs `work` on this scheduler's thread once clock().now() >= deadline.
    virtual DelayedWork scheduleAt(std::chrono::nanoseconds deadline, std::function<void()> work) = 0;

    DelayedWork schedule(std::chrono::nanoseconds delay, std::function<void()> work)
    {
        return scheduleAt(clock().now() + delay, std::move(work));
    }
    // Runs `work` on a later turn of this scheduler, never inside the caller.
    DelayedWork post(std::function<void()> work) { return schedule(std::chrono::nanoseconds(0), std::move(work)); }
};

// Runs work only when the test moves its clock. Work runs on the thread that
// calls advance()/runDue(), with the clock set to the work's own deadline
// (or left where it is when that already passed), so fire times are exact.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(std::chrono::nanoseconds start = std::chrono::seconds(1000)) : m_clock(start) {}

    const Clock& clock() const override { return m_clock; }
    ManualClock& manualClock() { return m_clock; }
    DelayedWork scheduleAt(std::chrono::nanoseconds deadline, std::function<void()> work) override;

    // Moves the clock forward by `by`, running everything that falls due on
    // the way (including work scheduled meanwhile). Returns how many ran.
    int advance(std::chrono::nanoseconds by);
    int runDue() { return advance(std::chrono::nanoseconds(0)); }

    // Work neither run nor cancelled.
    std::size_t pendingCount() const;
    std::optional<std::chrono::nanoseconds> nextDeadline() const;

private:
    struct Entry {
        DelayedWork work;
        std::function<void()> fn;
    };
    // Keyed by (deadline, sequence) so equal deadlines keep their order.
    using Key = std::pair<std::int64_t, std::uint64_t>;

    ManualClock m_clock;
    mutable std::mutex m_mutex;
    std::map<Key, Entry> m_entries;
    std::uint64_t m_sequence = 0;
};

}  // namespace corvallet
