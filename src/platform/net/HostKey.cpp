#include "platform/net/HostKey.h"

#include <optional>

namespace corvallet {

namespace {

// An IPv4 address, also one an IPv6 socket saw IPv4-mapped, in its plain text.
std::optional<QString> ipv4Key(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (!mapped)
        return std::nullopt;
    return QHostAddress(v4).toString();
}

}  // namespace

QString shareHostKey(const QHostAddress& address)
{
    if (address.isNull())
        return QString();
    if (const std::optional<QString> v4 = ipv4Key(address))
        return *v4;
    Q_IPV6ADDR bytes = address.toIPv6Address();
    // Bytes 8 to 15 tell apart the addresses inside one /64. With them zero, 2001:db8:1:2::5 and
    // 2001:db8:1:2::9 both give 2001:db8:1:2::/64.
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

QString shareHostKey(const QString& host)
{
    QHostAddress address;
    if (!address.setAddress(host))
        return host;
    return shareHostKey(address);
}

QString senderShareKey(const QString& sender)
{
    if (!sender.contains(QLatin1Char(':')))
        return sender;
    return shareHostKey(sender);
}

QString exactHostKey(const QHostAddress& address)
{
    if (address.isNull())
        return QString();
    if (const std::optional<QString> v4 = ipv4Key(address))
        return *v4;
    QHostAddress plain = address;
    plain.setScopeId(QString());
    return plain.toString();
}

QString exactHostKey(const QString& host)
{
    QHostAddress address;
    if (!address.setAddress(host))
        return host;
    return exactHostKey(address);
}

}  // namespace corvallet
