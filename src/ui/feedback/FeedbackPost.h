#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

namespace corvallet {

// Posts `body` as compact JSON to `path` on `base` straight through `nam`
// (the feedback and support requests carry no token and skip the cloud
// gate). The host is looked up where nothing waits for it (never by Qt, whose
// look-up pool the application's end waits for) and the request sent to the
// address found; `sent` then gets the reply on `context`'s thread while
// context lives, or none when the host was not found. False (and `sent`
// never called) when no address can be formed from `base`.
bool postFeedbackJSON(QNetworkAccessManager& nam, const QUrl& base, const QString& path, const QJsonObject& body,
                      int timeoutMs, QObject* context, std::function<void(QNetworkReply* reply)> sent);

}  // namespace corvallet
