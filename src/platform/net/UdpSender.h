#pragma once

#include "foundation/Expected.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace corvallet {

class Scheduler;

// A UDP socket for sending datagrams (unicast, broadcast and multicast), owned
// by one component and used on that component's queue only. Every call must
// come from that queue, and the sender must go before its queue does.
// Errors carry the system's error text.
//
// On a SerialQueue the socket lives on the queue's io_context. Any other
// scheduler (a test's ManualScheduler runs its work on the calling thread)
// gets a private io_context: the sender's calls are all synchronous, so
// nothing ever has to run it.
class UdpSender {
public:
    enum class Opening {
        // sendTo() and the option setters open the socket when it is closed.
        onFirstUse,
        // Only open() does: while closed, nothing is sent and setters fail.
        explicitly,
    };

    // How open(const Setup&) prepares the socket.
    struct Setup {
        // IPv4 address of the local interface to send from (any port); empty:
        // unbound, the system picks the address per destination.
        QString localAddress;
        bool broadcast = true;
        // Outgoing interface for multicast by IPv4 address; empty: the system's choice.
        QString multicastInterface;
        bool multicastLoopback = true;
        // A datagram the socket cannot take at once fails with "would block"
        // instead of waiting (for streams where the next datagram replaces it).
        bool nonBlocking = false;
        // The application's own output, which its own listeners must never
        // take for another's: its endpoint is known to isOwnSender() before
        // its first datagram leaves.
        bool ownOutput = false;
    };

    explicit UdpSender(Scheduler& queue, Opening opening = Opening::onFirstUse);
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // Opens the socket (IPv4, broadcast allowed) unless it is open already.
    Expected<void> open();
    // Opens the socket unless it is open, binding it to `setup.localAddress`,
    // then sets the options of `setup` (again, on an open socket: an open
    // socket is never bound again, a new address needs close() first).
    // Returns the first problem ("bind to <address> failed: …"); the other
    // steps are still taken, and a socket whose bind failed stays open, unbound.
    Expected<void> open(const Setup& setup);
    void close();
    bool isOpen() const;

    // Outgoing interface for multicast, by the interface's IPv4 address; an
    // empty text gives the choice back to the system.
    Expected<void> setMulticastInterface(const QString& interfaceAddress);
    Expected<void> setMulticastTTL(int hops);
    Expected<void> setMulticastLoopback(bool enabled);

    // Sends one datagram; opens the socket first when needed (and allowed).
    // `address` is a dotted IPv4 address (a host, a broadcast or a multicast group).
    Expected<void> sendTo(const QByteArray& payload, const QString& address, quint16 port);

    // The local port after open(), 0 before.
    quint16 localPort() const;
    // The bound local address after open(), "0.0.0.0" when unbound; empty when closed.
    QString localAddress() const;

    // Whether a datagram from `address`:`port` (dotted IPv4, as a receiver
    // reports its sender) came from one of this process's open senders
    // opened as its own output (Setup::ownOutput): its
    // port is one of theirs and its address the one that sender is bound to,
    // or, for a sender bound to no address, one of this computer's. A
    // sender's port is known (bound, explicitly if need be) before its first
    // datagram leaves, so a listener of the same process never takes its own
    // output for another's. May ask the system for its addresses: never on
    // the main thread.
    static bool isOwnSender(const QString& address, quint16 port);

    // Dotted-decimal IPv4 text (four numbers 0 … 255) and nothing else, not
    // even surrounding spaces.
    static bool isIPv4Address(const QString& text);

private:
    Expected<void> ensureOpen();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace corvallet
