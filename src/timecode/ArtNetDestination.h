#pragma once

#include <QList>
#include <QString>

namespace corvallet {

// Where Art-Net timecode is broadcast: the broadcast address of the network
// the chosen interface is on. 255.255.255.255 goes nowhere on a machine
// without a default route (an offline show network), while the interface's
// own broadcast address always has a route.
struct InterfaceIPv4 {
    QString address;    // dotted IPv4
    QString broadcast;  // empty when the interface has none (loopback, point to point)
};

inline const QString kLimitedBroadcast = QStringLiteral("255.255.255.255");

// The broadcast address of the interface holding `interfaceAddress`; the
// limited broadcast when none is chosen or it has no broadcast address.
QString artnetBroadcastAddress(const QString& interfaceAddress, const QList<InterfaceIPv4>& interfaces);

// This computer's IPv4 interfaces that are up. Asks the kernel (no name
// lookup, nothing waits on the network); run it off the main thread.
QList<InterfaceIPv4> upIPv4Interfaces();

}  // namespace corvallet
