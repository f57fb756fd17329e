#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class Scheduler;
class SerialQueue;
class UdpPortHub;
class UdpSubscription;
class UdpReaderLosses;
class UserDefaults;
struct UdpDatagram;

// The socket side of one tracking receiver: its enabled, port and group
// settings (stored under its own keys, read back at creation), its
// subscription on the UDP port hub and its receive queue. Every stop moves the
// generation on, so a datagram handed over before the stop is recognised as
// stale when it reaches the main thread.
class TrackingReceiver {
public:
    struct Keys {
        const char* enabled;
        const char* port;
        const char* group;
        quint16 defaultPort;
        QString defaultGroup;
    };
    // What a failed multicast join does: fail the start, or stay on the port
    // for unicast senders.
    enum class OnJoinFailure { fail, keepListening };
    // Runs on the port's reader with the generation the start was made in;
    // never blocks.
    using Handler = std::function<void(const UdpDatagram&, quint64 generation)>;

    // `scheduler`: the owner's (its thread the main thread), which times
    // what is said of drops.
    TrackingReceiver(Keys keys, UserDefaults& defaults, UdpPortHub& hub, const QString& queueName, Scheduler& scheduler);
    ~TrackingReceiver();

    bool enabled() const { return m_enabled; }
    quint16 port() const { return m_port; }
    const QString& group() const { return m_group; }
    void setEnabled(bool value);
    void setPort(quint16 value);
    void setGroup(const QString& value);

    // Stops, then subscribes on the port (joined to the group when one is
    // set), each datagram handled on the port's reader as it is read (its
    // time shared among the sending hosts while it is behind); what the
    // reader lets go unread, or the system drops, is said in the log with
    // the sender, the lines beginning with `name`. Returns the error text of
    // a failed start.
    std::optional<QString> start(Handler handler, OnJoinFailure onJoinFailure, const QString& name);
    void stop();
    bool isCurrent(quint64 generation) const { return generation == m_generation; }
    // The bound local port while listening; 0 when idle.
    quint16 boundPort() const;

private:
    Keys m_keys;
    UserDefaults& m_defaults;
    UdpPortHub& m_hub;
    Scheduler& m_scheduler;
    bool m_enabled = false;
    quint16 m_port = 0;
    QString m_group;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<UdpSubscription> m_subscription;
    std::shared_ptr<UdpReaderLosses> m_losses;
    quint64 m_generation = 0;
};

}  // namespace corvallet
