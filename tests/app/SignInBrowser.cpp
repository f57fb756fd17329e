/*
 * Records each page and answers it with an HTTP request to the page's redirect address, started
 * without waiting for the reply.
 */
#include "SignInBrowser.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace corvallet::test {

void SignInBrowser::openPage(const QUrl& url)
{
    opened.append(url);
    if (comesBack)
        answer(url);
}

void SignInBrowser::comeBackFromLastPage()
{
    if (!opened.isEmpty())
        answer(opened.last());
}

void SignInBrowser::answer(const QUrl& url)
{
    const QUrlQuery asked(url);
    // The address is percent-encoded inside the query and must be decoded before it is a usable
    // URL.
    QUrl back(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    QUrlQuery returned;
    returned.addQueryItem(QStringLiteral("code"), m_code);
    returned.addQueryItem(QStringLiteral("state"), asked.queryItemValue(QStringLiteral("state")));
    back.setQuery(returned);
    QNetworkReply* reply = m_nam.get(QNetworkRequest(back));
    // The reply frees itself once finished.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

}  // namespace corvallet::test
