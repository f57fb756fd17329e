#pragma once

// The machine's interface addresses, read once per call through one getifaddrs
// wrapper, and the two views the application takes of them.

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// One entry of the system's interface-address list.
struct InterfaceAddress {
    QString name;     // interface name, such as eth0
    QString address;  // numeric host text; empty when the entry has no address or it could not be converted
    bool isIPv4 = false;
    bool isUp = false;
    bool isLoopback = false;
};

// One address of this machine that a picker can offer. An empty address
// stands for all interfaces.
struct NetworkInterfaceOption {
    QString address;
    QString name;

    bool operator==(const NetworkInterfaceOption&) const = default;
};

// The system's interface-address list in its own order; none when the system
// cannot list it.
std::optional<QList<InterfaceAddress>> interfaceAddresses();

// IPv4 addresses of non-loopback interfaces whether up or not, each address
// once (first interface wins), sorted by name, then address.
QList<NetworkInterfaceOption> localIPv4Addresses();
QList<NetworkInterfaceOption> localIPv4Addresses(const QList<InterfaceAddress>& entries);

// IPv4 addresses of interfaces that are up and not loopback, each address once
// (first interface wins), in enumeration order. Used for the multicast
// interface choice of the timecode and DMX inputs.
QList<NetworkInterfaceOption> listNetworkInterfaces();
QList<NetworkInterfaceOption> listNetworkInterfaces(const QList<InterfaceAddress>& entries);

// IPv4 addresses of interfaces that are up and not loopback, in enumeration
// order with duplicates kept (an address on two interfaces shows twice).
// Used for the addresses a console is pointed at for the SRT stream.
QList<NetworkInterfaceOption> upIPv4AddressesInOrder();
QList<NetworkInterfaceOption> upIPv4AddressesInOrder(const QList<InterfaceAddress>& entries);

// This computer's IPv4 addresses on one line, for the "This computer" rows
// and the guides that quote them: every IPv4 entry in enumeration order
// except "127.0.0.1", joined by ", " (nothing sorted, repeats kept); "—"
// when there is none or the list cannot be read.
QString ipv4AddressSummary();
QString ipv4AddressSummary(const std::optional<QList<InterfaceAddress>>& entries);

}  // namespace corvallet
