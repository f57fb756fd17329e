#include "links/LinkOSCListener.h"

#include "foundation/MainThread.h"
#include "log/AppLog.h"
#include "osc/OSCDatagramView.h"
#include "osc/OSCMessageView.h"
#include "foundation/SerialQueue.h"
#include "platform/net/UdpPortHub.h"

#include <utility>

namespace corvallet {

LinkOSCListener::LinkOSCListener(SerialQueue& queue, UdpPortHub* hub)
    : m_queue(queue), m_hub(hub)
{
}

LinkOSCListener::~LinkOSCListener()
{
    stop();
}

quint16 LinkOSCListener::port() const
{
    if (!m_listening)
        return 0;
    const std::lock_guard hold(m_listening->lock);
    return m_listening->port;
}

UdpHandOverLimits LinkOSCListener::handOverLimits()
{
    UdpHandOverLimits limits = UdpHandOverLimits::restOnly(64, 1024, 64);
    limits.hostBytes = std::size_t(2) << 20;
    limits.totalBytes = std::size_t(8) << 20;
    return limits;
}

void LinkOSCListener::start(quint16 port, Scheduler& scheduler, QObject* context, StateHandler state,
                            MessageHandler message)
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
    // The generation is read on the main thread only; hops of a stopped
    // listener find it moved on.
    const quint64 generation = *m_generation;
    std::weak_ptr<quint64> current = m_generation;
    const auto live = [current, generation] {
        const auto shared = current.lock();
        return shared && *shared == generation;
    };
    QPointer<QObject> guard(context);
    const auto report = [this, guard, live](NetConnectionState netState, const QString& error) {
        runOnMain([this, guard, live, netState, error] {
            if (guard && live() && m_state)
                m_state(netState, error);
        });
    };
    auto listening = std::make_shared<Listening>();
    m_listening = listening;
    UdpPortHub& hub = m_hub ? *m_hub : UdpPortHub::shared();
    // Subscribed on the link's queue; each datagram is read on the port's
    // reader as it comes off the socket (its time shared among the sending
    // hosts while it is behind): what holds no OSC message goes no further;
    // the rest goes straight into its sender's share for the main thread,
    // so the linked server's datagram waits behind no round of a crowd's in
    // a queue between. No sender is followed: a crowd of them costs no list.
    // What the reader let go unread, or the system dropped, is said with
    // the sender (UdpReaderLosses).
    UdpReaderLosses::renew(
        m_losses, QStringLiteral("OSC listener"), [](const QString& line) { applog::warn(QStringLiteral("links"), line); },
        scheduler);
    m_queue.async([listening, port, &hub, &queue = m_queue, handOver = m_handOver, malformed = m_malformed, report,
                   losses = m_losses] {
        UdpSubscriptionRequest request;
        request.port = port;
        losses->readOnReader(request);
        auto subscribed = hub.subscribe(request, queue, [handOver, malformed](const UdpDatagram& datagram) {
            if (datagram.payload.isEmpty())
                return;
            if (datagram.truncated) {
                ++*malformed;
                return;
            }
            const OSCDatagramView view(datagram.payload);
            if (view.begin() == view.end()) {
                ++*malformed;
                return;
            }
            // The payload lies in the reader's buffer: the share keeps a copy.
            handOver->put(datagram.senderAddress, UdpLane::rest, 0,
                          QByteArray(datagram.payload.constData(), datagram.payload.size()),
                          std::size_t(datagram.payload.size()));
        });
        if (!subscribed) {
            report(NetConnectionState::failed, subscribed.error().message);
            return;
        }
        {
            const std::lock_guard hold(listening->lock);
            if (listening->stopped) {
                subscribed->cancel();
                return;
            }
            listening->port = subscribed->port();
            listening->subscription = std::move(*subscribed);
        }
        report(NetConnectionState::ready, QString());
    });
}

void LinkOSCListener::stop()
{
    ++*m_generation;
    if (m_handOver) {
        m_handOver->stop();
        m_handOver.reset();
    }
    if (m_losses)
        m_losses->stop();
    if (m_listening) {
        const std::lock_guard hold(m_listening->lock);
        m_listening->stopped = true;
        m_listening->subscription.cancel();
    }
    m_listening.reset();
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
