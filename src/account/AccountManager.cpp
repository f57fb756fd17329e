#include "account/AccountManager.h"

#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvallet {

AccountManager::AccountManager(SecretStore& secrets, UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_secrets(secrets),
      m_defaults(defaults),
      m_secretsQueue(std::make_unique<SerialQueue>(QStringLiteral("corvallet.account.secrets")))
{
    // The access token is read ahead, off the main thread, so its first use
    // finds it in the store's cache.
    m_secretsQueue->async([&secrets] { (void)secrets.read(accessTokenAccount()); });
    const std::optional<QString> identity = m_secrets.read(idTokenAccount());
    if (identity && !identity->isEmpty()) {
        applyIdentityToken(*identity);
        setIsSignedIn(true);
    }
}

AccountManager::~AccountManager() = default;

std::optional<QString> AccountManager::operatorName() const
{
    return m_userName ? m_userName : m_userEmail;
}

std::optional<QString> AccountManager::accessToken() const
{
    const std::optional<std::optional<QString>> cached = m_secrets.cachedRead(accessTokenAccount());
    if (!cached || !*cached || (*cached)->isEmpty())
        return std::nullopt;
    return *cached;
}

void AccountManager::waitForAccessTokenRead() const
{
    m_secretsQueue->sync([] {});
}

void AccountManager::applyIdentityToken(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return;
    QByteArray payload = parts[1].toLatin1();
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0)
        payload.append('=');
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded);
    if (!document.isObject())
        return;
    const QJsonObject claims = document.object();

    const QJsonValue name = claims.value(QStringLiteral("name"));
    const std::optional<QString> userName = name.isString() ? std::optional<QString>(name.toString()) : std::nullopt;
    const QJsonValue email = claims.value(QStringLiteral("email"));
    const std::optional<QString> userEmail = email.isString() ? std::optional<QString>(email.toString()) : std::nullopt;
    m_userName = userName;
    emit userNameChanged();
    m_userEmail = userEmail;
    emit userEmailChanged();

    // An author name the user already has is never replaced.
    const QString seed = operatorName().value_or(QString()).trimmed();
    const QString stored = m_defaults.stringValue(authorNameKey()).value_or(QString()).trimmed();
    if (!seed.isEmpty() && stored.isEmpty())
        m_defaults.set(authorNameKey(), seed);
}

void AccountManager::setIsSignedIn(bool value)
{
    m_isSignedIn = value;
    emit isSignedInChanged();
}

}  // namespace corvallet
