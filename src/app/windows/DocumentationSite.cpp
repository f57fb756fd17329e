/*
 * Builds documentation addresses from a fixed root and opens them through the caller's function or
 * the desktop. Both open methods go through pageURL(), so an address it refuses is dropped
 * silently.
 */
#include "app/windows/DocumentationSite.h"

#include "platform/desktop/Workspace.h"

namespace corvallet {

namespace {

void documentationOpen(const QUrl& url, const std::function<void(const QUrl&)>& open)
{
    // The desktop's browser through the workspace, which says when it would not start.
    if (open)
        open(url);
    else
        Workspace::shared().openURL(url);
}

}  // namespace

QString DocumentationSite::baseAddress()
{
    return QStringLiteral("https://docs.corvallet.app");
}

std::optional<QUrl> DocumentationSite::pageURL(const QString& base, const QString& path)
{
    // The path must bring its own leading slash: "guide" alone would run into the host name and
    // still pass the checks below. Strict parsing refuses a path with a raw space instead of
    // repairing it.
    const QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

void DocumentationSite::openPage(const QString& path, const std::function<void(const QUrl&)>& open)
{
    if (const auto url = pageURL(baseAddress(), path))
        documentationOpen(*url, open);
}

void DocumentationSite::openRoot(const std::function<void(const QUrl&)>& open)
{
    if (const auto url = pageURL(baseAddress(), QString()))
        documentationOpen(*url, open);
}

}  // namespace corvallet
