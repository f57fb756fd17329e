#include "osc/ProjectOSCEventRouter.h"

#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "log/OutputAuditLog.h"
#include "platform/net/UdpSender.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

namespace corvallet {

namespace {

const QString kCategory = QStringLiteral("osc.events");
const QString kTarget = QStringLiteral("OSC event");

void warn(const QString& message)
{
    applog::warn(kCategory, message, true);
}

}  // namespace

ProjectOSCEventRouter& ProjectOSCEventRouter::shared()
{
    static ProjectOSCEventRouter* instance = new ProjectOSCEventRouter();
    return *instance;
}

ProjectOSCEventRouter::ProjectOSCEventRouter() : ProjectOSCEventRouter(Options{}) {}

ProjectOSCEventRouter::ProjectOSCEventRouter(Options options)
    : m_clock(options.clock ? *options.clock : SystemClock::shared())
    , m_queue(options.dispatch ? nullptr : std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.osc.events")))
    , m_dispatch(options.dispatch ? *options.dispatch : static_cast<Scheduler&>(*m_queue))
    , m_audit(options.audit ? *options.audit : OutputAuditLog::shared())
{
    actions = [] { return QList<ProjectOSCAction>(); };
    defaultTarget = [] { return Target{}; };
    outputBlockReason = [] { return std::optional<QString>(QStringLiteral("not wired")); };
}

ProjectOSCEventRouter::~ProjectOSCEventRouter() = default;

void ProjectOSCEventRouter::fire(ProjectOSCEvent event)
{
    const auto now = m_clock.now();
    const int key = static_cast<int>(event);
    if (const auto it = m_lastFired.constFind(key); it != m_lastFired.constEnd() && now - *it < debounceInterval)
        return;
    m_lastFired.insert(key, now);
    const QList<ProjectOSCAction> all = actions ? actions() : QList<ProjectOSCAction>();
    send(event, ProjectOSCPlan::matchingActions(event, all), title(event));
}

std::optional<QString> ProjectOSCEventRouter::send(std::optional<ProjectOSCEvent> event,
                                                   const QList<ProjectOSCAction>& list, const QString& title)
{
    if (list.isEmpty())
        return std::nullopt;
    const std::optional<QString> gate = outputBlockReason ? outputBlockReason()
                                                          : std::optional<QString>(QStringLiteral("not wired"));
    if (const auto reason = ProjectOSCPlan::blockReason(event, gate)) {
        m_audit.recordBlocked(kTarget, title + QStringLiteral(", ") + *reason);
        return reason;
    }
    const Target target = defaultTarget ? defaultTarget() : Target{};
    const auto plan = ProjectOSCPlan::build(list, target.host, target.port);
    for (const QString& w : plan.warnings)
        warn(title + QStringLiteral(": not sent, ") + w);

    const auto t0 = m_dispatch.clock().now();
    for (qsizetype i = 0; i < plan.sends.size(); ++i) {
        const ProjectOSCPlan::Send& s = plan.sends[i];
        auto work = [data = s.data, host = s.host, port = s.port] {
            sendDatagram(data, host, port, [](const QString& message) { warn(message); });
        };
        if (s.delayMs > 0)
            (void)m_dispatch.scheduleAt(t0 + std::chrono::milliseconds(s.delayMs) + std::chrono::nanoseconds(i),
                                        std::move(work));
        else
            (void)m_dispatch.post(std::move(work));
        QString detail = title + QStringLiteral(": ") + s.summary;
        if (s.delayMs > 0)
            detail += QStringLiteral(" (after ") + QString::number(s.delayMs) + QStringLiteral(" ms)");
        m_audit.record(kTarget, detail, true);
    }
    return std::nullopt;
}

void ProjectOSCEventRouter::sendDatagram(const QByteArray& data, const QString& host, std::uint16_t port,
                                         const std::function<void(const QString&)>& failure)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    if (getaddrinfo(name.constData(), service.constData(), &hints, &result) != 0 || !result) {
        if (result)
            freeaddrinfo(result);
        failure(QStringLiteral("OSC event not sent: cannot resolve ") + host);
        return;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    const bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(result);
    if (!ok) {
        failure(QStringLiteral("OSC event not sent: cannot resolve ") + host);
        return;
    }
    // A fresh socket per datagram, broadcast allowed; nothing stays open.
    ManualScheduler ownContext;  // not a queue: the sender runs its own I/O context here
    UdpSender sender(ownContext, UdpSender::Opening::explicitly);
    if (auto opened = sender.open(); !opened) {
        failure(QStringLiteral("OSC event not sent: socket() failed"));
        return;
    }
    if (auto sent = sender.sendTo(data, QString::fromLatin1(text), port); !sent)
        failure(QStringLiteral("OSC event not sent to ") + host + QLatin1Char(':') + QString::number(port)
                + QStringLiteral(": ")
                + (sent.error().code != 0 ? QString::fromLocal8Bit(std::strerror(sent.error().code))
                                          : sent.error().message));
    sender.close();
}

}  // namespace corvallet
