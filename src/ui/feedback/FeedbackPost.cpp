#include "ui/feedback/FeedbackPost.h"

#include "shared-client/CloudService.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace corvallet {

QNetworkReply* postFeedbackJSON(QNetworkAccessManager& nam, const QUrl& base, const QString& path,
                                const QJsonObject& body, int timeoutMs)
{
    const QUrl url = CorvalletKit::CloudService::urlForPath(base, path);
    if (!CorvalletKit::CloudService::isUsableBase(base) || !url.isValid())
        return nullptr;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

}  // namespace corvallet
