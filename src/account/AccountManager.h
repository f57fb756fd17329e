#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace corvallet {

class SecretStore;
class SerialQueue;
class UserDefaults;

// The user's session with the cloud account: whether it counts as signed in,
// the name and e-mail address from its identity token, and its access token
// for the cloud requests (report e-mails and drafts, live notes). One for the
// life of the process, created by AppManagers; main thread.
//
// The tokens live only in the secret store; no member here writes one to the
// log or the settings.
class AccountManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)

public:
    // Secret-store items: the access token and the identity token.
    static QString accessTokenAccount() { return QStringLiteral("auth0.accessToken"); }
    static QString idTokenAccount() { return QStringLiteral("auth0.idToken"); }
    // The author name put on the user's notes, seeded once from the account.
    static QString authorNameKey() { return QStringLiteral("notes.authorName"); }

    // An identity token kept from an earlier run signs the account in at
    // once, from its profile, before any network call.
    AccountManager(SecretStore& secrets, UserDefaults& defaults, QObject* parent = nullptr);
    ~AccountManager() override;

    bool isSignedIn() const { return m_isSignedIn; }
    std::optional<QString> userName() const { return m_userName; }
    std::optional<QString> userEmail() const { return m_userEmail; }
    // A take's operator: the user name, else the e-mail address.
    std::optional<QString> operatorName() const;

    // The signed-in account's access token as the secret store holds it now
    // (its cache follows every write); none when it is missing or empty.
    // Expiry is not checked: the cloud may still refuse it. (The live screen
    // calls it the stored access token.) The secret service is only ever
    // asked for it on the queue "corvallet.account.secrets", started at
    // construction: until that first read has come back this is none, and
    // reading it never waits for the secret service. (The identity is still
    // read once in the constructor.)
    std::optional<QString> accessToken() const;
    // Waits for the first read of the access token (tests and shutdown only).
    void waitForAccessTokenRead() const;

    // Takes the profile from an identity token's payload ("name", "email"); the
    // signature is not checked. A token that is not three dot-separated parts,
    // or whose payload is not a JSON object, changes nothing.
    void applyIdentityToken(const QString& token);

signals:
    void isSignedInChanged();
    void userNameChanged();
    void userEmailChanged();

private:
    void setIsSignedIn(bool value);

    SecretStore& m_secrets;
    UserDefaults& m_defaults;
    std::unique_ptr<SerialQueue> m_secretsQueue;
    bool m_isSignedIn = false;
    std::optional<QString> m_userName;
    std::optional<QString> m_userEmail;
};

}  // namespace corvallet
