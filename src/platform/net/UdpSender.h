#pragma once

#include "foundation/Expected.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace corvallet {

class SerialQueue;

// A UDP socket for sending datagrams (unicast, broadcast and multicast), owned
// by one component and used on that component's SerialQueue only. Every call
// must come from that queue, and the sender must go before its queue does.
// Errors carry the system's error text.
class UdpSender {
public:
    explicit UdpSender(SerialQueue& queue);
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // Opens the socket (IPv4, broadcast allowed) unless it is open already.
    Expected<void> open();
    void close();
    bool isOpen() const;

    // Outgoing interface for multicast, by the interface's IPv4 address; an
    // empty text gives the choice back to the system.
    Expected<void> setMulticastInterface(const QString& interfaceAddress);
    Expected<void> setMulticastTTL(int hops);
    Expected<void> setMulticastLoopback(bool enabled);

    // Sends one datagram; opens the socket first when needed. `address` is a
    // dotted IPv4 address (a host, a broadcast or a multicast group).
    Expected<void> sendTo(const QByteArray& payload, const QString& address, quint16 port);

    // The local port after open(), 0 before.
    quint16 localPort() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace corvallet
