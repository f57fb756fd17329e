#include "ServerEndpoint.h"

#include "CloudService.h"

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
    const Lan& lan = *asLan();
    const QString port = QString::number(lan.port);
    const QString host = lan.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + lan.host + QLatin1Char(']') : lan.host;
    if (auto url = httpURL(QStringLiteral("http://") + host + QLatin1Char(':') + port))
        return url;
    return httpURL(QStringLiteral("http://127.0.0.1:") + port);
}

QString ServerEndpoint::displayLabel() const
{
    if (const Cloud* cloud = asCloud())
        return QStringLiteral("Cloud \u00B7 ") + cloud->code.toUpper();
    const Lan& lan = *asLan();
    return lan.host + QLatin1Char(':') + QString::number(lan.port);
}

}  // namespace CorvalletKit
