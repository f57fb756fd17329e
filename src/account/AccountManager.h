#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class QNetworkAccessManager;
class QTimer;

namespace CorvalletKit {
class CloudGate;
}

namespace corvallet {

class SecretStore;
class SerialQueue;
class UserDefaults;

// The user's session with the cloud account: whether it counts as signed in,
// the name, e-mail address and picture from its identity token, and its access
// token for the cloud requests (report e-mails and drafts, live notes). One
// for the life of the process, created by AppManagers; main thread.
//
// Sign-in runs in the system browser: the authorization-code flow with PKCE
// (S256) against the sign-in service, the browser coming back to a listener
// on this computer's loopback address (SignInRedirectListener), the code
// exchanged for the tokens at "/oauth/token".
//
// The secret service is only ever reached on the queue
// "corvallet.account.secrets": the identity kept from an earlier run is read
// there when the manager is made and handed back to the main thread; tokens
// are written there, in order, before the account shows as signed in.
//
// The tokens live only in the secret store; no member here writes one to the
// log, the settings or an error text.
class AccountManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY isSigningInChanged)

public:
    // Secret-store items: the access, identity and refresh tokens.
    static QString accessTokenAccount() { return QStringLiteral("auth0.accessToken"); }
    static QString idTokenAccount() { return QStringLiteral("auth0.idToken"); }
    static QString refreshTokenAccount() { return QStringLiteral("auth0.refreshToken"); }
    // The author name put on the user's notes, seeded once from the account.
    static QString authorNameKey() { return QStringLiteral("notes.authorName"); }
    // The settings AccountSettingsKeys::accountSignInBaseURL (none: the cloud
    // service's base address) and accountClientID (none: defaultClientID()).
    static QString defaultClientID() { return QStringLiteral("CorvalletDesktopLinuxClient00001"); }
    static QString scope() { return QStringLiteral("openid profile email offline_access"); }

    static constexpr int kTokenRequestTimeoutMs = 60'000;
    // A sign-in whose browser never comes back ends as if cancelled.
    static constexpr std::chrono::minutes kCallbackLimit{10};
    static constexpr std::chrono::minutes kRefreshInterval{55};

    // The failure texts of a sign-in.
    static QString couldNotStartText() { return QStringLiteral("Could not start sign-in. Please try again."); }
    static QString couldNotCheckText() { return QStringLiteral("Sign-in could not be checked. Please try again."); }
    static QString didNotFinishText() { return QStringLiteral("Sign-in did not finish. Please try again."); }
    static QString browserFailedText() { return QStringLiteral("The web browser could not be opened for sign-in."); }
    static QString unreadableAnswerText() { return QStringLiteral("The sign-in service gave an unreadable answer."); }
    static QString couldNotKeepText()
    {
        return QStringLiteral("The sign-in could not be kept in the secret store. Please try again.");
    }

    // What the sign-in reaches; every member has a default.
    struct Services {
        // none: CloudGate::shared().
        CorvalletKit::CloudGate* gate = nullptr;
        // none: one of the manager's own, on the main thread.
        QNetworkAccessManager* nam = nullptr;
        // none: the setting above when it is https (http only on this
        // computer), else the cloud service's base address.
        std::function<QUrl()> signInBaseURL;
        // none: the setting above, else defaultClientID().
        std::function<QString()> clientID;
        // Shows the sign-in page; false when it could not. None: the desktop's
        // web browser (QDesktopServices).
        std::function<bool(const QUrl&)> openBrowser;
        // Records a telemetry event (kind, category, message). None: the
        // process-wide telemetry sink.
        std::function<void(const QString&, const QString&, const QString&)> telemetry;
        std::chrono::milliseconds callbackLimit = kCallbackLimit;
        // The session is refreshed once the manager is made and then every
        // `refreshInterval`; zero: never by itself.
        std::chrono::milliseconds refreshInterval = kRefreshInterval;
        // The device link's cloud address and installation identifier. None:
        // the cloud service's base address; the usage analytics' device id.
        std::function<QUrl()> cloudBaseURL;
        std::function<QString()> deviceID;
    };

    // The answer of the token endpoint.
    struct TokenResponse {
        QString accessToken;
        QString idToken;
        std::optional<QString> refreshToken;
    };
    // A token request that failed: the text for the screen, and the shorter
    // one for the log and telemetry. Neither ever holds the answer's body.
    struct TokenFailure {
        QString shown;
        QString logged;
    };

    // An identity token kept from an earlier run signs the account in from
    // its profile, before any network call, once the secret queue has read it.
    AccountManager(SecretStore& secrets, UserDefaults& defaults, QObject* parent = nullptr);
    AccountManager(SecretStore& secrets, UserDefaults& defaults, Services services, QObject* parent = nullptr);
    ~AccountManager() override;

    bool isSignedIn() const { return m_isSignedIn; }
    bool isSigningIn() const { return m_isSigningIn; }
    std::optional<QString> userName() const { return m_userName; }
    std::optional<QString> userEmail() const { return m_userEmail; }
    // Whether the identity token vouches for the e-mail address
    // ("email_verified" true); changes with userEmail.
    bool userEmailVerified() const { return m_userEmailVerified; }
    std::optional<QUrl> userAvatarURL() const { return m_userAvatarURL; }
    // The last sign-in failure, for display.
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    // A take's operator: the user name, else the e-mail address.
    std::optional<QString> operatorName() const;
    // True once the identity kept from an earlier run has been read (and
    // applied when there was one).
    bool hasReadStoredIdentity() const { return m_storedIdentityRead; }

    // The signed-in account's access token as the secret store holds it now
    // (its cache follows every write); none when it is missing or empty.
    // Expiry is not checked: the cloud may still refuse it. (The live screen
    // calls it the stored access token.) The secret service is only ever
    // asked for it on the queue "corvallet.account.secrets", started at
    // construction: until that first read has come back this is none, and
    // reading it never waits for the secret service.
    std::optional<QString> accessToken() const;
    // Waits for the secret queue's reads (tests and shutdown only).
    void waitForAccessTokenRead() const;

    // The browser sign-in; its outcome shows in the published state
    // (isSignedIn, errorMessage). Returns at once while one is under way.
    QCoro::Task<void> signIn();
    // Starts signIn() on a later main-thread turn without waiting for it
    // (the views' sign-in buttons).
    void beginSignIn();
    // New tokens for the stored refresh token; nothing without one. A refused
    // refresh changes nothing (logged "Token refresh skipped: ..."), and one
    // that ends after a sign-in or sign-out begun meanwhile is dropped.
    QCoro::Task<void> refreshSession();
    // Ends a sign-in that waits for the browser, as if the user cancelled.
    void cancelSignIn();
    // Deletes the three tokens (on the secret queue) and shows the account
    // signed out; the sign-in service is not told.
    void signOut();

    // Links this installation to the signed-in account: a POST of the usage
    // analytics' device id to "/api/app/link" with the bearer token, once per
    // run for one device and (lower-case) e-mail address; nothing while
    // usage analytics are switched off, without an address or a token. A
    // failed link is sent again on the next call. Also run after a sign-in.
    QCoro::Task<void> linkDevice();
    // "<device id>|<lower-case e-mail>" of the last link that succeeded.
    const std::optional<QString>& linkedThisSession() const { return m_linkedThisSession; }
    static constexpr std::chrono::seconds kDeviceLinkInterval{1800};
    static constexpr int kDeviceLinkTimeoutMs = 10'000;

    // Takes the profile from an identity token's payload ("name", "email",
    // "email_verified", "picture"); the signature is not checked. A token that is not three
    // dot-separated parts, or whose payload is not a JSON object, changes
    // nothing.
    void applyIdentityToken(const QString& token);

    // Random bytes from the system's secure generator in URL-safe Base64
    // without padding (16 bytes: 22 characters; 32 bytes: 43).
    static QString randomURLSafeString(int byteCount);
    // The PKCE verifier and its S256 challenge.
    static std::pair<QString, QString> makePKCEPair();
    static QString challengeFor(const QString& verifier);
    // Key=value pairs joined with "&", everything but ASCII letters, digits
    // and "-._~" percent-escaped.
    static QByteArray formEncoded(const QList<std::pair<QString, QString>>& form);
    // The sign-in page's address: none when `base` is no usable address.
    static std::optional<QUrl> authorizationURL(const QUrl& base, const QString& clientID, const QUrl& redirectURI,
                                                const QString& challenge, const QString& state);
    // Decodes the token endpoint's answer. On failure, from a JSON object its
    // OAuth "error" code and "error_description" to show and the code alone
    // to log; any other body gives unreadableAnswerText().
    static std::variant<TokenResponse, TokenFailure> decodeTokenResponse(const QByteArray& body);

signals:
    void isSignedInChanged();
    void isSigningInChanged();
    void userNameChanged();
    void userEmailChanged();
    void userAvatarURLChanged();
    void errorMessageChanged();

private:
    QUrl signInBase() const;
    QString clientID() const;
    void setIsSignedIn(bool value);
    void setIsSigningIn(bool value);
    void setErrorMessage(const std::optional<QString>& message);
    void applyStoredIdentity(const std::optional<QString>& identity, quint64 generation);
    void failSignIn(const TokenFailure& failure);
    // Writes the tokens on the secret queue: false when the store refused one.
    QFuture<bool> storeTokens(const TokenResponse& tokens);
    // Posts the form to "/oauth/token": the tokens, or the failure.
    QCoro::Task<std::variant<TokenResponse, TokenFailure>> postTokenRequest(QList<std::pair<QString, QString>> form);

    SecretStore& m_secrets;
    UserDefaults& m_defaults;
    Services m_services;
    std::unique_ptr<SerialQueue> m_secretsQueue;
    QNetworkAccessManager* m_ownNam = nullptr;
    QTimer* m_refreshTimer = nullptr;
    class SignInRedirectListener* m_listener = nullptr;
    bool m_isSignedIn = false;
    bool m_isSigningIn = false;
    bool m_storedIdentityRead = false;
    // Moves with every sign-in and sign-out: a stored identity read before
    // one of them is not applied after it.
    quint64 m_identityGeneration = 0;
    std::optional<QString> m_userName;
    std::optional<QString> m_userEmail;
    bool m_userEmailVerified = false;
    std::optional<QUrl> m_userAvatarURL;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_linkedThisSession;
};

}  // namespace corvallet
