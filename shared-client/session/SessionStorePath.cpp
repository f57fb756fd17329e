// Network path changes. Linux has no path monitor: the usable interfaces
// (up, running, not loopback) are looked at every two seconds on the queue
// "corvallet.pathmonitor" and a change is handed to the main thread.
#include "SessionStore.h"

#include <foundation/MainThread.h>
#include <foundation/SerialQueue.h>
#include <foundation/Tasks.h>

#include <QNetworkInterface>

#include <algorithm>

namespace CorvalletKit {

namespace {

QStringList pathUsableInterfaces()
{
    QStringList names;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack))
            names.append(interface.name());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void pathPoll(corvallet::SerialQueue* queue, std::weak_ptr<bool> alive, SessionStore* store)
{
    const QStringList names = pathUsableInterfaces();
    corvallet::runOnMain([alive, store, names] {
        if (!alive.expired())
            store->handlePathUpdate(names, !names.isEmpty());
    });
    queue->asyncAfter(std::chrono::seconds(2), [queue, alive, store] {
        if (!alive.expired())
            pathPoll(queue, alive, store);
    });
}

}  // namespace

void SessionStore::startPathMonitor()
{
    if (m_pathQueue || !m_options.watchNetworkPath)
        return;
    m_pathQueue = std::make_unique<corvallet::SerialQueue>(QStringLiteral("corvallet.pathmonitor"));
    corvallet::SerialQueue* queue = m_pathQueue.get();
    std::weak_ptr<bool> alive = m_alive;
    queue->async([queue, alive, this] { pathPoll(queue, alive, this); });
}

void SessionStore::handlePathUpdate(const QStringList& interfaces, bool satisfied)
{
    QStringList sorted = interfaces;
    std::sort(sorted.begin(), sorted.end());
    const bool changed = sorted != m_pathInterfaces;
    m_pathInterfaces = sorted;
    if (!satisfied || !changed || !m_endpoint || !m_endpoint->isCloud())
        return;
    m_graceUntil = m_clock.now() + std::chrono::seconds(10);
    m_hub->kick();
    corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive)]() -> QCoro::Task<void> {
        if (!alive.expired())
            co_await fetchStateNow();
    });
}

}  // namespace CorvalletKit
