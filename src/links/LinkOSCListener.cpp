#include "links/LinkOSCListener.h"

#include "foundation/MainThread.h"
#include "log/AppLog.h"
#include "osc/OSCDatagramView.h"
#include "osc/OSCMessageView.h"
#include "platform/net/UdpFlow.h"
#include "platform/net/UdpListener.h"

#include <utility>

namespace corvallet {

LinkOSCListener::LinkOSCListener(SerialQueue& queue, UdpPortHub* hub) : m_queue(queue), m_hub(hub) {}

LinkOSCListener::~LinkOSCListener()
{
    stop();
}

quint16 LinkOSCListener::port() const
{
    return m_listener ? m_listener->port() : 0;
}

UdpHandOverLimits LinkOSCListener::handOverLimits()
{
    UdpHandOverLimits limits;
    limits.firstShare = 0;
    limits.hostFirstFloor = 0;
    limits.hostRest = 64;
    limits.restTotal = 1024;
    limits.firstPerTurn = 0;
    limits.restPerTurn = 64;
    limits.hostBytes = std::size_t(2) << 20;
    limits.totalBytes = std::size_t(8) << 20;
    return limits;
}

void LinkOSCListener::start(quint16 port, QObject* context, StateHandler state, MessageHandler message)
{
    stop();
    m_context = context;
    m_state = std::move(state);
    m_message = std::move(message);
    UdpMainHandOver<QByteArray>::Options handing;
    handing.limits = handOverLimits();
    handing.what = QStringLiteral("OSC listener on :") + QString::number(port);
    handing.kinds[0] = QStringLiteral("datagrams");
    handing.write = [](const QString& line) { applog::warn(QStringLiteral("links"), line); };
    QPointer<QObject> handedTo(context);
    m_handOver = UdpMainHandOver<QByteArray>::make(std::move(handing), [this, handedTo](QByteArray& datagram) {
        if (handedTo)
            handleDatagram(datagram);
    });
    UdpListener::Options options;
    options.hub = m_hub;
    options.maxFlows = int(maxFlows) * 2;
    m_listener = std::make_unique<UdpListener>(m_queue, port, options);
    // The generation is read on the main thread only; hops of a stopped
    // listener find it moved on.
    const quint64 generation = *m_generation;
    std::weak_ptr<quint64> current = m_generation;
    const auto live = [current, generation] {
        const auto shared = current.lock();
        return shared && *shared == generation;
    };
    QPointer<QObject> guard(context);
    m_listener->start(
        [this, guard, live](NetConnectionState netState, const QString& error) {
            runOnMain([this, guard, live, netState, error] {
                if (guard && live() && m_state)
                    m_state(netState, error);
            });
        },
        [this, guard, live](const std::shared_ptr<UdpFlow>& flow) {
            runOnMain([this, guard, live, flow] {
                if (!guard || !live()) {
                    flow->cancel();
                    return;
                }
                takeFlow(flow);
            });
        });
}

void LinkOSCListener::stop()
{
    ++*m_generation;
    if (m_handOver) {
        m_handOver->stop();
        m_handOver.reset();
    }
    for (const auto& flow : m_flows)
        flow->cancel();
    m_flows.clear();
    m_listener.reset();
}

void LinkOSCListener::takeFlow(const std::shared_ptr<UdpFlow>& flow)
{
    m_flows.push_back(flow);
    while (m_flows.size() > maxFlows) {
        m_flows.front()->cancel();
        m_flows.pop_front();
    }
    // Read on the link's queue: what holds no OSC message goes no further;
    // the rest waits in its sender's share for the main thread.
    flow->setReceiveHandler([handOver = m_handOver, malformed = m_malformed,
                             sender = flow->remoteAddress()](const QByteArray& datagram) {
        if (datagram.isEmpty())
            return;
        const OSCDatagramView view(datagram);
        if (view.begin() == view.end()) {
            ++*malformed;
            return;
        }
        if (handOver)
            handOver->put(sender, UdpLane::rest, 0, datagram, std::size_t(datagram.size()));
    });
}

void LinkOSCListener::handleDatagram(const QByteArray& datagram)
{
    if (datagram.isEmpty())
        return;
    for (const OSCMessageView& message : OSCDatagramView(datagram)) {
        if (m_message)
            m_message(message);
    }
}

QString LinkOSCListener::messageText(const OSCMessageView& message)
{
    QString text = message.addressText() + QLatin1Char(' ');
    bool first = true;
    for (const OSCArgumentView& argument : message.arguments()) {
        if (!std::exchange(first, false))
            text += QLatin1Char(' ');
        text += argument.description();
    }
    return text;
}

std::optional<LinkOSCListener::Status> LinkOSCListener::status(NetConnectionState state, quint16 port,
                                                               const QString& error, bool wasListening,
                                                               const QString& current)
{
    switch (state) {
    case NetConnectionState::ready:
        return Status{true, QStringLiteral("Listening on :%1").arg(port)};
    case NetConnectionState::failed:
        return Status{false, wasListening ? QStringLiteral("Listener failed: ") + error
                                          : QStringLiteral("Port %1 in use: %2").arg(port).arg(error)};
    case NetConnectionState::cancelled:
        return Status{false, current};
    case NetConnectionState::preparing:
        break;
    }
    return std::nullopt;
}

std::optional<QString> LinkOSCListener::firstString(const OSCMessageView& message)
{
    for (const OSCArgumentView& argument : message.arguments()) {
        if (argument.kind() != OSCArgument::Kind::string)
            continue;
        const QString trimmed = argument.stringText().trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

}  // namespace corvallet
