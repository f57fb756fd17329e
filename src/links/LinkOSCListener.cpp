#include "links/LinkOSCListener.h"

#include "foundation/MainThread.h"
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

void LinkOSCListener::start(quint16 port, QObject* context, StateHandler state, MessageHandler message)
{
    stop();
    m_context = context;
    m_state = std::move(state);
    m_message = std::move(message);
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
    const quint64 generation = *m_generation;
    std::weak_ptr<quint64> current = m_generation;
    QPointer<QObject> guard(m_context);
    flow->setReceiveHandler([this, guard, current, generation](const QByteArray& datagram) {
        runOnMain([this, guard, current, generation, datagram] {
            const auto shared = current.lock();
            if (guard && shared && *shared == generation)
                handleDatagram(datagram);
        });
    });
}

void LinkOSCListener::handleDatagram(const QByteArray& datagram)
{
    if (datagram.isEmpty())
        return;
    bool any = false;
    for (const OSCMessageView& message : OSCDatagramView(datagram)) {
        any = true;
        if (m_message)
            m_message(message);
    }
    if (!any)
        ++m_malformed;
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
