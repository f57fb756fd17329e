/*
 * Keeps the account session: signs in through the browser with an authorization code and PKCE,
 * renews the tokens on a timer, and holds the identity the app shows. Secret store work other than
 * cached reads runs in order on m_secretsQueue, while the members are used on the main thread.
 * signIn() and refreshSession() share postTokenRequest(), storeTokens() and applyIdentityToken(),
 * in that order. m_identityGeneration is raised by a completed code exchange and by signOut(), so
 * that a stored identity or a refresh begun earlier is dropped. The coroutines hold a QPointer
 * because the manager can end while they wait.
 */
#include "account/AccountManager.h"

#include "account/AccountSettingsKeys.h"
#include "account/SignInRedirectListener.h"
#include "foundation/SerialQueue.h"
#include "foundation/Tasks.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"
#include "shared-client/TelemetrySink.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

namespace corvallet {

namespace {

// Runs `work` on the secret queue; the future completes on the awaiting
// thread's loop, after everything queued before it.
template <typename T>
QFuture<T> accountOnQueue(SerialQueue& queue, std::function<T()> work)
{
    // QPromise can only be moved, so the job shares it through a pointer. The future is taken and
    // the promise started before the job is queued, as the job may finish at once on the other
    // thread.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    queue.async([promise, work = std::move(work)] {
        if constexpr (std::is_void_v<T>) {
            work();
        } else {
            promise->addResult(work());
        }
        promise->finish();
    });
    return future;
}

// Base64url without padding, as PKCE asks: 32 bytes give 43 characters and 16 bytes give 22, none
// of which a query has to escape.
QString accountURLSafe(QByteArray bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

AccountManager::AccountManager(SecretStore& secrets, UserDefaults& defaults, QObject* parent)
    : AccountManager(secrets, defaults, Services(), parent)
{
}

AccountManager::AccountManager(SecretStore& secrets, UserDefaults& defaults, Services services, QObject* parent)
    : QObject(parent),
      m_secrets(secrets),
      m_defaults(defaults),
      m_services(std::move(services)),
      m_secretsQueue(std::make_unique<SerialQueue>(QStringLiteral("corvallet.account.secrets")))
{
    // The access token is read ahead so its first use finds it in the
    // store's cache; the identity kept from an earlier run comes back to the
    // main thread to sign the account in.
    m_secretsQueue->async([&secrets] { (void)secrets.read(accessTokenAccount()); });
    // Taken now, on the main thread: if a sign-in or sign-out moves the counter before the posted
    // call runs, the kept identity is stale and applyStoredIdentity() ignores it.
    const quint64 generation = m_identityGeneration;
    m_secretsQueue->async([this, &secrets, generation] {
        const std::optional<QString> identity = secrets.read(idTokenAccount());
        // Posted to the manager: dropped with it if it is gone first (the
        // destructor drains this queue before the object ends).
        QMetaObject::invokeMethod(
            this, [this, identity, generation] { applyStoredIdentity(identity, generation); }, Qt::QueuedConnection);
    });
    // The session is refreshed now and every 55 minutes while the process runs.
    if (m_services.refreshInterval.count() > 0) {
        // The timer and the spawned task hold a QPointer, so a run that starts after the manager
        // is gone ends at once. An interval of zero turns off this first refresh as well as the
        // timer.
        const auto refresh = [self = QPointer<AccountManager>(this)] {
            spawnOnMain([self]() -> QCoro::Task<void> {
                if (!self)
                    co_return;
                QCoro::Task<void> refreshing = self->refreshSession();
                co_await refreshing;
            });
        };
        refresh();
        m_refreshTimer = new QTimer(this);
        m_refreshTimer->setInterval(m_services.refreshInterval);
        connect(m_refreshTimer, &QTimer::timeout, this, refresh);
        m_refreshTimer->start();
    }
}

AccountManager::~AccountManager()
{
    // Drained here, while the object still takes posted calls; they are
    // dropped when it ends.
    m_secretsQueue.reset();
}

// m_storedIdentityRead is set even when there was no identity or it came too late: it records that
// the read is over, not that it found something.
void AccountManager::applyStoredIdentity(const std::optional<QString>& identity, quint64 generation)
{
    if (generation == m_identityGeneration && identity && !identity->isEmpty()) {
        applyIdentityToken(*identity);
        setIsSignedIn(true);
    }
    m_storedIdentityRead = true;
}

std::optional<QString> AccountManager::operatorName() const
{
    return m_userName ? m_userName : m_userEmail;
}

// Asks the store's cache and not the queue, so it does not wait for queued work. An empty outer
// optional, an empty inner one and an empty string all come back as nullopt.
std::optional<QString> AccountManager::accessToken() const
{
    const std::optional<std::optional<QString>> cached = m_secrets.cachedRead(accessTokenAccount());
    if (!cached || !*cached || (*cached)->isEmpty())
        return std::nullopt;
    return *cached;
}

// An empty job run synchronously on a serial queue returns after the jobs queued before it, the
// constructor's token read among them.
void AccountManager::waitForAccessTokenRead() const
{
    m_secretsQueue->sync([] {});
}

// Takes name, email and picture from the token's middle part. Anything malformed on the way
// returns before the first member is written, so the identity stays as it was; the callers set the
// signed-in state themselves.
void AccountManager::applyIdentityToken(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return;
    QByteArray payload = parts[1].toLatin1();
    // The part is base64url without padding and becomes plain base64 here: `eyJhIjoxfQ` has 10
    // characters, gets two `=` to reach 12 and decodes to {"a":1}.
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
    // Name and email are replaced even when their claim is absent, so a token without a name
    // clears the old one.
    m_userName = userName;
    emit userNameChanged();
    m_userEmail = userEmail;
    m_userEmailVerified = userEmail && claims.value(QStringLiteral("email_verified")).toBool(false);
    emit userEmailChanged();
    // A token without a picture keeps the one there is.
    const QJsonValue picture = claims.value(QStringLiteral("picture"));
    if (picture.isString()) {
        const QUrl url(picture.toString(), QUrl::StrictMode);
        m_userAvatarURL = url.isValid() && !url.isEmpty() ? std::optional<QUrl>(url) : std::nullopt;
        emit userAvatarURLChanged();
    }

    // An author name the user already has is never replaced.
    const QString seed = operatorName().value_or(QString()).trimmed();
    // Spaces alone count as no name on both sides: a stored "  " is replaced, and a blank seed is
    // not written.
    const QString stored = m_defaults.stringValue(authorNameKey()).value_or(QString()).trimmed();
    if (!seed.isEmpty() && stored.isEmpty())
        m_defaults.set(authorNameKey(), seed);
}

// Emits on each call, also when the value stays the same; the two setters after it emit on a
// change.
void AccountManager::setIsSignedIn(bool value)
{
    m_isSignedIn = value;
    emit isSignedInChanged();
}

void AccountManager::setIsSigningIn(bool value)
{
    if (m_isSigningIn == value)
        return;
    m_isSigningIn = value;
    emit isSigningInChanged();
}

void AccountManager::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

// ---- sign-in

QString AccountManager::randomURLSafeString(int byteCount)
{
    QByteArray bytes(byteCount, Qt::Uninitialized);
    // The system's secure source (getrandom).
    for (char& byte : bytes)
        byte = char(QRandomGenerator::system()->generate() & 0xff);
    return accountURLSafe(bytes);
}

// PKCE's S256: the hash is taken over the verifier's text, not over the random bytes behind it,
// because that text is what the service later receives and hashes.
QString AccountManager::challengeFor(const QString& verifier)
{
    return accountURLSafe(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

std::pair<QString, QString> AccountManager::makePKCEPair()
{
    const QString verifier = randomURLSafeString(32);
    return {verifier, challengeFor(verifier)};
}

// Key and value are encoded before they are joined, so `&`, `=` or `+` inside a value cannot split
// or alter it: {"a", "b&c d"} becomes `a=b%26c%20d`. The result serves as request body and as the
// query of the browser address.
QByteArray AccountManager::formEncoded(const QList<std::pair<QString, QString>>& form)
{
    QList<QByteArray> pairs;
    for (const auto& [key, value] : form)
        pairs.append(key.toUtf8().toPercentEncoding() + '=' + value.toUtf8().toPercentEncoding());
    return pairs.join('&');
}

// Gives nullopt for an unusable base or redirect address, which signIn() reports as a sign-in that
// could not start. The challenge goes out here; the verifier stays with signIn() until the code is
// exchanged.
std::optional<QUrl> AccountManager::authorizationURL(const QUrl& base, const QString& clientID, const QUrl& redirectURI,
                                                     const QString& challenge, const QString& state)
{
    if (!CorvalletKit::CloudService::isUsableBase(base) || !redirectURI.isValid() || redirectURI.isEmpty())
        return std::nullopt;
    QUrl url = CorvalletKit::CloudService::urlForPath(base, QStringLiteral("/authorize"));
    if (!url.isValid())
        return std::nullopt;
    const QList<std::pair<QString, QString>> items = {
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), clientID},
        {QStringLiteral("redirect_uri"), redirectURI.toString(QUrl::FullyEncoded)},
        {QStringLiteral("scope"), scope()},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
        {QStringLiteral("prompt"), QStringLiteral("login")},
    };
    url.setQuery(QString::fromLatin1(formEncoded(items)), QUrl::StrictMode);
    return url;
}

// Access and identity token must both be strings. The refresh token may be absent, but any other
// type than a string, null included, sends the answer down the failure path.
std::variant<AccountManager::TokenResponse, AccountManager::TokenFailure> AccountManager::decodeTokenResponse(
    const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return TokenFailure{unreadableAnswerText(), unreadableAnswerText()};
    const QJsonObject object = document.object();
    const QJsonValue access = object.value(QLatin1String("access_token"));
    const QJsonValue identity = object.value(QLatin1String("id_token"));
    const QJsonValue refresh = object.value(QLatin1String("refresh_token"));
    if (access.isString() && identity.isString() && (refresh.isUndefined() || refresh.isString())) {
        TokenResponse tokens{access.toString(), identity.toString(), std::nullopt};
        if (refresh.isString())
            tokens.refreshToken = refresh.toString();
        return tokens;
    }
    // Only the service's error code and its description; nothing else of the
    // answer, which may carry a token.
    const QString code = object.value(QLatin1String("error")).toString().trimmed();
    const QString description = object.value(QLatin1String("error_description")).toString().trimmed();
    if (code.isEmpty() && description.isEmpty())
        return TokenFailure{unreadableAnswerText(), unreadableAnswerText()};
    // With both fields, `invalid_grant` and `expired` show as "invalid_grant: expired" while
    // `invalid_grant` alone is logged. With a description only, the description is shown and the
    // log gets the general text.
    QString shown = code;
    if (!description.isEmpty())
        shown = code.isEmpty() ? description : code + QStringLiteral(": ") + description;
    return TokenFailure{shown, code.isEmpty() ? unreadableAnswerText() : code};
}

// An injected base comes first, then the stored setting, then the built-in one. A stored address
// that is blank or unusable falls through to the built-in; an injected one is returned unchecked,
// so postTokenRequest() and authorizationURL() test the base themselves.
QUrl AccountManager::signInBase() const
{
    if (m_services.signInBaseURL)
        return m_services.signInBaseURL();
    const std::optional<QString> stored = m_defaults.stringValue(AccountSettingsKeys::accountSignInBaseURL);
    if (stored && !stored->trimmed().isEmpty()) {
        const QUrl url(stored->trimmed(), QUrl::StrictMode);
        if (CorvalletKit::CloudService::isUsableBase(url))
            return url;
    }
    return CorvalletKit::CloudService::baseURL();
}

QString AccountManager::clientID() const
{
    if (m_services.clientID)
        return m_services.clientID();
    const QString stored = m_defaults.stringValue(AccountSettingsKeys::accountClientID).value_or(QString()).trimmed();
    return stored.isEmpty() ? defaultClientID() : stored;
}

void AccountManager::failSignIn(const TokenFailure& failure)
{
    setErrorMessage(failure.shown);
    const QString message = QStringLiteral("Auth0 sign-in failed: ") + failure.logged;
    AppLogManager::shared().error(QStringLiteral("account"), message);
    if (m_services.telemetry)
        m_services.telemetry(QStringLiteral("error"), QStringLiteral("account"), message);
    else
        CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), QStringLiteral("account"), message);
}

// Takes the form by value, since a reference could dangle once the coroutine is suspended. No
// member is read after the co_await, so there is no pointer check here; signIn() and
// refreshSession() do theirs when this returns.
QCoro::Task<std::variant<AccountManager::TokenResponse, AccountManager::TokenFailure>> AccountManager::postTokenRequest(
    QList<std::pair<QString, QString>> form)
{
    const QUrl url = CorvalletKit::CloudService::urlForPath(signInBase(), QStringLiteral("/oauth/token"));
    if (!CorvalletKit::CloudService::isUsableBase(signInBase()) || !url.isValid())
        co_return TokenFailure{couldNotStartText(), couldNotStartText()};
    if (!m_services.nam && !m_ownNam)
        m_ownNam = new QNetworkAccessManager(this);
    QNetworkAccessManager* nam = m_services.nam ? m_services.nam : m_ownNam;
    CorvalletKit::CloudGate& gate = m_services.gate ? *m_services.gate : CorvalletKit::CloudGate::shared();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(kTokenRequestTimeoutMs);
    // Awaited through a named task: a temporary with a destructor inside a
    // co_await expression is not safe with every compiler.
    QCoro::Task<CorvalletKit::CloudResult> performing =
        gate.perform(*nam, request, QByteArrayLiteral("POST"), formEncoded(form));
    const CorvalletKit::CloudResult result = co_await performing;
    if (!result.hasAnswer())
        co_return TokenFailure{result.error().message, result.error().message};
    // The status is not looked at: a refusal's body says what went wrong.
    co_return decodeTokenResponse(result.answer().body);
}

// Works during the wait for the browser. Once the callback is in, m_listener is null and the call
// does nothing; a token exchange already running goes on.
void AccountManager::cancelSignIn()
{
    if (m_listener)
        m_listener->cancel();
}

void AccountManager::beginSignIn()
{
    const QPointer<AccountManager> self(this);
    spawnOnMain([self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        QCoro::Task<void> signingIn = self->signIn();
        co_await signingIn;
    });
}

// The order matters: listen, open the browser, wait, check the state, exchange the code, store the
// tokens, then show the account as signed in. m_isSigningIn admits one attempt at a time, so each
// exit with the manager still alive has to set it back, or later attempts would return at the
// first check.
QCoro::Task<void> AccountManager::signIn()
{
    if (m_isSigningIn)
        co_return;
    setIsSigningIn(true);
    setErrorMessage(std::nullopt);
    const QPointer<AccountManager> self(this);

    const auto [verifier, challenge] = makePKCEPair();
    const QString state = randomURLSafeString(16);

    auto* listener = new SignInRedirectListener(this);
    m_listener = listener;
    // Uses `this`, so after the wait it is called behind the check of `self`. If the manager is
    // gone, the listener, its child, went with it.
    const auto endListener = [this, listener] {
        if (m_listener == listener)
            m_listener = nullptr;
        listener->close();
        listener->deleteLater();
    };
    const std::optional<QUrl> authorization =
        listener->listen() ? authorizationURL(signInBase(), clientID(), listener->redirectURI(), challenge, state)
                           : std::nullopt;
    if (!authorization) {
        endListener();
        setErrorMessage(couldNotStartText());
        setIsSigningIn(false);
        co_return;
    }
    // Kept as a copy: the exchange has to repeat the same redirect address, and by then the
    // listener is closed and due for deletion.
    const QUrl redirectURI = listener->redirectURI();
    const bool opened = m_services.openBrowser ? m_services.openBrowser(*authorization)
                                               : QDesktopServices::openUrl(*authorization);
    if (!opened) {
        endListener();
        failSignIn({browserFailedText(), browserFailedText()});
        setIsSigningIn(false);
        co_return;
    }

    QCoro::Task<std::optional<QUrl>> waiting = qCoro(listener, &SignInRedirectListener::ended, m_services.callbackLimit);
    const std::optional<QUrl> callback = co_await waiting;
    if (!self)
        co_return;
    endListener();
    // Cancelled, or the browser never came back: nothing to report.
    if (!callback || callback->isEmpty()) {
        setIsSigningIn(false);
        co_return;
    }

    const QUrlQuery query(*callback);
    // The state ties the callback to this attempt: a missing, empty or different value ends it
    // before the code is read, so a code that belongs to another attempt is not exchanged.
    const QString returnedState = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    if (!callback->isValid() || !query.hasQueryItem(QStringLiteral("state")) || returnedState.isEmpty()
        || returnedState != state) {
        setErrorMessage(couldNotCheckText());
        setIsSigningIn(false);
        co_return;
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        setErrorMessage(didNotFinishText());
        setIsSigningIn(false);
        co_return;
    }

    QCoro::Task<std::variant<TokenResponse, TokenFailure>> exchanging = postTokenRequest({
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("client_id"), clientID()},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), redirectURI.toString(QUrl::FullyEncoded)},
    });
    const std::variant<TokenResponse, TokenFailure> exchanged = co_await exchanging;
    if (!self)
        co_return;
    if (const TokenFailure* failure = std::get_if<TokenFailure>(&exchanged)) {
        failSignIn(*failure);
        setIsSigningIn(false);
        co_return;
    }
    const TokenResponse tokens = std::get<TokenResponse>(exchanged);

    // Stored before the account shows as signed in, so the first cloud
    // request after it finds the new access token.
    ++m_identityGeneration;
    // The counter has moved before this write is queued, so a refresh still waiting for its answer
    // discards it instead of writing older tokens over these.
    QFuture<bool> storing = storeTokens(tokens);
    const bool stored = co_await storing;
    if (!self)
        co_return;
    if (!stored) {
        // Nothing of a sign-in that could not be kept stays in use.
        SecretStore* secrets = &m_secrets;
        // Some of the writes may have succeeded, so all three items are removed, and the removal
        // awaited, before the failure is reported.
        QFuture<void> removing = accountOnQueue<void>(*m_secretsQueue, [secrets] {
            for (const QString& item : {accessTokenAccount(), refreshTokenAccount(), idTokenAccount()})
                secrets->remove(item);
        });
        co_await removing;
        if (!self)
            co_return;
        failSignIn({couldNotKeepText(), couldNotKeepText()});
        setIsSigningIn(false);
        co_return;
    }
    applyIdentityToken(tokens.idToken);
    setIsSignedIn(true);
    AppLogManager::shared().info(QStringLiteral("account"), QStringLiteral("Signed in via Auth0"));
    spawnOnMain([self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        QCoro::Task<void> linking = self->linkDevice();
        co_await linking;
    });
    setIsSigningIn(false);
}

// The job holds its own copy of the tokens and a plain pointer to the store, which must outlive
// the queue. The result is true when each write attempted succeeded; false can still leave some
// items written.
QFuture<bool> AccountManager::storeTokens(const TokenResponse& tokens)
{
    SecretStore* secrets = &m_secrets;
    return accountOnQueue<bool>(*m_secretsQueue, [secrets, tokens] {
        bool stored = secrets->write(accessTokenAccount(), tokens.accessToken);
        // The write stands left of `&&`, so it is tried even after an earlier one failed.
        stored = secrets->write(idTokenAccount(), tokens.idToken) && stored;
        // An answer without a refresh token keeps the stored one.
        if (tokens.refreshToken)
            stored = secrets->write(refreshTokenAccount(), *tokens.refreshToken) && stored;
        return stored;
    });
}

// Trades the stored refresh token for new tokens. A failed request leaves the session and the
// stored tokens as they are until the next timer run, and without a refresh token the call ends
// quietly.
QCoro::Task<void> AccountManager::refreshSession()
{
    const QPointer<AccountManager> self(this);
    // Compared twice further on. With 3 taken here and a sign-out raising it to 4 during the
    // request, the answer is thrown away and the removed tokens are not written back.
    const quint64 generation = m_identityGeneration;
    SecretStore* secrets = &m_secrets;
    QFuture<std::optional<QString>> reading = accountOnQueue<std::optional<QString>>(
        *m_secretsQueue, [secrets] { return secrets->read(refreshTokenAccount()); });
    const std::optional<QString> refreshToken = co_await reading;
    if (!self || !refreshToken || refreshToken->isEmpty())
        co_return;
    QCoro::Task<std::variant<TokenResponse, TokenFailure>> refreshing = postTokenRequest({
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("client_id"), clientID()},
        {QStringLiteral("refresh_token"), *refreshToken},
    });
    const std::variant<TokenResponse, TokenFailure> answer = co_await refreshing;
    if (!self)
        co_return;
    if (const TokenFailure* failure = std::get_if<TokenFailure>(&answer)) {
        AppLogManager::shared().info(QStringLiteral("account"),
                                     QStringLiteral("Token refresh skipped: ") + failure->logged);
        co_return;
    }
    // A sign-in or sign-out meanwhile is newer than this answer.
    if (generation != m_identityGeneration)
        co_return;
    const TokenResponse tokens = std::get<TokenResponse>(answer);
    QFuture<bool> storing = storeTokens(tokens);
    const bool stored = co_await storing;
    // The second comparison covers the time of the write: a sign-out meanwhile has queued its
    // removals behind it, so the tokens go again, and their identity must not be applied.
    if (!self || generation != m_identityGeneration)
        co_return;
    if (!stored) {
        AppLogManager::shared().error(QStringLiteral("account"),
                                      QStringLiteral("Token refresh not kept: the secret store refused it"));
        co_return;
    }
    applyIdentityToken(tokens.idToken);
    setIsSignedIn(true);
}

// Raises the counter before anything else, so a refresh under way is dropped. The removals queue
// behind writes already waiting and so come after them, while the members are cleared without
// waiting for the store. The author name seeded into the defaults stays.
void AccountManager::signOut()
{
    ++m_identityGeneration;
    SecretStore* secrets = &m_secrets;
    m_secretsQueue->async([secrets] {
        for (const QString& item : {accessTokenAccount(), refreshTokenAccount(), idTokenAccount()})
            secrets->remove(item);
    });
    setIsSignedIn(false);
    m_userEmail.reset();
    m_userEmailVerified = false;
    emit userEmailChanged();
    m_userName.reset();
    emit userNameChanged();
    m_userAvatarURL.reset();
    emit userAvatarURLChanged();
    AppLogManager::shared().info(QStringLiteral("account"), QStringLiteral("Signed out"));
}

}  // namespace corvallet
