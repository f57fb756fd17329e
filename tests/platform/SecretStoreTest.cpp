#include "platform/secrets/KeychainBackend.h"
#include "platform/secrets/SecretStore.h"

#include "foundation/AppInfo.h"

#include <gtest/gtest.h>

using namespace corvallet;

namespace {

// A backend that counts reads and can be made to fail.
class CountingBackend final : public SecretStore::Backend {
public:
    int reads = 0;
    bool failing = false;
    QHash<QString, QString> values;

    std::optional<QString> read(const QString& service, const QString& account) override
    {
        ++reads;
        if (failing || !values.contains(service + account)) {
            return std::nullopt;
        }
        return values.value(service + account);
    }
    bool write(const QString& service, const QString& account, const QString& secret) override
    {
        if (failing) return false;
        values.insert(service + account, secret);
        return true;
    }
    bool remove(const QString& service, const QString& account) override
    {
        values.remove(service + account);
        return !failing;
    }
};

}  // namespace

TEST(SecretStore, WritesThroughAndServesReadsFromItsCache)
{
    auto backend = std::make_unique<CountingBackend>();
    CountingBackend* raw = backend.get();
    raw->values.insert(AppInfo::bundleIdentifier() + QStringLiteral("stored"), QStringLiteral("s3cret"));
    SecretStore store(std::move(backend));
    EXPECT_EQ(store.service(), QStringLiteral("com.corvallet.Corvallet"));

    EXPECT_EQ(store.read(QStringLiteral("stored")), QStringLiteral("s3cret"));
    EXPECT_EQ(store.read(QStringLiteral("stored")), QStringLiteral("s3cret"));
    EXPECT_EQ(raw->reads, 1);

    EXPECT_TRUE(store.write(QStringLiteral("token"), QStringLiteral("abc")));
    EXPECT_EQ(raw->values.value(AppInfo::bundleIdentifier() + QStringLiteral("token")), QStringLiteral("abc"));
    EXPECT_EQ(store.read(QStringLiteral("token")), QStringLiteral("abc"));
    EXPECT_TRUE(store.remove(QStringLiteral("token")));
    EXPECT_FALSE(store.read(QStringLiteral("token")).has_value());
}

TEST(SecretStore, AFailingBackendReadsAsAbsent)
{
    auto backend = std::make_unique<CountingBackend>();
    backend->failing = true;
    SecretStore store(std::move(backend));
    EXPECT_FALSE(store.read(QStringLiteral("anything")).has_value());
    EXPECT_FALSE(store.write(QStringLiteral("anything"), QStringLiteral("x")));
}

TEST(SecretStore, TestsUseTheInMemoryStore)
{
    SecretStore& shared = SecretStore::shared();
    EXPECT_TRUE(shared.write(QStringLiteral("test.account"), QStringLiteral("value")));
    EXPECT_EQ(shared.read(QStringLiteral("test.account")), QStringLiteral("value"));
    shared.remove(QStringLiteral("test.account"));
}
