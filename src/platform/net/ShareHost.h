#pragma once

#include "platform/net/NetworkInterfaces.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// The host the share links and QR codes put in front of a port, and the
// address lines that name this computer.

// The label an interface picker shows: "Automatic (All Interfaces)" for the
// empty address, else "eth0, 192.168.1.20"; its identifier is the address,
// or "automatic".
QString interfaceOptionLabel(const NetworkInterfaceOption& option);
QString interfaceOptionID(const NetworkInterfaceOption& option);

// The addresses a share link can use: localIPv4Addresses() without the
// all-interfaces entry.
QList<NetworkInterfaceOption> shareInterfaceChoices();
QList<NetworkInterfaceOption> shareInterfaceChoices(const QList<InterfaceAddress>& entries);

// The name of the interface the IPv4 default route leaves through (the one
// of lowest metric), read from the kernel's routing table; none without a
// default route. `routeTable` is the text of /proc/net/route.
std::optional<QString> defaultRouteInterface();
std::optional<QString> defaultRouteInterface(const QString& routeTable);

// True for the interfaces of containers, virtual machines, bridges and
// tunnels (docker0, br-..., virbr0, veth..., tun0, wg0, ...): no phone on the
// venue network reaches their addresses.
bool isVirtualInterface(const QString& name);

// The host of a share link: the user's pick, trimmed, when there is one.
// Otherwise an address of this computer that phones can reach: interfaces
// that are down are passed over, and the interface of the default route
// comes first (Linux lists docker0 and virbr0 before the Ethernet or Wi-Fi
// interface, and their addresses reach no phone); then the first address by
// name that is not on a virtual interface, then the first address. "localhost"
// when there is none. Every share link, crew QR code and guide takes its host
// from here.
QString preferredShareHost(const QString& picked);
// The same over a given list of choices in their order (no route known).
QString preferredShareHost(const QString& picked, const QList<NetworkInterfaceOption>& choices);
QString preferredShareHost(const QString& picked, const QList<InterfaceAddress>& entries,
                           const std::optional<QString>& routeInterface);

// The "This computer" lines are ipv4AddressSummary (NetworkInterfaces.h).

}  // namespace corvallet
