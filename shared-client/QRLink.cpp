/*
 * Turns the text of a link into a cloud or LAN endpoint, or none. The one-argument parse supplies
 * the service's own base address and the other does the work: it takes the scheme from the raw
 * text, then branches. The app scheme gives a cloud endpoint from a code, else a LAN one from a
 * host; a web address is sorted by its host. Two helpers read query items and port text.
 */
#include "QRLink.h"

#include "CloudService.h"

#include <QUrlQuery>

namespace CorvalletKit {

namespace {

// The first item of that exact name; an item without a value counts as missing.
std::optional<QString> qrLinkItem(const QUrl& url, const QString& name)
{
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto& [key, value] : items) {
        if (key != name)
            continue;
        // QUrlQuery gives "" both for "name=" and "name"; the raw query tells them apart.
        if (value.isEmpty()) {
            // With "pin=&x=1" the part is "pin=", so the result is an empty string; with "pin&x=1"
            // the part equals the name and the result is none.
            const QStringList raw = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
            for (const QString& part : raw) {
                if (QUrl::fromPercentEncoding(part.toUtf8()) == name)
                    return std::nullopt;
                if (part.contains(QLatin1Char('=')) && QUrl::fromPercentEncoding(part.section(QLatin1Char('='), 0, 0).toUtf8()) == name)
                    return QString();
            }
        }
        return value;
    }
    return std::nullopt;
}

// One optional sign, then ASCII digits only, checked first because toLongLong alone also accepts
// surrounding spaces. "+80" gives 80; "", "+", "80 " and a number too large for 64 bits give none.
std::optional<qint64> qrLinkPort(const QString& text)
{
    qsizetype i = 0;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')))
        i = 1;
    if (i >= text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = (text[0] == QLatin1Char('+') ? text.mid(1) : text).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<ServerEndpoint> QRLink::parse(const QString& link)
{
    return parse(link, CloudService::baseURL());
}

std::optional<ServerEndpoint> QRLink::parse(const QString& link, const QUrl& cloudBaseURL)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const qsizetype colon = link.indexOf(QLatin1Char(':'));
    const QString scheme = url.scheme().isEmpty() || colon < 0 ? QString() : link.left(colon);
    if (scheme == QLatin1String("corvallet")) {
        const std::optional<QString> code = qrLinkItem(url, QStringLiteral("code"));
        // A code wins over a host; an empty code counts as absent and the host is tried.
        if (code && !code->isEmpty())
            return ServerEndpoint::cloud(code->toUpper(), qrLinkItem(url, QStringLiteral("password")));
        const std::optional<QString> host = qrLinkItem(url, QStringLiteral("host"));
        if (host && !host->isEmpty()) {
            const std::optional<QString> portText = qrLinkItem(url, QStringLiteral("port"));
            // A missing port and an unreadable one both fall back to the default.
            const qint64 port = portText ? qrLinkPort(*portText).value_or(kDefaultPort) : kDefaultPort;
            return ServerEndpoint::lan(*host, port, qrLinkItem(url, QStringLiteral("pin")));
        }
        return std::nullopt;
    }
    if (url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    const QString domain = CloudService::hostsFor(cloudBaseURL).domain;
    if (!domain.isEmpty() && url.host().toLower().endsWith(domain)) {
        // Empty parts are skipped, so "/livenotes//ab12/" still yields the code AB12.
        const QStringList parts = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const qsizetype at = parts.indexOf(QStringLiteral("livenotes"));
        // A cloud address without a code gives none; it never falls through to the LAN case.
        if (at < 0 || at + 1 >= parts.size())
            return std::nullopt;
        return ServerEndpoint::cloud(parts[at + 1].toUpper());
    }
    return ServerEndpoint::lan(url.host(), url.port() < 0 ? kDefaultPort : url.port(), qrLinkItem(url, QStringLiteral("pin")));
}

}  // namespace CorvalletKit
