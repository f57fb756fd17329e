#include "SignInBrowser.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace corvallet::test {

void SignInBrowser::openPage(const QUrl& url)
{
    opened.append(url);
    if (!comesBack)
        return;
    const QUrlQuery asked(url);
    QUrl back(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    QUrlQuery answer;
    answer.addQueryItem(QStringLiteral("code"), m_code);
    answer.addQueryItem(QStringLiteral("state"), asked.queryItemValue(QStringLiteral("state")));
    back.setQuery(answer);
    QNetworkReply* reply = m_nam.get(QNetworkRequest(back));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

}  // namespace corvallet::test
