// The live notes PIN lives in the secret store: never in the defaults (and
// so never in a settings export); a PIN an earlier version left in the
// defaults moves over once. A PIN that was set and cannot be read at the next
// launch keeps the server closed.

#include "foundation/AppInfo.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "notesserver/NotesServer.h"
#include "notesserver/NotesServerSettingsKeys.h"
#include "platform/secrets/SecretStore.h"
#include "support/AwaySecretService.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTcpSocket>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace NotesServerPinStoreTest_cpp {

using namespace corvallet;

namespace {

const QString kPinAccount = QStringLiteral("corvallet.notes.pin");

// Waits until every answer of the store asked for so far reached the main
// thread (they come back in order, so one more read's answer is enough).
void pinStoreSettle(SecretStore& store)
{
    QObject context;
    bool answered = false;
    store.readAsync(QStringLiteral("settle"), &context, [&answered](std::optional<QString>) { answered = true; });
    ASSERT_TRUE(test::waitUntil([&answered] { return answered; }));
}

// A server whose PIN the secret store has answered for.
std::unique_ptr<NotesServer> pinStoreLoaded(std::unique_ptr<NotesServer> server)
{
    EXPECT_TRUE(test::waitUntil([&server] { return server->isPinLoaded(); }));
    return server;
}

struct PinStoreFixture : ::testing::Test {
    UserDefaults defaults{QDir(test::makeTempDir(QStringLiteral("notespin"))).filePath(QStringLiteral("d.json"))};
    SecretStore secrets;
    std::unique_ptr<NotesServer> make()
    {
        NotesServer::Options options;
        options.defaults = &defaults;
        options.secrets = &secrets;
        options.advertise = false;
        auto server = pinStoreLoaded(std::make_unique<NotesServer>(options));
        pinStoreSettle(secrets);
        return server;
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
        defaults.removeObject(QString::fromLatin1(NotesServerSettingsKeys::pinSet));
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
        auto server = pinStoreLoaded(std::make_unique<NotesServer>(options));
        pinStoreSettle(*secrets);
        return server;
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
        pinStoreSettle(*secrets);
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

// ---- A PIN that was set and cannot be read ----------------------------------

namespace {

struct PinStoreUnreadableFixture : ::testing::Test {
    QDir dir{test::makeTempDir(QStringLiteral("notespinunreadable"))};
    UserDefaults defaults{dir.filePath(QStringLiteral("d.json"))};
    AppLogManager log{dir.filePath(QStringLiteral("Logs"))};
    std::shared_ptr<QHash<QString, QString>> keyring = std::make_shared<QHash<QString, QString>>();
    std::unique_ptr<SecretStore> secrets;

    // A launch with the keyring there or gone, and no fallback file (so
    // nothing but the keyring holds the PIN).
    std::unique_ptr<NotesServer> launch(bool keyringGone)
    {
        secrets = std::make_unique<SecretStore>(std::make_unique<test::AwaySecretService>(keyring, keyringGone));
        NotesServer::Options options;
        options.defaults = &defaults;
        options.secrets = secrets.get();
        options.log = &log;
        options.advertise = false;
        auto server = pinStoreLoaded(std::make_unique<NotesServer>(options));
        pinStoreSettle(*secrets);
        PinStoreNoKeyringFixture::listen(*server);
        return server;
    }
    struct Statuses {
        int state = 0;
        int note = 0;
        int record = 0;
        bool operator==(const Statuses&) const = default;
        friend void PrintTo(const Statuses& s, std::ostream* out)
        {
            *out << "state " << s.state << ", note " << s.note << ", record " << s.record;
        }
    };
    static Statuses statuses(NotesServer& server, const QByteArray& headers = {})
    {
        const quint16 port = server.boundPort();
        return {pinStoreRequestStatus(port, "GET", "/api/state", headers),
                pinStoreRequestStatus(port, "POST", "/api/note", headers),
                pinStoreRequestStatus(port, "POST", "/api/record/start", headers)};
    }
    bool logged(const QString& words) const
    {
        for (const AppLogEntry& entry : log.entries())
            if (entry.message.contains(words))
                return true;
        return false;
    }
};

}  // namespace

TEST_F(PinStoreUnreadableFixture, APinThatCannotBeReadAtTheNextLaunchKeepsTheServerClosed)
{
    {
        auto first = launch(false);
        ASSERT_TRUE(first->setPin(QStringLiteral("4821")));
        pinStoreSettle(*secrets);
    }
    // The mark holds no secret.
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(NotesServerSettingsKeys::pinSet)), std::optional<bool>(true));
    EXPECT_FALSE(defaults.dictionaryRepresentation().contains(kPinAccount));

    auto next = launch(true);
    EXPECT_TRUE(next->isPinUnreadable());
    EXPECT_EQ(next->pin(), QString());
    const Statuses refused{503, 503, 503};
    EXPECT_EQ(statuses(*next), refused);
    // No PIN can be right while none is known.
    EXPECT_EQ(statuses(*next, "X-Pin: 4821\r\n"), refused);
    EXPECT_TRUE(test::waitUntil([this] { return logged(QStringLiteral("could not be read")); }));

    // Entered again in the settings: required as before.
    ASSERT_TRUE(next->setPin(QStringLiteral("4821")));
    EXPECT_FALSE(next->isPinUnreadable());
    EXPECT_EQ(pinStoreRequestStatus(next->boundPort(), "GET", "/api/state"), 401);
    EXPECT_EQ(pinStoreRequestStatus(next->boundPort(), "GET", "/api/state", "X-Pin: 4821\r\n"), 200);
}

TEST_F(PinStoreUnreadableFixture, OnlyAPinRemovedInTheSettingsOpensTheServer)
{
    {
        auto first = launch(false);
        ASSERT_TRUE(first->setPin(QStringLiteral("4821")));
        pinStoreSettle(*secrets);
    }
    auto next = launch(true);
    ASSERT_TRUE(next->isPinUnreadable());
    // Removed on purpose: the mark goes with it, now and at the next launch.
    ASSERT_TRUE(next->setPin(QString()));
    EXPECT_FALSE(next->isPinUnreadable());
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(NotesServerSettingsKeys::pinSet)));
    EXPECT_EQ(pinStoreRequestStatus(next->boundPort(), "GET", "/api/state"), 200);
    next.reset();
    auto later = launch(true);
    EXPECT_FALSE(later->isPinUnreadable());
    EXPECT_EQ(pinStoreRequestStatus(later->boundPort(), "GET", "/api/state"), 200);
}

// A PIN an earlier version kept in the keyring, before there was a mark,
// gets one when read: the launch after that, without the keyring, is closed.
TEST_F(PinStoreUnreadableFixture, APinKeptBeforeTheMarkGetsOneWhenRead)
{
    keyring->insert(AppInfo::bundleIdentifier() + kPinAccount, QStringLiteral("4821"));
    {
        auto first = launch(false);
        EXPECT_EQ(first->pin(), QStringLiteral("4821"));
    }
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(NotesServerSettingsKeys::pinSet)), std::optional<bool>(true));
    auto next = launch(true);
    EXPECT_TRUE(next->isPinUnreadable());
    EXPECT_EQ(pinStoreRequestStatus(next->boundPort(), "GET", "/api/state"), 503);
}

// ---- A secret service slow to answer ----------------------------------------

namespace {

// A keyring that holds every read until let go (one asking to be unlocked).
class PinStoreSlowService final : public SecretStore::Backend {
public:
    std::optional<QString> read(const QString&, const QString&) override
    {
        std::unique_lock lock(m_mutex);
        m_letGo.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
        return QStringLiteral("4821");
    }
    bool write(const QString&, const QString&, const QString&) override { return true; }
    bool remove(const QString&, const QString&) override { return true; }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_letGo.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_letGo;
    bool m_released = false;
};

}  // namespace

// The server is made, and listens, while the secret store is still asking:
// a request waits for the PIN and is then judged with it, never let through
// for want of an answer.
TEST(PinStoreSlowKeyring, ARequestWaitsForThePinInsteadOfPassingWithoutIt)
{
    UserDefaults defaults{QDir(test::makeTempDir(QStringLiteral("notespinslow"))).filePath(QStringLiteral("d.json"))};
    auto service = std::make_unique<PinStoreSlowService>();
    PinStoreSlowService* slow = service.get();
    SecretStore secrets(std::move(service));
    struct LetGo {
        PinStoreSlowService* service;
        ~LetGo() { service->release(); }
    } letGo{slow};
    NotesServer::Options options;
    options.defaults = &defaults;
    options.secrets = &secrets;
    options.advertise = false;
    NotesServer server(options);
    EXPECT_FALSE(server.isPinLoaded());
    PinStoreNoKeyringFixture::listen(server);

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.boundPort());
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // The main thread goes on turning and no answer is given while the PIN is
    // not known (a second of turns: long enough for the request to arrive on
    // an idle machine; never a false failure on a busy one).
    QByteArray answer;
    EXPECT_FALSE(test::waitUntil(
        [&] {
            answer += socket.readAll();
            return !answer.isEmpty();
        },
        std::chrono::seconds(1)))
        << answer.toStdString();

    slow->release();
    ASSERT_TRUE(test::waitUntil([&] {
        answer += socket.readAll();
        return answer.contains("\r\n");
    }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 401")) << answer.left(40).toStdString();
    EXPECT_EQ(server.pin(), QStringLiteral("4821"));
}

}  // namespace NotesServerPinStoreTest_cpp
