/*
 * Settles where trainer requests go: Route joins a service address with a path, sharedRoute()
 * supplies the process-wide parts, and a stored voice model address takes precedence over the
 * default.
 */
#include "trainer/TrainerCloud.h"

#include "foundation/UserDefaults.h"
#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"
#include "trainer/TrainerSettingsKeys.h"

#include <QNetworkAccessManager>

namespace corvallet::TrainerCloud {

QUrl Route::endpoint(const QString& path) const
{
    // An empty QUrl is the failure value callers test with isValid(); calling an empty
    // std::function would throw.
    if (!gate || !nam || !baseURL)
        return {};
    const QUrl base = baseURL();
    if (base.isEmpty() || !base.isValid())
        return {};
    const QUrl url = CorvalletKit::CloudService::urlForPath(base, path);
    return url.isValid() ? url : QUrl();
}

Route sharedRoute()
{
    // Never destroyed, like the gate: a request may still be finishing while
    // the application goes down.
    static QNetworkAccessManager* nam = new QNetworkAccessManager();
    return Route{&CorvalletKit::CloudGate::shared(), nam, [] { return CorvalletKit::CloudService::baseURL(); }};
}

QUrl defaultVoiceModelBaseURL(const QUrl& serviceBase)
{
    return CorvalletKit::CloudService::urlForPath(serviceBase, QStringLiteral("/voice-model"));
}

QUrl voiceModelBaseURL(const UserDefaults& defaults)
{
    // Strict parsing turns malformed text into an invalid QUrl, not into the default; only absent
    // or blank text falls back.
    const std::optional<QString> text = defaults.stringValue(QString::fromLatin1(TrainerSettingsKeys::voiceModelBaseURL));
    if (text && !text->trimmed().isEmpty())
        return QUrl(text->trimmed(), QUrl::StrictMode);
    return defaultVoiceModelBaseURL(CorvalletKit::CloudService::baseURL());
}

}  // namespace corvallet::TrainerCloud
