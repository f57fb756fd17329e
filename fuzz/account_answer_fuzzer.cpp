// The cloud account's answers: the token endpoint's body as the sign-in and
// the refresh read it, and an identity token whose payload is the input (as
// the manager takes the profile from it), plus the input itself as a token.
// A failure's texts never quote the answer beyond its error code and
// description: an answer that carries an access token but no identity token
// must not have that token in what is shown or logged.
#include "FuzzSupport.h"

#include "account/AccountManager.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <variant>

using namespace corvallet;

namespace {

struct Account {
    UserDefaults defaults{fuzzsupport::privatePath(QStringLiteral("account-defaults.json"))};
    SecretStore secrets;
    AccountManager manager{secrets, defaults, services()};

    static AccountManager::Services services()
    {
        AccountManager::Services services;
        // Nothing here reaches the network: no refresh of its own, no browser,
        // a sign-in and cloud address on a closed port of this computer.
        services.refreshInterval = std::chrono::milliseconds(0);
        services.openBrowser = [](const QUrl&) { return false; };
        services.telemetry = [](const QString&, const QString&, const QString&) {};
        services.signInBaseURL = [] { return QUrl(QStringLiteral("http://127.0.0.1:9")); };
        services.cloudBaseURL = [] { return QUrl(QStringLiteral("http://127.0.0.1:9")); };
        services.deviceID = [] { return QStringLiteral("fuzz"); };
        return services;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Account* account = new Account;
    const QByteArray input = fuzzsupport::bytesOf(data, size);

    const auto decoded = AccountManager::decodeTokenResponse(input);
    if (const auto* failure = std::get_if<AccountManager::TokenFailure>(&decoded)) {
        if (failure->shown.isEmpty() || failure->logged.isEmpty())
            std::abort();
        const QJsonDocument document = QJsonDocument::fromJson(input);
        const QJsonValue access = document.object().value(QLatin1String("access_token"));
        const QString code = document.object().value(QLatin1String("error")).toString();
        const QString description = document.object().value(QLatin1String("error_description")).toString();
        if (access.isString() && access.toString().size() >= 8 && !code.contains(access.toString())
            && !description.contains(access.toString())
            && (failure->shown.contains(access.toString()) || failure->logged.contains(access.toString())))
            std::abort();
    }

    account->manager.applyIdentityToken(QString::fromUtf8(input));
    const QByteArray payload = input.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    account->manager.applyIdentityToken(QStringLiteral("eyJhbGciOiJSUzI1NiJ9.") + QString::fromLatin1(payload)
                                        + QStringLiteral(".c2lnbmF0dXJl"));
    const QJsonObject claims = QJsonDocument::fromJson(input).object();
    if (QJsonDocument::fromJson(input).isObject()) {
        const QJsonValue email = claims.value(QStringLiteral("email"));
        if (email.isString() != account->manager.userEmail().has_value())
            std::abort();
        if (!email.isString() && account->manager.userEmailVerified())
            std::abort();
    }
    (void)account->manager.operatorName();
    return 0;
}
