#pragma once

#include "tracking/PSNTracker.h"
#include "tracking/RTTrPParser.h"
#include "platform/net/UdpMainHandOver.h"
#include "tracking/TrackingListener.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace corvallet {

class TrackingLinkStatus;
class UdpPortHub;
class UserDefaults;

// The RTTrP (BlackTrax) receiver: listens on a UDP port, optionally joined to
// a multicast group, reads the trackables of each motion packet on its own
// queue ("com.corvallet.rttrp.rx") and hands them to the main thread as
// tracker records with stable ids (10000 upward, in the order names are first
// seen). Creating it opens no socket.
class RTTrPManager : public TrackingListener {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 24002;
    static constexpr int kMaxDatagram = 4096;
    static constexpr int kFirstID = 10000;

    struct Environment {
        UserDefaults* defaults = nullptr;
        UdpPortHub* hub = nullptr;
        TrackingLinkStatus* linkStatus = nullptr;
    };

    struct Counters {
        std::uint64_t datagrams = 0;
        std::uint64_t withTrackables = 0;
        // Datagrams that were not RTTrP, not raw, cut, or longer than read.
        std::uint64_t malformed = 0;
        // Packets without modules or without a trackable (heartbeats).
        std::uint64_t empty = 0;
    };

    explicit RTTrPManager(QObject* parent = nullptr);
    explicit RTTrPManager(Environment environment, QObject* parent = nullptr);
    ~RTTrPManager() override;

    Counters counters() const;

    // Applies one packet's trackables (main thread).
    void applyTrackables(const QList<RTTrPTrackable>& trackables);

signals:
    // Each packet's trackables as a frame; on the main thread.
    void frameReceived(const PSNFrame& frame);

private:
    void receive(const UdpDatagram& datagram, quint64 generation) override;

    QHash<QString, int> m_idByName;
    int m_nextID = kFirstID;
    mutable std::mutex m_countersMutex;
    Counters m_counters;
    // What the receive queue made of each datagram, on its way to the main
    // thread: one share per sending host, so a flood from the venue network
    // costs its own frames only.
    struct Handed {
        QList<RTTrPTrackable> trackables{};
        quint64 generation = 0;
    };
    std::shared_ptr<UdpMainHandOver<Handed>> m_handOver = makeHandOver();
    std::shared_ptr<UdpMainHandOver<Handed>> makeHandOver();
};

}  // namespace corvallet
