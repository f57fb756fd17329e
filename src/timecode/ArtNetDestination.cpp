/*
 * Lists the computer's IPv4 interfaces and picks a broadcast address from such a list. The choice
 * works on the list it is given and asks the system nothing, so a stale list gives a stale answer.
 */
#include "timecode/ArtNetDestination.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace corvallet {

QString artnetBroadcastAddress(const QString& interfaceAddress, const QList<InterfaceIPv4>& interfaces)
{
    if (interfaceAddress.isEmpty())
        return kLimitedBroadcast;
    for (const InterfaceIPv4& candidate : interfaces) {
        // A match without a broadcast address does not end the search, since a later entry may
        // carry the same address with one.
        if (candidate.address == interfaceAddress && !candidate.broadcast.isEmpty())
            return candidate.broadcast;
    }
    return kLimitedBroadcast;
}

QList<InterfaceIPv4> upIPv4Interfaces()
{
    QList<InterfaceIPv4> out;
    ifaddrs* list = nullptr;
    // A failure reads as no interfaces, for which the lookup falls back to the limited broadcast.
    if (::getifaddrs(&list) != 0)
        return out;
    const auto text = [](const sockaddr* address) {
        char buffer[INET_ADDRSTRLEN] = {};
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return ::inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer) ? QString::fromLatin1(buffer) : QString();
    };
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs gives one entry per address, and ifa_addr may be null. An interface with two
        // IPv4 addresses is listed twice.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0)
            continue;
        InterfaceIPv4 item;
        item.address = text(entry->ifa_addr);
        // The flag is tested first because Linux keeps a point-to-point peer's address in the same
        // field.
        if ((entry->ifa_flags & IFF_BROADCAST) != 0 && entry->ifa_broadaddr
            && entry->ifa_broadaddr->sa_family == AF_INET)
            item.broadcast = text(entry->ifa_broadaddr);
        out.append(item);
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace corvallet
