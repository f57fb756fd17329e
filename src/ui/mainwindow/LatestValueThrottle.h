#pragma once

#include <QList>

#include "foundation/Clock.h"

#include <chrono>
#include <functional>
#include <optional>

namespace corvallet {

// At most one delivery per interval, keeping the latest value: the first
// value goes out at once, values within the interval wait and only the
// newest of them goes out when it ends. Runs on an injected scheduler and
// cancels its pending delivery when destroyed.
class LatestValueThrottle {
public:
    using Deliver = std::function<void(const QList<float>&)>;

    LatestValueThrottle(std::chrono::nanoseconds interval, Scheduler& scheduler, Deliver deliver);
    ~LatestValueThrottle();
    LatestValueThrottle(const LatestValueThrottle&) = delete;
    LatestValueThrottle& operator=(const LatestValueThrottle&) = delete;

    void push(const QList<float>& value);
    // Drops a waiting value and ends the interval (the owner was hidden).
    void reset();
    bool hasPending() const { return m_pending.has_value(); }

private:
    void windowEnded();

    std::chrono::nanoseconds m_interval;
    Scheduler& m_scheduler;
    Deliver m_deliver;
    std::optional<QList<float>> m_pending;
    DelayedWork m_window;
};

}  // namespace corvallet
