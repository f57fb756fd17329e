/*
 * Carries a state change from fire to the network in two stages. On the caller's thread, send asks
 * the gate, builds the plan, queues one work item per datagram and writes the audit entry; on the
 * serial queue, sendDatagram resolves the host and sends. The debounce times have no lock, so fire
 * must stay on one thread. A failure on the queue reaches the log, not the caller.
 */
#include "osc/ProjectOSCEventRouter.h"

#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "log/OutputAuditLog.h"
#include "platform/net/HostDatagramSender.h"
#include "platform/net/UdpSender.h"

#include <cstring>

namespace corvallet {

namespace {

const QString kCategory = QStringLiteral("osc.events");
const QString kEventTarget = QStringLiteral("OSC event");

void warn(const QString& message)
{
    applog::warn(kCategory, message, true);
}

}  // namespace

ProjectOSCEventRouter& ProjectOSCEventRouter::shared()
{
    // Held by pointer and never deleted, so its destructor and queue shutdown do not run at
    // program exit.
    static ProjectOSCEventRouter* instance = new ProjectOSCEventRouter();
    return *instance;
}

ProjectOSCEventRouter::ProjectOSCEventRouter() : ProjectOSCEventRouter(Options{}) {}

ProjectOSCEventRouter::ProjectOSCEventRouter(Options options)
    : m_clock(options.clock ? *options.clock : SystemClock::shared())
    , m_audit(options.audit ? *options.audit : OutputAuditLog::shared())
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.osc.events")))
{}

ProjectOSCEventRouter::~ProjectOSCEventRouter() = default;

void ProjectOSCEventRouter::fire(ProjectOSCEvent event)
{
    const auto now = m_clock.now();
    const int key = static_cast<int>(event);
    // A suppressed call does not restart the window: the same event at 0, 200 and 300 ms goes
    // through at 0 and 300.
    if (const auto it = m_lastFired.constFind(key); it != m_lastFired.constEnd() && now - *it < debounceInterval)
        return;
    // Stored before the actions and the gate are consulted, so a refused event also starts the
    // window.
    m_lastFired.insert(key, now);
    const QList<ProjectOSCAction> all = m_actions ? m_actions() : QList<ProjectOSCAction>();
    send(event, ProjectOSCPlan::matchingActions(event, all), title(event));
}

std::optional<QString> ProjectOSCEventRouter::send(std::optional<ProjectOSCEvent> event,
                                                   const QList<ProjectOSCAction>& list, const QString& title)
{
    if (list.isEmpty())
        return std::nullopt;
    // An empty function counts as a refusal, so clearing the gate callback does not open the
    // output.
    const std::optional<QString> gate = m_outputBlockReason ? m_outputBlockReason()
                                                            : std::optional<QString>(QStringLiteral("not wired"));
    if (const auto reason = ProjectOSCPlan::blockReason(event, gate)) {
        m_audit.recordBlocked(kEventTarget, title + QStringLiteral(", ") + *reason);
        return reason;
    }
    const Target target = m_defaultTarget ? m_defaultTarget() : Target{};
    const auto plan = ProjectOSCPlan::build(list, target.host, target.port);
    for (const QString& w : plan.warnings)
        warn(title + QStringLiteral(": not sent, ") + w);

    // All delays count from this one instant. The index adds a nanosecond per item so that equal
    // delays keep plan order: items 1 and 2, both at 500 ms, fall due 1 ns apart.
    const auto t0 = m_queue->clock().now();
    for (qsizetype i = 0; i < plan.sends.size(); ++i) {
        const ProjectOSCPlan::Send& s = plan.sends[i];
        // The queue outlives every item it runs: it drains before it goes.
        auto work = [queue = m_queue.get(), data = s.data, host = s.host, port = s.port] {
            sendDatagram(*queue, data, host, port, [](const QString& message) { warn(message); });
        };
        if (s.delayMs > 0)
            (void)m_queue->scheduleAt(t0 + std::chrono::milliseconds(s.delayMs) + std::chrono::nanoseconds(i),
                                      std::move(work));
        else
            m_queue->async(std::move(work));
        QString detail = title + QStringLiteral(": ") + s.summary;
        if (s.delayMs > 0)
            detail += QStringLiteral(" (after ") + QString::number(s.delayMs) + QStringLiteral(" ms)");
        // Written once the work is queued, so a later lookup or socket failure leaves this entry
        // unchanged.
        m_audit.record(kEventTarget, detail, true);
    }
    return std::nullopt;
}

void ProjectOSCEventRouter::sendDatagram(SerialQueue& queue, const QByteArray& data, const QString& host,
                                         std::uint16_t port, const std::function<void(const QString&)>& failure)
{
    // Resolved at send time; a slow lookup holds back the items behind it on the serial queue.
    const std::optional<QString> address = HostDatagramSender::lookupIPv4(host);
    if (!address) {
        failure(QStringLiteral("OSC event not sent: cannot resolve ") + host);
        return;
    }
    // A fresh socket per datagram, broadcast allowed; nothing stays open.
    UdpSender sender(queue, UdpSender::Opening::explicitly);
    if (auto opened = sender.open(); !opened) {
        failure(QStringLiteral("OSC event not sent: socket() failed"));
        return;
    }
    if (auto sent = sender.sendTo(data, *address, port); !sent)
        failure(QStringLiteral("OSC event not sent to ") + host + QLatin1Char(':') + QString::number(port)
                + QStringLiteral(": ")
                + (sent.error().code != 0 ? QString::fromLocal8Bit(std::strerror(sent.error().code))
                                          : sent.error().message));
    sender.close();
}

}  // namespace corvallet
