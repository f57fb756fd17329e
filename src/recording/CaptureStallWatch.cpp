#include "recording/CaptureStallWatch.h"

#include "foundation/Clock.h"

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
    std::lock_guard guard(m_lock);
    m_pending.erase(token);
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

}  // namespace corvallet
