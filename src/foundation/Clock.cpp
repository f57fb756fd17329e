/*
 * Reads the Linux clocks in whole nanoseconds and runs delayed work against a clock that is moved
 * by hand. A queued entry shares one atomic state with the handle returned to the caller; that
 * state leaves Pending once, for Started or Cancelled, and never returns. The scheduler's mutex
 * guards the queue but not the work itself, which runs after the lock is released.
 */
#include "Clock.h"

#include <ctime>

namespace corvallet {

namespace {
std::chrono::nanoseconds readClock(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}
}  // namespace

std::chrono::nanoseconds SystemClock::now() const
{
    return readClock(CLOCK_MONOTONIC);
}

const SystemClock& SystemClock::shared()
{
    static const SystemClock clock;
    return clock;
}

double monotonicSeconds()
{
    return Clock::toSeconds(readClock(CLOCK_MONOTONIC));
}

double continuousSeconds()
{
    return Clock::toSeconds(readClock(CLOCK_BOOTTIME));
}

std::chrono::nanoseconds monotonicNow()
{
    return readClock(CLOCK_MONOTONIC);
}

DelayedWork DelayedWork::create()
{
    DelayedWork work;
    work.m_state = std::make_shared<std::atomic<int>>(Pending);
    return work;
}

bool DelayedWork::cancel() const
{
    if (!m_state)
        return false;
    int expected = Pending;
    // The strong form matters: a weak exchange may fail spuriously and return false while the work
    // is still Pending and would later run.
    return m_state->compare_exchange_strong(expected, Cancelled);
}

bool DelayedWork::isCancelled() const
{
    return m_state && m_state->load() == Cancelled;
}

bool DelayedWork::isPending() const
{
    return m_state && m_state->load() == Pending;
}

bool DelayedWork::begin() const
{
    if (!m_state)
        return false;
    int expected = Pending;
    return m_state->compare_exchange_strong(expected, Started);
}

DelayedWork ManualScheduler::scheduleAt(std::chrono::nanoseconds deadline, std::function<void()> work)
{
    DelayedWork handle = DelayedWork::create();
    std::lock_guard lock(m_mutex);
    m_entries.emplace(Key{deadline.count(), m_sequence++}, Entry{handle, std::move(work)});
    return handle;
}

int ManualScheduler::advance(std::chrono::nanoseconds by)
{
    // With the clock at 1000 s, advance(5 s) runs work due at 1002 s; if that schedules more work
    // 2 s ahead, it runs at 1004 s in the same call, and the clock ends at 1005 s.
    const std::chrono::nanoseconds target = m_clock.now() + by;
    int ran = 0;
    for (;;) {
        Entry entry;
        {
            // Held only while the entry is taken out: the work may call scheduleAt(), which locks
            // this same non-recursive mutex. The entry outlives this block, so its captures are
            // destroyed unlocked too.
            std::lock_guard lock(m_mutex);
            if (m_entries.empty() || m_entries.begin()->first.first > target.count())
                break;
            const auto due = std::chrono::nanoseconds(m_entries.begin()->first.first);
            entry = std::move(m_entries.begin()->second);
            m_entries.erase(m_entries.begin());
            if (due > m_clock.now())
                m_clock.set(due);
        }
        if (entry.work.begin()) {
            entry.fn();
            ++ran;
        }
    }
    // Work may have moved the clock past the target itself; never go back.
    if (m_clock.now() < target)
        m_clock.set(target);
    return ran;
}

// Cancelled entries stay until their deadline passes: dropping them here would
// run their captures' destructors under the lock.
std::size_t ManualScheduler::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    for (const auto& [key, entry] : m_entries)
        count += entry.work.isPending() ? 1 : 0;
    return count;
}

std::optional<std::chrono::nanoseconds> ManualScheduler::nextDeadline() const
{
    std::lock_guard lock(m_mutex);
    // Keys sort by deadline, so the first pending entry is the earliest.
    for (const auto& [key, entry] : m_entries) {
        if (entry.work.isPending())
            return std::chrono::nanoseconds(key.first);
    }
    return std::nullopt;
}

}  // namespace corvallet
