// The session store against this project's own live notes server on
// 127.0.0.1 (LAN) and a named fake of the cloud service on 127.0.0.1.
#include "shared-client/KitAwait.h"
#include "shared-client/QtPrinters.h"
#include "shared-client/TestHttpServer.h"

#include "appstate/AppState.h"
#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "notesserver/NotesPinGuard.h"
#include "notesserver/NotesServer.h"
#include "osc/PortRegistry.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/CloudAuth.h"
#include "shared-client/CloudService.h"
#include "shared-client/KitLog.h"
#include "shared-client/PeerChatMesh.h"
#include "shared-client/notes/CloudNotesClient.h"
#include "shared-client/notes/NoteActions.h"
#include "shared-client/notes/NotesAPIFactory.h"
#include "shared-client/net/SSEClient.h"
#include "shared-client/NotesAPIError.h"
#include "shared-client/session/SessionStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SessionStoreTest_cpp {

using namespace CorvalletKit;
using corvallet::test::TestHttpServer;
using corvallet::test::waitUntil;

namespace {

// Keeps every cloud address of this process on a closed loopback port, so
// nothing (telemetry included) leaves the machine. The fakes listen on
// 127.0.0.1, which the request gate therefore treats as a LAN host: the
// session's own back-off is what these tests see.
void pinCloudToLoopback()
{
    // The standard settings are shared by the whole process, so the address stays in force after a
    // test ends. A test that points it at a fake of its own has to call this function again before
    // it finishes.
    corvallet::UserDefaults::standard().set(CloudService::settingsKey(), QStringLiteral("http://localhost:9"));
}

// Runs a real notes server in the test process, with the app state and cue manager it serves, and
// lets stores connect to it over loopback. Host and crew have separate settings files, so what one
// side saves can't be mistaken for the other's. The host runs on a manual scheduler: its timed
// work, such as pushing a changed state, waits until a test advances m_hostScheduler.
class LanSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        pinCloudToLoopback();
        m_dir = QDir(corvallet::test::makeTempDir(QStringLiteral("crewsession")));
        m_hostDefaults = std::make_unique<corvallet::UserDefaults>(m_dir.filePath(QStringLiteral("host.json")));
        m_crewDefaults = std::make_unique<corvallet::UserDefaults>(m_dir.filePath(QStringLiteral("crew.json")));
        m_state = std::make_unique<corvallet::AppState>(*m_hostDefaults, m_hostScheduler);
        m_cues = std::make_unique<corvallet::CueManager>(m_hostScheduler);
        corvallet::NotesServer::Options options;
        options.defaults = m_hostDefaults.get();
        options.advertise = false;
        options.mainScheduler = &m_hostScheduler;
        options.ports = &m_ports;
        m_server = std::make_unique<corvallet::NotesServer>(options);
        m_server->configure(m_state.get(), m_cues.get());
        ASSERT_TRUE(m_server->setPin(QStringLiteral("4821")));
        m_state->setShowName(QStringLiteral("Hamlet"));
        // Port 0 lets the system choose a free port, so tests can run side by side. The number is
        // known only once the server listens, which is why boundPort() is read after the wait.
        m_server->setPort(0);
        m_server->setEnabled(true);
        ASSERT_TRUE(waitUntil([this] { return m_server->isListening(); }));
        m_port = m_server->boundPort();
    }

    void TearDown() override
    {
        // The crew side is gone; the host handles what it still has in hand
        // before it goes (a request it reads after its end would cancel its
        // connection on a queue that no longer exists).
        waitUntil([this] { return m_server->streamCount() == 0; }, std::chrono::seconds(1));
        // The condition is never true, so this waits the full 100 ms while events are handled. The
        // same form is used below wherever a test has to show that something does not happen.
        waitUntil([] { return false; }, std::chrono::milliseconds(100));
        // The server ends here, while the scheduler, the port registry, the settings, the app
        // state and the cue manager it was given by pointer still exist.
        m_server.reset();
    }

    // `scheduler`: the store's clock (none: the main thread's).
    std::unique_ptr<SessionStore> makeStore(corvallet::SecretStore* secrets = nullptr, corvallet::Scheduler* scheduler = nullptr)
    {
        SessionStore::Options options;
        options.defaults = m_crewDefaults.get();
        // Without a store of its own a test uses m_secrets, which all stores of one test then
        // share; that is how a second store finds the PIN the first one saved.
        options.secrets = secrets ? secrets : &m_secrets;
        options.scheduler = scheduler;
        options.queueFile = m_dir.filePath(QStringLiteral("Corvallet/pending-notes.json"));
        // Five milliseconds as the unit keeps the retries of a refused or lost event stream short
        // enough for a test to see several of them.
        options.streamBackoffUnit = std::chrono::milliseconds(5);
        auto store = std::make_unique<SessionStore>(options);
        // The queue is read from its file in the background, and tests enqueue and count notes
        // right after this call. The check is an EXPECT because ASSERT can't be used in a function
        // that returns a value.
        EXPECT_TRUE(waitUntil([&] { return store->queue().isLoaded(); }));
        return store;
    }

    ServerEndpoint endpoint(const QString& pin) const { return ServerEndpoint::lan(QStringLiteral("127.0.0.1"), m_port, pin); }

    QStringList hostNoteTexts() const
    {
        QStringList out;
        for (const corvallet::NoteEvent& note : m_cues->notes())
            out << note.text;
        return out;
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // server goes before the cue manager, the state, the settings, the ports and the scheduler it
    // points to.
    QDir m_dir;
    corvallet::ManualScheduler m_hostScheduler;
    corvallet::PortRegistry m_ports;
    corvallet::SecretStore m_secrets;
    std::unique_ptr<corvallet::UserDefaults> m_hostDefaults;
    std::unique_ptr<corvallet::UserDefaults> m_crewDefaults;
    std::unique_ptr<corvallet::AppState> m_state;
    std::unique_ptr<corvallet::CueManager> m_cues;
    std::unique_ptr<corvallet::NotesServer> m_server;
    quint16 m_port = 0;
};

}  // namespace

TEST_F(LanSession, FollowsTheHostAndDeliversQueuedNotesInOrder)
{
    auto store = makeStore();
    EXPECT_EQ(store->status(), ConnectionStatus::disconnected);
    EXPECT_EQ(store->state().fps, 25);
    store->setAuthorName(QStringLiteral("Ann"));
    // Written while away: the empty one is refused for good (400) and set aside.
    store->queue().enqueue(NoteSubmission::make(QStringLiteral("Cue 12 late"), QStringLiteral("lighting")));
    // Three blanks make a note that has text in the queue but none for the host. It stands between
    // two good ones, so the test also shows that a refusal for good does not block the notes
    // behind it.
    store->queue().enqueue(NoteSubmission::make(QStringLiteral("   "), QStringLiteral("sound")));
    store->queue().enqueue(NoteSubmission::make(QStringLiteral("Mic 4 dropped"), QStringLiteral("sound")));

    store->connect(endpoint(QStringLiteral("4821")));
    EXPECT_EQ(store->status(), ConnectionStatus::connecting);
    ASSERT_TRUE(waitUntil([&] { return store->status() == ConnectionStatus::connected; }));
    EXPECT_EQ(store->state().showName, QStringLiteral("Hamlet"));
    // A note set aside no longer counts as pending: three were written, two reach the host in
    // order, one is set aside, and the pending count still falls to zero.
    ASSERT_TRUE(waitUntil([&] { return store->pendingNoteCount() == 0 && hostNoteTexts().size() == 2; }));
    EXPECT_EQ(hostNoteTexts(), (QStringList{"Cue 12 late", "Mic 4 dropped"}));
    EXPECT_EQ(store->queue().setAside().size(), 1);
    EXPECT_TRUE(store->latencySeconds().has_value());
    // The PIN is written to the secret store in the background, so it may arrive after the
    // connection stands.
    EXPECT_TRUE(waitUntil([&] { return m_secrets.read(SessionStore::lastPinKey()) == QStringLiteral("4821"); }));

    // A change on the host arrives over its event stream.
    m_state->setShowName(QStringLiteral("Lear"));
    // The host's push is timed on its manual scheduler, so each look at the condition first moves
    // that clock by 300 ms. Without the advance the new name would not be sent, however long the
    // test waited.
    ASSERT_TRUE(waitUntil([&] {
        m_hostScheduler.advance(std::chrono::milliseconds(300));
        return store->state().showName == QStringLiteral("Lear");
    }));
    // The host lists the crew member by the presence announcement.
    ASSERT_TRUE(waitUntil([&] { return m_server->activeViewerNames().contains(QStringLiteral("Ann")); }));

    // The host goes away: disconnected; back: connected again with the stream.
    m_server->setEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return store->status() == ConnectionStatus::disconnected; }));
    // The port was chosen by the system the first time. It is now set to that same number, because
    // the store goes on trying the address it was given.
    m_server->setPort(m_port);
    m_server->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return m_server->isListening(); }));
    m_state->setShowName(QStringLiteral("Macbeth"));
    // This store was made without a scheduler and so retries in real time; the longer limit leaves
    // room for that. Both conditions are needed: the status alone would not show that the new
    // event stream delivers states.
    ASSERT_TRUE(waitUntil([&] {
        m_hostScheduler.advance(std::chrono::milliseconds(300));
        return store->status() == ConnectionStatus::connected && store->state().showName == QStringLiteral("Macbeth");
    }, std::chrono::seconds(20)));
}

namespace {

// A keychain stand-in shared by several secret stores (so a new store's
// read reaches it past any cache) that counts the calls made on the main thread.
struct SessionKeychainRecord {
    // Guards items, which background reads and writes of several stores may touch at once. The
    // counters are atomic instead, since the test reads them without taking the lock.
    std::mutex mutex;
    QHash<QString, QString> items;
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
    std::atomic<int> onMainThread{0};
};

// Writes each call's effect into the shared record, so the items outlive any one store and its
// cache. Every operation passes through note() first, which counts it and compares the calling
// thread with the one the application object lives on.
class SessionKeychainBackend final : public corvallet::SecretStore::Backend {
public:
    explicit SessionKeychainBackend(std::shared_ptr<SessionKeychainRecord> record) : m_record(std::move(record)) {}
    std::optional<QString> read(const QString& service, const QString& account) override
    {
        note(m_record->reads);
        std::lock_guard lock(m_record->mutex);
        // Service and account are joined into one key, "service/account", the same way in all
        // three operations. A missing entry gives nullopt, which differs from an entry that holds
        // an empty text.
        const auto it = m_record->items.constFind(service + QLatin1Char('/') + account);
        return it == m_record->items.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    bool write(const QString& service, const QString& account, const QString& secret) override
    {
        note(m_record->writes);
        std::lock_guard lock(m_record->mutex);
        m_record->items.insert(service + QLatin1Char('/') + account, secret);
        return true;
    }
    bool remove(const QString& service, const QString& account) override
    {
        note(m_record->writes);
        std::lock_guard lock(m_record->mutex);
        m_record->items.remove(service + QLatin1Char('/') + account);
        return true;
    }

private:
    void note(std::atomic<int>& counter)
    {
        ++counter;
        // The application object belongs to the main thread, so equal threads mean that a keychain
        // call would have held up the interface.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++m_record->onMainThread;
    }
    std::shared_ptr<SessionKeychainRecord> m_record;
};

}  // namespace

TEST_F(LanSession, TheKeychainIsReachedOnlyOffTheMainThread)
{
    auto record = std::make_shared<SessionKeychainRecord>();
    {
        // The store is declared after the secrets it points to and is therefore destroyed first at
        // the end of this block. The record lives on in the shared pointer and carries the PIN to
        // the second part.
        corvallet::SecretStore secrets(std::make_unique<SessionKeychainBackend>(record));
        auto store = makeStore(&secrets);
        store->connect(endpoint(QStringLiteral("4821")));
        ASSERT_TRUE(waitUntil([&] { return store->status() == ConnectionStatus::connected; }));
        // The endpoint's PIN and the last PIN.
        ASSERT_TRUE(waitUntil([&] { return record->writes >= 2; }));
    }
    // A new store (with nothing cached) rejoins with the PIN it reads back.
    corvallet::SecretStore secrets(std::make_unique<SessionKeychainBackend>(record));
    auto store = makeStore(&secrets);
    // The call only starts the rejoin. The endpoint appears once its PIN has been read in the
    // background, hence the wait that follows.
    store->savedEndpoint();
    ASSERT_TRUE(waitUntil([&] { return store->endpoint().has_value(); }));
    EXPECT_TRUE(*store->endpoint() == endpoint(QStringLiteral("4821")));
    ASSERT_TRUE(waitUntil([&] { return store->status() == ConnectionStatus::connected; }));
    // At least one read has to have happened, otherwise the zero checked below would prove nothing
    // about reading.
    EXPECT_GE(record->reads, 1);
    store->disconnect(true);
    // The store is ended before the count is checked, so calls made on the main thread by
    // disconnect() or by the destructor are counted too.
    store.reset();
    EXPECT_EQ(record->onMainThread, 0);
}

TEST_F(LanSession, AWrongPinNeverConnectsAndThePinIsNotInThePlainSettings)
{
    auto store = makeStore();
    store->connect(endpoint(QStringLiteral("0000")));
    store->queue().enqueue(NoteSubmission::make(QStringLiteral("held"), QStringLiteral("general")));
    // Let the first fetch and a few stream attempts be refused.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    // While attempts are being refused the store may be between two tries, so the test rules out
    // one status instead of expecting a certain one.
    EXPECT_NE(store->status(), ConnectionStatus::connected);
    EXPECT_TRUE(hostNoteTexts().isEmpty());
    // The saved endpoint has to name the host, which shows that it was written at all. Only then
    // does the missing PIN say something: the address goes to the settings and the PIN to the
    // secret store, under the same key name.
    const QString saved = m_crewDefaults->stringValue(SessionStore::endpointKey()).value_or(QString());
    EXPECT_TRUE(saved.contains(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(saved.contains(QStringLiteral("0000")));
    // The PIN is stored even though the host refused it: saving happens on connect and does not
    // wait for a success.
    EXPECT_TRUE(waitUntil([&] { return m_secrets.read(SessionStore::endpointKey()) == QStringLiteral("0000"); }));
}

// A station joining while strangers have spent the host's guess budget is
// told so, with the time the host lets it in at the earliest, and joins by
// itself then (its right PIN refused meanwhile, never counted).
TEST_F(LanSession, AStationJoiningWhileTheHostIsGuessedAtIsToldWhenItLetsItInAndJoinsThen)
{
    for (int i = 0; i < 40; ++i) {
        QTcpSocket guesser;
        ASSERT_TRUE(guesser.bind(QHostAddress(QStringLiteral("127.0.3.%1").arg(i + 1)), 0));
        guesser.connectToHost(QHostAddress::LocalHost, m_port);
        ASSERT_TRUE(guesser.waitForConnected(30000));
        guesser.write("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-PIN: " + QByteArray::number(1000 + i)
                      + "\r\nConnection: close\r\n\r\n");
        // Waiting for the answer or the end of the connection makes sure the host has judged this
        // guess before the next one starts.
        ASSERT_TRUE(waitUntil([&] { return guesser.state() == QAbstractSocket::UnconnectedState || guesser.bytesAvailable() > 0; }));
    }
    // If the guesses had not set off the host's guard, the station would simply connect and the
    // rest of the test would show nothing.
    ASSERT_TRUE(m_server->pinGuessingUnderWay());
    // The station's clock is the host's, so the host's wait passes for both at once.
    auto store = makeStore(nullptr, &m_hostScheduler);
    store->connect(endpoint(QStringLiteral("4821")));
    ASSERT_TRUE(waitUntil([&] { return !store->hostRefusal().isEmpty(); }));
    EXPECT_TRUE(store->hostRefusal().startsWith(QStringLiteral("The host is being guessed at"))) << store->hostRefusal().toStdString();
    // The time itself depends on the clock, so only its form is checked: two digits each for
    // hours, minutes and seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" in at \\d\\d:\\d\\d:\\d\\d ")).match(store->hostRefusal()).hasMatch())
        << store->hostRefusal().toStdString();
    EXPECT_NE(store->status(), ConnectionStatus::connected);
    // One advance ends the host's quiet time and also brings the station's next try due, as both
    // run on this scheduler. No call to connect() follows: the station has to join by itself.
    m_hostScheduler.advance(corvallet::NotesPinGuard::quietAfter);
    ASSERT_TRUE(waitUntil([&] { return store->status() == ConnectionStatus::connected && store->hostRefusal().isEmpty(); }));
    EXPECT_EQ(store->state().showName, QStringLiteral("Hamlet"));

    // The host ends every session (a PIN changed there and back): the
    // station joins again with a session of its own, whichever request
    // brought it the first one.
    store->disconnect(false, false);
    // Two changes leave the PIN as it was but end the sessions made under it. The station
    // therefore returns with a right PIN and an outdated session, and must get a new one.
    ASSERT_TRUE(m_server->setPin(QStringLiteral("1357")));
    ASSERT_TRUE(m_server->setPin(QStringLiteral("4821")));
    store->connect(endpoint(QStringLiteral("4821")));
    ASSERT_TRUE(waitUntil([&] { return store->status() == ConnectionStatus::connected; }));
    store->disconnect(false, false);
}

// Follows one endpoint through three steps: left but kept, rejoined by a new store from what was
// saved, and then forgotten. It ends with a saved value that can't be decoded.
TEST_F(LanSession, SavedEndpointRejoinsWithItsSecretAndForgetRemovesIt)
{
    {
        auto store = makeStore();
        store->connect(endpoint(QStringLiteral("4821")));
        ASSERT_TRUE(waitUntil([&] { return store->status() == ConnectionStatus::connected; }));
        // The first argument says whether to forget the host, the second whether to hold back the
        // automatic jump. With false and true the endpoint stays saved, the last state stays on
        // show, and suppressAutoJump() turns true.
        store->disconnect(false, true);
        EXPECT_TRUE(store->suppressAutoJump());
        EXPECT_EQ(store->status(), ConnectionStatus::disconnected);
        EXPECT_EQ(store->state().showName, QStringLiteral("Hamlet"));
    }
    auto store = makeStore();
    store->savedEndpoint();
    // The PIN is read off the main thread first.
    ASSERT_TRUE(waitUntil([&] { return store->endpoint().has_value(); }));
    EXPECT_TRUE(*store->endpoint() == endpoint(QStringLiteral("4821")));
    ASSERT_TRUE(waitUntil([&] { return store->status() == ConnectionStatus::connected; }));
    EXPECT_FALSE(store->suppressAutoJump());
    // Forgetting clears the endpoint, the state, the saved setting and the endpoint's PIN. The
    // last PIN is stored under another key and stays, so that it can still be tried on a host
    // joined later.
    store->disconnect(true);
    EXPECT_FALSE(store->endpoint());
    EXPECT_TRUE(store->state() == ServerState());
    EXPECT_FALSE(m_crewDefaults->stringValue(SessionStore::endpointKey()));
    EXPECT_TRUE(waitUntil([&] { return !m_secrets.read(SessionStore::endpointKey()); }));
    EXPECT_TRUE(waitUntil([&] { return m_secrets.read(SessionStore::lastPinKey()) == QStringLiteral("4821"); }));

    // Undecodable bytes leave the store alone.
    m_crewDefaults->set(SessionStore::endpointKey(), QStringLiteral("{\"lan\":{\"host\":1}}"));
    // The saved text is valid JSON, but its host is a number where a text is needed. It is
    // rejected as a whole: no endpoint is set and no connection is tried.
    store->savedEndpoint();
    EXPECT_FALSE(store->endpoint());
    EXPECT_EQ(store->status(), ConnectionStatus::disconnected);
}

namespace {

// A fake of the cloud service on 127.0.0.1 with scripted answers per request
// of "state": it is not the real service.
class CloudSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        pinCloudToLoopback();
        m_dir = QDir(corvallet::test::makeTempDir(QStringLiteral("crewcloud")));
        m_defaults = std::make_unique<corvallet::UserDefaults>(m_dir.filePath(QStringLiteral("crew.json")));
        // State requests take the next scripted answer; once the script is empty they get a
        // working state with the code AB12. A test thus writes down only the failures it wants,
        // and the recovery after them comes by itself.
        m_server.responder = [this](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
            if (request.path().endsWith(QStringLiteral("/state"))) {
                TestHttpServer::Reply reply;
                if (!m_stateScript.isEmpty())
                    reply = m_stateScript.takeFirst();
                else
                    reply.body = R"({"state":{"showName":"Cloud show","showCode":"AB12"}})";
                return reply;
            }
            // Routes are compared with the end of the path. The hash has no order, so two routes
            // must not fit the same request: "/note/N1" and "/complete" may stand together because
            // "/note/N1/complete" ends with just one of them.
            for (auto it = m_routes.constBegin(); it != m_routes.constEnd(); ++it)
                if (request.path().endsWith(it.key()))
                    return it.value();
            TestHttpServer::Reply missing;
            missing.status = 404;
            return missing;
        };
        SessionStore::Options options;
        options.defaults = m_defaults.get();
        options.secrets = &m_secrets;
        options.scheduler = &m_scheduler;
        options.watchNetworkPath = false;  // the tests count every state request
        options.queueFile = m_dir.filePath(QStringLiteral("pending-notes.json"));
        const QUrl base = m_server.url(QString());
        // Sends the real cloud client to the fake server. The base address is captured by value,
        // since the store calls this long after SetUp() has returned. An endpoint the client can't
        // be made from gives no API at all.
        options.makeAPI = [base](const ServerEndpoint& e) -> std::shared_ptr<NotesAPI> {
            auto client = CloudNotesClient::from(e, base);
            if (!client)
                return nullptr;
            return std::make_shared<CloudNotesClient>(*client);
        };
        options.baseURL = [base](const ServerEndpoint& e) { return e.baseURL(base); };
        // Kept so that a test can build a second store from the same options with a few of them
        // changed.
        m_options = options;
        m_store = std::make_unique<SessionStore>(options);
        ASSERT_TRUE(waitUntil([&] { return m_store->queue().isLoaded(); }));
    }

    // Counts from the start of the server and includes failed and held requests. Tests that care
    // about a later stretch remember the number first and compare the difference.
    int stateRequests() const
    {
        int n = 0;
        for (const auto& r : m_server.requests())
            n += r.path().endsWith(QStringLiteral("/state")) ? 1 : 0;
        return n;
    }

    // Moves the store's clock one second at a time, each time letting a
    // fetch it starts finish before the clock moves on.
    void advanceSeconds(int seconds)
    {
        // One large step could pass the moment a poll is due and several seconds more before its
        // answer is in. With single seconds the next wait starts from the second in which the
        // fetch was made, so the request counts can be worked out exactly.
        for (int i = 0; i < seconds; ++i) {
            m_scheduler.advance(std::chrono::seconds(1));
            EXPECT_TRUE(waitUntil([&] { return m_store->isPollWaiting(); }));
        }
    }

    static TestHttpServer::Reply status(int code)
    {
        TestHttpServer::Reply reply;
        reply.status = code;
        return reply;
    }

    // The store is the last member and so the first to be destroyed, while the scheduler, the
    // secrets, the settings and the server it uses are still there.
    QDir m_dir;
    TestHttpServer m_server;
    QList<TestHttpServer::Reply> m_stateScript;
    QHash<QString, TestHttpServer::Reply> m_routes;
    corvallet::ManualScheduler m_scheduler;
    corvallet::SecretStore m_secrets;
    std::unique_ptr<corvallet::UserDefaults> m_defaults;
    SessionStore::Options m_options;
    std::unique_ptr<SessionStore> m_store;
};

}  // namespace

// Background steps of the store start on a later turn of the loop; a store
// closed before then (its window went away) must not be touched by them.
TEST_F(CloudSession, StepsQueuedWhenTheStoreGoesAwayNeverRun)
{
    // Goes up when the store calls the search, so zero at the end means that the queued step did
    // not even begin.
    int searches = 0;
    SessionStore::Options options = m_options;
    options.searchLAN = [&searches]() -> QCoro::Task<RoamSearch> {
        ++searches;
        co_return RoamSearch();
    };
    // The fixture's own store already uses the other queue file. That store is not connected in
    // this test, so the state requests counted below come from the second store alone.
    options.queueFile = m_dir.filePath(QStringLiteral("second/pending-notes.json"));
    auto store = std::make_unique<SessionStore>(options);
    ASSERT_TRUE(waitUntil([&] { return store->queue().isLoaded(); }));
    store->connect(ServerEndpoint::cloud(QStringLiteral("AB12")));
    ASSERT_TRUE(waitUntil([&] { return store->isPollWaiting() && store->lastCloudCode().has_value(); }));
    // Taken once the first fetch is over and the store waits for its next poll; anything above
    // this number would come from a step that ran too late.
    const int before = stateRequests();
    // The roam search (after 8 s) and a path-change fetch are queued, then the store goes.
    m_scheduler.advance(std::chrono::seconds(8));
    // Nothing between the advance and the reset turns the event loop. Both steps are therefore
    // still queued when the store is destroyed; a wait placed here would let them run and undo the
    // test.
    store->handlePathUpdate({QStringLiteral("wlan9")}, true);
    store.reset();
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(searches, 0);
    EXPECT_EQ(stateRequests(), before);
}

TEST_F(CloudSession, PollsBacksOffRaisesTheBannerAndRecovers)
{
    m_store->connect(ServerEndpoint::cloud(QStringLiteral("AB12")));
    ASSERT_TRUE(waitUntil([&] { return m_store->status() == ConnectionStatus::connected; }));
    EXPECT_EQ(m_store->state().showName, QStringLiteral("Cloud show"));
    EXPECT_EQ(stateRequests(), 1);

    // Three failures: waits of 2 (pace), then 4 and 8 seconds; the third raises the banner.
    m_stateScript = {status(500), status(500), status(500)};
    // Counted from the first answer, the requests fall at 2 s, 6 s, 14 s and 30 s: the pace of 2
    // s, then waits of 4, 8 and 16 s after the failures. Each pair of steps below stops one second
    // short to show that no request comes early, then adds that second.
    advanceSeconds(2);
    EXPECT_EQ(stateRequests(), 2);
    EXPECT_EQ(m_store->stateFailureStreak(), 1);
    advanceSeconds(3);
    EXPECT_EQ(stateRequests(), 2);
    advanceSeconds(1);
    EXPECT_EQ(stateRequests(), 3);
    // Two failures in a row are not enough for the banner; it rises with the third, at 14 s.
    EXPECT_FALSE(m_store->cloudUnreachable());
    advanceSeconds(7);
    EXPECT_EQ(stateRequests(), 3);
    advanceSeconds(1);
    EXPECT_EQ(stateRequests(), 4);
    EXPECT_EQ(m_store->networkFailureStreak(), 3);
    EXPECT_TRUE(m_store->cloudUnreachable());
    // The state stays as it was while failing.
    EXPECT_EQ(m_store->state().showName, QStringLiteral("Cloud show"));

    // Success clears everything.
    advanceSeconds(16);
    // The script is used up, so this fifth request gets the working state. One success sets both
    // the banner and the streak back, and the pace returns to 2 s.
    EXPECT_EQ(stateRequests(), 5);
    EXPECT_FALSE(m_store->cloudUnreachable());
    EXPECT_EQ(m_store->stateFailureStreak(), 0);

    // A 401 counts a state failure but not a network one.
    m_stateScript = {status(401)};
    advanceSeconds(2);
    // The service did answer, even if with a refusal, so the network streak that leads to the
    // banner stays at zero.
    EXPECT_EQ(m_store->stateFailureStreak(), 1);
    EXPECT_EQ(m_store->networkFailureStreak(), 0);
}

TEST_F(CloudSession, TwoStallsInARowAskForSignInAcrossTheResume)
{
    m_store->connect(ServerEndpoint::cloud(QStringLiteral("AB12")));
    ASSERT_TRUE(waitUntil([&] { return m_store->status() == ConnectionStatus::connected; }));
    // The cloud stalls: every fetch hangs.
    for (int i = 0; i < 40; ++i) {
        // A held reply leaves the request open without an answer. Forty of them are put in line so
        // that retries also hang and do not reach the working default state.
        TestHttpServer::Reply hold;
        hold.hold = true;
        m_stateScript.append(hold);
    }
    EXPECT_FALSE(m_store->needsReauth());
    // advanceSeconds() does not fit here: it waits for the store to be between two polls, which a
    // hanging fetch prevents. The clock moves second by second instead, with a short real pause
    // for the requests, until sign-in is asked for or 80 s have passed.
    for (int i = 0; i < 80 && !m_store->needsReauth(); ++i) {
        m_scheduler.advance(std::chrono::seconds(1));
        QCoreApplication::processEvents();
        waitUntil([] { return false; }, std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(m_store->needsReauth());
}

TEST_F(CloudSession, AWakeFetchAnsweredAfterADisconnectIsDropped)
{
    m_store->connect(ServerEndpoint::cloud(QStringLiteral("AB12")));
    ASSERT_TRUE(waitUntil([&] { return m_store->status() == ConnectionStatus::connected; }));
    ASSERT_TRUE(waitUntil([&] { return m_store->isPollWaiting(); }));
    // The crew member leaves while the wake fetch is at the service; its
    // answer comes back afterwards.
    bool leftDuringFetch = false;
    // A copy of the current responder, captured by value below, because the original is replaced
    // while the new one still needs it for all other requests.
    auto route = m_server.responder;
    m_server.responder = [&, route](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
        // The flag limits this to the first state request after the wake; later ones go to the
        // usual answers.
        if (request.path().endsWith(QStringLiteral("/state")) && !leftDuringFetch) {
            leftDuringFetch = true;
            // Leaving inside the responder fixes the order: the request has reached the service,
            // and its answer can't be on the way back before the store has disconnected.
            m_store->disconnect(true);
            TestHttpServer::Reply late;
            late.body = R"({"showName":"Late answer"})";
            return late;
        }
        return route(request);
    };
    m_store->noteWake();
    ASSERT_TRUE(waitUntil([&] { return leftDuringFetch; }));
    // Gives the late answer time to arrive. Without the pause the checks could pass simply because
    // it had not come in yet.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(m_store->state() == ServerState());
    EXPECT_EQ(m_store->status(), ConnectionStatus::disconnected);
}

TEST_F(CloudSession, BroadcastsFetchAtOnceThenOnceMorePerWindow)
{
    m_store->connect(ServerEndpoint::cloud(QStringLiteral("AB12")));
    ASSERT_TRUE(waitUntil([&] { return m_store->isPollWaiting(); }));
    // The first fetch opened a window of 0.7 s too. After a full second it is over, so the next
    // broadcast is answered at once and not put off.
    m_scheduler.advance(std::chrono::seconds(1));  // a quiet second since the first fetch
    ASSERT_TRUE(waitUntil([&] { return m_store->isPollWaiting(); }));
    const int before = stateRequests();
    // The event goes straight into the hub, as if a frame had arrived, so no realtime socket is
    // needed.
    m_store->realtimeHub().deliver(QStringLiteral("state"), QJsonValue());
    ASSERT_TRUE(waitUntil([&] { return stateRequests() == before + 1; }));
    // Two more within 0.7 s: one trailing fetch, 0.7 s after the first.
    m_scheduler.advance(std::chrono::milliseconds(200));
    m_store->realtimeHub().deliver(QStringLiteral("state"), QJsonValue());
    m_store->realtimeHub().deliver(QStringLiteral("state"), QJsonValue());
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(stateRequests(), before + 1);
    // The clock stood at 200 ms after the first broadcast, so this reaches 699 ms, one short of
    // the window. The last millisecond completes 700 and releases a single fetch for both
    // broadcasts. The regular poll, due 2 s after the first fetch, is not reached, as only 1.7 s
    // have passed.
    m_scheduler.advance(std::chrono::milliseconds(499));
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(stateRequests(), before + 1);
    m_scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return stateRequests() == before + 2; }));
}

TEST_F(LanSession, ProbesTellReachabilityPinsAndShows)
{
    auto store = makeStore();
    auto probe = [&](const QString& host, qint64 port, std::optional<QString> pin) {
        return corvallet::test::awaitTask(store->probeLANState(host, port, pin));
    };
    const ProbeOutcome ok = probe(QStringLiteral("127.0.0.1"), m_port, QStringLiteral("4821"));
    EXPECT_EQ(ok.kind, ProbeOutcome::Kind::ok);
    EXPECT_EQ(ok.state.showName, QStringLiteral("Hamlet"));
    // An empty PIN and no PIN at all give the same outcome, so a caller need not tell them apart.
    EXPECT_EQ(probe(QStringLiteral("127.0.0.1"), m_port, QString()).kind, ProbeOutcome::Kind::unauthorized);
    EXPECT_EQ(probe(QStringLiteral("127.0.0.1"), m_port, std::nullopt).kind, ProbeOutcome::Kind::unauthorized);
    // A slash would add a path to the address and an at sign would turn the first part into a user
    // name, so the request could go to another place than the one typed. Such hosts are turned
    // down with a reason that names them.
    for (const char* host : {"bad host", "10.0.0.5/x", "a@b"}) {
        const ProbeOutcome bad = probe(QString::fromLatin1(host), 8080, std::nullopt);
        EXPECT_EQ(bad.kind, ProbeOutcome::Kind::unreachable) << host;
        EXPECT_EQ(bad.reason, QStringLiteral("bad URL for host ") + QString::fromLatin1(host));
    }

    TestHttpServer other;
    // The replies are handed out in this order, one per request, so the probes below have to run
    // in the same order.
    other.enqueue(403);
    other.enqueue(200, {}, "<html></html>");
    other.enqueue(204);
    other.enqueue(500);
    const qint64 port = other.port();
    EXPECT_EQ(probe(QStringLiteral("127.0.0.1"), port, QStringLiteral("1")).kind, ProbeOutcome::Kind::unauthorized);
    EXPECT_EQ(other.requests().value(0).header("X-PIN"), QByteArray("1"));
    // A LAN address gets the PIN it was asked about, but no sign-in token of the cloud.
    EXPECT_FALSE(other.requests().value(0).hasHeader("Authorization"));
    // A status of 200 is not enough: the first of these answers carries HTML instead of a state
    // and counts as a bad response, just as an empty 204 and a 500 do. The status is kept so that
    // the reason can be shown.
    for (int status : {200, 204, 500}) {
        const ProbeOutcome outcome = probe(QStringLiteral("127.0.0.1"), port, QString());
        EXPECT_EQ(outcome.kind, ProbeOutcome::Kind::badResponse);
        EXPECT_EQ(outcome.status, status);
    }
    // The second request was made with an empty PIN, and the header is left out instead of being
    // sent empty.
    EXPECT_FALSE(other.requests().value(1).hasHeader("X-PIN"));
}

TEST_F(LanSession, PinFromTheCloudAndTheRememberedCode)
{
    auto store = makeStore();
    // A fake cloud on 127.0.0.1 (not the real service) answering the member record.
    TestHttpServer cloud;
    corvallet::UserDefaults::standard().set(CloudService::settingsKey(), cloud.url(QString()).toString());
    auto fetch = [&](const QString& code) { return corvallet::test::awaitTask(store->fetchLanPinFromCloud(code)); };
    // Nobody is signed in yet, so the function gives up before it sends anything, as the request
    // count of zero shows.
    EXPECT_FALSE(fetch(QStringLiteral("AB12")));
    EXPECT_EQ(cloud.requestCount(), 0);

    CloudAuth::setTokenProvider([] { return std::optional<QString>(QStringLiteral("tok")); });
    // Three answers that yield no PIN come first: an empty one, a number where a text is needed,
    // and a refusal. The last PIN, 1111, has to survive all three; the fourth answer has a usable
    // PIN, which is returned and replaces it.
    cloud.enqueue(200, {}, R"({"member":{"lanPin":""}})");
    cloud.enqueue(200, {}, R"({"member":{"lanPin":4821}})");
    cloud.enqueue(401);
    cloud.enqueue(200, {}, R"({"member":{"lanPin":"7777","role":"crew"}})");
    m_secrets.write(SessionStore::lastPinKey(), QStringLiteral("1111"));
    EXPECT_FALSE(fetch(QStringLiteral("AB12")));
    EXPECT_FALSE(fetch(QStringLiteral("AB12")));
    EXPECT_FALSE(fetch(QStringLiteral("AB12")));
    EXPECT_EQ(m_secrets.read(SessionStore::lastPinKey()), QStringLiteral("1111"));
    EXPECT_EQ(fetch(QStringLiteral("A/B")), QStringLiteral("7777"));
    EXPECT_TRUE(waitUntil([&] { return m_secrets.read(SessionStore::lastPinKey()) == QStringLiteral("7777"); }));
    const auto requests = cloud.requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].path(), QStringLiteral("/api/livenotes/AB12/me"));
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Bearer tok"));
    // The slash in the code is sent as %2F, so it stays inside one path segment. The raw target is
    // compared because the escaping is what matters here.
    EXPECT_EQ(QString::fromLatin1(requests[3].target), QStringLiteral("/api/livenotes/A%2FB/me"));
    // The token provider and the cloud address belong to the whole process, so both are put back
    // for the tests that follow.
    CloudAuth::setTokenProvider({});
    pinCloudToLoopback();

    const ServerEndpoint first = endpoint(QStringLiteral("4821"));
    const ServerEndpoint second = ServerEndpoint::lan(QStringLiteral("10.0.0.9"), 8888);
    store->rememberCloudCode(QStringLiteral("ZZ9"), first);
    EXPECT_EQ(store->lastCloudCode(first), QStringLiteral("ZZ9"));
    // A code belongs to one host at a time: remembering ZZ9 for the second address takes it away
    // from the first.
    store->rememberCloudCode(QStringLiteral("ZZ9"), second);
    EXPECT_FALSE(store->lastCloudCode(first));
    EXPECT_EQ(store->lastCloudCode(second), QStringLiteral("ZZ9"));
}

TEST_F(LanSession, CaptureDraftsSubmitsAndHandsWaitingNotesToTheMesh)
{
    auto store = makeStore();
    QList<QVariantMap> handedOver;
    // The hook is shared by the whole process and captures a local list by reference, so it has to
    // be cleared before the test returns.
    PeerNoteRelay::send() = [&](const QVariantMap& note) { handedOver.append(note); };
    store->setAuthorName(QString());
    store->setAuthorRole(QStringLiteral("Sound Designer"));

    // Not joined: the note waits and goes to the mesh.
    corvallet::test::awaitTask(store->submitNote(QStringLiteral("Mic 4 crackles"), QStringLiteral("sound"), {},
                                                 std::nullopt, 30.0));
    EXPECT_EQ(store->pendingNoteCount(), 1);
    ASSERT_EQ(handedOver.size(), 1);
    const NoteSubmission waiting = store->queue().pending().first();
    // The copy for the mesh has the client id of the queued note, so both can be recognised as the
    // same note. An empty author name is left out of it altogether.
    EXPECT_EQ(handedOver[0].value(QStringLiteral("id")).toString(), waiting.clientId);
    EXPECT_FALSE(handedOver[0].contains(QStringLiteral("author")));
    EXPECT_EQ(waiting.authorRole, QStringLiteral("Sound Designer"));
    EXPECT_EQ(waiting.videoTimestamp, 0.0);
    ASSERT_TRUE(waiting.videoEpoch);
    // The last argument of submitNote() was 30 s, the time since the moment the note is about. The
    // video epoch therefore lies 30 s before the client epoch; the small tolerance covers rounding
    // in numbers as large as an epoch.
    EXPECT_NEAR(waiting.clientEpoch - *waiting.videoEpoch, 30.0, 1e-6);
    EXPECT_FALSE(corvallet::test::awaitTask(store->requestDraft()));

    // Joined and recording: a draft from the host, and the note goes straight out.
    store->connect(endpoint(QStringLiteral("4821")));
    // Joining also sends the queue, so the note written before is on the host before the next part
    // begins.
    ASSERT_TRUE(waitUntil([&] { return store->status() == ConnectionStatus::connected && store->pendingNoteCount() == 0; }));
    EXPECT_EQ(hostNoteTexts(), QStringList{QStringLiteral("Mic 4 crackles")});
    m_state->setRecording(true);
    const auto draft = corvallet::test::awaitTask(store->requestDraft());
    m_state->setRecording(false);
    ASSERT_TRUE(draft && draft->draftId);
    EXPECT_EQ(m_server->noteDrafts().size(), 1);
    corvallet::test::awaitTask(store->submitNote(QStringLiteral("Late GO"), QStringLiteral("lighting"),
                                                 {QStringLiteral("sound")}, draft ? draft->draftId : std::nullopt, std::nullopt));
    // This note was delivered directly: nothing waits, and the mesh has still received just the
    // first one. Only notes that can't be sent take that way.
    EXPECT_EQ(store->pendingNoteCount(), 0);
    EXPECT_EQ(handedOver.size(), 1);
    EXPECT_EQ(hostNoteTexts().last(), QStringLiteral("Late GO"));
    PeerNoteRelay::send() = nullptr;
}

// A note carries the take recording when it was written, as the host names
// it, and its time in that take: however long it waits, the host files it
// there.
TEST_F(LanSession, ANoteCarriesTheTakeItWasWrittenInAndItsTimeThere)
{
    auto store = makeStore();
    corvallet::SidecarData take;
    take.recordingDate = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    m_cues->beginTake(take, QString(), QStringLiteral("00:00:00:00"));
    // The host reports 40 s into the take. The note is written with 5 s as its last argument, so
    // its time in the take is 40 - 5 = 35 s.
    m_state->recordingTimestamp = 40.0;
    m_state->setRecording(true);
    store->connect(endpoint(QStringLiteral("4821")));
    // The expected id comes from the host's own function for the live take, so the test does not
    // depend on how the id is built.
    const QString id = *corvallet::NotesServer::takeIdOf(*m_cues->liveTake());
    ASSERT_TRUE(waitUntil([&] { return store->state().takeId == id; }));
    // The station is off the network when the note is written.
    store->disconnect(false, false);
    // Disconnecting without forgetting keeps the last state, and with it the take id and time that
    // this note picks up while the station is away.
    corvallet::test::awaitTask(store->submitNote(QStringLiteral("Cue 12 late"), QStringLiteral("lighting"), {},
                                                 std::nullopt, 5.0));
    ASSERT_EQ(store->queue().count(), 1);
    const NoteSubmission waiting = store->queue().pending().first();
    EXPECT_EQ(waiting.takeId, std::optional<QString>(id));
    ASSERT_TRUE(waiting.takeTime);
    // The take runs on between the host's report and the writing of the note, so the time may be
    // above 35 s but not below. The minute on top allows for a slow machine.
    EXPECT_GE(*waiting.takeTime, 35.0);
    EXPECT_LT(*waiting.takeTime, 35.0 + 60.0);
    m_state->setRecording(false);
}

// A note that cannot reach the show's host goes to the mesh with the PIN
// this station joined with: the station that reaches the host passes it on
// only with that PIN.
TEST_F(LanSession, AWaitingNoteHandedToTheMeshCarriesThePinItsStationJoinedWith)
{
    auto store = makeStore();
    QList<QVariantMap> handedOver;
    PeerNoteRelay::send() = [&](const QVariantMap& note) { handedOver.append(note); };
    quint16 silent = 0;
    {
        // Listens on a free port just to learn its number and stops again at the end of the block.
        // A connection to that port is then refused, as by a host that is not running.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        silent = probe.serverPort();
    }
    store->connect(ServerEndpoint::lan(QStringLiteral("127.0.0.1"), silent, QStringLiteral("4821")));
    corvallet::test::awaitTask(store->submitNote(QStringLiteral("Mic 4 crackles"), QStringLiteral("sound"), {},
                                                 std::nullopt, std::nullopt));
    ASSERT_EQ(handedOver.size(), 1);
    // The PIN comes from the endpoint the store was told to join. No connection was made, so it
    // does not depend on the host having accepted it.
    EXPECT_EQ(handedOver[0].value(QStringLiteral("pin")).toString(), QStringLiteral("4821"));
    EXPECT_EQ(handedOver[0].value(QStringLiteral("text")).toString(), QStringLiteral("Mic 4 crackles"));
    store->disconnect(false, false);
    PeerNoteRelay::send() = nullptr;
}

// A note the host holds in memory, not yet saved, is not sent: the station
// counts it as held and keeps it. The take's journal is a pipe nobody reads
// yet, as on a folder that hangs. Once the journal takes it, the host's next
// push makes the station send it again, the host answers it saved, and it
// is sent, taken once.
namespace {

// The LAN transport, its sends counted, each failing at once while the
// host is said to take none.
struct CountedSends {
    // Shared between the test and the transport, which is owned by the store: the test reads the
    // counts and switches the failure on and off while the store is at work.
    int tries = 0;
    int states = 0;  // the host's states over its event stream
    bool failing = false;
};
// Passes everything on to the real transport except what a test needs to see: it counts the states
// of the event stream and the sends, and it can make a send fail before it reaches the host.
class CountingNotes final : public NotesAPI {
public:
    CountingNotes(std::shared_ptr<NotesAPI> real, std::shared_ptr<CountedSends> sends)
        : m_real(std::move(real)), m_sends(std::move(sends))
    {
    }
    const ServerEndpoint& endpoint() const override { return m_real->endpoint(); }
    QCoro::Task<corvallet::Expected<ServerState>> fetchState() const override { return m_real->fetchState(); }
    SSEClient* events(QObject* parent) const override
    {
        SSEClient* events = m_real->events(parent);
        // The stream object is also the context of the connection, so the counting ends with it.
        // The shared counts are captured by value and stay valid however long the stream lives.
        QObject::connect(events, &SSEClient::stateReceived, events, [sends = m_sends] { ++sends->states; });
        return events;
    }
    QCoro::Task<corvallet::Expected<std::optional<NoteDraft>>> draft() const override { return m_real->draft(); }
    QCoro::Task<corvallet::Expected<void>> submit(NoteSubmission note) const override
    {
        // Counted before the failure is decided, so a try that fails is included.
        ++m_sends->tries;
        if (m_sends->failing)
            return failed();
        return m_real->submit(std::move(note));
    }
    QCoro::Task<corvallet::Expected<void>> presence(QString name) const override { return m_real->presence(name); }

private:
    // A coroutine of its own, because submit() has no co_return and just hands on the task of
    // whichever call it chose. The error text reappears in the warning that the test looks for.
    static QCoro::Task<corvallet::Expected<void>> failed()
    {
        co_return corvallet::makeError(QStringLiteral("network"), 1, QStringLiteral("host unreachable"));
    }
    std::shared_ptr<NotesAPI> m_real;
    std::shared_ptr<CountedSends> m_sends;
};

}  // namespace

// Notes relayed one a turn while the host takes none: the first makes one
// try, the stop is said once, and the rest wait for the station's next
// flush instead of a try each; once the host takes notes again every one is
// kept once, in order, and a note relayed then is sent at once again.
TEST_F(LanSession, NotesRelayedWhileTheHostTakesNoneShareOneTryAndTheStopIsSaidOnce)
{
    auto sends = std::make_shared<CountedSends>();
    SessionStore::Options options;
    options.defaults = m_crewDefaults.get();
    options.secrets = &m_secrets;
    options.queueFile = m_dir.filePath(QStringLiteral("Corvallet/pending-notes.json"));
    options.streamBackoffUnit = std::chrono::milliseconds(5);
    options.makeAPI = [sends](const ServerEndpoint& e) -> std::shared_ptr<NotesAPI> {
        // The real LAN transport does the work; the wrapper around it shares its counts with this
        // test. makeStore() offers no place for this, so the options are written out here.
        return std::make_shared<CountingNotes>(makeNotesAPI(e), sends);
    };
    auto store = std::make_unique<SessionStore>(options);
    ASSERT_TRUE(waitUntil([&] { return store->queue().isLoaded(); }));
    store->connect(endpoint(QStringLiteral("4821")));
    ASSERT_TRUE(waitUntil([&] { return store->status() == ConnectionStatus::connected; }));
    // The stream's first state, and the flush it starts, are behind us.
    ASSERT_TRUE(waitUntil([&] { return sends->states > 0; }));
    // Lets the flush started by the first state run while the queue is still empty. Otherwise it
    // could pick up a relayed note and add a try to the count.
    QCoreApplication::processEvents();

    QStringList said;
    KitLog::setSink([&said](KitLog::Level level, const QString&, const QString& line) {
        if (level == KitLog::Level::warning && line.contains(QStringLiteral("relayed")))
            said.append(line);
    });
    // The sink captures a local list, so it is removed however the test ends, also after a failed
    // ASSERT.
    const auto restored = qScopeGuard([] { KitLog::setSink({}); });

    sends->failing = true;
    const int before = sends->tries;
    constexpr int kRelayed = 40;
    QStringList texts;
    for (int i = 0; i < kRelayed; ++i) {
        texts << QStringLiteral("relayed %1").arg(i);
        store->relayNote(NoteSubmission::make(texts.last(), QStringLiteral("sound")));
        // The first note gets the time to fail and be reported. From then on one turn of the event
        // loop per note is enough for a try to show up, if the store made one.
        if (i == 0)
            ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); })) << "the stopped flush is not said";
        else
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    // Forty notes are relayed and one send is tried; the other 39 join the queue behind the failed
    // one. All forty are still there, so stopping loses nothing.
    EXPECT_EQ(sends->tries - before, 1) << "a try a relayed note";
    EXPECT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().contains(QStringLiteral("host unreachable")));
    EXPECT_EQ(store->queue().count(), kRelayed);

    // The host takes notes again: the station's next flush (on the host's
    // next state) sends them all.
    sends->failing = false;
    // A change on the host is the signal that starts the next flush. It reaches the station once
    // the host's clock is moved, which the wait below does.
    m_state->setShowName(QStringLiteral("Lear"));
    ASSERT_TRUE(waitUntil([&] {
        m_hostScheduler.advance(std::chrono::milliseconds(300));
        return store->queue().count() == 0;
    }, std::chrono::seconds(30)));
    EXPECT_EQ(hostNoteTexts(), texts);
    const NoteSubmission after = NoteSubmission::make(QStringLiteral("relayed after"), QStringLiteral("sound"));
    store->relayNote(after);
    // The host's clock is not moved here, so no new push can be what carried this note: the store
    // sent it on being asked to relay it.
    ASSERT_TRUE(waitUntil([&] { return hostNoteTexts().size() == kRelayed + 1; }));
    EXPECT_EQ(hostNoteTexts().last(), QStringLiteral("relayed after"));
    EXPECT_EQ(said.size(), 1);
}

TEST_F(LanSession, ANoteTheHostHoldsStaysHeldUntilTheHostKeepsIt)
{
    const QString recovery = m_dir.filePath(QStringLiteral("Held_recovery.json"));
    const QByteArray pipe = QFile::encodeName(corvallet::CueJournal::pathFor(recovery));
    // The pipe stands where the journal file would be. Opening a pipe for writing blocks until
    // someone opens it for reading, so the journal can't take the note yet.
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    int reader = -1;
    const auto release = [&] {
        // Runs once, as the descriptor is kept. O_NONBLOCK makes the open return at once even when
        // no writer is there, so the test itself can't hang on its own pipe.
        if (reader < 0)
            reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    };
    // However the test ends, the journal is let go before the cue manager.
    const auto released = qScopeGuard([&] {
        release();
        // The journal gets the time to finish its writes before the cue manager is destroyed, and
        // the reading end is closed last so that those writes still have a reader.
        waitUntil([&] { return !m_cues->cueJournalHealth().stalled && !m_cues->cueJournalHealth().waiting; });
        m_cues.reset();
        if (reader >= 0)
            ::close(reader);
    });
    m_cues->beginTake(corvallet::SidecarData{}, QString(), QStringLiteral("00:00:00:00"));
    m_cues->startRecoveryAutosave(recovery, 3600);

    auto store = makeStore();
    QList<int> heldCounts;
    QObject::connect(store.get(), &SessionStore::heldNoteCountChanged, [&](int count) { heldCounts.append(count); });
    store->connect(endpoint(QStringLiteral("4821")));
    ASSERT_TRUE(waitUntil([&] { return store->status() == ConnectionStatus::connected; }));
    // The task is started and kept, not awaited at once. The host answers when its bound on the
    // wait runs out, and that happens only while the loop below moves its clock.
    QCoro::Task<void> submitting =
        store->submitNote(QStringLiteral("Held note"), QStringLiteral("sound"), {}, std::nullopt, std::nullopt);
    // The host's bound runs on its scheduler: moved along meanwhile.
    ASSERT_TRUE(waitUntil([&] {
        m_hostScheduler.advance(std::chrono::milliseconds(50));
        return store->heldNoteCount() == 1;
    }, std::chrono::seconds(30)));
    corvallet::test::awaitTask(std::move(submitting));
    // A held note still counts as pending and stays in the queue; being held is a mark on it and
    // not a place of its own. The host has it in its live notes already, unsaved.
    EXPECT_EQ(store->pendingNoteCount(), 1);
    ASSERT_EQ(store->queue().count(), 1);
    EXPECT_TRUE(store->queue().isHeld(store->queue().pending().first().clientId));
    ASSERT_EQ(m_cues->liveNotes().size(), 1);
    EXPECT_EQ(m_cues->liveNotes().first().text, QStringLiteral("Held note"));

    // The journal takes its writes.
    release();
    ASSERT_GE(reader, 0);
    // Gathers what has been read over several looks, since the note's text may arrive split
    // between two reads.
    QByteArray reached;
    ASSERT_TRUE(waitUntil([&] {
        char bytes[4096];
        // Reads until the pipe is empty for now: a read without data gives -1, or 0 when no writer
        // is left, and both end the loop.
        for (ssize_t n = 0; (n = ::read(reader, bytes, sizeof bytes)) > 0;)
            reached.append(bytes, n);
        return reached.contains("Held note") && !m_cues->cueJournalHealth().waiting;
    }));
    ASSERT_TRUE(waitUntil([&] {
        m_hostScheduler.advance(std::chrono::milliseconds(300));
        return store->pendingNoteCount() == 0;
    }, std::chrono::seconds(30)));
    EXPECT_EQ(store->heldNoteCount(), 0);
    // The signal came twice, with 1 and then 0, so sending the note again did not report it as
    // held a second time.
    EXPECT_EQ(heldCounts, (QList<int>{1, 0}));
    // The host received the note twice but has it once in the take.
    EXPECT_EQ(m_cues->liveNotes().size(), 1);
}

TEST(SessionCapture, NotesOfTheCurrentRecording)
{
    // A store is not needed to read a state's recording notes, but the rule
    // lives on it: a fake state through a store without a host.
    ServerState state;
    auto note = [](std::optional<double> at) {
        RemoteNote n;
        n.wallClockEpoch = at;
        return n;
    };
    // The recording starts at 1000. A note at 999.5 still counts, one at 998.5 does not, and a
    // note without a time is kept because it can't be ruled out; with the one at 2000 that makes
    // three.
    state.notes = {note(999.5), note(998.5), note(std::nullopt), note(2000)};
    state.recordingStartedAtEpoch = 1000;
    EXPECT_EQ(SessionStore::recordingNotesOf(state).size(), 0);
    state.isRecording = true;
    EXPECT_EQ(SessionStore::recordingNotesOf(state).size(), 3);
    // Without a start time there is nothing to compare with, so all four notes count as long as a
    // recording runs.
    state.recordingStartedAtEpoch.reset();
    EXPECT_EQ(SessionStore::recordingNotesOf(state).size(), 4);
}

TEST_F(CloudSession, MemberRightsAndLogo)
{
    // A right is granted while the member record is not there yet, so the interface does not block
    // someone on a guess.
    EXPECT_TRUE(m_store->canUseRight(QStringLiteral("notesDelete")));  // nothing loaded yet
    TestHttpServer::Reply me;
    me.body = R"({"member":{"role":"crew","rights":{"notesCreate":false},"displayName":"Ann","department":"Sound",
                 "lanPin":"4821","stagePin":""}})";
    m_routes.insert(QStringLiteral("/me"), me);
    TestHttpServer::Reply logo;
    logo.body = "PNGBYTES";
    m_routes.insert(QStringLiteral("/logo"), logo);
    // A name of blanks counts as none and is filled from the record's display name. The role was
    // set by the user and stays "Props", whatever the record says.
    m_store->setAuthorName(QStringLiteral("  "));
    m_store->setAuthorRole(QStringLiteral("Props"));
    m_store->connect(ServerEndpoint::cloud(QStringLiteral("AB12")));
    ASSERT_TRUE(waitUntil([&] { return m_store->rightsLoaded() && m_store->showLogo().has_value(); }));
    EXPECT_EQ(*m_store->showLogo(), QByteArray("PNGBYTES"));
    EXPECT_EQ(m_store->memberRole(), QStringLiteral("crew"));
    // The record denies notesCreate outright. The other three rights are not in it and follow the
    // defaults for crew: commenting and reports are allowed, deleting is not.
    EXPECT_FALSE(m_store->canUseRight(QStringLiteral("notesCreate")));
    EXPECT_TRUE(m_store->canUseRight(QStringLiteral("notesComment")));
    EXPECT_TRUE(m_store->canUseRight(QStringLiteral("reports")));
    EXPECT_FALSE(m_store->canUseRight(QStringLiteral("notesDelete")));
    EXPECT_EQ(m_store->authorName(), QStringLiteral("Ann"));
    EXPECT_EQ(m_store->authorRole(), QStringLiteral("Props"));
    EXPECT_TRUE(waitUntil([&] { return m_secrets.read(SessionStore::lastPinKey()) == QStringLiteral("4821"); }));
    // The record holds an empty stage PIN, which must not unlock messaging; a PIN with text does
    // so further down.
    EXPECT_FALSE(m_defaults->boolValue(QStringLiteral("messaging.unlocked")).value_or(false));
    for (const auto& r : m_server.requests())
        EXPECT_FALSE(r.hasHeader("X-PIN"));

    // Owners have every right; "Owner" is not an owner role.
    m_store->applyMember(QJsonDocument::fromJson(R"({"role":"owner","rights":{"reports":false}})").object());
    // The record denies reports, but an owner's rights are not looked up in it. The comparison
    // minds upper and lower case, so "Owner" below is treated like any other role and the denial
    // holds.
    EXPECT_TRUE(m_store->canUseRight(QStringLiteral("reports")));
    m_store->applyMember(QJsonDocument::fromJson(R"({"role":"Owner","rights":{"reports":false},"stagePin":"77"})").object());
    EXPECT_FALSE(m_store->canUseRight(QStringLiteral("reports")));
    EXPECT_TRUE(m_defaults->boolValue(QStringLiteral("messaging.unlocked")).value_or(false));
    EXPECT_TRUE(waitUntil([&] { return m_secrets.read(QStringLiteral("messaging.pin")) == QStringLiteral("77"); }));

    // A logo answered after the crew member left is not shown.
    m_routes.clear();
    // Tells that the logo request reached the fake. The final check then speaks of an answer that
    // was dropped and not of one that was never asked for.
    bool answered = false;
    auto route = m_server.responder;
    m_server.responder = [&, route](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
        if (request.path().endsWith(QStringLiteral("/logo"))) {
            m_store->disconnect(true);
            answered = true;
            TestHttpServer::Reply late;
            late.body = "LATE";
            return late;
        }
        return route(request);
    };
    m_store->connect(ServerEndpoint::cloud(QStringLiteral("CD34")));
    // The logo of the show before is gone as soon as another show is joined, before anything has
    // been fetched for it.
    EXPECT_FALSE(m_store->showLogo());
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(m_store->showLogo());
}

TEST_F(LanSession, TransportChoiceAndItsWords)
{
    auto store = makeStore();
    EXPECT_EQ(store->roamStatus(), QStringLiteral("Not started"));
    EXPECT_EQ(store->activeTransport(), ActiveTransport::none);
    EXPECT_EQ(store->transportDescription(), QStringLiteral("Nothing \u2014 disconnected"));
    int peers = 2;
    // The count is asked for at each call, so changing peers below takes effect at once. The hook
    // is shared by the process and refers to a local variable, so it is cleared later in the test.
    SessionStore::meshPeerCount() = [&] { return peers; };
    EXPECT_EQ(store->activeTransport(), ActiveTransport::mesh);
    EXPECT_EQ(activeTransportLabel(store->activeTransport()), QStringLiteral("MESH"));
    EXPECT_EQ(store->transportDescription(), QStringLiteral("Mesh only (2) \u2014 no host computer, no cloud"));
    store->connect(endpoint(QStringLiteral("4821")));
    EXPECT_EQ(store->activeTransport(), ActiveTransport::mesh);  // connecting is not connected
    ASSERT_TRUE(waitUntil([&] { return store->status() == ConnectionStatus::connected; }));
    EXPECT_EQ(store->activeTransport(), ActiveTransport::direct);
    EXPECT_EQ(store->transportDescription(), QStringLiteral("Direct on the LAN + mesh (2)"));
    // The mesh is named only while it has peers; the direct connection is described alone when it
    // has none.
    peers = 0;
    EXPECT_EQ(store->transportDescription(), QStringLiteral("Direct on the LAN"));
    SessionStore::meshPeerCount() = nullptr;

    // The host reports no show code: only the code remembered for this host counts.
    EXPECT_FALSE(store->lastCloudCode());
    store->rememberCloudCode(QStringLiteral("ZZ9"), ServerEndpoint::lan(QStringLiteral("10.0.0.9"), 8888));
    EXPECT_FALSE(store->lastCloudCode());
    // The endpoint is given without its PIN and the code is found all the same, so a host is
    // recognised by its address and not by its PIN.
    store->rememberCloudCode(QStringLiteral("ZZ9"), endpoint(QString()));
    EXPECT_EQ(store->lastCloudCode(), QStringLiteral("ZZ9"));
    // With a code known for this host there is a cloud endpoint to fall back to; it is built from
    // that code.
    ASSERT_TRUE(store->cloudFallbackEndpoint());
    EXPECT_TRUE(*store->cloudFallbackEndpoint() == ServerEndpoint::cloud(QStringLiteral("ZZ9")));
}

TEST_F(LanSession, NoteActionsOnTheLanHost)
{
    corvallet::NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Late GO");
    note.wallClock = QDateTime::currentDateTimeUtc();
    // The note is put on the host directly, since the actions below need one with a known id.
    m_cues->setNotes({note});
    const QString id = note.id.toString(QUuid::WithoutBraces);
    const NoteActions actions(endpoint(QStringLiteral("4821")));
    ASSERT_TRUE(corvallet::test::awaitTask(actions.addComment(id, QStringLiteral("Agreed"), QStringLiteral("Ann"))));
    // The comment is on the host as soon as the task has finished, so no wait is needed.
    ASSERT_EQ(m_server->noteComments().value(note.id).size(), 1);
    EXPECT_EQ(m_server->noteComments().value(note.id).first().text, QStringLiteral("Agreed"));
    const AnnotationShapeDTO line(AnnotationShapeDTO::Line{{0.1, 0.2}, {0.5, 0.6}});
    EXPECT_TRUE(corvallet::test::awaitTask(actions.saveAnnotation(id, {line})));
    // Remote recording is off on this host.
    const auto refused = corvallet::test::awaitTask(actions.sendRecordCommand(true));
    ASSERT_FALSE(refused);
    EXPECT_EQ(NotesAPIError::from(refused.error()), NotesAPIError::http(403));
    // Cloud-only actions fail at once; lists are empty.
    const auto unavailable = corvallet::test::awaitTask(actions.setComplete(id, true, std::nullopt));
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(NotesAPIError::from(unavailable.error()), NotesAPIError::http(501));
    // The host does hold the comment added above, yet the list is empty: on the LAN, comments are
    // not fetched by this call, and an empty success takes the place of an error.
    const auto comments = corvallet::test::awaitTask(actions.fetchComments(id));
    ASSERT_TRUE(comments);
    EXPECT_TRUE(comments->isEmpty());
    // Without the PIN the host refuses.
    const auto noPin = corvallet::test::awaitTask(NoteActions(endpoint(QString())).addComment(id, QStringLiteral("x"), std::nullopt));
    // A missing PIN has an error of its own, apart from the 403 above, so the interface can ask
    // for a PIN instead of reporting a refusal.
    ASSERT_FALSE(noPin);
    EXPECT_EQ(NotesAPIError::from(noPin.error()), NotesAPIError::unauthorized());
}

TEST_F(CloudSession, NoteActionsInTheCloud)
{
    const NoteActions actions(ServerEndpoint::cloud(QStringLiteral("AB12")), m_server.url(QString()));
    TestHttpServer::Reply comments;
    comments.body = R"({"comments":[{"id":"c1","body":"Fixed","author_name":"Bo"}]})";
    m_routes.insert(QStringLiteral("/comments"), comments);
    const auto list = corvallet::test::awaitTask(actions.fetchComments(QStringLiteral("N/1")));
    ASSERT_TRUE(list && list->size() == 1);
    EXPECT_EQ(list->first().text, QStringLiteral("Fixed"));
    m_routes.clear();
    TestHttpServer::Reply ok;
    m_routes.insert(QStringLiteral("/complete"), ok);
    m_routes.insert(QStringLiteral("/note/N1"), ok);
    m_routes.insert(QStringLiteral("/recordings"), [] {
        TestHttpServer::Reply r;
        // The entry has no label, and its count is a text instead of a number. Neither makes the
        // list fail: the label becomes "Recording" and the count 0.
        r.body = R"([{"recordingStartedAt":1700000000,"noteCount":"x"}])";
        return r;
    }());
    ASSERT_TRUE(corvallet::test::awaitTask(actions.setComplete(QStringLiteral("N1"), true, QStringLiteral("Ann"))));
    ASSERT_TRUE(corvallet::test::awaitTask(actions.editNoteText(QStringLiteral("N1"), QStringLiteral("New text"))));
    const auto recordings = corvallet::test::awaitTask(actions.fetchRecordings());
    ASSERT_TRUE(recordings && recordings->size() == 1);
    EXPECT_EQ(recordings->first().label, QStringLiteral("Recording"));
    EXPECT_EQ(recordings->first().noteCount, 0);
    const auto requests = m_server.requests();
    // The requests stand in the order of the calls above: comments, complete, edit, recordings.
    // The indexes below rely on it.
    ASSERT_GE(requests.size(), 4);
    // A note id is one escaped path segment.
    EXPECT_EQ(QString::fromLatin1(requests[0].target), QStringLiteral("/api/livenotes/AB12/note/N%2F1/comments"));
    EXPECT_EQ(requests[1].method, QByteArray("POST"));
    EXPECT_EQ(QJsonDocument::fromJson(requests[1].body).object().value(QLatin1String("by")).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(requests[2].method, QByteArray("PATCH"));
    EXPECT_EQ(requests[2].path(), QStringLiteral("/api/livenotes/AB12/note/N1"));
}

// What the roam search says when it sees no host, or cannot browse at all
// (no Avahi daemon answers).
TEST_F(LanSession, TheRoamSearchSaysWhenItSeesNoHostOrCannotBrowse)
{
    const struct {
        bool blocked;
        const char* error;
        const char* status;
    } cases[] = {
        {false, nullptr, "No computer running Corvallet seen on this network"},
        {true, "Daemon not running", "Blocked \u2014 this computer cannot browse the local network (Daemon not running)"},
        {true, nullptr, "Blocked \u2014 this computer cannot browse the local network (no detail)"},
    };
    for (const auto& c : cases) {
        // A new scheduler for each case, so the 8 s until the first search start from zero each
        // time.
        corvallet::ManualScheduler scheduler;
        SessionStore::Options options;
        options.defaults = m_crewDefaults.get();
        options.secrets = &m_secrets;
        options.scheduler = &scheduler;
        options.queueFile = m_dir.filePath(QStringLiteral("roam-status/pending-notes.json"));
        int searches = 0;
        // Capturing the case by reference works because the store, which calls this, is destroyed
        // within the same turn of the loop.
        options.searchLAN = [&searches, &c]() -> QCoro::Task<RoamSearch> {
            ++searches;
            RoamSearch search;
            search.blocked = c.blocked;
            // An error left unset is a case of its own: the text then says "no detail" in the
            // brackets.
            if (c.error)
                search.browseError = QString::fromUtf8(c.error);
            co_return search;
        };
        SessionStore store(options);
        ASSERT_TRUE(waitUntil([&] { return store.queue().isLoaded(); }));
        store.connect(ServerEndpoint::cloud(QStringLiteral("AB12")));
        scheduler.advance(std::chrono::seconds(8));
        ASSERT_TRUE(waitUntil([&] { return searches == 1 && store.roamStatus() == QString::fromUtf8(c.status); }))
            << store.roamStatus().toStdString();
        store.disconnect(true);
    }
}

TEST_F(LanSession, RoamingGivesThePinOnlyToThisShowsHost)
{
    m_server->setCloudCodeProvider([] { return std::optional<QString>(QStringLiteral("ab12")); });
    TestHttpServer impostor;  // any advertiser that answers 401
    impostor.responder = [](const TestHttpServer::Request&) -> std::optional<TestHttpServer::Reply> {
        TestHttpServer::Reply refused;
        refused.status = 401;
        return refused;
    };
    corvallet::ManualScheduler scheduler;
    SessionStore::Options options;
    options.defaults = m_crewDefaults.get();
    options.secrets = &m_secrets;
    options.scheduler = &scheduler;
    options.queueFile = m_dir.filePath(QStringLiteral("roam/pending-notes.json"));
    options.streamBackoffUnit = std::chrono::milliseconds(5);
    const qint64 impostorPort = impostor.port();
    const qint64 hostPort = m_port;
    int searches = 0;
    // Two computers are offered in a fixed order, the impostor first. If the store simply tried
    // the PIN on one after the other, the impostor would be the first to receive it.
    options.searchLAN = [&, impostorPort, hostPort]() -> QCoro::Task<RoamSearch> {
        ++searches;
        RoamSearch search;
        search.candidates = {{QStringLiteral("A Stage"), QStringLiteral("127.0.0.1"), impostorPort, std::nullopt},
                             {QStringLiteral("B Booth"), QStringLiteral("127.0.0.1"), hostPort, std::nullopt}};
        co_return search;
    };
    SessionStore store(options);
    ASSERT_TRUE(waitUntil([&] { return store.queue().isLoaded(); }));
    // The PIN is there from the beginning, so it is withheld in the first search by choice and not
    // because it is missing.
    m_secrets.write(SessionStore::lastPinKey(), QStringLiteral("4821"));
    store.connect(ServerEndpoint::cloud(QStringLiteral("AB12")));
    EXPECT_EQ(store.roamStatus(), QStringLiteral("Looking for the host computer\u2026"));

    // Neither host is known as this show's: no PIN goes anywhere.
    scheduler.advance(std::chrono::seconds(8));
    ASSERT_TRUE(waitUntil([&] { return searches == 1 && store.roamStatus().contains(QStringLiteral("not known")); }));
    EXPECT_TRUE(store.endpoint()->isCloud());

    // The show's code was seen on B's address before: B gets the stored PIN; A never does.
    store.rememberCloudCode(QStringLiteral("AB12"), ServerEndpoint::lan(QStringLiteral("127.0.0.1"), hostPort));
    // The next search comes 20 s after the first. Nothing about the candidates has changed; the
    // difference is the code remembered for B's address.
    scheduler.advance(std::chrono::seconds(20));
    ASSERT_TRUE(waitUntil([&] { return store.endpoint() && !store.endpoint()->isCloud(); }));
    EXPECT_TRUE(*store.endpoint() == ServerEndpoint::lan(QStringLiteral("127.0.0.1"), hostPort, QStringLiteral("4821")));
    EXPECT_EQ(store.roamStatus(), QStringLiteral("Upgraded to 127.0.0.1:%1 (PIN)").arg(hostPort));
    ASSERT_TRUE(waitUntil([&] { return store.status() == ConnectionStatus::connected; }));
    // The impostor was asked in both searches, so the header checks below have requests to look
    // at.
    EXPECT_GE(impostor.requestCount(), 2);
    for (const auto& request : impostor.requests()) {
        EXPECT_FALSE(request.hasHeader("X-PIN"));
        EXPECT_FALSE(request.hasHeader("Authorization"));
    }
    store.disconnect(true);
}

TEST_F(CloudSession, StalenessAndTheMeshStageMessage)
{
    m_store->connect(ServerEndpoint::cloud(QStringLiteral("AB12")));
    ASSERT_TRUE(waitUntil([&] { return m_store->isPollWaiting(); }));
    const auto now = m_scheduler.clock().now();
    // The limit is 12 s and belongs to the fresh side: at exactly 12 s the state is still current,
    // one millisecond later it is stale.
    EXPECT_FALSE(m_store->isStale(now));
    EXPECT_FALSE(m_store->isStale(now + std::chrono::seconds(12)));
    EXPECT_TRUE(m_store->isStale(now + std::chrono::milliseconds(12'001)));

    // While stale, a current stage message from the mesh is shown instead of the state's.
    m_store->applyMeshStageMessage({{QStringLiteral("current"), false}, {QStringLiteral("text"), QStringLiteral("ignored")}});
    // The state is stale at 13 s, but the mesh message was marked as not current, so it was not
    // taken over and nothing is shown.
    EXPECT_EQ(m_store->displayedOperatorMessage(now + std::chrono::seconds(13)).text, QString());
    m_store->applyMeshStageMessage({{QStringLiteral("current"), true}, {QStringLiteral("text"), QStringLiteral("HOLD")},
                                    {QStringLiteral("color"), 5}, {QStringLiteral("flashes"), true}});
    const SessionStore::OperatorMessage shown = m_store->displayedOperatorMessage(now + std::chrono::seconds(13));
    EXPECT_EQ(shown.text, QStringLiteral("HOLD"));
    // The color was sent as a number; it is read as empty, and the rest of the message is still
    // used.
    EXPECT_EQ(shown.color, QString());
    EXPECT_TRUE(shown.flashes);
    // The same message is held back while the state is fresh, as the state's own message, here
    // empty, comes first.
    EXPECT_EQ(m_store->displayedOperatorMessage(now).text, QString());

    // A wake gives ten seconds of grace.
    m_scheduler.advance(std::chrono::seconds(20));
    const auto later = m_scheduler.clock().now();
    m_store->noteWake();
    // The last state is 20 s old by now and would be stale; the wake puts that off, and 9 s later
    // the grace still holds.
    EXPECT_FALSE(m_store->isStale(later + std::chrono::seconds(9)));
    EXPECT_FALSE(m_store->cloudUnreachable());
    m_store->disconnect(false);
    // After a disconnect there is no state to keep up with, so even a full minute does not make it
    // stale.
    EXPECT_FALSE(m_store->isStale(later + std::chrono::seconds(60)));
}

// The host answers with the last state it had, marked stale, when its main
// thread is too busy to make a new one: the station says so and never lets
// it take the place of a newer state it already has (a note begun then
// keeps the newer take time).
TEST_F(CloudSession, AStaleAnswerIsShownAsStaleAndNeverReplacesANewerState)
{
    const auto document = [](bool stale, double madeAt, const char* cue, double recordTime) {
        TestHttpServer::Reply reply;
        // The sampling time is what makes one state newer than another in these cases; cue and
        // take time show which of the two documents the store holds.
        QJsonObject state{{"showName", "Hamlet"}, {"showCode", "AB12"}, {"lightingCue", cue},
                          {"ltcSampledAtEpoch", madeAt}, {"isRecording", true}, {"takeId", "take-1"},
                          {"recordTimeSeconds", recordTime}};
        if (stale)
            state.insert("stale", true);
        reply.body = QJsonDocument(QJsonObject{{"state", state}}).toJson(QJsonDocument::Compact);
        return reply;
    };
    m_stateScript = {document(false, 1'700'000'100, "Q20", 100)};
    m_store->connect(ServerEndpoint::cloud(QStringLiteral("AB12")));
    ASSERT_TRUE(waitUntil([&] { return m_store->state().lightingCue == QStringLiteral("Q20"); }));
    EXPECT_FALSE(m_store->state().stale);

    struct Case {
        const char* what;
        TestHttpServer::Reply answer;
        const char* cue;       // the cue the station shows after it
        double recordTime;     // and the take time it holds
        bool stale;
    };
    // The cases build on each other, as each starts from the state the last one left. Times 050
    // and 100 do not pass the 100 already shown, so Q20 stays; 110 replaces it; 120 is stale but
    // newer and is taken; 130 ends the stale mark.
    const Case cases[] = {
        {"stale and older than what is shown", document(true, 1'700'000'050, "Q10", 50), "Q20", 100, true},
        {"stale and as old", document(true, 1'700'000'100, "Q10", 50), "Q20", 100, true},
        {"current again", document(false, 1'700'000'110, "Q21", 110), "Q21", 110, false},
        {"stale but newer than what is shown", document(true, 1'700'000'120, "Q22", 120), "Q22", 120, true},
        {"current after it", document(false, 1'700'000'130, "Q23", 130), "Q23", 130, false},
    };
    for (const Case& c : cases) {
        const int before = stateRequests();
        m_stateScript = {c.answer};
        // Two seconds is the pace of the poll, so this brings one new request, which takes the
        // scripted answer.
        advanceSeconds(2);
        ASSERT_TRUE(waitUntil([&] { return stateRequests() > before && m_store->isPollWaiting(); })) << c.what;
        EXPECT_EQ(m_store->state().lightingCue, QString::fromLatin1(c.cue)) << c.what;
        EXPECT_EQ(m_store->state().recordTimeSeconds, c.recordTime) << c.what;
        // The mark follows the latest answer even when its content was turned down: in the first
        // two cases the old cue stays and is shown as stale.
        EXPECT_EQ(m_store->state().stale, c.stale) << c.what;
        EXPECT_EQ(m_store->status(), ConnectionStatus::connected) << c.what;
    }
}

TEST(SessionDemo, RunsOnWithoutAHost)
{
    pinCloudToLoopback();
    const QDir dir(corvallet::test::makeTempDir(QStringLiteral("crewdemo")));
    corvallet::UserDefaults defaults(dir.filePath(QStringLiteral("crew.json")));
    corvallet::SecretStore secrets;
    corvallet::ManualScheduler scheduler;
    double wall = 2'000'000'000;
    SessionStore::Options options;
    options.defaults = &defaults;
    options.secrets = &secrets;
    options.scheduler = &scheduler;
    options.queueFile = dir.filePath(QStringLiteral("q.json"));
    // The wall clock is read through a reference, so the test can move it along with the
    // scheduler.
    options.wallEpoch = [&] { return wall; };
    SessionStore store(options);
    store.setAuthorName(QStringLiteral("Someone"));
    store.startDemo();
    // The demo brings its own person and role and replaces the name set just before.
    EXPECT_EQ(store.authorName(), QStringLiteral("Maya"));
    EXPECT_EQ(store.authorRole(), QStringLiteral("Stage Manager"));
    EXPECT_EQ(store.status(), ConnectionStatus::connected);
    EXPECT_EQ(store.latencySeconds(), 0.03);
    EXPECT_TRUE(*store.endpoint() == ServerEndpoint::lan(QStringLiteral("192.168.1.20"), 8888));
    EXPECT_EQ(store.state().recordTimeSeconds, 3862);
    EXPECT_EQ(store.state().cueFires.size(), 6);
    EXPECT_EQ(store.state().presence.size(), 3);
    EXPECT_EQ(store.recordingNotes().size(), 3);
    // The time of day is read in the local zone, so the first note stands at 9:33 wherever the
    // test runs.
    const QDateTime first = QDateTime::fromSecsSinceEpoch(qint64(*store.state().notes[0].wallClockEpoch));
    EXPECT_EQ(first.time(), QTime(9, 33));

    wall += 12.5;
    // Both clocks move by the same 12.5 s, so the take time has to read 3862 + 12.5 = 3874.5 s.
    scheduler.advance(std::chrono::milliseconds(12'500));
    EXPECT_DOUBLE_EQ(store.state().recordTimeSeconds, 3862 + 12.5);
    store.startDemo();
    // Starting again goes back to the first moment of the demo, although the wall clock has moved
    // on.
    EXPECT_EQ(store.state().recordTimeSeconds, 3862);
}

TEST_F(CloudSession, ANetworkChangeFetchesAtOnceWithGrace)
{
    m_store->connect(ServerEndpoint::cloud(QStringLiteral("AB12")));
    ASSERT_TRUE(waitUntil([&] { return m_store->isPollWaiting(); }));
    // The first usable path counts as a change.
    const int before = stateRequests();
    m_store->handlePathUpdate({QStringLiteral("wlan0")}, true);
    ASSERT_TRUE(waitUntil([&] { return stateRequests() == before + 1; }));
    // The same set again, or a path that is not usable: nothing.
    m_store->handlePathUpdate({QStringLiteral("wlan0")}, true);
    // The first call repeats a known set of interfaces; the second names a new one, but the path
    // is not usable. The scheduler stands still in this test, so no regular poll can add to the
    // count.
    m_store->handlePathUpdate({QStringLiteral("eth1")}, false);
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(stateRequests(), before + 1);
    // Ten seconds of grace: failures then do not count.
    m_stateScript = {status(500)};
    m_store->handlePathUpdate({QStringLiteral("eth0")}, true);
    ASSERT_TRUE(waitUntil([&] { return stateRequests() == before + 2; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    // The fetch did fail with a 500, as the request count shows that it was made; the grace after
    // the change keeps it out of the streak.
    EXPECT_EQ(m_store->stateFailureStreak(), 0);
}

}  // namespace SessionStoreTest_cpp
