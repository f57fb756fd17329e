/*
 * Queues at most one run() on the event loop while a refresh is pending, and run() does nothing if
 * refreshNow() has cleared the flag first.
 */
#include "RefreshCoalescer.h"

#include <QMetaObject>

namespace corvallet {

RefreshCoalescer::RefreshCoalescer(std::function<void()> refresh, QObject* parent)
    : QObject(parent), m_refresh(std::move(refresh))
{
}

void RefreshCoalescer::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &RefreshCoalescer::run, Qt::QueuedConnection);
}

void RefreshCoalescer::run()
{
    if (!m_pending)
        return;  // refreshed directly in the meantime
    // The flag is cleared before the callback, so a schedule() made during the refresh queues
    // another turn.
    m_pending = false;
    ++m_count;
    if (m_refresh)
        m_refresh();
}

void RefreshCoalescer::refreshNow()
{
    m_pending = false;
    ++m_count;
    if (m_refresh)
        m_refresh();
}

}  // namespace corvallet
