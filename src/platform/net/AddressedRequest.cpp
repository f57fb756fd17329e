/*
 * Points a request's URL at a numeric address and carries the host name separately, in the header
 * and the TLS settings.
 */
#include "platform/net/AddressedRequest.h"

#include <QHostAddress>
#include <QUrl>

namespace corvallet {

QNetworkRequest requestAtAddress(QNetworkRequest request, const QStringList& addresses)
{
    QString address = addresses.isEmpty() ? QString() : addresses.constFirst();
    for (const QString& candidate : addresses) {
        if (QHostAddress(candidate).protocol() == QAbstractSocket::IPv4Protocol) {
            address = candidate;
            break;
        }
    }
    QUrl url = request.url();
    const QString name = url.host(QUrl::FullyEncoded);
    // With no address, or a host that is already numeric, the request goes back unchanged.
    if (name.isEmpty() || address.isEmpty() || !QHostAddress(name).isNull())
        return request;
    QByteArray host = name.toUtf8();
    // port() is -1 when the URL names none, so example.org:8080 keeps its port and example.org
    // gets none.
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    url.setHost(address);
    request.setUrl(url);
    request.setRawHeader("Host", host);
    // The name was read in its ASCII form; fromAce turns it back into Unicode.
    request.setPeerVerifyName(url.scheme() == QLatin1String("https") ? QUrl::fromAce(name.toLatin1()) : QString());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt() != QNetworkRequest::ManualRedirectPolicy)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

}  // namespace corvallet
