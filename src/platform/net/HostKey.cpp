#include "platform/net/HostKey.h"

namespace corvallet {

QString shareHostKey(const QHostAddress& address)
{
    if (address.isNull())
        return QString();
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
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
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).toString();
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
