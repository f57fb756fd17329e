/*
 * Checks when an account reports its device to the cloud and what it sends. LinkWorld stores the
 * tokens, builds the account against a local HTTP server and waits until both tokens are known.
 * Its link() then runs one linkDevice call to the end, and links() lists what reached the server,
 * so the tests alternate between the two and compare counts.
 */
#include "account/AccountManager.h"

#include "account/AccountSettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"
#include "shared-client/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace AccountDeviceLinkTest_cpp {

using namespace corvallet;
using corvallet::test::TestHttpServer;

namespace {

// Builds a token of three parts joined by dots. The middle one carries the address as JSON in
// URL-safe Base64 without padding, the encoding JSON Web Tokens use.
QString identityFor(const QString& email)
{
    const QByteArray payload = QJsonDocument(QJsonObject{{"email", email}})
                                   .toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("e30.") + QString::fromLatin1(payload) + QStringLiteral(".sig");
}

// A signed-in account whose device link posts to a cloud service on this machine.
struct LinkWorld {
    // The order of these members matters: the defaults need the folder when they are initialised,
    // and the gate and account are destroyed before the server, secrets and defaults they were
    // built on.
    QString folder = test::makeTempDir(QStringLiteral("devicelink"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    TestHttpServer cloud;
    std::unique_ptr<CorvalletKit::CloudGate> gate;
    std::unique_ptr<AccountManager> account;

    explicit LinkWorld(const QString& email = QStringLiteral("Stage.Manager@Example.org"))
    {
        const QUrl base = cloud.url(QStringLiteral("/"));
        gate = std::make_unique<CorvalletKit::CloudGate>([base] { return CorvalletKit::CloudService::hostsFor(base); },
                                                         CorvalletKit::CloudGate::Environment::system());
        // Both tokens are stored before the account is built, because it picks up the identity of
        // an earlier run.
        secrets.write(QStringLiteral("auth0.accessToken"), QStringLiteral("at-link"));
        secrets.write(QStringLiteral("auth0.idToken"), identityFor(email));
        AccountManager::Services services;
        services.gate = gate.get();
        services.refreshInterval = std::chrono::milliseconds(0);
        services.cloudBaseURL = [base] { return base; };
        services.deviceID = [] { return QStringLiteral("DEVICE-1"); };
        account = std::make_unique<AccountManager>(secrets, defaults, services);
        // The stored values arrive asynchronously, and a link sent earlier would find no account.
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(test::waitUntil([this] { return account->hasReadStoredIdentity() && account->accessToken(); }));
    }

    void link()
    {
        bool done = false;
        // linkDevice is a coroutine, so it is started on the main thread and the loop is run until
        // the flag is set.
        spawnOnMain([this, &done]() -> QCoro::Task<void> {
            QCoro::Task<void> linking = account->linkDevice();
            co_await linking;
            done = true;
        });
        ASSERT_TRUE(test::waitUntil([&done] { return done; }));
    }
    QList<TestHttpServer::Request> links() const
    {
        // Filtered by path, so other calls to the cloud do not disturb the counts.
        QList<TestHttpServer::Request> found;
        for (const TestHttpServer::Request& request : cloud.requests())
            if (request.path() == QLatin1String("/api/app/link"))
                found.append(request);
        return found;
    }
};

}  // namespace

TEST(AccountDeviceLink, LinksOncePerRunUnderTheLowerCaseAddressAndRetriesAFailure)
{
    LinkWorld world;
    // A refusal of this request alone (a 5xx would pause the whole gate).
    world.cloud.enqueue(404);
    world.link();
    ASSERT_EQ(world.links().size(), 1);
    // A failed link leaves no record, which is what lets the next call send it again.
    EXPECT_FALSE(world.account->linkedThisSession().has_value());

    world.link();  // the failure is sent again
    ASSERT_EQ(world.links().size(), 2);
    const TestHttpServer::Request request = world.links().last();
    EXPECT_EQ(request.method, QByteArrayLiteral("POST"));
    EXPECT_EQ(request.header("authorization"), QByteArrayLiteral("Bearer at-link"));
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), (QJsonObject{{"deviceId", "DEVICE-1"}}));
    EXPECT_EQ(world.account->linkedThisSession(), QStringLiteral("DEVICE-1|stage.manager@example.org"));

    world.link();  // linked already in this run
    EXPECT_EQ(world.links().size(), 2);

    // Another account links again.
    world.account->applyIdentityToken(identityFor(QStringLiteral("other@example.org")));
    world.link();
    EXPECT_EQ(world.links().size(), 3);
}

TEST(AccountDeviceLink, NothingIsSentWithUsageAnalyticsOffOrWithoutAnAddress)
{
    LinkWorld world;
    // Set after the account was built, so the choice has to take effect within the same run.
    world.defaults.set(QString::fromLatin1(AccountSettingsKeys::analyticsOptedOut), true);
    world.link();
    EXPECT_TRUE(world.links().isEmpty());

    LinkWorld noAddress{QString()};
    noAddress.link();
    // link() returns after linkDevice has finished, so an empty list means that nothing was sent,
    // not that it is still on its way.
    EXPECT_TRUE(noAddress.links().isEmpty());
}

}  // namespace AccountDeviceLinkTest_cpp
