#pragma once

#include <foundation/Clock.h>
#include <platform/dnssd/DnsServiceBrowser.h>

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace CorvalletKit {

// One host found by browsing; compared by name only.
struct DiscoveredServer {
    QString name;
    corvallet::DnsServiceBrowser::Service endpoint;
    bool operator==(const DiscoveredServer& other) const { return name == other.name; }
};

// Finds the computers that host a show on the local network ("_corvallet._tcp"
// over Avahi), keeps them sorted by name, and restarts a browse that waits or
// fails after 1, 2, 4, 8, 10 ... s, at most 8 times. Main thread.
class BonjourBrowser : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxRestartAttempts = 8;

    explicit BonjourBrowser(corvallet::Scheduler* scheduler = nullptr, QObject* parent = nullptr);
    ~BonjourBrowser() override;

    void start();
    void stop();

    const QList<DiscoveredServer>& servers() const { return m_servers; }
    const std::optional<QString>& lastBrowseError() const { return m_lastBrowseError; }
    bool isBlocked() const { return m_isBlocked; }
    int restartAttempt() const { return m_restartAttempt; }
    bool isRestartPending() const { return m_restart.isPending(); }

    // An address and port for a discovered host: IPv4 first, then any; at
    // most about 12 s. Runs the lookups off the calling thread.
    struct HostPort {
        QString host;
        quint16 port = 0;
        bool operator==(const HostPort&) const = default;
    };
    static QCoro::Task<std::optional<HostPort>> resolve(corvallet::DnsServiceBrowser::Service service);

signals:
    void serversChanged();
    void blockedChanged(bool blocked);

private:
    void startBrowsing();
    void applyResults(QList<DiscoveredServer> servers);
    void applyState(corvallet::DnsServiceBrowser::State state, const QString& error);
    void scheduleRestart();

    corvallet::Scheduler& m_scheduler;
    std::unique_ptr<corvallet::DnsServiceBrowser> m_browser;
    QList<DiscoveredServer> m_servers;
    std::optional<QString> m_lastBrowseError;
    bool m_isBlocked = false;
    int m_restartAttempt = 0;
    corvallet::DelayedWork m_restart;
    std::uint64_t m_browseGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace CorvalletKit
