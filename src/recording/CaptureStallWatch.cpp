#include "recording/CaptureStallWatch.h"

#include "foundation/Clock.h"

#include <algorithm>

namespace corvallet {

CaptureStallWatch::CaptureStallWatch(const Clock* clock) : m_clock(clock ? *clock : SystemClock::shared()) {}

CaptureStallWatch& CaptureStallWatch::shared()
{
    // Never destroyed: a session queue left behind on a stuck device still
    // completes its call while the process exits.
    static CaptureStallWatch* const watch = new CaptureStallWatch;
    return *watch;
}

double CaptureStallWatch::now() const
{
    return m_clock.nowSeconds();
}

QUuid CaptureStallWatch::registerCall(const QString& label)
{
    const QUuid token = QUuid::createUuid();
    registerCall(token, label, now());
    return token;
}

void CaptureStallWatch::registerCall(const QUuid& token, const QString& label, double started)
{
    std::lock_guard guard(m_lock);
    m_pending[token] = Entry{label, started};
}

void CaptureStallWatch::complete(const QUuid& token)
{
    // Told under the lock: a waiter that then finds its calls done may end
    // the watch, which it can only do once this call has let go of it.
    std::lock_guard guard(m_lock);
    m_pending.erase(token);
    m_completed.notify_all();
}

bool CaptureStallWatch::isPending(const QUuid& token) const
{
    std::lock_guard guard(m_lock);
    return m_pending.count(token) != 0;
}

std::optional<CaptureStallWatch::Entry> CaptureStallWatch::entry(const QUuid& token) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_pending.find(token);
    if (found == m_pending.end())
        return std::nullopt;
    return found->second;
}

std::size_t CaptureStallWatch::pendingCount() const
{
    std::lock_guard guard(m_lock);
    return m_pending.size();
}

std::optional<CaptureStallWatch::Entry> CaptureStallWatch::oldestStuck(double age) const
{
    const double current = now();
    std::lock_guard guard(m_lock);
    std::optional<Entry> oldest;
    for (const auto& [token, entry] : m_pending) {
        // A call exactly as old as the threshold counts as stuck.
        if (current - entry.started >= age && (!oldest || entry.started < oldest->started))
            oldest = entry;
    }
    return oldest;
}

std::optional<QString> CaptureStallWatch::oldestPendingLabel(double age) const
{
    if (auto stuck = oldestStuck(age))
        return stuck->label;
    return std::nullopt;
}

std::chrono::steady_clock::time_point CaptureStallWatch::whenAged(double started, double age) const
{
    const double left = std::max(0.0, started + age - now());
    return std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(left));
}

bool CaptureStallWatch::waitForCompletion(const std::vector<QUuid>& tokens,
                                          std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock guard(m_lock);
    return m_completed.wait_until(guard, deadline, [&] {
        if (tokens.empty())
            return m_pending.empty();
        return std::none_of(tokens.begin(), tokens.end(), [&](const QUuid& token) { return m_pending.count(token) != 0; });
    });
}

}  // namespace corvallet
