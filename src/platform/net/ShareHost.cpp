/*
 * Chooses the host text for share links and makes the texts of an interface picker. The choice
 * falls through in steps: the trimmed pick, the up interface that carries the default route, the
 * first non-virtual choice, the first choice of whatever kind, and last "localhost". The overloads
 * that lack this data read the live interfaces and /proc/net/route and pass them on to the ones
 * that work on given data.
 */
#include "platform/net/ShareHost.h"

#include <QFile>
#include <QRegularExpression>

#include <limits>

namespace corvallet {

QString interfaceOptionLabel(const NetworkInterfaceOption& option)
{
    if (option.address.isEmpty())
        return QStringLiteral("Automatic (All Interfaces)");
    return option.name + QStringLiteral(", ") + option.address;
}

QString interfaceOptionID(const NetworkInterfaceOption& option)
{
    return option.address.isEmpty() ? QStringLiteral("automatic") : option.address;
}

QList<NetworkInterfaceOption> shareInterfaceChoices(const QList<InterfaceAddress>& entries)
{
    QList<NetworkInterfaceOption> choices = localIPv4Addresses(entries);
    choices.removeIf([](const NetworkInterfaceOption& option) { return option.address.isEmpty(); });
    return choices;
}

QList<NetworkInterfaceOption> shareInterfaceChoices()
{
    return shareInterfaceChoices(interfaceAddresses().value_or(QList<InterfaceAddress>{}));
}

std::optional<QString> defaultRouteInterface(const QString& routeTable)
{
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    std::optional<QString> best;
    qint64 bestMetric = std::numeric_limits<qint64>::max();
    const QStringList lines = routeTable.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Row 0 holds the column titles, so the routes begin at 1.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // The mask is read from column 7, so a shorter row cannot be used.
        if (fields.size() < 8)
            continue;
        bool ok = false;
        const uint flags = fields[3].toUInt(&ok, 16);
        // ok is used again for the metric, so the result for the flags is folded into up first.
        // Flags are hexadecimal and bit 0 means the route is up: "0003" passes, "0002" does not.
        const bool up = ok && (flags & 0x1);
        const qint64 metric = fields[6].toLongLong(&ok);
        // Destination and mask must both be zero: a zero destination with another mask covers only
        // part of the address range.
        if (!up || !ok || fields[1] != QLatin1String("00000000") || fields[7] != QLatin1String("00000000"))
            continue;
        // Strictly lower, so of two routes with equal metric the earlier row stays; 600 followed
        // by 100 gives the second.
        if (metric < bestMetric) {
            bestMetric = metric;
            best = fields[0];
        }
    }
    return best;
}

std::optional<QString> defaultRouteInterface()
{
    QFile table(QStringLiteral("/proc/net/route"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    return defaultRouteInterface(QString::fromLatin1(table.readAll()));
}

bool isVirtualInterface(const QString& name)
{
    static const char* const prefixes[] = {"docker", "br-", "veth", "virbr", "vnet", "lxcbr", "lxdbr", "cni",
                                           "flannel", "cali", "vxlan", "podman", "vboxnet", "vmnet", "tun", "tap",
                                           "wg", "zt", "tailscale", "utun", "kube", "weave"};
    for (const char* prefix : prefixes) {
        // Only the start of the name counts: br-12ab matches "br-", br0 does not.
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

QString preferredShareHost(const QString& picked, const QList<NetworkInterfaceOption>& choices)
{
    const QString trimmed = picked.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    for (const NetworkInterfaceOption& option : choices) {
        if (!option.address.isEmpty() && !isVirtualInterface(option.name))
            return option.address;
    }
    for (const NetworkInterfaceOption& option : choices) {
        if (!option.address.isEmpty())
            return option.address;
    }
    return QStringLiteral("localhost");
}

QString preferredShareHost(const QString& picked, const QList<InterfaceAddress>& entries,
                           const std::optional<QString>& routeInterface)
{
    const QString trimmed = picked.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    // Filtered here because shareInterfaceChoices keeps the addresses of interfaces that are down.
    QList<InterfaceAddress> up;
    for (const InterfaceAddress& entry : entries) {
        if (entry.isUp)
            up.append(entry);
    }
    const QList<NetworkInterfaceOption> choices = shareInterfaceChoices(up);
    if (routeInterface) {
        for (const NetworkInterfaceOption& option : choices) {
            if (option.name == *routeInterface)
                return option.address;
        }
    }
    // Reached without a route, or when no choice bears the name of its interface; the empty pick
    // leads straight to the search by list order.
    return preferredShareHost(QString(), choices);
}

QString preferredShareHost(const QString& picked)
{
    if (!picked.trimmed().isEmpty())
        return picked.trimmed();
    return preferredShareHost(picked, interfaceAddresses().value_or(QList<InterfaceAddress>{}), defaultRouteInterface());
}

}  // namespace corvallet
