/*
 * Receives RTTrP datagrams, parses them on the port's reader and turns them into tracking frames
 * on the main thread. receive() counts each datagram and passes any trackables to the hand-over,
 * whose callback checks the generation and calls applyTrackables(). That gives each name a numeric
 * id and emits the result as a PSNFrame. The counters are shared between threads and guarded by
 * their mutex.
 */
#include "tracking/RTTrPManager.h"

#include "foundation/MainThread.h"
#include "log/AppLog.h"
#include "platform/net/UdpDatagram.h"
#include "tracking/TrackingLinkStatus.h"
#include "tracking/TrackingSettingsKeys.h"

#include <QPointer>

#include <algorithm>

namespace corvallet {

RTTrPManager::RTTrPManager(QObject* parent) : RTTrPManager(Environment{}, parent) {}

RTTrPManager::RTTrPManager(Environment environment, QObject* parent)
    : TrackingListener(
          // A group that cannot be joined leaves the receiver on its port
          // without membership: unicast senders still reach it.
          Kind{TrackingReceiver::Keys{TrackingSettingsKeys::rttrpEnabled, TrackingSettingsKeys::rttrpPort,
                                      TrackingSettingsKeys::rttrpGroup, kDefaultPort, QString()},
               QStringLiteral("com.corvallet.rttrp.rx"), TrackingReceiver::OnJoinFailure::keepListening,
               &TrackingLinkStatus::markRTTrPListening, &TrackingLinkStatus::setRTTrPListening, QStringLiteral("RTTrP receiver")},
          environment.defaults, environment.hub, environment.linkStatus, nullptr, parent)
{
}

RTTrPManager::~RTTrPManager()
{
    // Both steps belong here and not in the base class, whose destructor runs only after this
    // class's members are gone.
    m_handOver->stop();
    // The receive queue goes before the counters it uses.
    endReceiveQueue();
}

std::shared_ptr<UdpMainHandOver<RTTrPManager::Handed>> RTTrPManager::makeHandOver()
{
    UdpMainHandOver<Handed>::Options handing;
    handing.limits = UdpHandOverLimits::restOnly(16, 512, 64);
    handing.what = QStringLiteral("RTTrP receiver");
    handing.kinds[0] = QStringLiteral("frames");
    handing.write = [](const QString& line) { applog::warn(QStringLiteral("psn"), line); };
    // A batch may be delivered after the manager is destroyed, in which case the QPointer reads
    // null. The generation carried with the batch rejects one that is no longer current.
    QPointer<RTTrPManager> owner(this);
    return UdpMainHandOver<Handed>::make(std::move(handing), [owner](Handed& handed) {
        if (owner && owner->isCurrent(handed.generation))
            owner->applyTrackables(handed.trackables);
    });
}

RTTrPManager::Counters RTTrPManager::counters() const
{
    std::lock_guard lock(m_countersMutex);
    return m_counters;
}

// Runs on the port's reader.
void RTTrPManager::receive(const UdpDatagram& datagram, quint64 generation)
{
    // Only the first kMaxDatagram bytes are parsed. The minimum is needed because first() must not
    // be asked for more than there is.
    const QByteArrayView bytes =
        QByteArrayView(datagram.payload).first(std::min<qsizetype>(datagram.payload.size(), kMaxDatagram));
    RTTrPParse parsed = RTTrPParser::parse(bytes);
    {
        // Taken after parsing, so a reader of the counters never waits for a parse.
        std::lock_guard lock(m_countersMutex);
        ++m_counters.datagrams;
        // Besides the total, each datagram adds to exactly one of three counters. A well-formed
        // one that carries nothing to track counts as empty, not malformed.
        switch (parsed.rejection) {
        case RTTrPRejection::none: ++m_counters.withTrackables; break;
        case RTTrPRejection::noModules:
        case RTTrPRejection::noTrackable: ++m_counters.empty; break;
        default: ++m_counters.malformed; break;
        }
    }
    if (parsed.trackables.isEmpty())
        return;
    // The size given is that of the whole payload, even when less of it was parsed.
    m_handOver->put(datagram.senderAddress, UdpLane::rest, 0, Handed{std::move(parsed.trackables), generation},
                    std::size_t(datagram.payload.size()));
}

// Ids are handed out in order of first appearance and remembered by name, so a trackable keeps its
// id from one datagram to the next. If a name comes twice in one datagram, both entries share an
// id and the later one replaces the earlier in the map.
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
        // A missing position becomes the origin, while a missing orientation stays absent.
        tracker.pos = trackable.pos.value_or(PSNVec3{});
        tracker.ori = trackable.ori;
        trackers.insert(id, tracker);
    }
    if (trackers.isEmpty())
        return;
    if (!markReceiving())
        emit statusChanged();
    linkStatus().markActivity();
    // The timestamp stays 0, which PSNTrackWriter takes as unstamped, so it would time such frames
    // by their arrival.
    PSNFrame frame;
    frame.trackers = std::move(trackers);
    emit frameReceived(frame);
}

}  // namespace corvallet
