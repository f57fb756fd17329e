/*
 * Runs one DNS service browse at a time and turns its callbacks into a sorted server list and a
 * blocked flag. Callbacks hop to the main thread and take effect only while the object lives and
 * their browse is the current one. A state other than ready marks the browser blocked and
 * schedules a new browse, until one becomes ready or the attempts run out.
 */
#include "BonjourBrowser.h"

#include <foundation/MainThread.h>

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace CorvalletKit {

BonjourBrowser::BonjourBrowser(corvallet::Scheduler* scheduler, QObject* parent)
    : QObject(parent), m_scheduler(scheduler ? *scheduler : corvallet::mainThreadScheduler())
{
}

BonjourBrowser::~BonjourBrowser()
{
    // Expires the weak pointers first, so work already queued for the main thread returns before
    // it touches this object.
    m_alive.reset();
    m_restart.cancel();
    m_browser.reset();
}

void BonjourBrowser::start()
{
    m_restartAttempt = 0;
    startBrowsing();
}

void BonjourBrowser::stop()
{
    m_restart.cancel();
    m_restart = {};
    m_restartAttempt = 0;
    // Results and states still queued from the old browse carry the previous number and are
    // dropped.
    ++m_browseGeneration;
    m_browser.reset();
    applyResults({});
}

// Shared by start() and the delayed restart. The attempt count is left alone here, otherwise each
// restart would begin the back-off again and the limit would never be reached.
void BonjourBrowser::startBrowsing()
{
    m_browser.reset();
    applyResults({});
    const std::uint64_t generation = ++m_browseGeneration;
    std::weak_ptr<bool> alive = m_alive;
    m_browser = std::make_unique<corvallet::DnsServiceBrowser>();
    // Avahi's thread; the work is done on the main one, for this browse only.
    m_browser->setOnResults([this, alive, generation](const QList<corvallet::DnsServiceBrowser::Service>& services) {
        QList<DiscoveredServer> found;
        for (const auto& service : services)
            found.append(DiscoveredServer{service.name, service});
        corvallet::runOnMain([this, alive, generation, found] {
            if (!alive.expired() && generation == m_browseGeneration)
                applyResults(found);
        });
    });
    m_browser->setOnState([this, alive, generation](corvallet::DnsServiceBrowser::State state, const QString& error) {
        corvallet::runOnMain([this, alive, generation, state, error] {
            if (!alive.expired() && generation == m_browseGeneration)
                applyState(state, error);
        });
    });
    m_browser->start(QStringLiteral("_corvallet._tcp"));
}

void BonjourBrowser::applyResults(QList<DiscoveredServer> servers)
{
    std::stable_sort(servers.begin(), servers.end(),
                     [](const DiscoveredServer& a, const DiscoveredServer& b) { return a.name < b.name; });
    // Servers compare by name, so a changed endpoint alone is stored without a signal. The list is
    // replaced before the signal, so slots read the new one.
    const bool same = servers == m_servers;
    m_servers = std::move(servers);
    if (!same)
        emit serversChanged();
}

void BonjourBrowser::applyState(corvallet::DnsServiceBrowser::State state, const QString& error)
{
    if (state == corvallet::DnsServiceBrowser::State::ready) {
        m_lastBrowseError.reset();
        m_restartAttempt = 0;
        m_restart.cancel();
        m_restart = {};
        if (m_isBlocked) {
            m_isBlocked = false;
            emit blockedChanged(false);
        }
        return;
    }
    m_lastBrowseError = error;
    if (!m_isBlocked) {
        m_isBlocked = true;
        emit blockedChanged(true);
    }
    scheduleRestart();
}

void BonjourBrowser::scheduleRestart()
{
    if (m_restart.isPending() || m_restartAttempt >= kMaxRestartAttempts)
        return;
    ++m_restartAttempt;
    // Attempts 1 to 4 wait 1, 2, 4 and 8 s; the fifth would give 16 and is cut to 10.
    const int delay = std::min(1 << (m_restartAttempt - 1), 10);
    std::weak_ptr<bool> alive = m_alive;
    m_restart = m_scheduler.schedule(std::chrono::seconds(delay), [this, alive] {
        if (alive.expired())
            return;
        // Cleared before browsing again, so a failure of the new browse can schedule the next
        // attempt.
        m_restart = {};
        if (m_isBlocked)
            startBrowsing();
    });
}

QCoro::Task<std::optional<BonjourBrowser::HostPort>> BonjourBrowser::resolve(corvallet::DnsServiceBrowser::Service service)
{
    // The service is captured by value, so the worker thread needs nothing from a browser object.
    auto lookup = [service]() -> std::optional<HostPort> {
        for (const bool ipv4Only : {true, false}) {
            if (auto found = corvallet::DnsServiceBrowser::resolve(service, ipv4Only, std::chrono::seconds(6)))
                return HostPort{found->host, found->port};
        }
        return std::nullopt;
    };
    co_return co_await QtConcurrent::run(lookup);
}

}  // namespace CorvalletKit
