#pragma once

#include "foundation/Clock.h"
#include "osc/ProjectOSCPlan.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class OutputAuditLog;
class SerialQueue;

// Fires the open project's OSC event actions when the application changes
// state: debounces each event, asks the output safety gate, plans the
// datagrams, and writes every send and refusal to the output audit trail on
// the main thread; the name lookups and the sends (with their delays) run on
// its own serial queue "com.corvallet.osc.events", in plan order.
class ProjectOSCEventRouter {
public:
    struct Target {
        QString host;
        std::uint16_t port = 0;
    };

    struct Options {
        // Times the debounce; none: the system's monotonic clock.
        const Clock* clock = nullptr;
        // none: OutputAuditLog::shared().
        OutputAuditLog* audit = nullptr;
    };

    static constexpr std::chrono::milliseconds debounceInterval{250};

    static ProjectOSCEventRouter& shared();
    ProjectOSCEventRouter();
    explicit ProjectOSCEventRouter(Options options);
    // Sends already due still go out; delayed ones not yet due are dropped.
    ~ProjectOSCEventRouter();

    // Installed by the wiring; until then every send is refused as "not
    // wired" and there is no default target.
    void setActions(std::function<QList<ProjectOSCAction>()> actions) { m_actions = std::move(actions); }
    void setDefaultTarget(std::function<Target()> target) { m_defaultTarget = std::move(target); }
    void setOutputBlockReason(std::function<std::optional<QString>()> reason)
    {
        m_outputBlockReason = std::move(reason);
    }

    // One observed state change.
    void fire(ProjectOSCEvent event);
    // The gate's reason when it refused; nothing otherwise (also when there
    // was nothing to send). The settings sheet's "Test" passes no event.
    std::optional<QString> send(std::optional<ProjectOSCEvent> event, const QList<ProjectOSCAction>& actions,
                                const QString& title);

    // One datagram to a host (looked up for IPv4 unless it is an address)
    // and port, from a fresh socket on `queue`; failures go to the handler.
    // Blocking (the lookup): runs on `queue`.
    static void sendDatagram(SerialQueue& queue, const QByteArray& data, const QString& host, std::uint16_t port,
                             const std::function<void(const QString&)>& failure);

private:
    const Clock& m_clock;
    OutputAuditLog& m_audit;
    std::unique_ptr<SerialQueue> m_queue;
    QHash<int, std::chrono::nanoseconds> m_lastFired;
    std::function<QList<ProjectOSCAction>()> m_actions = [] { return QList<ProjectOSCAction>(); };
    std::function<Target()> m_defaultTarget = [] { return Target{}; };
    std::function<std::optional<QString>()> m_outputBlockReason = [] {
        return std::optional<QString>(QStringLiteral("not wired"));
    };
};

}  // namespace corvallet
