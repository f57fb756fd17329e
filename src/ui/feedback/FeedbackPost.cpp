/*
 * Sends one JSON body as a POST in two stages: the URL, headers and bytes are made ready at once,
 * and the request itself leaves only when the host look-up has finished.
 */
#include "ui/feedback/FeedbackPost.h"

#include "foundation/FutureOnMain.h"
#include "platform/net/AddressedRequest.h"
#include "platform/net/HostLookup.h"
#include "shared-client/CloudService.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace corvallet {

bool postFeedbackJSON(QNetworkAccessManager& nam, const QUrl& base, const QString& path, const QJsonObject& body,
                      int timeoutMs, QObject* context, std::function<void(QNetworkReply* reply)> sent)
{
    const QUrl url = CorvalletKit::CloudService::urlForPath(base, path);
    if (!CorvalletKit::CloudService::isUsableBase(base) || !url.isValid())
        return false;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkAccessManager* manager = &nam;
    auto reading = HostLookup::addresses(url.host());
    // Runs after postFeedbackJSON has returned, so it holds its own copies of the request and the
    // bytes, but only a pointer to the manager, which must outlive the look-up. The transfer
    // timeout belongs to the post and does not cover the look-up.
    thenOnMain(std::move(reading), context, [manager, request, bytes, sent = std::move(sent)](const QStringList& addresses) {
        sent(addresses.isEmpty() ? nullptr : manager->post(requestAtAddress(request, addresses), bytes));
    });
    return true;
}

}  // namespace corvallet
