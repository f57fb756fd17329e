/*
 * Checks how an account takes its name, address and tokens from the secret store, and that the
 * main thread does not wait for that store. The first group uses an ordinary SecretStore and feeds
 * identity tokens in through the store or applyIdentityToken. The second replaces the backend with
 * one that blocks each read until letGo, so a test can look at the account before and after the
 * answer. Stored values arrive asynchronously, so the tests wait for them before checking the
 * result.
 */
#include "account/AccountManager.h"

#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace AccountManagerTest_cpp {

using namespace corvallet;

namespace {

// header.payload.signature with the payload in URL-safe Base64 without padding.
QString identityToken(const QJsonObject& claims)
{
    const QByteArray payload =
        QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJSUzI1NiJ9.") + QString::fromLatin1(payload) + QStringLiteral(".c2ln");
}

// The defaults file lies in the temporary folder, so the folder has to be declared first. Tests
// declare the account after this struct, and it is therefore destroyed before the stores it refers
// to.
struct AccountWorld {
    QString folder = test::makeTempDir(QStringLiteral("account"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
};

// The identity kept from an earlier run arrives from the secret queue.
void waitForStoredIdentity(const AccountManager& account)
{
    // ASSERT leaves only this helper, so after a timeout the calling test still runs its own
    // checks.
    ASSERT_TRUE(test::waitUntil([&] { return account.hasReadStoredIdentity(); }));
}

TEST(AccountManager, AStoredIdentitySignsInFromItsProfile)
{
    AccountWorld world;
    // Written before the account exists, since the account reads its stored identity on its own
    // after construction.
    world.secrets.write(QStringLiteral("auth0.idToken"),
                        identityToken({{"name", "Sam Stage"}, {"email", "sam@x.org"}, {"sub", "auth0|1"}}));
    AccountManager account(world.secrets, world.defaults);
    waitForStoredIdentity(account);
    EXPECT_TRUE(account.isSignedIn());
    EXPECT_EQ(account.userName(), QStringLiteral("Sam Stage"));
    EXPECT_EQ(account.userEmail(), QStringLiteral("sam@x.org"));
    EXPECT_EQ(account.operatorName(), QStringLiteral("Sam Stage"));
    // The author name is seeded once from the account.
    EXPECT_EQ(world.defaults.stringValue(QStringLiteral("notes.authorName")), QStringLiteral("Sam Stage"));
}

TEST(AccountManager, WithoutAStoredIdentityItIsSignedOut)
{
    AccountWorld world;
    // An access token alone does not sign anyone in; that takes the identity token.
    world.secrets.write(QStringLiteral("auth0.accessToken"), QStringLiteral("at-1"));
    AccountManager account(world.secrets, world.defaults);
    waitForStoredIdentity(account);
    EXPECT_FALSE(account.isSignedIn());
    EXPECT_EQ(account.userName(), std::nullopt);
    EXPECT_FALSE(world.defaults.contains(QStringLiteral("notes.authorName")));
}

TEST(AccountManager, TheAccessTokenIsReadAfreshAndEmptyMeansNone)
{
    AccountWorld world;
    AccountManager account(world.secrets, world.defaults);
    waitForStoredIdentity(account);
    EXPECT_EQ(account.accessToken(), std::nullopt);
    // The entry now exists but holds no text, and that must look the same to callers as no entry.
    world.secrets.write(QStringLiteral("auth0.accessToken"), QString());
    EXPECT_EQ(account.accessToken(), std::nullopt);
    // The account is not told about the write; the new value has to show on the next call.
    world.secrets.write(QStringLiteral("auth0.accessToken"), QStringLiteral("at-2"));
    EXPECT_EQ(account.accessToken(), QStringLiteral("at-2"));
    world.secrets.remove(QStringLiteral("auth0.accessToken"));
    EXPECT_EQ(account.accessToken(), std::nullopt);
}

TEST(AccountManager, IdentityTokensThatCannotBeReadChangeNothing)
{
    AccountWorld world;
    AccountManager account(world.secrets, world.defaults);
    waitForStoredIdentity(account);
    // Gives the account a known identity first, so that the bad tokens below have something they
    // could damage.
    account.applyIdentityToken(identityToken({{"name", "Ada"}, {"email", "ada@x.org"}}));
    ASSERT_EQ(account.userName(), QStringLiteral("Ada"));
    // Each token fails at another step: two parts, four parts, a payload that is not Base64, and a
    // payload that decodes to a JSON array instead of an object.
    for (const QString& bad : {QStringLiteral("only.two"), QStringLiteral("a.b.c.d"), QStringLiteral("h.%%%.s"),
                               QStringLiteral("h.") + QString::fromLatin1(QByteArray("[1,2]").toBase64()) + QStringLiteral(".s")}) {
        account.applyIdentityToken(bad);
        EXPECT_EQ(account.userName(), QStringLiteral("Ada")) << bad.toStdString();
        EXPECT_EQ(account.userEmail(), QStringLiteral("ada@x.org"));
    }
    // A payload without "name" clears the name; the e-mail address then
    // names the operator.
    account.applyIdentityToken(identityToken({{"email", "ada@x.org"}, {"name", 5}}));
    // The token is readable but its name is the number 5. Only text counts as a name, so this one
    // replaces "Ada" with none.
    EXPECT_EQ(account.userName(), std::nullopt);
    EXPECT_EQ(account.operatorName(), QStringLiteral("ada@x.org"));
}

// Only "email_verified": true vouches for the address; a token without an
// address vouches for nothing, and signing out forgets it.
TEST(AccountManager, TheEmailCountsAsVerifiedOnlyWhenTheTokenSaysSo)
{
    AccountWorld world;
    AccountManager account(world.secrets, world.defaults);
    waitForStoredIdentity(account);
    const struct {
        QJsonObject claims;
        bool verified;
    } cases[] = {
        {{{"email", "ada@x.org"}, {"email_verified", true}}, true},
        {{{"email", "ada@x.org"}}, false},
        {{{"email", "ada@x.org"}, {"email_verified", false}}, false},
        {{{"email", "ada@x.org"}, {"email_verified", "true"}}, false},
        {{{"email", "ada@x.org"}, {"email_verified", 1}}, false},
        {{{"name", "Ada"}, {"email_verified", true}}, false},
    };
    // All cases run on one account, so the second also shows that a token without the claim takes
    // back what the first one granted.
    for (const auto& c : cases) {
        account.applyIdentityToken(identityToken(c.claims));
        EXPECT_EQ(account.userEmailVerified(), c.verified)
            << QJsonDocument(c.claims).toJson(QJsonDocument::Compact).toStdString();
    }
    // The last case left the address unverified, so it is verified again here; otherwise the check
    // after signing out would prove nothing.
    account.applyIdentityToken(identityToken({{"email", "ada@x.org"}, {"email_verified", true}}));
    account.signOut();
    EXPECT_FALSE(account.userEmailVerified());
}

TEST(AccountManager, AnAuthorNameTheUserHasIsKept)
{
    AccountWorld world;
    // Stored before the account is built, so neither the start nor the later token may replace it.
    world.defaults.set(QStringLiteral("notes.authorName"), QStringLiteral("Stage Left"));
    AccountManager account(world.secrets, world.defaults);
    waitForStoredIdentity(account);
    account.applyIdentityToken(identityToken({{"name", "Sam"}}));
    EXPECT_EQ(world.defaults.stringValue(QStringLiteral("notes.authorName")), QStringLiteral("Stage Left"));

    // Only blanks count as none; a name without "name" claim comes from the address.
    world.defaults.set(QStringLiteral("notes.authorName"), QStringLiteral("   "));
    account.applyIdentityToken(identityToken({{"email", " sam@x.org "}}));
    EXPECT_EQ(world.defaults.stringValue(QStringLiteral("notes.authorName")), QStringLiteral("sam@x.org"));
}

}  // namespace

namespace {

// A secret service whose access token answers only when let go; it notes the
// threads that asked for it.
class HeldSecretBackend final : public SecretStore::Backend {
public:
    std::optional<QString> read(const QString&, const QString& account) override
    {
        std::unique_lock lock(mutex);
        // Noted before the wait, so a read that is still blocked is already on the list.
        readers.append(std::this_thread::get_id());
        // Waits on the flag rather than on the notification alone. The flag stays set, so reads
        // that begin after letGo return at once.
        released.wait(lock, [this] { return open; });
        if (account == AccountManager::idTokenAccount())
            return identity;
        if (account != AccountManager::accessTokenAccount())
            return std::nullopt;
        return QStringLiteral("at-held");
    }
    bool write(const QString&, const QString&, const QString&) override { return true; }
    // Reports success but leaves `identity` alone, so a read that finishes after a sign-out still
    // returns the old identity.
    bool remove(const QString&, const QString&) override { return true; }
    void letGo()
    {
        std::lock_guard lock(mutex);
        // Changed under the mutex, so a reader cannot miss the notification between testing the
        // flag and going to sleep.
        open = true;
        released.notify_all();
    }

    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    QList<std::thread::id> readers;
    // Set by a test before it builds the account, and so before another thread can read it;
    // without a value there is no stored identity.
    std::optional<QString> identity;
};

TEST(AccountManagerSecrets, TheAccessTokenIsReadOffTheMainThreadAndTheMainThreadNeverWaits)
{
    const QString folder = test::makeTempDir(QStringLiteral("account-held"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    auto owned = std::make_unique<HeldSecretBackend>();
    // The store takes ownership of the backend in the next step; this reference stays usable as
    // long as the store exists.
    HeldSecretBackend& backend = *owned;
    SecretStore secrets(std::move(owned));
    AccountManager account(secrets, defaults);
    // The secret service has not answered: the token is not known yet, and
    // asking does not wait for it.
    EXPECT_EQ(account.accessToken(), std::nullopt);
    // Asked again while the first read is still held: the answer is still none, and the call
    // returns.
    EXPECT_EQ(account.accessToken(), std::nullopt);
    backend.letGo();
    // Blocks until the background read is done, so the next check does not depend on timing.
    account.waitForAccessTokenRead();
    EXPECT_EQ(account.accessToken(), QStringLiteral("at-held"));
    // The list is filled by other threads, so it is read under the backend's mutex.
    std::lock_guard lock(backend.mutex);
    // The token was asked for three times in all but read once, so repeated calls must not each
    // start a read of their own.
    ASSERT_EQ(backend.readers.size(), 2);  // the access token, then the identity
    for (std::thread::id reader : backend.readers)
        EXPECT_NE(reader, std::this_thread::get_id());
}

TEST(AccountManagerSecrets, TheStoredIdentityIsReadOffTheMainThreadAndHandedBack)
{
    const QString folder = test::makeTempDir(QStringLiteral("account-identity"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    auto owned = std::make_unique<HeldSecretBackend>();
    HeldSecretBackend& backend = *owned;
    backend.identity = identityToken({{"name", "Kit Fly"}, {"email", "kit@x.org"}});
    SecretStore secrets(std::move(owned));
    AccountManager account(secrets, defaults);
    int signedInSignals = 0;
    // Connected after construction without missing anything, because the identity is handed over
    // by the main loop, which has not run yet.
    QObject::connect(&account, &AccountManager::isSignedInChanged, [&] { ++signedInSignals; });
    // The secret service has not answered: the constructor did not wait for
    // it, and the account is not signed in yet.
    EXPECT_FALSE(account.isSignedIn());
    EXPECT_FALSE(account.hasReadStoredIdentity());
    // Runs the main loop once while the backend still holds the read, to show that the identity
    // waits for the secret service and not just for the loop.
    test::processEvents();
    EXPECT_FALSE(account.hasReadStoredIdentity());
    backend.letGo();
    // Handed back on the main thread's loop, with its signal.
    ASSERT_TRUE(test::waitUntil([&] { return account.hasReadStoredIdentity(); }));
    EXPECT_TRUE(account.isSignedIn());
    EXPECT_EQ(account.userName(), QStringLiteral("Kit Fly"));
    // Name and address arrive together, so signing in is announced once.
    EXPECT_EQ(signedInSignals, 1);
    std::lock_guard lock(backend.mutex);
    ASSERT_FALSE(backend.readers.isEmpty());
    for (std::thread::id reader : backend.readers)
        EXPECT_NE(reader, std::this_thread::get_id());
}

TEST(AccountManagerSecrets, ASignOutBeforeTheStoredIdentityArrivesIsNotUndoneByIt)
{
    const QString folder = test::makeTempDir(QStringLiteral("account-identity-out"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    auto owned = std::make_unique<HeldSecretBackend>();
    HeldSecretBackend& backend = *owned;
    backend.identity = identityToken({{"name", "Kit Fly"}});
    SecretStore secrets(std::move(owned));
    AccountManager account(secrets, defaults);
    // Signs out while the read of the stored identity is still held, so the answer comes in after
    // the decision it must not reverse.
    account.signOut();
    backend.letGo();
    // The read still counts as finished although its result is thrown away, so code waiting for it
    // does not hang.
    ASSERT_TRUE(test::waitUntil([&] { return account.hasReadStoredIdentity(); }));
    EXPECT_FALSE(account.isSignedIn());
    EXPECT_EQ(account.userName(), std::nullopt);
}

}  // namespace

}  // namespace AccountManagerTest_cpp
