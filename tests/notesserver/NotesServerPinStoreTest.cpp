// The live notes PIN lives in the secret store: never in the defaults (and
// so never in a settings export); a PIN an earlier version left in the
// defaults moves over once.

#include "foundation/UserDefaults.h"
#include "notesserver/NotesServer.h"
#include "platform/secrets/SecretStore.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace corvallet;

namespace {

const QString kPinAccount = QStringLiteral("corvallet.notes.pin");

struct PinStoreFixture : ::testing::Test {
    UserDefaults defaults{QDir(test::makeTempDir(QStringLiteral("notespin"))).filePath(QStringLiteral("d.json"))};
    SecretStore secrets;
    std::unique_ptr<NotesServer> make()
    {
        NotesServer::Options options;
        options.defaults = &defaults;
        options.secrets = &secrets;
        options.advertise = false;
        return std::make_unique<NotesServer>(options);
    }
};

TEST_F(PinStoreFixture, APinIsKeptInTheSecretStoreOnly)
{
    auto server = make();
    EXPECT_EQ(server->pin(), QString());
    ASSERT_TRUE(server->setPin(QStringLiteral("4821")));
    EXPECT_EQ(secrets.read(kPinAccount), std::optional<QString>(QStringLiteral("4821")));
    EXPECT_FALSE(defaults.dictionaryRepresentation().contains(kPinAccount));
    EXPECT_FALSE(server->setPin(QStringLiteral("12a4")));
    EXPECT_EQ(secrets.read(kPinAccount), std::optional<QString>(QStringLiteral("4821")));
    server.reset();
    EXPECT_EQ(make()->pin(), QStringLiteral("4821"));
    ASSERT_TRUE(make()->setPin(QString()));
    EXPECT_EQ(secrets.read(kPinAccount), std::nullopt);
    EXPECT_EQ(make()->pin(), QString());
}

TEST_F(PinStoreFixture, AnOldPinInTheDefaultsMovesOnce)
{
    struct Case {
        const char* name;
        std::optional<QString> stored;  // already in the secret store
        QString old;                    // left in the defaults
        QString pin;                    // the server's PIN afterwards
    };
    const QList<Case> cases{
        {"moves", std::nullopt, QStringLiteral("4821"), QStringLiteral("4821")},
        {"not four digits", std::nullopt, QStringLiteral("12 4"), QString()},
        {"the store wins", QStringLiteral("1111"), QStringLiteral("2222"), QStringLiteral("1111")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        secrets.remove(kPinAccount);
        if (c.stored)
            secrets.write(kPinAccount, *c.stored);
        defaults.set(kPinAccount, c.old);
        EXPECT_EQ(make()->pin(), c.pin);
        EXPECT_FALSE(defaults.stringValue(kPinAccount).has_value());
        EXPECT_EQ(secrets.read(kPinAccount).value_or(QString()), c.pin);
        // Once moved, a later start finds it where it went.
        EXPECT_EQ(make()->pin(), c.pin);
    }
}

}  // namespace
