// The live notes PIN lives in the secret store: never in the defaults (and
// so never in a settings export); a PIN an earlier version left in the
// defaults moves over once.

#include "foundation/UserDefaults.h"
#include "notesserver/NotesServer.h"
#include "platform/secrets/SecretStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace NotesServerPinStoreTest_cpp {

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

// A secret service that never answers (no D-Bus session).
class PinStoreNoService final : public SecretStore::Backend {
public:
    std::optional<QString> read(const QString&, const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&, const QString&) override { return false; }
    bool remove(const QString&, const QString&) override { return false; }
};

// The status of one request to the server on 127.0.0.1:port.
int pinStoreRequestStatus(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& extraHeaders = {})
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return 0;
    const QByteArray body = method == "POST" ? QByteArrayLiteral("{\"text\":\"x\"}") : QByteArray();
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders
                 + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                 + body);
    QByteArray answer;
    test::waitUntil([&] {
        answer += socket.readAll();
        return answer.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState;
    });
    answer += socket.readAll();
    const QList<QByteArray> words = answer.left(answer.indexOf("\r\n")).split(' ');
    return words.size() > 1 ? words[1].toInt() : 0;
}

// With no secret service at all: a PIN the store keeps in its fallback file.
struct PinStoreNoKeyringFixture : ::testing::Test {
    QDir dir{test::makeTempDir(QStringLiteral("notespinnokeyring"))};
    UserDefaults defaults{dir.filePath(QStringLiteral("d.json"))};
    QString secretFile = dir.filePath(QStringLiteral("Corvallet/secrets.json"));
    // Each launch has a store of its own: nothing carried over in memory.
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<NotesServer> launch(bool withFile = true)
    {
        secrets = std::make_unique<SecretStore>(std::make_unique<PinStoreNoService>(), QString(),
                                                withFile ? secretFile : QString());
        NotesServer::Options options;
        options.defaults = &defaults;
        options.secrets = secrets.get();
        options.advertise = false;
        return std::make_unique<NotesServer>(options);
    }
    static void listen(NotesServer& server)
    {
        server.setPort(0);
        server.setEnabled(true);
        ASSERT_TRUE(test::waitUntil([&server] { return server.isListening(); }));
    }
    static void expectRefusedWithoutThePin(NotesServer& server)
    {
        const quint16 port = server.boundPort();
        EXPECT_EQ(pinStoreRequestStatus(port, "GET", "/api/state"), 401);
        EXPECT_EQ(pinStoreRequestStatus(port, "POST", "/api/note"), 401);
        EXPECT_EQ(pinStoreRequestStatus(port, "POST", "/api/record/start"), 401);
        EXPECT_EQ(pinStoreRequestStatus(port, "GET", "/api/state", "X-Pin: 4821\r\n"), 200);
    }
};

}  // namespace

TEST_F(PinStoreNoKeyringFixture, AServerRestartedWithNoKeyringStillRequiresItsPin)
{
    {
        auto first = launch();
        ASSERT_TRUE(first->setPin(QStringLiteral("4821")));
        EXPECT_TRUE(first->isPinKeptInFallbackFile());
    }
    auto next = launch();
    EXPECT_EQ(next->pin(), QStringLiteral("4821"));
    EXPECT_FALSE(defaults.stringValue(kPinAccount).has_value());
    listen(*next);
    expectRefusedWithoutThePin(*next);
}

TEST_F(PinStoreNoKeyringFixture, AnOldPinStaysInTheDefaultsUntilTheStoreTakesIt)
{
    defaults.set(kPinAccount, QStringLiteral("4821"));
    {
        // Neither the service nor a file takes it: the old copy stays, and the
        // server goes on requiring it.
        auto refused = launch(false);
        EXPECT_EQ(refused->pin(), QStringLiteral("4821"));
        EXPECT_EQ(defaults.stringValue(kPinAccount), std::optional<QString>(QStringLiteral("4821")));
        listen(*refused);
        expectRefusedWithoutThePin(*refused);
    }
    // The fallback file takes it: only then does it leave the defaults.
    auto moved = launch();
    EXPECT_EQ(moved->pin(), QStringLiteral("4821"));
    EXPECT_FALSE(defaults.stringValue(kPinAccount).has_value());
    moved.reset();
    auto later = launch();
    EXPECT_EQ(later->pin(), QStringLiteral("4821"));
    listen(*later);
    expectRefusedWithoutThePin(*later);
}

}  // namespace NotesServerPinStoreTest_cpp
