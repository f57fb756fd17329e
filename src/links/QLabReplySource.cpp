/*
 * Matches a reply's source address to one of the typed link hosts by comparing texts, without
 * looking up any name. An exact match comes first, then the forms of this computer, and last a
 * host name, which cannot be compared with a numeric address and so is chosen by elimination. When
 * the choice stays open, the answer is none.
 */
#include "links/QLabReplySource.h"

namespace corvallet {

const QSet<QString>& QLabReplySource::loopbackHosts()
{
    static const QSet<QString> hosts{QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("localhost"),
                                     QStringLiteral("0.0.0.0"), QString()};
    return hosts;
}

std::optional<QString> QLabReplySource::replySourceHost(const QString& address)
{
    if (address.isEmpty())
        return std::nullopt;
    // "fe80::1%en0" becomes "fe80::1", the form a typed host can equal.
    const qsizetype percent = address.indexOf(QLatin1Char('%'));
    return percent < 0 ? address : address.left(percent);
}

bool QLabReplySource::isIPAddressLiteral(const QString& host)
{
    if (host.contains(QLatin1Char(':')))
        return true;
    const QStringList pieces = host.split(QLatin1Char('.'));
    if (pieces.size() != 4)
        return false;
    for (const QString& piece : pieces) {
        if (piece.isEmpty())
            return false;
        int value = 0;
        for (const QChar c : piece) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            // Testing after each digit refuses "256" at 25 * 10 + 6 and keeps a long run of digits
            // from overflowing the int.
            value = value * 10 + (c.unicode() - u'0');
            if (value > 255)
                return false;
        }
    }
    return true;
}

std::optional<int> QLabReplySource::instanceIndexForReplySource(const QString& source, const QStringList& candidateHosts,
                                                                const QSet<QString>& localAddresses)
{
    const QSet<QString>& loopback = loopbackHosts();
    // A null and an empty text compare equal, as the rules want.
    const bool sourceIsLoopback = loopback.contains(source);
    if (candidateHosts.size() == 1) {
        const QString& host = candidateHosts.front();
        if (source == host || sourceIsLoopback)
            return 0;
        // A lone link refuses a reply only when its host is a literal that differs from the
        // source.
        if (isIPAddressLiteral(host))
            return std::nullopt;
        return 0;
    }
    for (int i = 0; i < candidateHosts.size(); ++i) {
        if (candidateHosts[i] == source)
            return i;
    }
    if (sourceIsLoopback) {
        for (int i = 0; i < candidateHosts.size(); ++i) {
            const QString& host = candidateHosts[i];
            if (host.isEmpty() || loopback.contains(host) || localAddresses.contains(host))
                return i;
        }
        return std::nullopt;
    }
    std::optional<int> named;
    for (int i = 0; i < candidateHosts.size(); ++i) {
        if (isIPAddressLiteral(candidateHosts[i]))
            continue;
        if (named)
            return std::nullopt;
        named = i;
    }
    return named;
}

}  // namespace corvallet
