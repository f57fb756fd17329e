// The account manager's device link: this installation's identifier posted
// to the signed-in account.
#include "account/AccountManager.h"

#include "account/AccountSettingsKeys.h"
#include "account/Analytics.h"
#include "foundation/UserDefaults.h"
#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

namespace corvallet {

// Posts the device identifier as JSON, with the access token as bearer. A precondition that is not
// met ends the call silently: opted out of analytics, no email or identifier, no cached token, no
// usable address. signIn() starts it in a task of its own, so its outcome does not touch the
// sign-in.
QCoro::Task<void> AccountManager::linkDevice()
{
    if (m_defaults.boolFor(QString::fromLatin1(AccountSettingsKeys::analyticsOptedOut)))
        co_return;
    const QString deviceID = m_services.deviceID ? m_services.deviceID() : Analytics::shared().deviceID();
    const QString email = m_userEmail.value_or(QString()).toLower();
    if (email.isEmpty() || deviceID.isEmpty())
        co_return;
    const std::optional<QString> token = accessToken();
    if (!token)
        co_return;
    const QUrl base = m_services.cloudBaseURL ? m_services.cloudBaseURL() : CorvalletKit::CloudService::baseURL();
    if (!CorvalletKit::CloudService::isUsableBase(base))
        co_return;
    const QUrl url = CorvalletKit::CloudService::urlForPath(base, QStringLiteral("/api/app/link"));
    if (!url.isValid())
        co_return;
    // The pair is what counts as linked: another email on the same device gives another key and
    // posts again, while a change of letter case in the email does not.
    const QString key = deviceID + QLatin1Char('|') + email;
    if (m_linkedThisSession == key)
        co_return;
    if (!m_services.nam && !m_ownNam)
        m_ownNam = new QNetworkAccessManager(this);
    QNetworkAccessManager* nam = m_services.nam ? m_services.nam : m_ownNam;
    CorvalletKit::CloudGate& gate = m_services.gate ? *m_services.gate : CorvalletKit::CloudGate::shared();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8());
    request.setTransferTimeout(kDeviceLinkTimeoutMs);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("deviceId"), deviceID}}).toJson(QJsonDocument::Compact);
    // The manager can be destroyed while the answer is awaited, so after the co_await no member
    // may be touched before this pointer is checked.
    const QPointer<AccountManager> self(this);
    QCoro::Task<CorvalletKit::CloudResult> posting = gate.perform(*nam, request, QByteArrayLiteral("POST"), body);
    const CorvalletKit::CloudResult result = co_await posting;
    if (!self)
        co_return;
    // A 2xx answer records the pair; after a refusal or a network error a later call tries again.
    if (result.hasAnswer() && result.answer().statusCode >= 200 && result.answer().statusCode <= 299)
        m_linkedThisSession = key;
}

}  // namespace corvallet
