/*
 * Copies the getifaddrs list into plain InterfaceAddress values and derives lists of IPv4 options
 * and a one-line summary from them. The overloads without arguments take a fresh reading and hand
 * it to the overload with entries, which makes no system call and gives the same result for the
 * same input. The option lists share the filter uniqueIPv4, while the summary applies a looser one
 * of its own.
 */
#include "platform/net/NetworkInterfaces.h"

#include <QStringList>

#include <algorithm>
#include <memory>

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace corvallet {

std::optional<QList<InterfaceAddress>> interfaceAddresses()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    // Frees the system's list on every way out; the names and addresses are copied into the
    // entries before that.
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(list, &freeifaddrs);

    QList<InterfaceAddress> entries;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        InterfaceAddress item;
        item.name = QString::fromUtf8(entry->ifa_name ? entry->ifa_name : "");
        item.isUp = (entry->ifa_flags & IFF_UP) != 0;
        item.isLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // An interface without an address can have a null ifa_addr; its entry is still appended,
        // with an empty address and isIPv4 false.
        if (entry->ifa_addr) {
            const int family = entry->ifa_addr->sa_family;
            item.isIPv4 = family == AF_INET;
            // Zero marks a family that gets no numeric host text here, such as AF_PACKET;
            // getnameinfo is then skipped.
            const socklen_t length = family == AF_INET    ? sizeof(sockaddr_in)
                                     : family == AF_INET6 ? sizeof(sockaddr_in6)
                                                          : 0;
            char host[NI_MAXHOST] = {};
            if (length != 0 && getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
                item.address = QString::fromLatin1(host);
        }
        entries.append(item);
    }
    return entries;
}

namespace {
QList<NetworkInterfaceOption> uniqueIPv4(const QList<InterfaceAddress>& entries, bool upOnly, bool keepDuplicates = false)
{
    QList<NetworkInterfaceOption> result;
    for (const InterfaceAddress& entry : entries) {
        if (!entry.isIPv4 || entry.isLoopback || entry.address.isEmpty())
            continue;
        if (upOnly && !entry.isUp)
            continue;
        if (keepDuplicates) {
            result.append({entry.address, entry.name});
            continue;
        }
        const bool seen = std::any_of(result.cbegin(), result.cend(),
                                      [&](const NetworkInterfaceOption& kept) { return kept.address == entry.address; });
        if (!seen)
            result.append({entry.address, entry.name});
    }
    return result;
}
}  // namespace

QList<NetworkInterfaceOption> localIPv4Addresses(const QList<InterfaceAddress>& entries)
{
    // Duplicates go before the sort, so the name kept is that of the first entry in system order,
    // not the first by name.
    QList<NetworkInterfaceOption> result = uniqueIPv4(entries, false);
    std::stable_sort(result.begin(), result.end(), [](const NetworkInterfaceOption& a, const NetworkInterfaceOption& b) {
        if (a.name != b.name)
            return a.name < b.name;
        return a.address < b.address;
    });
    return result;
}

QList<NetworkInterfaceOption> localIPv4Addresses()
{
    return localIPv4Addresses(interfaceAddresses().value_or(QList<InterfaceAddress>{}));
}

QList<NetworkInterfaceOption> listNetworkInterfaces(const QList<InterfaceAddress>& entries)
{
    return uniqueIPv4(entries, true);
}

QList<NetworkInterfaceOption> listNetworkInterfaces()
{
    return listNetworkInterfaces(interfaceAddresses().value_or(QList<InterfaceAddress>{}));
}

QList<NetworkInterfaceOption> upIPv4AddressesInOrder(const QList<InterfaceAddress>& entries)
{
    return uniqueIPv4(entries, true, true);
}

QList<NetworkInterfaceOption> upIPv4AddressesInOrder()
{
    return upIPv4AddressesInOrder(interfaceAddresses().value_or(QList<InterfaceAddress>{}));
}

QString ipv4AddressSummary(const std::optional<QList<InterfaceAddress>>& entries)
{
    QStringList addresses;
    if (entries) {
        for (const InterfaceAddress& entry : *entries) {
            // Neither isUp nor isLoopback is asked: an address on an interface that is down is
            // shown, and so is 127.0.0.2.
            if (entry.isIPv4 && !entry.address.isEmpty() && entry.address != QLatin1String("127.0.0.1"))
                addresses.append(entry.address);
        }
    }
    return addresses.isEmpty() ? QStringLiteral("\u2014") : addresses.join(QStringLiteral(", "));
}

QString ipv4AddressSummary()
{
    return ipv4AddressSummary(interfaceAddresses());
}

}  // namespace corvallet
