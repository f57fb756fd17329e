/*
 * Decides which base address cloud requests use, which hosts count as the cloud service, and how a
 * path joins the base. The stored setting is read anew on each baseURL() call and checked by
 * isUsableBase(); a blank or unusable value falls back to the default. hostsFor() derives the host
 * pair that contains() then matches.
 */
#include "CloudService.h"

#include "KitLog.h"

#include <foundation/UserDefaults.h>

#include <QHostAddress>

#include <mutex>

namespace CorvalletKit {

namespace {

// Plain http would carry the bearer tokens in the clear: it is taken only for
// a service on this machine (tests, a local stand-in).
bool cloudServiceIsLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A bad stored address is reported once per distinct value, not per request.
void warnUnusable(const QString& text)
{
    static std::mutex mutex;
    static QString lastWarned;
    {
        // Held only for the comparison and update, not while logging.
        std::lock_guard lock(mutex);
        if (lastWarned == text)
            return;
        lastWarned = text;
    }
    KitLog::warning(QStringLiteral("cloud"),
                    QStringLiteral("Stored cloud address \"%1\" is not an https address (http only on this machine), using %2")
                        .arg(text, CloudService::defaultBaseURL().toString()));
}

}  // namespace

bool CloudService::isUsableBase(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const bool schemeOK = scheme == QLatin1String("https")
        || (scheme == QLatin1String("http") && cloudServiceIsLoopbackHost(url.host()));
    // urlForPath() appends plain text, so with a query in the base the path would land in that
    // query.
    return url.isValid() && schemeOK && !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment()
        && url.userInfo().isEmpty();
}

QUrl CloudService::defaultBaseURL()
{
    return QUrl(QStringLiteral("https://corvallet.app"));
}

QUrl CloudService::baseURL()
{
    const std::optional<QString> stored = corvallet::UserDefaults::standard().stringValue(settingsKey());
    if (!stored || stored->trimmed().isEmpty())
        return defaultBaseURL();
    const QUrl url(stored->trimmed(), QUrl::StrictMode);
    if (!isUsableBase(url)) {
        warnUnusable(*stored);
        return defaultBaseURL();
    }
    return url;
}

bool CloudService::Hosts::contains(const QString& host) const
{
    const QString lower = host.toLower();
    return !lower.isEmpty() && (lower == domain || lower == webHost);
}

CloudService::Hosts CloudService::hostsFor(const QUrl& baseURL)
{
    const QString host = baseURL.host().toLower();
    const QString prefix = QStringLiteral("www.");
    if (host.startsWith(prefix) && host.size() > prefix.size())
        return Hosts{host.mid(prefix.size()), host};
    return Hosts{host, prefix + host};
}

QUrl CloudService::urlForPath(const QUrl& baseURL, const QString& path)
{
    QString text = baseURL.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (!path.startsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    text += path;
    // Strict parsing repairs nothing: a path with a raw space gives an invalid URL, so callers
    // must percent-encode first.
    return QUrl(text, QUrl::StrictMode);
}

}  // namespace CorvalletKit
