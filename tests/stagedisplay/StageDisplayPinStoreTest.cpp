// The stage display PIN lives in the secret store: never in the defaults (and
// so never in a settings export or the settings file); a PIN an earlier
// version left in the defaults moves over once the store took it. A PIN that
// was set and cannot be read at the next launch keeps the control routes
// closed.
#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/AppInfo.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "osc/PortRegistry.h"
#include "platform/secrets/SecretStore.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"
#include "support/AwaySecretService.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace StageDisplayPinStoreTest_cpp {

using namespace corvallet;

namespace {

const QString kStagePinAccount = QStringLiteral("corvallet.live.pin");

// A secret service that never answers (no D-Bus session).
class StagePinNoService final : public SecretStore::Backend {
public:
    std::optional<QString> read(const QString&, const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&, const QString&) override { return false; }
    bool remove(const QString&, const QString&) override { return false; }
};

// Waits until every answer of the store asked for so far reached the main
// thread (they come back in order, so one more read's answer is enough).
void stagePinSettle(SecretStore& store)
{
    QObject context;
    bool answered = false;
    store.readAsync(QStringLiteral("settle"), &context, [&answered](std::optional<QString>) { answered = true; });
    ASSERT_TRUE(test::waitUntil([&answered] { return answered; }));
}

struct StagePinStoreFixture : ::testing::Test {
    QDir dir{test::makeTempDir(QStringLiteral("stagepin"))};
    UserDefaults defaults{dir.filePath(QStringLiteral("d.json"))};
    ManualScheduler scheduler;
    PortRegistry ports;
    AppLogManager log{dir.filePath(QStringLiteral("Logs"))};
    std::unique_ptr<SecretStore> secrets = std::make_unique<SecretStore>();

    // A server whose PIN the secret store has answered for.
    std::unique_ptr<CorvalletLiveServer> make()
    {
        CorvalletLiveServer::Options options;
        options.defaults = &defaults;
        options.secrets = secrets.get();
        options.mainScheduler = &scheduler;
        options.ports = &ports;
        options.log = &log;
        auto server = std::make_unique<CorvalletLiveServer>(options);
        EXPECT_TRUE(test::waitUntil([&server] { return server->isPinLoaded(); }));
        stagePinSettle(*secrets);
        return server;
    }
    QByteArray settingsFileBytes()
    {
        defaults.synchronize();
        QFile file(defaults.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The status of a control request without and with the PIN.
    static int messageStatus(CorvalletLiveServer& server, const QByteArray& query)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), *server.boundPort());
        if (!test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
            return 0;
        socket.write("POST /api/message?" + query
                     + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        QByteArray answer;
        test::waitUntil([&] {
            answer += socket.readAll();
            return answer.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState;
        });
        const QList<QByteArray> words = answer.left(answer.indexOf("\r\n")).split(' ');
        return words.size() > 1 ? words[1].toInt() : 0;
    }
    static void expectThePinRequired(CorvalletLiveServer& server)
    {
        server.setPort(0);
        server.setEnabled(true);
        ASSERT_TRUE(test::waitUntil([&server] { return server.isListening(); }));
        EXPECT_EQ(messageStatus(server, "text=Hold"), 401);
        EXPECT_EQ(messageStatus(server, "text=Hold&pin=4711"), 200);
    }
};

}  // namespace

TEST_F(StagePinStoreFixture, ThePinIsKeptInTheSecretStoreAndNeverExported)
{
    auto server = make();
    server->setPin(QStringLiteral("4711"));
    stagePinSettle(*secrets);
    EXPECT_EQ(secrets->read(kStagePinAccount), std::optional<QString>(QStringLiteral("4711")));
    EXPECT_FALSE(defaults.persistentDomain().contains(kStagePinAccount));
    EXPECT_FALSE(settingsFileBytes().contains("4711"));
    server.reset();
    server = make();
    EXPECT_EQ(server->pin(), QStringLiteral("4711"));
    expectThePinRequired(*server);
    server->setPin(QString());
    EXPECT_EQ(secrets->read(kStagePinAccount), std::nullopt);
    EXPECT_EQ(make()->pin(), QString());
}

TEST_F(StagePinStoreFixture, AnOldPlainPinMovesOnlyOnceTheStoreTookIt)
{
    struct Case {
        const char* name;
        bool storeRefuses;
        std::optional<QString> stored;  // already in the secret store
        QString pin;                    // the server's PIN afterwards
        bool leftInDefaults;
    };
    const QList<Case> cases{
        {"moves", false, std::nullopt, QStringLiteral("4711"), false},
        {"the store wins", false, QStringLiteral("1234"), QStringLiteral("1234"), false},
        {"the store refuses", true, std::nullopt, QStringLiteral("4711"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        secrets = c.storeRefuses ? std::make_unique<SecretStore>(std::make_unique<StagePinNoService>())
                                 : std::make_unique<SecretStore>();
        defaults.removeObject(QLatin1String(StageDisplaySettingsKeys::pinSet));
        if (c.stored)
            secrets->write(kStagePinAccount, *c.stored);
        defaults.set(kStagePinAccount, QStringLiteral("4711"));
        auto server = make();
        EXPECT_EQ(server->pin(), c.pin);
        EXPECT_EQ(defaults.contains(kStagePinAccount), c.leftInDefaults);
        if (!c.storeRefuses) {
            EXPECT_EQ(secrets->read(kStagePinAccount), std::optional<QString>(c.pin));
        }
        if (c.storeRefuses)
            expectThePinRequired(*server);
        server.reset();
        defaults.removeObject(kStagePinAccount);
    }
}

TEST_F(StagePinStoreFixture, APinThatCannotBeReadAtTheNextLaunchKeepsTheControlRoutesClosed)
{
    auto keyring = std::make_shared<QHash<QString, QString>>();
    secrets = std::make_unique<SecretStore>(std::make_unique<test::AwaySecretService>(keyring, false));
    make()->setPin(QStringLiteral("4711"));
    stagePinSettle(*secrets);
    EXPECT_EQ(defaults.boolValue(QLatin1String(StageDisplaySettingsKeys::pinSet)), std::optional<bool>(true));
    EXPECT_FALSE(settingsFileBytes().contains("4711"));

    // The next launch: the keyring is gone, and nothing else holds the PIN.
    secrets = std::make_unique<SecretStore>(std::make_unique<test::AwaySecretService>(keyring, true));
    auto server = make();
    EXPECT_TRUE(server->isPinUnreadable());
    server->setPort(0);
    server->setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&server] { return server->isListening(); }));
    EXPECT_EQ(messageStatus(*server, "text=Hold"), 503);
    EXPECT_EQ(messageStatus(*server, "text=Hold&pin=4711"), 503);
    EXPECT_TRUE(test::waitUntil([this] {
        for (const AppLogEntry& entry : log.entries())
            if (entry.message.contains(QStringLiteral("could not be read")))
                return true;
        return false;
    }));

    // Entered again in the settings: required as before.
    server->setPin(QStringLiteral("4711"));
    EXPECT_FALSE(server->isPinUnreadable());
    EXPECT_EQ(messageStatus(*server, "text=Hold"), 401);
    EXPECT_EQ(messageStatus(*server, "text=Hold&pin=4711"), 200);
}

}  // namespace StageDisplayPinStoreTest_cpp
