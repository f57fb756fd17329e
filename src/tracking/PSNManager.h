#pragma once

#include "tracking/PSNDecoder.h"
#include "tracking/PSNTracker.h"
#include "platform/net/UdpMainHandOver.h"
#include "tracking/TrackingListener.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

class Scheduler;
class TrackingLinkStatus;
class UdpPortHub;
class UserDefaults;

// The PosiStageNet receiver: listens on a UDP multicast group, decodes the
// packets on its own queue ("com.corvallet.psn.rx") and publishes, on the main
// thread, the live tracker map, the roster, the sending system's name, the
// listening state and every tracker ever seen (remembered across launches
// under corvallet.psn.knownSources). Creating it opens no socket; the
// application's wiring starts it when it is enabled.
class PSNManager : public TrackingListener {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 56565;
    static constexpr int kMaxDatagram = 2048;

    // What the receiver runs on; every member left empty takes the
    // application's own (standard defaults, shared hub, main-thread
    // scheduler, the shared link status).
    struct Environment {
        UserDefaults* defaults = nullptr;
        UdpPortHub* hub = nullptr;
        // Carries the coalesced save of the remembered trackers.
        Scheduler* scheduler = nullptr;
        TrackingLinkStatus* linkStatus = nullptr;
    };

    // What the receive queue saw, for diagnostics and tests (any thread).
    struct Counters {
        std::uint64_t datagrams = 0;
        // Datagrams longer than the 2,048 bytes read of each.
        std::uint64_t oversized = 0;
        // Datagrams whose first chunk was cut or absent.
        std::uint64_t malformed = 0;
        // A first chunk that is neither a data nor an info packet.
        std::uint64_t notPSN = 0;
        PSNDecodeCounters decoder;
    };

    explicit PSNManager(QObject* parent = nullptr);
    explicit PSNManager(Environment environment, QObject* parent = nullptr);
    ~PSNManager() override;

    QString systemName() const { return m_systemName; }
    const PSNTrackerMap& trackers() const { return m_trackers; }
    const QList<PSNRosterEntry>& roster() const { return m_roster; }
    std::optional<QDateTime> lastRx() const { return m_lastRx; }
    const QList<PSNRosterEntry>& knownSources() const { return m_knownSources; }
    const PSNTrackerMap& cachedValues() const { return m_cachedValues; }

    // Remembered and live trackers merged by id (live replaces), ascending.
    QList<PSNRosterEntry> displayRoster() const;
    // The live state of the tracker, else its remembered one.
    std::optional<PSNTracker> trackerOrCached(int id) const;

    Counters counters() const;

    // Applies one completed frame as the receive queue hands it over (main
    // thread); public for the simulator and the tests of the published state.
    void applyFrame(const PSNFrame& frame);

    static constexpr std::chrono::seconds kCacheSaveDelay{2};

signals:
    void trackersChanged();
    void rosterChanged();
    void knownSourcesChanged();
    // After each applied frame; on the main thread.
    void frameApplied(const PSNFrame& frame);

private:
    void receive(const UdpDatagram& datagram, quint64 generation) override;
    void loadKnownSources();
    void scheduleCacheSave();
    void saveKnownSources();

    QString m_systemName;
    PSNTrackerMap m_trackers;
    QList<PSNRosterEntry> m_roster;
    std::optional<QDateTime> m_lastRx;
    QList<PSNRosterEntry> m_knownSources;
    PSNTrackerMap m_cachedValues;
    bool m_cacheSaveScheduled = false;

    // Used on the receive queue only.
    PSNDecoder m_decoder;
    mutable std::mutex m_countersMutex;
    Counters m_counters;
    // What the receive queue made of each datagram, on its way to the main
    // thread: one share per sending host, so a flood from the venue network
    // costs its own frames only.
    struct Handed {
        PSNFrame frame{};
        quint64 generation = 0;
    };
    std::shared_ptr<UdpMainHandOver<Handed>> m_handOver = makeHandOver();
    std::shared_ptr<UdpMainHandOver<Handed>> makeHandOver();
};

}  // namespace corvallet
