#include "tracking/TrackingReceiver.h"

#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "platform/net/UdpDatagram.h"
#include "platform/net/UdpPortHub.h"
#include "platform/net/UdpReaderLosses.h"
#include "log/AppLog.h"

#include <algorithm>

namespace corvallet {

namespace {

// The system's text after "failed: " in a port hub message, or the message.
QString trackingJoinSystemText(const QString& message)
{
    const qsizetype at = message.lastIndexOf(QStringLiteral("failed: "));
    if (at >= 0)
        return message.mid(at + 8);
    return QStringLiteral("Invalid argument");
}

}  // namespace

TrackingReceiver::TrackingReceiver(Keys keys, UserDefaults& defaults, UdpPortHub& hub, const QString& queueName,
                                   Scheduler& scheduler)
    : m_keys(std::move(keys)), m_defaults(defaults), m_hub(hub), m_scheduler(scheduler)
{
    m_enabled = defaults.boolValue(QLatin1String(m_keys.enabled)).value_or(false);
    // A stored port of 0 or below is no port (the default is used); one
    // above 65535 is taken as 65535, as the receivers always did.
    const std::optional<qint64> port = defaults.integerValue(QLatin1String(m_keys.port));
    m_port = (!port || *port <= 0) ? m_keys.defaultPort : quint16(std::min<qint64>(*port, 65535));
    m_group = defaults.stringValue(QLatin1String(m_keys.group)).value_or(m_keys.defaultGroup);
    m_queue = std::make_unique<SerialQueue>(queueName);
}

TrackingReceiver::~TrackingReceiver()
{
    // No handler starts once the subscription is gone; the queue then lets a
    // running one finish before it goes.
    m_subscription.reset();
    m_queue.reset();
}

void TrackingReceiver::setEnabled(bool value)
{
    m_enabled = value;
    m_defaults.set(QLatin1String(m_keys.enabled), value);
}

void TrackingReceiver::setPort(quint16 value)
{
    m_port = value;
    m_defaults.set(QLatin1String(m_keys.port), qint64(value));
}

void TrackingReceiver::setGroup(const QString& value)
{
    m_group = value;
    m_defaults.set(QLatin1String(m_keys.group), value);
}

std::optional<QString> TrackingReceiver::start(Handler handler, OnJoinFailure onJoinFailure, const QString& name)
{
    stop();
    UdpSubscriptionRequest request;
    request.port = m_port;
    // Read on the port's reader: a source's frame waits behind no round of
    // a crowd's in a queue between.
    UdpReaderLosses::renew(
        m_losses, name, [](const QString& line) { applog::warn(QStringLiteral("psn"), line); }, m_scheduler);
    m_losses->readOnReader(request);
    // A receiver that needs its group asks for it even when it is empty, so
    // that the join fails; one that can do without joins only a set group.
    if (!m_group.isEmpty() || onJoinFailure == OnJoinFailure::fail)
        request.multicastGroups = {m_group};
    const quint64 generation = m_generation;
    auto subscription = m_hub.subscribe(request, *m_queue, [handler = std::move(handler), generation](
                                                                const UdpDatagram& datagram) {
        handler(datagram, generation);
    });
    if (!subscription)
        return subscription.error().message;
    if (onJoinFailure == OnJoinFailure::fail && !subscription->joinError().isEmpty()) {
        const QString error = QStringLiteral("join ") + m_group + QStringLiteral(" failed: ") +
                              trackingJoinSystemText(subscription->joinError());
        subscription->cancel();
        return error;
    }
    m_subscription = std::make_unique<UdpSubscription>(std::move(*subscription));
    return std::nullopt;
}

void TrackingReceiver::stop()
{
    m_subscription.reset();
    if (m_losses)
        m_losses->stop();
    ++m_generation;
}

quint16 TrackingReceiver::boundPort() const
{
    return m_subscription ? m_subscription->port() : 0;
}

}  // namespace corvallet
