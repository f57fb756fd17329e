/*
 * Takes PosiStageNet datagrams from the port's reader to published state on the main thread.
 * receive decodes and counts on the receive side, the hand-over carries each completed frame
 * across with its generation, and applyFrame merges it into the live and remembered trackers
 * before it signals. The decoder belongs to the receive side and the counters cross threads under
 * a mutex. Remembered trackers are loaded at construction and written back by a delayed save that
 * many frames share.
 */
#include "tracking/PSNManager.h"

#include "foundation/JsonInteger.h"
#include "foundation/MainThread.h"
#include "log/AppLog.h"
#include "foundation/UserDefaults.h"
#include "platform/net/UdpDatagram.h"
#include "platform/net/UdpPortHub.h"
#include "tracking/TrackingLinkStatus.h"
#include "tracking/TrackingSettingsKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

const QString kPSNDefaultGroup = QStringLiteral("236.10.10.10");

// A number past a float's range is damage, as a missing one is.
bool psnJsonNumber(const QJsonObject& object, const char* key, float& out)
{
    // On failure `out` is left untouched, be the key absent, its value a string, or a number such
    // as 1e39 that no float can hold.
    const QJsonValue value = object.value(QLatin1String(key));
    const std::optional<float> number = value.isDouble() ? floatOf(value.toDouble()) : std::nullopt;
    if (!number)
        return false;
    out = *number;
    return true;
}

}  // namespace

PSNManager::PSNManager(QObject* parent) : PSNManager(Environment{}, parent) {}

PSNManager::PSNManager(Environment environment, QObject* parent)
    : TrackingListener(
          // A receiver that cannot join its group would hear nothing of the
          // venue's sources: the start fails, as a failed bind does.
          Kind{TrackingReceiver::Keys{TrackingSettingsKeys::psnEnabled, TrackingSettingsKeys::psnPort,
                                      TrackingSettingsKeys::psnGroup, kDefaultPort, kPSNDefaultGroup},
               QStringLiteral("com.corvallet.psn.rx"), TrackingReceiver::OnJoinFailure::fail,
               &TrackingLinkStatus::markPSNListening, &TrackingLinkStatus::setPSNListening, QStringLiteral("PosiStageNet receiver")},
          environment.defaults, environment.hub, environment.linkStatus, environment.scheduler, parent)
{
    // Done at construction, so displayRoster and trackerOrCached can answer from the remembered
    // trackers before the first frame arrives.
    loadKnownSources();
}

PSNManager::~PSNManager()
{
    // Both calls belong here and not in a base destructor: that one runs after m_decoder,
    // m_counters and m_handOver are destroyed, while receive may use them until the queue has
    // ended.
    m_handOver->stop();
    // The receive queue goes before the decoder and counters it uses.
    endReceiveQueue();
}

// Runs on the port's reader.
void PSNManager::receive(const UdpDatagram& datagram, quint64 generation)
{
    // Only the first 2,048 bytes of a datagram are read; a longer packet
    // loses its tail and is dropped by the chunk walk.
    const QByteArrayView bytes = QByteArrayView(datagram.payload).first(
        std::min<qsizetype>(datagram.payload.size(), kMaxDatagram));
    // Exactly 2,048 bytes is not oversized, 2,049 is. The flag only feeds the counter; decoding is
    // still tried on the bytes kept.
    const bool oversized = datagram.truncated || datagram.payload.size() > kMaxDatagram;
    const std::vector<PSNChunkReader> chunks = PSNChunkReader::chunks(bytes);
    std::optional<PSNFrame> frame;
    bool notPSN = false;
    if (!chunks.empty()) {
        // Only the first top-level chunk decides what the packet is; later ones are not looked at.
        const PSNChunkReader& first = chunks.front();
        if (first.id == PSNDecoder::kDataPacketID)
            frame = m_decoder.decodeData(first);
        else if (first.id == PSNDecoder::kInfoPacketID)
            m_decoder.decodeInfo(first);
        else
            notPSN = true;
    }
    {
        // Taken after decoding, so a caller of counters() does not wait for a decode. The
        // decoder's own counters are copied here because the decoder itself may not be read from
        // another thread.
        std::lock_guard lock(m_countersMutex);
        ++m_counters.datagrams;
        if (oversized)
            ++m_counters.oversized;
        if (chunks.empty())
            ++m_counters.malformed;
        if (notPSN)
            ++m_counters.notPSN;
        m_counters.decoder = m_decoder.counters();
    }
    // There is no frame for an info packet, an incomplete frame or a refused packet.
    if (!frame)
        return;
    m_handOver->put(datagram.senderAddress, UdpLane::rest, 0, Handed{std::move(*frame), generation},
                    std::size_t(datagram.payload.size()));
}

std::shared_ptr<UdpMainHandOver<PSNManager::Handed>> PSNManager::makeHandOver()
{
    // Runs as the member initializer of m_handOver, before the constructor's body, so it cannot
    // rely on anything that body sets up, such as the remembered trackers.
    UdpMainHandOver<Handed>::Options handing;
    handing.limits = UdpHandOverLimits::restOnly(16, 512, 64);
    handing.what = QStringLiteral("PosiStageNet receiver");
    handing.kinds[0] = QStringLiteral("frames");
    handing.write = [](const QString& line) { applog::warn(QStringLiteral("psn"), line); };
    // The callback may come after the manager is gone, when the pointer reads null, or after its
    // generation has ceased to be current. Either way the frame is dropped.
    QPointer<PSNManager> owner(this);
    return UdpMainHandOver<Handed>::make(std::move(handing), [owner](Handed& handed) {
        if (owner && owner->isCurrent(handed.generation))
            owner->applyFrame(handed.frame);
    });
}

PSNManager::Counters PSNManager::counters() const
{
    std::lock_guard lock(m_countersMutex);
    return m_counters;
}

void PSNManager::applyFrame(const PSNFrame& frame)
{
    // An empty name means that no info packet has named the system yet; it must not erase a name
    // already known.
    if (!frame.systemName.isEmpty())
        m_systemName = frame.systemName;
    // Trackers are merged, not replaced: after a frame with 1 and 2, a frame with only 2 leaves 1
    // in the map at its last state.
    for (const PSNTracker& tracker : frame.trackers)
        m_trackers.insert(tracker.id, tracker);

    QList<PSNRosterEntry> roster;
    roster.reserve(m_trackers.size());
    for (const PSNTracker& tracker : std::as_const(m_trackers))
        roster.append(PSNRosterEntry{tracker.id, tracker.name});
    // Built from the whole live map and compared, so a frame that only moves trackers does not
    // emit rosterChanged.
    const bool rosterChangedNow = roster != m_roster;
    if (rosterChangedNow)
        m_roster = roster;

    bool newID = false;
    for (const PSNTracker& tracker : frame.trackers) {
        m_cachedValues.insert(tracker.id, tracker);
        newID = newID || std::none_of(m_knownSources.cbegin(), m_knownSources.cend(),
                                      [&](const PSNRosterEntry& entry) { return entry.id == tracker.id; });
    }
    // m_cachedValues holds the loaded trackers as well as the received ones, so rebuilding the
    // list from it adds the new id without losing an old one.
    if (newID) {
        m_knownSources.clear();
        for (const PSNTracker& tracker : std::as_const(m_cachedValues))
            m_knownSources.append(PSNRosterEntry{tracker.id, tracker.name});
    }
    // Asked for on every frame, not only for new ids, because positions and orientations are
    // remembered too.
    scheduleCacheSave();
    markReceiving();
    m_lastRx = QDateTime::currentDateTimeUtc();
    linkStatus().markActivity();

    // All state is in place before the first signal, so a slot on any of them reads the finished
    // frame.
    emit trackersChanged();
    if (rosterChangedNow)
        emit rosterChanged();
    if (newID)
        emit knownSourcesChanged();
    emit statusChanged();
    emit frameApplied(frame);
}

QList<PSNRosterEntry> PSNManager::displayRoster() const
{
    // Insertion order decides: with 3 remembered as "Desk" and live as "Door", the second loop
    // overwrites the first and "Door" is listed. The map's key order gives the ascending ids.
    QMap<int, PSNRosterEntry> merged;
    for (const PSNRosterEntry& entry : m_knownSources)
        merged.insert(entry.id, entry);
    for (const PSNRosterEntry& entry : m_roster)
        merged.insert(entry.id, entry);
    return merged.values();
}

std::optional<PSNTracker> PSNManager::trackerOrCached(int id) const
{
    const auto live = m_trackers.constFind(id);
    if (live != m_trackers.constEnd())
        return *live;
    const auto cached = m_cachedValues.constFind(id);
    if (cached != m_cachedValues.constEnd())
        return *cached;
    return std::nullopt;
}

void PSNManager::loadKnownSources()
{
    const std::optional<QByteArray> stored = defaults().dataValue(QLatin1String(TrackingSettingsKeys::psnKnownSources));
    if (!stored)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*stored);
    if (!document.isArray())
        return;
    // Filled aside and installed at the end, so one damaged entry rejects the whole list and
    // leaves the members as they were.
    PSNTrackerMap cached;
    QList<PSNRosterEntry> known;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject())
            return;
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue name = object.value(QLatin1String("name"));
        // A number of an integral value within the tracker id range (an id
        // outside it never came from a receiver and is not converted).
        if (!id.isDouble() || id.toDouble() != std::floor(id.toDouble()) || std::abs(id.toDouble()) > 1e9 ||
            !name.isString())
            return;
        PSNTracker tracker;
        // The bound of 1e9 checked above keeps this conversion within a 32-bit int.
        tracker.id = int(id.toDouble());
        tracker.name = name.toString();
        PSNVec3 ori;
        if (!psnJsonNumber(object, "px", tracker.pos.x) || !psnJsonNumber(object, "py", tracker.pos.y) ||
            !psnJsonNumber(object, "pz", tracker.pos.z) || !psnJsonNumber(object, "ox", ori.x) ||
            !psnJsonNumber(object, "oy", ori.y) || !psnJsonNumber(object, "oz", ori.z))
            return;
        tracker.ori = ori;
        cached.insert(tracker.id, tracker);
        known.append(PSNRosterEntry{tracker.id, tracker.name});
    }
    // Stable, so entries that share an id keep their stored order.
    std::stable_sort(known.begin(), known.end(),
                     [](const PSNRosterEntry& a, const PSNRosterEntry& b) { return a.id < b.id; });
    m_cachedValues = cached;
    m_knownSources = known;
}

void PSNManager::scheduleCacheSave()
{
    // The delay is not restarted, so a steady stream cannot postpone the save for good. Frames at
    // 0.0, 0.5 and 1.9 s share one save at about 2.0 s, which writes the values of 1.9 s.
    if (m_cacheSaveScheduled)
        return;
    m_cacheSaveScheduled = true;
    scheduler().schedule(kCacheSaveDelay, [self = QPointer<PSNManager>(this)] {
        if (self)
            self->saveKnownSources();
    });
}

void PSNManager::saveKnownSources()
{
    // Without this, no frame after the first save could schedule another.
    m_cacheSaveScheduled = false;
    QJsonArray array;
    for (const PSNTracker& tracker : std::as_const(m_cachedValues)) {
        // Loading refuses an entry without ox, oy and oz, so a tracker with no orientation is
        // stored as 0, 0, 0 and comes back with that orientation set.
        const PSNVec3 ori = tracker.ori.value_or(PSNVec3{});
        // A value JSON cannot hold never enters the store; the tracker is
        // remembered again once its values are finite.
        if (!tracker.pos.isFinite() || !ori.isFinite())
            continue;
        // The keys must match those in loadKnownSources, where a single missing one discards the
        // whole list.
        array.append(QJsonObject{{QStringLiteral("id"), tracker.id},
                                 {QStringLiteral("name"), tracker.name},
                                 {QStringLiteral("px"), double(tracker.pos.x)},
                                 {QStringLiteral("py"), double(tracker.pos.y)},
                                 {QStringLiteral("pz"), double(tracker.pos.z)},
                                 {QStringLiteral("ox"), double(ori.x)},
                                 {QStringLiteral("oy"), double(ori.y)},
                                 {QStringLiteral("oz"), double(ori.z)}});
    }
    defaults().set(QLatin1String(TrackingSettingsKeys::psnKnownSources), QJsonDocument(array).toJson(QJsonDocument::Compact));
}

}  // namespace corvallet
