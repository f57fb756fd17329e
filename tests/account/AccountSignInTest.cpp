// The browser sign-in: the browser is a stand-in that reads the sign-in page's
// address and then, like the identity service's page would, sends the browser
// back to the application's loopback address; the identity service's token
// endpoint is a fake on 127.0.0.1.
#include "account/AccountManager.h"
#include "account/SignInRedirectListener.h"

#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace AccountSignInTest_cpp {

using namespace corvallet;

namespace {

// Only the middle part, the claims as unpadded base64url JSON, depends on the argument; the parts
// before and after it are fixed texts and no signature is computed. Tests that need a certain user
// name, email or picture change the claims.
QString signInIdentity(const QJsonObject& claims)
{
    const QByteArray payload = QJsonDocument(claims).toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJSUzI1NiJ9.") + QString::fromLatin1(payload) + QStringLiteral(".c2ln");
}

// With `withRefresh` false the key is left out altogether rather than sent empty, which is what
// the tests for keeping a stored refresh token rely on. The token texts are distinctive so that
// the tests can look for them in the secret store and in the log.
QByteArray tokenAnswer(bool withRefresh = true)
{
    QJsonObject answer{{"access_token", "AT-secret-1"},
                       {"id_token", signInIdentity({{"name", "Pat Prompt"}, {"email", "pat@x.org"},
                                                    {"picture", "https://img.example/pat.png"}})},
                       {"token_type", "Bearer"}};
    if (withRefresh)
        answer.insert("refresh_token", "RT-secret-1");
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// The body is split at '&' and at the first '=' before anything is decoded, so escaped separators
// stay inside their value: b=p%26q%3Dr%20s gives "p&q=r s". A bare '+' is kept as a plus, not read
// as a space, so a sender that wrote spaces that way would fail the comparisons. If a name occurs
// twice, the last value wins.
QMap<QString, QString> formOf(const QByteArray& body)
{
    QMap<QString, QString> form;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        form.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals))),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(equals + 1))));
    }
    return form;
}

// What the stand-in browser does with the sign-in page.
enum class Browser {
    comesBack,        // the service's page sends the browser back with the code and the same state
    wrongState,       // ... with another state
    // The callback still carries the right state, so this case tests the missing code and not the
    // state check.
    errorInsteadOfCode,
    neverComesBack,   // the user closes the page
    // Opening reports failure at once, so no callback can follow.
    cannotOpen,
};

// The in-memory secret service, refusing every write while `refuse` is set.
class RefusingSecretBackend final : public SecretStore::Backend {
public:
    // The flag is shared with the test because the backend itself is moved into the SecretStore
    // and can't be reached afterwards; flipping the flag takes effect at the next write.
    explicit RefusingSecretBackend(std::shared_ptr<bool> refuse) : m_refuse(std::move(refuse)) {}
    std::optional<QString> read(const QString& service, const QString& account) override
    {
        return m_memory->read(service, account);
    }
    bool write(const QString& service, const QString& account, const QString& secret) override
    {
        // The flag is checked first, so a refused write never touches the memory store and an
        // older value under the same name stays readable. Reads and removals go through whether or
        // not the flag is set.
        return !*m_refuse && m_memory->write(service, account, secret);
    }
    bool remove(const QString& service, const QString& account) override { return m_memory->remove(service, account); }

private:
    std::shared_ptr<bool> m_refuse;
    std::unique_ptr<SecretStore::Backend> m_memory = SecretStore::makeInMemoryBackend();
};

// Everything one sign-in needs, built anew for each test or case. Member order matters: `defaults`
// needs `folder`, `secrets` needs the refusal flag, and `account` is declared after the stores and
// the server it works with, so it is destroyed before them.
struct SignInWorld {
    QString folder = test::makeTempDir(QStringLiteral("signin"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    std::shared_ptr<bool> refuseSecretWrites = std::make_shared<bool>(false);
    SecretStore secrets{std::make_unique<RefusingSecretBackend>(refuseSecretWrites)};
    test::TestHttpServer identity;
    QNetworkAccessManager browserNam;
    QList<QUrl> opened;
    Browser browser = Browser::comesBack;
    std::unique_ptr<AccountManager> account;
    QList<QStringList> telemetry;

    // `beforeStart` runs once the stores and the fake server exist but before the AccountManager
    // does. A test of the launch behaviour has to put its stored tokens and its responder in place
    // here, because after the constructor the manager has already read the stored identity.
    explicit SignInWorld(std::function<void(SignInWorld&)> beforeStart = {})
    {
        // The default is an empty std::function, and calling one throws, hence the check.
        if (beforeStart)
            beforeStart(*this);
        AccountManager::Services services;
        // A function and not a fixed text: the address is taken from the running fake server
        // whenever the manager asks for it.
        services.signInBaseURL = [this] { return identity.url(QStringLiteral("/")).adjusted(QUrl::StripTrailingSlash); };
        services.clientID = [] { return QStringLiteral("abcdefghijklmnopqrstuvwxyz012345"); };
        services.openBrowser = [this](const QUrl& url) { return openPage(url); };
        services.telemetry = [this](const QString& kind, const QString& category, const QString& message) {
            telemetry.append({kind, category, message});
        };
        // Tests whose browser never comes back end the sign-in with cancelSignIn and don't wait
        // for this limit.
        services.callbackLimit = std::chrono::minutes(2);
        account = std::make_unique<AccountManager>(secrets, defaults, services);
        // The stored identity may not have been read yet when the constructor returns. Waiting
        // here gives each test a settled starting state, so its first checks don't race with that
        // read.
        EXPECT_TRUE(test::waitUntil([&] { return account->hasReadStoredIdentity(); }));
    }

    // Plays the browser's part. The result says only whether a page could be opened, not how the
    // sign-in went: a page the user closes still returns true. The callback travels as a real HTTP
    // request to the redirect address found in the page's own query.
    bool openPage(const QUrl& url)
    {
        // Recorded before the outcome is chosen, so a failed opening counts as well.
        opened.append(url);
        if (browser == Browser::cannotOpen)
            return false;
        if (browser == Browser::neverComesBack)
            return true;
        const QUrlQuery asked(url);
        // The redirect address is percent-encoded inside the page's query and has to be fully
        // decoded before it is a usable URL of its own.
        QUrl back(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QList<std::pair<QString, QString>> items;
        if (browser == Browser::errorInsteadOfCode)
            items.append({QStringLiteral("error"), QStringLiteral("access_denied")});
        else
            items.append({QStringLiteral("code"), QStringLiteral("code+with&odd=chars 1")});
        // The state is decoded here and encoded again below, so it comes back equal to what the
        // application sent whatever characters it holds. The wrong state differs by a single added
        // character, which a comparison of only the beginning would miss.
        const QString state = asked.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        items.append({QStringLiteral("state"), browser == Browser::wrongState ? state + QStringLiteral("x") : state});
        // The query is set already encoded: the code above becomes code%2Bwith%26odd%3Dchars%201.
        // Unescaped, its '&' would cut the value short and start a new item called "odd".
        back.setQuery(QString::fromLatin1(AccountManager::formEncoded(items)));
        // Later, as a browser would: the page loads first.
        QNetworkReply* reply = browserNam.get(QNetworkRequest(back));
        // Nobody here reads the page the listener answers with; the reply only has to clean up
        // after itself once it is finished.
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        return true;
    }

    // Counts just the calls to the token endpoint, so other requests to the fake server don't
    // disturb the expected numbers. The list is a copy, and asking again is needed to see later
    // requests.
    QList<test::TestHttpServer::Request> tokenRequests() const
    {
        QList<test::TestHttpServer::Request> found;
        for (const auto& request : identity.requests())
            if (request.path() == QLatin1String("/oauth/token"))
                found.append(request);
        return found;
    }

    void signIn() { QCoro::waitFor(account->signIn()); }
};

// Matches any part of a message, case-sensitively. The log is shared by the whole process, not
// owned by one SignInWorld, so texts searched for should be distinctive.
bool logHolds(const QString& text)
{
    for (const AppLogEntry& entry : AppLogManager::shared().entries())
        if (entry.message.contains(text))
            return true;
    return false;
}

TEST(AccountSignInParts, PKCEAndRandomTextsAreURLSafe)
{
    // Worked out apart, with Python's hashlib and urlsafe_b64encode.
    EXPECT_EQ(AccountManager::challengeFor(QStringLiteral("dBjftJeZ4CVP-mJ92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("ngF5GsXcbwljx6u133FFr3Xht9xooA_DuaX_3QwODtc"));
    const auto [verifier, challenge] = AccountManager::makePKCEPair();
    // Unpadded base64 carries six bits in a character: 32 bytes are 256 bits and need 43
    // characters, which is also the shortest verifier PKCE allows. In the same way 16 bytes give
    // 22, so the argument of randomURLSafeString counts bytes, not characters.
    EXPECT_EQ(verifier.size(), 43);
    EXPECT_EQ(challenge, AccountManager::challengeFor(verifier));
    EXPECT_EQ(AccountManager::randomURLSafeString(16).size(), 22);
    const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]+$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString text = AccountManager::randomURLSafeString(32);
        EXPECT_TRUE(urlSafe.match(text).hasMatch()) << text.toStdString();
        seen.insert(text);
    }
    // A set drops duplicates, so a single repeated text among the 50 would make it smaller.
    EXPECT_EQ(seen.size(), 50);
}

TEST(AccountSignInParts, FormValuesReachTheServiceUnchanged)
{
    const QByteArray body = AccountManager::formEncoded(
        {{"a", "x+y"}, {"b", "p&q=r s"}, {"c", "~-._AZaz09"}, {"d", QStringLiteral("caf\u00e9/?")}});
    // A plus must become %2B, since form decoders commonly read a bare plus as a space. Letters,
    // digits and ~-._ stay as they are, and the accented letter is escaped as its two UTF-8 bytes,
    // C3 and A9.
    EXPECT_EQ(body, QByteArray("a=x%2By&b=p%26q%3Dr%20s&c=~-._AZaz09&d=caf%C3%A9%2F%3F"));
    const QMap<QString, QString> back = formOf(body);
    EXPECT_EQ(back["a"], "x+y");
    EXPECT_EQ(back["b"], "p&q=r s");
    EXPECT_EQ(back["d"], QStringLiteral("caf\u00e9/?"));
}

// The base address may have a path of its own, to which /authorize is added. A base that already
// carries a query is refused, just like plain http to another host.
TEST(AccountSignInParts, TheSignInPageAddressCarriesItsItemsInOrder)
{
    const auto url = AccountManager::authorizationURL(QUrl("https://id.example/base"), "cid", QUrl("http://127.0.0.1:5/callback"),
                                                      "chal", "st+1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), "/base/authorize");
    QStringList names;
    for (const auto& item : QUrlQuery(*url).queryItems())
        names.append(item.first);
    // Compared as a list, so a changed order, a missing item or an additional one fails.
    EXPECT_EQ(names, QStringList({"response_type", "client_id", "redirect_uri", "scope", "code_challenge",
                                  "code_challenge_method", "state", "prompt"}));
    const QUrlQuery query(*url);
    EXPECT_EQ(query.queryItemValue("state", QUrl::FullyDecoded), "st+1");
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "openid profile email offline_access");
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), "http://127.0.0.1:5/callback");
    // Plain http only to this computer; no address at all is no page.
    for (const char* bad : {"http://id.example", "ftp://id.example", "", "https://id.example?x=1"})
        EXPECT_FALSE(AccountManager::authorizationURL(QUrl(bad), "cid", QUrl("http://127.0.0.1:5/callback"), "c", "s"))
            << bad;
}

TEST(AccountSignInParts, ATokenAnswerThatCannotBeReadIsShownWithoutItsBody)
{
    // `shown` is the text meant for the user and `logged` the one meant for the log. They differ
    // because a service's description is free text that may quote anything, so it is shown but
    // kept out of the log.
    struct Case {
        QByteArray body;
        std::optional<QString> shown;  // none: decoded
        QString logged;
    };
    const QString unreadable = AccountManager::unreadableAnswerText();
    // An access token and an identity token are enough to decode; the refresh token is optional
    // and unknown keys are ignored. Otherwise an error code gives "code: description" to show and
    // the code alone to log. A description without a code is shown, but the log gets the general
    // unreadable text.
    const QList<Case> cases = {
        {R"({"access_token":"a","id_token":"i"})", std::nullopt, {}},
        {R"({"access_token":"a","id_token":"i","refresh_token":"r","x":1})", std::nullopt, {}},
        {R"({"error":"invalid_grant","error_description":"Wrong code","hint":"AT-leak"})",
         QStringLiteral("invalid_grant: Wrong code"), QStringLiteral("invalid_grant")},
        {R"({"access_token":"AT-leak","refresh_token":"RT-leak","error":"no_id"})", QStringLiteral("no_id"),
         QStringLiteral("no_id")},
        {R"({"error_description":"Only words"})", QStringLiteral("Only words"), unreadable},
        {R"({"access_token":"AT-leak"})", unreadable, unreadable},
        {"Bad gateway AT-leak", unreadable, unreadable},
        {R"(["AT-leak"])", unreadable, unreadable},
        {QByteArray("\xff\xfe", 2), unreadable, unreadable},
    };
    for (const Case& c : cases) {
        const auto decoded = AccountManager::decodeTokenResponse(c.body);
        if (!c.shown) {
            EXPECT_TRUE(std::holds_alternative<AccountManager::TokenResponse>(decoded)) << c.body.toStdString();
        } else {
            // Has to be an ASSERT: std::get on the other alternative would throw.
            ASSERT_TRUE(std::holds_alternative<AccountManager::TokenFailure>(decoded)) << c.body.toStdString();
            EXPECT_EQ(std::get<AccountManager::TokenFailure>(decoded).shown, *c.shown);
            EXPECT_EQ(std::get<AccountManager::TokenFailure>(decoded).logged, c.logged);
        }
    }
}

TEST(AccountSignIn, TheBrowserSignInStoresTheTokensAndSignsIn)
{
    SignInWorld world;
    world.identity.responder = [](const test::TestHttpServer::Request& request) -> std::optional<test::TestHttpServer::Reply> {
        if (request.path() == QLatin1String("/oauth/token"))
            return test::TestHttpServer::Reply{200, {{"Content-Type", "application/json"}}, tokenAnswer()};
        return std::nullopt;
    };
    int signingInChanges = 0;
    // Connected before the sign-in starts, so that the change to "signing in" is counted along
    // with the change back. That makes the two expected below.
    QObject::connect(world.account.get(), &AccountManager::isSigningInChanged, [&] { ++signingInChanges; });
    world.signIn();

    ASSERT_EQ(world.opened.size(), 1);
    const QUrlQuery page(world.opened[0]);
    EXPECT_EQ(world.opened[0].path(), "/authorize");
    EXPECT_EQ(world.opened[0].host(), "127.0.0.1");
    const QUrl redirect(page.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_EQ(redirect.path(), "/callback");
    EXPECT_EQ(page.queryItemValue("code_challenge_method"), "S256");
    EXPECT_EQ(page.queryItemValue("client_id"), "abcdefghijklmnopqrstuvwxyz012345");

    const auto exchanges = world.tokenRequests();
    ASSERT_EQ(exchanges.size(), 1);
    EXPECT_EQ(exchanges[0].method, "POST");
    EXPECT_EQ(exchanges[0].header("Content-Type"), "application/x-www-form-urlencoded");
    const QMap<QString, QString> form = formOf(exchanges[0].body);
    EXPECT_EQ(form["grant_type"], "authorization_code");
    // The odd characters have now survived two encodings, in the callback address and in the form
    // body.
    EXPECT_EQ(form["code"], "code+with&odd=chars 1");
    // OAuth wants the exchange to repeat the redirect address of the authorization request, so
    // both must be the same text, port included.
    EXPECT_EQ(form["redirect_uri"], redirect.toString());
    EXPECT_EQ(form["client_id"], "abcdefghijklmnopqrstuvwxyz012345");
    // The verifier sent is the one whose S256 digest the page was given.
    EXPECT_EQ(AccountManager::challengeFor(form["code_verifier"]), page.queryItemValue("code_challenge"));

    EXPECT_TRUE(world.account->isSignedIn());
    EXPECT_FALSE(world.account->isSigningIn());
    EXPECT_EQ(signingInChanges, 2);
    EXPECT_EQ(world.account->errorMessage(), std::nullopt);
    // Name and picture come from the claims of the identity token in the answer; the fake service
    // offers no separate profile.
    EXPECT_EQ(world.account->userName(), "Pat Prompt");
    EXPECT_EQ(world.account->userAvatarURL(), QUrl("https://img.example/pat.png"));
    EXPECT_EQ(world.account->accessToken(), "AT-secret-1");
    EXPECT_EQ(world.secrets.read(AccountManager::refreshTokenAccount()), "RT-secret-1");
    EXPECT_TRUE(world.secrets.read(AccountManager::idTokenAccount()).has_value());
    // The line may reach the log after signIn has ended. Waiting for it first also gives the two
    // absence checks that follow a log that already holds this sign-in's success line.
    EXPECT_TRUE(test::waitUntil([] { return logHolds(QStringLiteral("Signed in via Auth0")); }));
    EXPECT_FALSE(logHolds(QStringLiteral("AT-secret-1")));
    EXPECT_FALSE(logHolds(QStringLiteral("RT-secret-1")));

    // Signed in again: an answer without a refresh token keeps the stored one.
    world.identity.responder = [](const test::TestHttpServer::Request& request) -> std::optional<test::TestHttpServer::Reply> {
        if (request.path() == QLatin1String("/oauth/token"))
            return test::TestHttpServer::Reply{200, {}, tokenAnswer(false)};
        return std::nullopt;
    };
    world.signIn();
    // The server's record is cumulative: one exchange from the first sign-in and one from this.
    EXPECT_EQ(world.tokenRequests().size(), 2);
    EXPECT_EQ(world.secrets.read(AccountManager::refreshTokenAccount()), "RT-secret-1");

    world.account->signOut();
    EXPECT_FALSE(world.account->isSignedIn());
    EXPECT_EQ(world.account->userName(), std::nullopt);
    // The access token is settled only once a pending read of it has finished, so the wait comes
    // before the check that it is gone.
    world.account->waitForAccessTokenRead();
    EXPECT_EQ(world.account->accessToken(), std::nullopt);
    EXPECT_EQ(world.secrets.read(AccountManager::refreshTokenAccount()), std::nullopt);
}

TEST(AccountSignIn, FailuresLeaveTheAccountAsItWasWithTheirText)
{
    // `exchanges` shows how far the sign-in got: 0 when it ended before a code was worth
    // exchanging, 1 when the token endpoint was asked. An empty `error` means the user is shown
    // nothing, as after a cancel, and an empty `logged` means no telemetry is expected either.
    struct Case {
        const char* name;
        Browser browser;
        int tokenStatus;
        QByteArray tokenBody;
        std::optional<QString> error;
        int exchanges;
        std::optional<QString> logged;  // after "Auth0 sign-in failed: " in the log and telemetry
        bool refuseSecretWrites = false;
    };
    const QByteArray refusal = R"({"error":"invalid_grant","error_description":"Unknown or invalid refresh token."})";
    const QList<Case> cases = {
        {"state differs", Browser::wrongState, 200, tokenAnswer(), AccountManager::couldNotCheckText(), 0, std::nullopt},
        {"error instead of code", Browser::errorInsteadOfCode, 200, tokenAnswer(), AccountManager::didNotFinishText(), 0,
         std::nullopt},
        {"browser closed", Browser::neverComesBack, 200, tokenAnswer(), std::nullopt, 0, std::nullopt},
        {"no browser", Browser::cannotOpen, 200, tokenAnswer(), AccountManager::browserFailedText(), 0,
         AccountManager::browserFailedText()},
        {"exchange refused", Browser::comesBack, 400, refusal,
         QStringLiteral("invalid_grant: Unknown or invalid refresh token."), 1, QStringLiteral("invalid_grant")},
        {"answer with a token but no identity", Browser::comesBack, 200, R"({"access_token":"AT-leak"})",
         AccountManager::unreadableAnswerText(), 1, AccountManager::unreadableAnswerText()},
        {"not JSON", Browser::comesBack, 502, "<html>AT-leak</html>", AccountManager::unreadableAnswerText(), 1,
         AccountManager::unreadableAnswerText()},
        {"the secret store refuses the tokens", Browser::comesBack, 200, tokenAnswer(),
         AccountManager::couldNotKeepText(), 1, AccountManager::couldNotKeepText(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignInWorld world;
        world.browser = c.browser;
        *world.refuseSecretWrites = c.refuseSecretWrites;
        world.identity.responder = [&c](const test::TestHttpServer::Request& request) -> std::optional<test::TestHttpServer::Reply> {
            if (request.path() == QLatin1String("/oauth/token"))
                return test::TestHttpServer::Reply{c.tokenStatus, {}, c.tokenBody};
            return std::nullopt;
        };
        if (c.browser == Browser::neverComesBack) {
            // The user gives up: the sign-in ends as cancelled.
            QTimer::singleShot(0, world.account.get(), [&] {
                EXPECT_TRUE(world.account->isSigningIn());
                world.account->cancelSignIn();
            });
        }
        world.signIn();
        EXPECT_FALSE(world.account->isSigningIn());
        EXPECT_FALSE(world.account->isSignedIn());
        EXPECT_EQ(world.account->errorMessage(), c.error);
        EXPECT_EQ(world.tokenRequests().size(), c.exchanges);
        // This holds also when the service did send tokens but the secret store refused them: a
        // session that can't be kept doesn't count as signed in.
        EXPECT_EQ(world.account->accessToken(), std::nullopt);
        EXPECT_EQ(world.telemetry.size(), c.logged ? 1 : 0);
        // The size check above doesn't stop the test, so the list is tested again before it is
        // indexed.
        if (c.logged && !world.telemetry.isEmpty()) {
            EXPECT_EQ(world.telemetry[0][0], "error");
            EXPECT_EQ(world.telemetry[0][2], QStringLiteral("Auth0 sign-in failed: ") + *c.logged);
            const QString line = world.telemetry[0][2];
            EXPECT_TRUE(test::waitUntil([&] { return logHolds(line); }));
        }
        EXPECT_FALSE(logHolds(QStringLiteral("AT-leak")));
    }
}

TEST(AccountSignIn, ASecondSignInWhileOneRunsChangesNothing)
{
    SignInWorld world;
    world.browser = Browser::neverComesBack;
    // A QCoro task starts running when it is called, so the first sign-in proceeds while the test
    // goes on. The task is kept so that its end can be awaited below.
    QCoro::Task<void> first = world.account->signIn();
    ASSERT_TRUE(test::waitUntil([&] { return world.opened.size() == 1; }));
    EXPECT_TRUE(world.account->isSigningIn());
    // Returns while the first sign-in is still waiting, and the checks after it show that no
    // second page was opened and the first wasn't ended.
    QCoro::waitFor(world.account->signIn());
    EXPECT_EQ(world.opened.size(), 1);
    EXPECT_TRUE(world.account->isSigningIn());
    world.account->cancelSignIn();
    // The cancelled coroutine is awaited to its end before `world` goes out of scope, as it still
    // works on the account. The task can't be copied, hence the move.
    QCoro::waitFor(std::move(first));
    EXPECT_FALSE(world.account->isSigningIn());
    EXPECT_EQ(world.account->errorMessage(), std::nullopt);
}

// At launch the stored refresh token is exchanged for new tokens; an answer
// without a refresh token keeps the stored one; a refused or unreadable
// answer changes nothing and is logged without any token in it.
TEST(AccountSignIn, TheSessionIsRefreshedAtLaunch)
{
    // With `refreshed` false the stored name must survive. The bodies carry marker texts such as
    // RT-leak, one of them inside an error description, to prove that none of it reaches the log.
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool refreshed;
        QString logged;  // the start of the log line for a skipped refresh
        bool refuseSecretWrites = false;
    };
    const QList<Case> cases = {
        {"refreshed", 200, tokenAnswer(false), true, {}},
        {"refused", 400, R"({"error":"invalid_grant","error_description":"RT-leak is gone"})", false,
         QStringLiteral("Token refresh skipped: invalid_grant")},
        {"no identity token", 200, R"({"access_token":"AT-leak","refresh_token":"RT-leak"})", false,
         QStringLiteral("Token refresh skipped: ") + AccountManager::unreadableAnswerText()},
        {"not JSON", 502, "Bad gateway AT-leak", false,
         QStringLiteral("Token refresh skipped: ") + AccountManager::unreadableAnswerText()},
        {"the secret store refuses the new tokens", 200, tokenAnswer(false), false,
         QStringLiteral("Token refresh not kept"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old tokens are written first and the refusal is switched on last; the other way
        // round the store would refuse these writes too and there would be no session to refresh.
        SignInWorld world([&c](SignInWorld& w) {
            w.secrets.write(AccountManager::idTokenAccount(), signInIdentity({{"name", "Stored Name"}}));
            w.secrets.write(AccountManager::accessTokenAccount(), QStringLiteral("AT-old"));
            w.secrets.write(AccountManager::refreshTokenAccount(), QStringLiteral("RT-old"));
            w.identity.responder = [&c](const test::TestHttpServer::Request& request)
                -> std::optional<test::TestHttpServer::Reply> {
                if (request.path() == QLatin1String("/oauth/token"))
                    return test::TestHttpServer::Reply{c.status, {}, c.body};
                return std::nullopt;
            };
            *w.refuseSecretWrites = c.refuseSecretWrites;
        });
        // No signIn is called here: creating the manager with a stored refresh token is what sends
        // this request.
        ASSERT_TRUE(test::waitUntil([&] { return world.tokenRequests().size() == 1; }));
        const QMap<QString, QString> form = formOf(world.tokenRequests()[0].body);
        EXPECT_EQ(form["grant_type"], "refresh_token");
        EXPECT_EQ(form["refresh_token"], "RT-old");
        EXPECT_EQ(form["client_id"], "abcdefghijklmnopqrstuvwxyz012345");
        if (c.refreshed) {
            ASSERT_TRUE(test::waitUntil([&] { return world.account->accessToken() == QStringLiteral("AT-secret-1"); }));
            ASSERT_TRUE(test::waitUntil([&] { return world.account->userName() == QStringLiteral("Pat Prompt"); }));
            // The answer brought no refresh token, so the old one must still be there for the next
            // launch.
            EXPECT_EQ(world.secrets.read(AccountManager::refreshTokenAccount()), "RT-old");
        } else {
            const QString line = c.logged;
            EXPECT_TRUE(test::waitUntil([&] { return logHolds(line); }));
            // A refused write leaves the new tokens in memory only.
            if (!c.refuseSecretWrites) {
                EXPECT_EQ(world.account->accessToken(), "AT-old");
            }
            EXPECT_EQ(world.account->userName(), "Stored Name");
            EXPECT_FALSE(logHolds(QStringLiteral("AT-leak")));
            EXPECT_FALSE(logHolds(QStringLiteral("RT-leak")));
        }
        // Signed in from the stored identity either way.
        EXPECT_TRUE(world.account->isSignedIn());
        // A failed refresh goes to the log only; the user, who didn't ask for it, sees no error.
        EXPECT_EQ(world.account->errorMessage(), std::nullopt);
    }
}

TEST(SignInRedirectListener, OnlyTheCallbackEndsTheWaitAndOnlyOnThisComputer)
{
    SignInRedirectListener listener;
    ASSERT_TRUE(listener.listen());
    EXPECT_EQ(listener.redirectURI().host(), "127.0.0.1");
    QList<QUrl> ended;
    QObject::connect(&listener, &SignInRedirectListener::ended, [&](const QUrl& url) { ended.append(url); });

    // Speaks raw HTTP over a socket of its own, so a request can have any method and path. The
    // reading ends when the listener closes the connection or a closing tag has come, and the
    // bytes collected until then are returned.
    const auto ask = [&](const QByteArray& request) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, listener.redirectURI().port());
        EXPECT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(request);
        QByteArray answer;
        EXPECT_TRUE(test::waitUntil([&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState || answer.contains("</html>")
                   || answer.contains("</p>");
        }));
        return answer;
    };
    EXPECT_TRUE(ask("GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 404"));
    // The path is right but the method isn't, and that alone is enough for a 404 without ending
    // the wait.
    EXPECT_TRUE(ask("POST /callback?code=1 HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(ended.isEmpty());
    const QByteArray page = ask("GET /callback?code=a%2Bb&state=s1 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200")) << page.toStdString();
    EXPECT_TRUE(page.contains("go back to Corvallet"));
    ASSERT_EQ(ended.size(), 1);
    // The listener passes the query on still encoded: a%2Bb becomes a+b only when it is decoded
    // here.
    EXPECT_EQ(QUrlQuery(ended[0]).queryItemValue("code", QUrl::FullyDecoded), "a+b");
    EXPECT_EQ(QUrlQuery(ended[0]).queryItemValue("state"), "s1");
    // Only once.
    EXPECT_TRUE(ask("GET /callback?code=2 HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404"));
    listener.cancel();
    // Cancelling after the callback has come must not report a second end.
    EXPECT_EQ(ended.size(), 1);
}

// The sign-in closes and deletes the listener as soon as the callback has
// come: the browser still gets the whole page.
TEST(SignInRedirectListener, TheBrowserGetsThePageWhenTheListenerEndsAtOnce)
{
    auto* listener = new SignInRedirectListener;
    ASSERT_TRUE(listener->listen());
    // Read now, because the listener may be gone by the time the answer is checked.
    const quint16 port = listener->redirectURI().port();
    QPointer<SignInRedirectListener> alive(listener);
    // The slot runs while the listener is still emitting its signal, so it is deleted with
    // deleteLater; a plain delete would destroy the object in the middle of its own call.
    QObject::connect(listener, &SignInRedirectListener::ended, listener, [listener] {
        listener->close();
        listener->deleteLater();
    });
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write("GET /callback?code=1&state=s HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray answer;
    // Waits for the connection to close and not for a closing tag, so that a page cut off halfway
    // is noticed by the checks on its end.
    EXPECT_TRUE(test::waitUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }));
    answer += socket.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("Sign-in received</h2>"));
    EXPECT_TRUE(answer.endsWith("</html>"));
    // The QPointer turns null when the listener is destroyed, which shows that sending the page
    // didn't keep it alive for good.
    EXPECT_TRUE(test::waitUntil([&] { return alive.isNull(); }));
}

}  // namespace

}  // namespace AccountSignInTest_cpp
