/*
 * Lets m_window, the scheduled call, stand for the running interval: push() delivers only while
 * none is pending, and windowEnded() starts another only if a value waited.
 */
#include "LatestValueThrottle.h"

namespace corvallet {

LatestValueThrottle::LatestValueThrottle(std::chrono::nanoseconds interval, Scheduler& scheduler, Deliver deliver)
    : m_interval(interval), m_scheduler(scheduler), m_deliver(std::move(deliver))
{
}

LatestValueThrottle::~LatestValueThrottle()
{
    m_window.cancel();
}

void LatestValueThrottle::push(const QList<float>& value)
{
    if (m_window.isPending()) {
        m_pending = value;
        return;
    }
    // The interval starts before the delivery, so a push made from inside the callback waits.
    m_window = m_scheduler.schedule(m_interval, [this] { windowEnded(); });
    m_deliver(value);
}

void LatestValueThrottle::reset()
{
    m_window.cancel();
    m_window = {};
    m_pending.reset();
}

void LatestValueThrottle::windowEnded()
{
    m_window = {};
    if (!m_pending)
        return;
    QList<float> value = std::move(*m_pending);
    m_pending.reset();
    m_window = m_scheduler.schedule(m_interval, [this] { windowEnded(); });
    m_deliver(value);
}

}  // namespace corvallet
