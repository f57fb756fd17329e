#include "appstate/TakeTimestamp.h"

#include "recording/TakeClock.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace corvallet {

// What the main thread published last: changed under `lock`, read without
// it under a sequence count (a read that overlaps a change reads again).
struct TakeTimestamp::Published {
    mutable std::mutex lock;
    // Under `lock`: the clock followed, and every clock followed so far
    // (kept, so the one a reader still reads through stays alive).
    std::shared_ptr<const TakeClock> clock;
    std::vector<std::shared_ptr<const TakeClock>> kept;

    // Odd while a change is being published.
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<const TakeClock*> current{nullptr};
    std::atomic<double> assigned{0};
    // The clock's state count when the value was assigned.
    std::atomic<std::uint64_t> assignedAt{0};
    std::atomic<bool> hasAssigned{false};

    struct Values {
        const TakeClock* clock = nullptr;
        double assigned = 0;
        std::uint64_t assignedAt = 0;
        bool hasAssigned = false;
    };
    // Under `lock`.
    void publish(const Values& values)
    {
        const std::uint64_t before = sequence.load(std::memory_order_relaxed);
        sequence.store(before + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        current.store(values.clock, std::memory_order_relaxed);
        assigned.store(values.assigned, std::memory_order_relaxed);
        assignedAt.store(values.assignedAt, std::memory_order_relaxed);
        hasAssigned.store(values.hasAssigned, std::memory_order_relaxed);
        sequence.store(before + 2, std::memory_order_release);
    }
    Values read() const
    {
        for (int tries = 1;; ++tries) {
            const std::uint64_t before = sequence.load(std::memory_order_acquire);
            if ((before & 1) == 0) {
                const Values values{current.load(std::memory_order_relaxed), assigned.load(std::memory_order_relaxed),
                                    assignedAt.load(std::memory_order_relaxed),
                                    hasAssigned.load(std::memory_order_relaxed)};
                std::atomic_thread_fence(std::memory_order_acquire);
                if (sequence.load(std::memory_order_relaxed) == before)
                    return values;
            }
            // A change left midway by a thread this reader's class keeps
            // from the processor is waited for on its lock instead.
            if (tries >= 64) {
                const std::lock_guard<std::mutex> hold(lock);
                return locked();
            }
        }
    }
    Values locked() const
    {
        return {clock.get(), assigned.load(std::memory_order_relaxed), assignedAt.load(std::memory_order_relaxed),
                hasAssigned.load(std::memory_order_relaxed)};
    }
    double seconds() const;
    double at(std::chrono::nanoseconds hostTime) const;
};

namespace {

// The time the clock gives at `hostTime`, unless a value assigned since its
// last change of state holds.
template <typename Values>
double timeAt(const Values& values, std::optional<std::chrono::nanoseconds> hostTime)
{
    if (!values.clock)
        return values.assigned;
    const std::chrono::nanoseconds when = hostTime ? *hostTime : values.clock->hostClock().now();
    const TakeClock::Reading reading = values.clock->readingAt(when);
    if (values.hasAssigned && reading.changes == values.assignedAt)
        return values.assigned;
    return reading.seconds.value_or(values.assigned);
}

}  // namespace

TakeTimestamp::TakeTimestamp() : m_published(std::make_shared<Published>()) {}

TakeTimestamp& TakeTimestamp::operator=(double seconds)
{
    const std::lock_guard<std::mutex> hold(m_published->lock);
    Published::Values values = m_published->locked();
    values.assigned = seconds;
    values.hasAssigned = true;
    values.assignedAt = m_published->clock ? m_published->clock->stateChanges() : 0;
    m_published->publish(values);
    return *this;
}

double TakeTimestamp::Published::seconds() const
{
    return timeAt(read(), std::nullopt);
}

double TakeTimestamp::Published::at(std::chrono::nanoseconds hostTime) const
{
    return timeAt(read(), hostTime);
}

double TakeTimestamp::seconds() const
{
    return m_published->seconds();
}

double TakeTimestamp::at(std::chrono::nanoseconds hostTime) const
{
    return m_published->at(hostTime);
}

double TakeTimestamp::Reader::seconds() const
{
    return m_published->seconds();
}

double TakeTimestamp::Reader::at(std::chrono::nanoseconds hostTime) const
{
    return m_published->at(hostTime);
}

void TakeTimestamp::follow(std::shared_ptr<const TakeClock> clock)
{
    const std::lock_guard<std::mutex> hold(m_published->lock);
    if (clock && std::find(m_published->kept.begin(), m_published->kept.end(), clock) == m_published->kept.end())
        m_published->kept.push_back(clock);
    m_published->clock = std::move(clock);
    Published::Values values = m_published->locked();
    values.hasAssigned = false;
    m_published->publish(values);
}

std::shared_ptr<const TakeClock> TakeTimestamp::clock() const
{
    const std::lock_guard<std::mutex> hold(m_published->lock);
    return m_published->clock;
}

}  // namespace corvallet
