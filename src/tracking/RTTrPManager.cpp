#include "tracking/RTTrPManager.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "platform/net/UdpDatagram.h"
#include "platform/net/UdpPortHub.h"
#include "tracking/TrackingLinkStatus.h"

#include <algorithm>

namespace corvallet {

RTTrPManager::RTTrPManager(QObject* parent) : RTTrPManager(Environment{}, parent) {}

RTTrPManager::RTTrPManager(Environment environment, QObject* parent) : QObject(parent), m_env(environment)
{
    if (!m_env.defaults)
        m_env.defaults = &UserDefaults::standard();
    if (!m_env.hub)
        m_env.hub = &UdpPortHub::shared();
    if (!m_env.linkStatus)
        m_env.linkStatus = &TrackingLinkStatus::shared();
    UserDefaults& defaults = *m_env.defaults;
    m_enabled = defaults.boolValue(QLatin1String(kEnabledKey)).value_or(false);
    const std::optional<qint64> port = defaults.integerValue(QLatin1String(kPortKey));
    m_port = (!port || *port <= 0) ? kDefaultPort : quint16(std::min<qint64>(*port, 65535));
    m_group = defaults.stringValue(QLatin1String(kGroupKey)).value_or(QString());
    m_queue = std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.rttrp.rx"));
}

RTTrPManager::~RTTrPManager()
{
    m_subscription.reset();
    m_queue.reset();
}

void RTTrPManager::setEnabled(bool value)
{
    m_enabled = value;
    m_env.defaults->set(QLatin1String(kEnabledKey), value);
    emit settingsChanged();
    if (value)
        start();
    else
        stop();
}

void RTTrPManager::setPort(quint16 value)
{
    m_port = value;
    m_env.defaults->set(QLatin1String(kPortKey), qint64(value));
    emit settingsChanged();
    if (m_enabled) {
        stop();
        start();
    }
}

void RTTrPManager::setGroup(const QString& value)
{
    m_group = value;
    m_env.defaults->set(QLatin1String(kGroupKey), value);
    emit settingsChanged();
    if (m_enabled) {
        stop();
        start();
    }
}

void RTTrPManager::setStatus(bool listening, bool receiving)
{
    if (m_isListening == listening && m_receiving == receiving)
        return;
    m_isListening = listening;
    m_receiving = receiving;
    emit statusChanged();
}

void RTTrPManager::start()
{
    stop();
    m_error.clear();
    emit statusChanged();
    UdpSubscriptionRequest request;
    request.port = m_port;
    // A group that cannot be joined leaves the receiver on its port without
    // membership: unicast senders still reach it.
    if (!m_group.isEmpty())
        request.multicastGroups = {m_group};
    const quint64 generation = m_generation;
    auto subscription = m_env.hub->subscribe(request, *m_queue, [this, generation](const UdpDatagram& datagram) {
        receive(datagram, generation);
    });
    if (!subscription) {
        m_error = subscription.error().message;
        emit statusChanged();
        return;
    }
    m_subscription = std::make_unique<UdpSubscription>(std::move(*subscription));
    setStatus(true, false);
    m_env.linkStatus->markRTTrPListening();
}

void RTTrPManager::stop()
{
    m_subscription.reset();
    ++m_generation;
    setStatus(false, false);
    m_env.linkStatus->setRTTrPListening(false);
}

quint16 RTTrPManager::boundPort() const
{
    return m_subscription ? m_subscription->port() : 0;
}

RTTrPManager::Counters RTTrPManager::counters() const
{
    std::lock_guard lock(m_countersMutex);
    return m_counters;
}

// Runs on the receive queue.
void RTTrPManager::receive(const UdpDatagram& datagram, quint64 generation)
{
    const QByteArrayView bytes =
        QByteArrayView(datagram.payload).first(std::min<qsizetype>(datagram.payload.size(), kMaxDatagram));
    RTTrPParse parsed = RTTrPParser::parse(bytes);
    {
        std::lock_guard lock(m_countersMutex);
        ++m_counters.datagrams;
        switch (parsed.rejection) {
        case RTTrPRejection::none: ++m_counters.withTrackables; break;
        case RTTrPRejection::noModules:
        case RTTrPRejection::noTrackable: ++m_counters.empty; break;
        default: ++m_counters.malformed; break;
        }
    }
    if (parsed.trackables.isEmpty())
        return;
    runOnMain(this, [this, trackables = std::move(parsed.trackables), generation] {
        if (generation == m_generation)
            applyTrackables(trackables);
    });
}

void RTTrPManager::applyTrackables(const QList<RTTrPTrackable>& trackables)
{
    PSNTrackerMap trackers;
    for (const RTTrPTrackable& trackable : trackables) {
        auto known = m_idByName.constFind(trackable.name);
        int id;
        if (known == m_idByName.constEnd()) {
            id = m_nextID++;
            m_idByName.insert(trackable.name, id);
        } else {
            id = *known;
        }
        PSNTracker tracker;
        tracker.id = id;
        tracker.name = trackable.name;
        tracker.pos = trackable.pos.value_or(PSNVec3{});
        tracker.ori = trackable.ori;
        trackers.insert(id, tracker);
    }
    if (trackers.isEmpty())
        return;
    const bool wasReceiving = m_receiving;
    m_receiving = true;
    if (!wasReceiving)
        emit statusChanged();
    m_env.linkStatus->markActivity();
    if (onFrame) {
        PSNFrame frame;
        frame.trackers = std::move(trackers);
        onFrame(frame);
    }
}

}  // namespace corvallet
