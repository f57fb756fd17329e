/*
 * Keeps the address of a show as one of two alternatives and turns it into a base URL, a label or
 * stored JSON. The factories fill the variant; the methods that use it ask for the cloud form
 * first and otherwise take the LAN one. The factories check nothing, so a code or port that cannot
 * form a URL is found only when baseURL() returns none. Reading stored JSON checks the member
 * types and ends in the same factories.
 */
#include "ServerEndpoint.h"

#include "CloudService.h"
#include "CrewJson.h"

namespace CorvalletKit {

namespace {

std::optional<QUrl> httpURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() < 0)
        return std::nullopt;
    return url;
}

// A show code goes into the path unescaped, so it must stay one segment: no
// separators, queries, fragments, escapes or dot segments that would make the
// request (and its bearer token) land on another route.
bool isPlainSegment(const QString& code)
{
    if (code.isEmpty() || code == QLatin1String(".") || code == QLatin1String(".."))
        return false;
    for (const QChar c : code) {
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('%')
            || c == QLatin1Char('\\') || c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

}  // namespace

ServerEndpoint ServerEndpoint::lan(QString host, qint64 port, std::optional<QString> pin)
{
    return ServerEndpoint(Lan{std::move(host), port, std::move(pin)});
}

ServerEndpoint ServerEndpoint::cloud(QString code, std::optional<QString> password)
{
    return ServerEndpoint(Cloud{std::move(code), std::move(password)});
}

std::optional<QUrl> ServerEndpoint::baseURL() const
{
    // The LAN form does not read the argument, so an empty URL will do and the cloud address is
    // asked for only when needed.
    return baseURL(isCloud() ? CloudService::baseURL() : QUrl());
}

std::optional<QUrl> ServerEndpoint::baseURL(const QUrl& cloudBaseURL) const
{
    if (const Cloud* cloud = asCloud()) {
        if (!isPlainSegment(cloud->code))
            return std::nullopt;
        const QUrl url = CloudService::urlForPath(cloudBaseURL, QStringLiteral("/api/livenotes/") + cloud->code);
        if (!url.isValid())
            return std::nullopt;
        return url;
    }
    // Not null here: the variant has two alternatives and the cloud one was ruled out above.
    const Lan& lan = *asLan();
    const QString port = QString::number(lan.port);
    // An IPv6 literal goes in brackets; a link-local one keeps its zone
    // ("fe80::1%eth0"), written with the percent escaped as URLs need.
    QString host = lan.host;
    if (host.contains(QLatin1Char(':'))) {
        // "fe80::1%eth0" is cut at the percent into "fe80::1" and "eth0" and becomes
        // "[fe80::1%25eth0]". A zone that already starts with "%25" is left alone, so it is not
        // escaped twice.
        const qsizetype zone = host.indexOf(QLatin1Char('%'));
        if (zone >= 0 && !host.mid(zone).startsWith(QLatin1String("%25")))
            host = host.left(zone) + QStringLiteral("%25") + host.mid(zone + 1);
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    if (auto url = httpURL(QStringLiteral("http://") + host + QLatin1Char(':') + port))
        return url;
    // Only the host is replaced. A port such as 70000 fails here as well, so the result is none
    // rather than a loopback address.
    return httpURL(QStringLiteral("http://127.0.0.1:") + port);
}

QString ServerEndpoint::displayLabel() const
{
    // Upper case is for display only; baseURL() uses the code as stored.
    if (const Cloud* cloud = asCloud())
        return QStringLiteral("Cloud \u00B7 ") + cloud->code.toUpper();
    const Lan& lan = *asLan();
    return lan.host + QLatin1Char(':') + QString::number(lan.port);
}

QJsonObject ServerEndpoint::toJson() const
{
    if (const Cloud* cloud = asCloud()) {
        // A missing password is left out rather than written as null, while an empty one is kept,
        // so reading can tell the two apart.
        QJsonObject inner{{QStringLiteral("code"), cloud->code}};
        if (cloud->password)
            inner.insert(QStringLiteral("password"), *cloud->password);
        return QJsonObject{{QStringLiteral("cloud"), inner}};
    }
    const Lan& lan = *asLan();
    QJsonObject inner{{QStringLiteral("host"), lan.host}, {QStringLiteral("port"), lan.port}};
    if (lan.pin)
        inner.insert(QStringLiteral("pin"), *lan.pin);
    return QJsonObject{{QStringLiteral("lan"), inner}};
}

corvallet::Expected<ServerEndpoint> ServerEndpoint::fromJson(const QJsonObject& object)
{
    const bool hasLan = object.contains(QLatin1String("lan"));
    const bool hasCloud = object.contains(QLatin1String("cloud"));
    // Equal flags mean both members or neither, and in neither case is it clear which form to
    // read.
    if (hasLan == hasCloud)
        return corvallet::makeError(QStringLiteral("ServerEndpoint"), 1,
                                    QStringLiteral("Invalid number of keys found, expected one."));
    auto bad = [](const QString& what) {
        return corvallet::makeError(QStringLiteral("ServerEndpoint"), 2, QStringLiteral("Invalid member: ") + what);
    };
    // An optional text: missing or null is none, another type fails.
    auto optionalText = [](const QJsonObject& inner, const char* key, bool& ok) -> std::optional<QString> {
        const QJsonValue value = inner.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        // The result is none here too, just as for a missing member, so callers must test ok to
        // notice the wrong type. It is only ever cleared, so it has to start out true.
        if (!value.isString()) {
            ok = false;
            return std::nullopt;
        }
        return value.toString();
    };
    bool ok = true;
    if (hasCloud) {
        const QJsonValue innerValue = object.value(QLatin1String("cloud"));
        if (!innerValue.isObject())
            return bad(QStringLiteral("cloud"));
        const QJsonObject inner = innerValue.toObject();
        if (!inner.value(QLatin1String("code")).isString())
            return bad(QStringLiteral("code"));
        auto password = optionalText(inner, "password", ok);
        if (!ok)
            return bad(QStringLiteral("password"));
        return cloud(inner.value(QLatin1String("code")).toString(), password);
    }
    const QJsonValue innerValue = object.value(QLatin1String("lan"));
    if (!innerValue.isObject())
        return bad(QStringLiteral("lan"));
    const QJsonObject inner = innerValue.toObject();
    if (!inner.value(QLatin1String("host")).isString())
        return bad(QStringLiteral("host"));
    // The range is not checked at this point; a port that no URL can carry shows up later as none
    // from baseURL().
    const std::optional<qint64> port = CrewJson::integer(inner.value(QLatin1String("port")));
    if (!port)
        return bad(QStringLiteral("port"));
    auto pin = optionalText(inner, "pin", ok);
    if (!ok)
        return bad(QStringLiteral("pin"));
    return lan(inner.value(QLatin1String("host")).toString(), *port, pin);
}

}  // namespace CorvalletKit
