#pragma once

#include "foundation/Clock.h"
#include "links/DMXPacket.h"
#include "platform/net/UdpMainHandOver.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvallet {

class UdpReaderLosses;

class SerialQueue;
class UdpPortHub;
class UdpSubscription;
class UserDefaults;
struct UdpDatagram;

// Starts and stops takes from a lighting desk's DMX control channel: full
// level (255) means record, a level of 126 to 128 means stop, anything else
// means nothing. A command counts once it has held for a second, so a fader
// passing through the stop band on its way to full does not stop a take.
//
// DMX arrives over sACN or Art-Net through the shared UDP port hub (the
// network timecode input listens on the same ports, and Linux hands a unicast
// datagram to only one socket of a port). Datagrams are read on the queue
// "com.corvallet.dmxtrigger"; every level that counts is handed to the main
// thread, where all state changes. Of several sACN sources on the universe
// only those of the highest live priority count, so a backup desk at a lower
// priority cannot start or stop a take; preview data and streams that say
// they end count for nothing, and neither do this application's own tally
// packets. Off by default.
class DMXRecordTrigger : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)
    Q_PROPERTY(int lastLevel READ lastLevel NOTIFY levelChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    using Source = DMXPacket::Transport;
    enum class Command { none, record, stop };

    struct Environment {
        UserDefaults* defaults = nullptr;  // required
        UdpPortHub* hub = nullptr;         // the shared hub when empty
        Scheduler* scheduler = nullptr;    // the main-thread scheduler when empty; times the hold
        quint16 sacnPort = 5568;
        quint16 artnetPort = 6454;
        // level ("INFO"), category, message
        std::function<void(const QString&, const QString&, const QString&)> log;
    };

    // What became of the datagrams (any thread).
    struct Counters {
        quint64 accepted = 0;
        quint64 malformed = 0;  // not DMX of the transport, cut short, or truncated by the hub
        quint64 otherUniverse = 0;
        quint64 otherStartCode = 0;
        quint64 preview = 0;
        quint64 terminated = 0;
        quint64 lowerPriority = 0;
        quint64 ownOutput = 0;
    };

    explicit DMXRecordTrigger(Environment environment, QObject* parent = nullptr);
    ~DMXRecordTrigger() override;

    // Settings (stored at once; a change of source, universe or interface
    // restarts a running listener, a channel change is read from the next
    // datagram on).
    bool enabled() const { return m_enabled; }
    void setEnabled(bool value);
    Source source() const { return m_source; }
    void setSource(Source value);
    int universe() const { return m_universe; }
    void setUniverse(int value);  // clamped to 0 … 63999
    int channel() const { return m_channel; }
    void setChannel(int value);  // clamped to 1 … 512
    QString networkInterfaceIP() const { return m_networkInterfaceIP; }
    void setNetworkInterfaceIP(const QString& value);

    bool listening() const { return m_listening; }
    int lastLevel() const { return m_lastLevel; }
    QDateTime lastPacketAt() const { return m_lastPacketAt; }
    QString error() const { return m_error; }
    Command currentCommand() const { return m_currentCommand; }
    quint16 boundPort() const { return m_boundPort; }
    Counters counters() const;

    // The tally's own packets, which must never count as a desk: its sACN
    // component identifier and the local port its Art-Net leaves from (0:
    // none). Main thread.
    void setOwnOutput(const QByteArray& sacnCID, quint16 artnetSenderPort);

    void startListening();
    void stopListening();
    void restartIfEnabled();

    // One reading of the control channel (main thread): the command, the
    // one-second hold and the published level.
    void handleLevel(std::uint8_t level);

    static Command commandFor(std::uint8_t level);
    static QString sourceText(Source source);
    static Source sourceFromText(const QString& text);
    // An sACN source not heard for this long no longer holds its priority.
    static constexpr std::chrono::milliseconds sourceLossTime{2500};

signals:
    void enabledChanged();
    void settingsChanged();
    void listeningChanged();
    void levelChanged();
    void errorChanged();
    // The control channel held a record or a stop level for a second; on
    // the main thread.
    void startRequested();
    void stopRequested();

private:
    struct SacnSource {
        int priority = 0;
        std::chrono::nanoseconds lastSeen{0};
    };

    // A reading on its way to the main thread.
    struct HandedReading {
        DMXPacket::Reading reading;
        QString sender;
        quint16 port = 0;
        quint64 generation = 0;
        Source source = Source::sacn;
    };
    using HandOver = UdpMainHandOver<HandedReading>;
    // The reading of the last datagram the reader asked whether it must be
    // seen (reader only): the datagram, known by where its payload lies in
    // the reader's buffer and when it arrived, is then read no second time.
    struct AskedReading {
        struct Of {
            const char* payload = nullptr;
            qsizetype size = 0;
            std::chrono::nanoseconds arrivedAt{0};
            quint16 senderPort = 0;
            static Of datagram(const UdpDatagram& datagram);
            bool operator==(const Of&) const = default;
        };
        Of of;
        DMXPacket::Reading reading;
    };
    void receive(const UdpDatagram& datagram, quint64 generation, Source source, int universe, HandOver& handOver,
                 AskedReading& asked);
    void acceptReading(const DMXPacket::Reading& reading, const QString& sender, quint16 senderPort, quint64 generation,
                       Source source);
    void fire(Command command);
    void log(const QString& message) const;
    void setListening(bool value);
    void setError(const QString& value);
    void count(quint64 Counters::*field);

    Environment m_env;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<UdpSubscription> m_subscription;
    // Each host's readings wait in a share of their own (a desk's 44 a
    // second among a crowd's), made with the subscription.
    std::shared_ptr<HandOver> m_handOver;
    // What the port's reader or the system dropped, said with the sender.
    std::shared_ptr<UdpReaderLosses> m_losses;
    bool m_enabled = false;
    Source m_source = Source::sacn;
    int m_universe = 1;
    int m_channel = 1;
    QString m_networkInterfaceIP;
    bool m_listening = false;
    int m_lastLevel = 0;
    QDateTime m_lastPacketAt;
    QString m_error;
    Command m_currentCommand = Command::none;
    quint16 m_boundPort = 0;
    // Read by the port's reader for every datagram; written on the main thread.
    std::atomic<int> m_channelMirror{1};
    quint64 m_generation = 0;
    Command m_observedCommand = Command::none;
    DelayedWork m_hold;
    QHash<QByteArray, SacnSource> m_sacnSources;
    QByteArray m_ownCID;
    quint16 m_ownArtnetPort = 0;
    QSet<QString> m_localAddresses;
    mutable std::mutex m_countersMutex;
    Counters m_counters;
};

}  // namespace corvallet
