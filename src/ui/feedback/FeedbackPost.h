#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace corvallet {

// Posts `body` as compact JSON to `path` on `base` straight through `nam`
// (the feedback and support requests carry no token and skip the cloud
// gate). None when no address can be formed from `base`.
QNetworkReply* postFeedbackJSON(QNetworkAccessManager& nam, const QUrl& base, const QString& path,
                                const QJsonObject& body, int timeoutMs);

}  // namespace corvallet
