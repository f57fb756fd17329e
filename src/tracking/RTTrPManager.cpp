#include "tracking/RTTrPManager.h"

#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "platform/net/UdpDatagram.h"
#include "platform/net/UdpPortHub.h"
#include "tracking/TrackingLinkStatus.h"
#include "tracking/TrackingReceiver.h"
#include "tracking/TrackingSettingsKeys.h"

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
    m_receiver = std::make_unique<TrackingReceiver>(
        TrackingReceiver::Keys{TrackingSettingsKeys::rttrpEnabled, TrackingSettingsKeys::rttrpPort, TrackingSettingsKeys::rttrpGroup, kDefaultPort, QString()}, *m_env.defaults,
        *m_env.hub, QStringLiteral("com.corvallet.rttrp.rx"));
}

RTTrPManager::~RTTrPManager()
{
    // The receive queue goes before the counters it uses.
    m_receiver.reset();
}

bool RTTrPManager::enabled() const
{
    return m_receiver->enabled();
}

quint16 RTTrPManager::port() const
{
    return m_receiver->port();
}

QString RTTrPManager::group() const
{
    return m_receiver->group();
}

void RTTrPManager::setEnabled(bool value)
{
    m_receiver->setEnabled(value);
    emit settingsChanged();
    if (value)
        start();
    else
        stop();
}

void RTTrPManager::setPort(quint16 value)
{
    m_receiver->setPort(value);
    settingsUpdated();
}

void RTTrPManager::setGroup(const QString& value)
{
    m_receiver->setGroup(value);
    settingsUpdated();
}

void RTTrPManager::settingsUpdated()
{
    emit settingsChanged();
    if (m_receiver->enabled())
        start();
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
    // A group that cannot be joined leaves the receiver on its port without
    // membership: unicast senders still reach it.
    const std::optional<QString> error = m_receiver->start(
        [this](const UdpDatagram& datagram, quint64 generation) { receive(datagram, generation); },
        TrackingReceiver::OnJoinFailure::keepListening);
    if (error) {
        m_error = *error;
        emit statusChanged();
        return;
    }
    setStatus(true, false);
    m_env.linkStatus->markRTTrPListening();
}

void RTTrPManager::stop()
{
    m_receiver->stop();
    setStatus(false, false);
    m_env.linkStatus->setRTTrPListening(false);
}

quint16 RTTrPManager::boundPort() const
{
    return m_receiver->boundPort();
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
        if (m_receiver->isCurrent(generation))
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
    PSNFrame frame;
    frame.trackers = std::move(trackers);
    emit frameReceived(frame);
}

}  // namespace corvallet
