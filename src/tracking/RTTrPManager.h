#pragma once

#include "tracking/PSNTracker.h"
#include "tracking/RTTrPParser.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace corvallet {

class TrackingLinkStatus;
class TrackingReceiver;
class UdpPortHub;
class UserDefaults;
struct UdpDatagram;

// The RTTrP (BlackTrax) receiver: listens on a UDP port, optionally joined to
// a multicast group, reads the trackables of each motion packet on its own
// queue ("com.corvallet.rttrp.rx") and hands them to the main thread as
// tracker records with stable ids (10000 upward, in the order names are first
// seen). Creating it opens no socket.
class RTTrPManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool isListening READ isListening NOTIFY statusChanged)
    Q_PROPERTY(bool receiving READ receiving NOTIFY statusChanged)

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

    void start();
    void stop();

    bool enabled() const;
    void setEnabled(bool value);
    quint16 port() const;
    void setPort(quint16 value);
    QString group() const;
    void setGroup(const QString& value);

    bool isListening() const { return m_isListening; }
    bool receiving() const { return m_receiving; }
    QString error() const { return m_error; }
    quint16 boundPort() const;
    Counters counters() const;

    // Applies one packet's trackables (main thread).
    void applyTrackables(const QList<RTTrPTrackable>& trackables);

signals:
    void settingsChanged();
    void statusChanged();
    // Each packet's trackables as a frame; on the main thread.
    void frameReceived(const PSNFrame& frame);

private:
    void receive(const UdpDatagram& datagram, quint64 generation);
    void setStatus(bool listening, bool receiving);
    void settingsUpdated();

    Environment m_env;
    bool m_isListening = false;
    bool m_receiving = false;
    QString m_error;
    QHash<QString, int> m_idByName;
    int m_nextID = kFirstID;
    std::unique_ptr<TrackingReceiver> m_receiver;
    mutable std::mutex m_countersMutex;
    Counters m_counters;
};

}  // namespace corvallet
