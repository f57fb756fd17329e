#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>

namespace corvallet {

// One received UDP datagram with where it came from and where it was sent.
struct UdpDatagram {
    QByteArray payload;
    QString senderAddress;       // dotted IPv4 text
    quint16 senderPort = 0;
    QString destinationAddress;  // the address it was sent to: ours, a broadcast or a multicast group
    // The datagram was longer than the hub's receive buffer; the payload holds
    // only its beginning. Consumers treat it as malformed.
    bool truncated = false;
    // When it arrived, on the host's monotonic clock (CLOCK_MONOTONIC): the
    // kernel's receive time where the socket reports one, else the moment it
    // was read. Zero for a datagram made by hand.
    std::chrono::nanoseconds arrivedAt{0};
};

}  // namespace corvallet
