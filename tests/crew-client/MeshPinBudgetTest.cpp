// The crew mesh against the live notes server's own PIN guard, wired as the
// application wires it, in a network namespace of the test's own (loopback
// aliases: each 10.77.x.y address another host of the venue network). The
// server's clock stands still, so a budget spent stays spent. Tries made at
// once (names a stranger advertises, links it holds open) get no more than
// the budget and leave it as tries in a row would, also at three stations
// of three computers at once; a station that proved the PIN relinks while
// strangers guess on the pages; the dialled station takes a station's link
// while a crowd refills its port, also one that dials from an address it
// never advertised; and a station is dialled however many names a stranger
// advertises.
#include "shared-client/QtPrinters.h"

#include "MeshTestPeers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "notesserver/NotesPinGuard.h"
#include "notesserver/NotesServer.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/mesh/TlsPeerChatMesh.h"
#include "support/LoopbackAliases.h"
#include "support/LoopbackHttpClients.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTcpServer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <numeric>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace MeshPinBudgetTest_cpp {

using namespace CorvalletKit;
using CorvalletKit::test::HoldingRelay;
using CorvalletKit::test::RawPeer;
using CorvalletKit::test::StrangerListener;
using corvallet::NotesPinGuard;
using corvallet::test::aliasAddress;
using corvallet::test::waitUntil;

namespace {

const QString kPin = QStringLiteral("4821");
constexpr auto kLong = std::chrono::seconds(120);

using Resolve = std::function<std::optional<corvallet::DnsServiceBrowser::Address>(const corvallet::DnsServiceBrowser::Service&)>;

QList<corvallet::DnsServiceBrowser::Service> services(const QStringList& names)
{
    QList<corvallet::DnsServiceBrowser::Service> list;
    for (const QString& name : names)
        list.append({name, TlsPeerChatMesh::serviceType(), QStringLiteral("local"), 1, 0});
    return list;
}

// A host that takes each connection and drops it at once, counting them.
class Dropper : public QObject {
public:
    explicit Dropper(const QHostAddress& address)
    {
        m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                socket->abort();
                socket->deleteLater();
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections = 0;

private:
    QTcpServer m_server;
};

// The first bytes a station's TLS link sends: its TLS hello.
QByteArray aStationsTlsHello()
{
    QTcpServer listener;
    listener.listen(QHostAddress::LocalHost, 0);
    const std::optional<MeshIdentity> identity = MeshIdentity::generate();
    EXPECT_TRUE(identity);
    if (!identity)
        return {};
    std::unique_ptr<MeshTlsLink> link(MeshTlsLink::connectTo(MeshTlsLink::makeContext(*identity), QStringLiteral("127.0.0.1"), listener.serverPort()));
    QTcpSocket* in = nullptr;
    QByteArray hello;
    EXPECT_TRUE(waitUntil([&] {
        if (!in)
            in = listener.nextPendingConnection();
        if (in)
            hello += in->readAll();
        return hello.size() >= 5 && hello.size() >= 5 + (int(quint8(hello[3])) << 8 | int(quint8(hello[4])));
    }));
    return hello;
}

// TCP connects from `hosts` addresses of 10.77.<block>.x to
// 127.0.0.1:`port`, each made again as soon as the station closes it, as
// fast as one thread can: a crowd that refills the room it is pushed out of.
// Each sends `hello` once connected (none: it sends nothing), then waits.
class RefillingCrowd {
public:
    RefillingCrowd(quint16 port, int block, int hosts, QByteArray hello = {})
        : m_hello(std::move(hello)), m_thread([this, port, block, hosts] { run(port, block, hosts); })
    {
    }
    ~RefillingCrowd()
    {
        m_stop = true;
        m_thread.join();
    }
    long connects() const { return m_connects; }

private:
    void run(quint16 port, int block, int hosts)
    {
        std::vector<pollfd> fds(std::size_t(hosts), pollfd{-1, POLLIN, 0});
        const short waitFor = m_hello.isEmpty() ? short(POLLIN) : short(POLLIN | POLLOUT);
        while (!m_stop) {
            for (int i = 0; i < hosts; ++i) {
                pollfd& slot = fds[std::size_t(i)];
                if (slot.fd >= 0)
                    continue;
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (fd < 0)
                    continue;
                sockaddr_in from{};
                from.sin_family = AF_INET;
                ::inet_pton(AF_INET, aliasAddress(block, i).toLatin1().constData(), &from.sin_addr);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(port);
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
                    ::close(fd);
                    continue;
                }
                ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
                slot.fd = fd;
                slot.events = waitFor;
                ++m_connects;
            }
            ::poll(fds.data(), nfds_t(fds.size()), 1);
            for (pollfd& slot : fds) {
                if (slot.fd >= 0 && (slot.events & POLLOUT) && (slot.revents & POLLOUT)) {
                    ::send(slot.fd, m_hello.constData(), std::size_t(m_hello.size()), MSG_NOSIGNAL);
                    slot.events = POLLIN;
                }
                if (slot.fd < 0 || !(slot.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char sink[256];
                const ssize_t got = ::recv(slot.fd, sink, sizeof sink, 0);
                if (got <= 0) {
                    ::close(slot.fd);
                    slot.fd = -1;
                }
            }
        }
        for (pollfd& slot : fds) {
            if (slot.fd >= 0)
                ::close(slot.fd);
        }
    }

    const QByteArray m_hello;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_connects{0};
    std::thread m_thread;
};

class MeshPinBudget : public ::testing::Test {
protected:
    // The notes servers of this computer and of two others (each
    // computer's stations meet its own guard).
    static constexpr int kComputers = 3;
    void start()
    {
        m_stations.clear();
        m_servers.clear();
        *m_tally = Tally{};
        m_dir = QDir(corvallet::test::makeTempDir(QStringLiteral("meshbudget")));
        m_cues.reset();
        m_state.reset();
        m_defaults.clear();
        for (int i = 0; i < kComputers; ++i)
            m_defaults.push_back(std::make_unique<corvallet::UserDefaults>(m_dir.filePath(QStringLiteral("computer%1.json").arg(i))));
        m_appDefaults = std::make_unique<corvallet::UserDefaults>(m_dir.filePath(QStringLiteral("app.json")));
        m_state = std::make_unique<corvallet::AppState>(*m_appDefaults, m_scheduler);
        m_cues = std::make_unique<corvallet::CueManager>(m_scheduler);
        m_secrets.clear();
        for (int i = 0; i < kComputers; ++i) {
            m_secrets.push_back(std::make_unique<corvallet::SecretStore>());
            m_servers.push_back(launch(i));
            ASSERT_TRUE(m_servers.back()->setPin(kPin));
        }
        m_server = m_servers.front().get();
        m_port = m_server->boundPort();
    }

    // `computer`'s notes server as the application starts it, on that
    // computer's settings file and secrets (its PIN kept there).
    std::unique_ptr<corvallet::NotesServer> launch(int computer)
    {
        corvallet::NotesServer::Options options;
        options.defaults = m_defaults.at(std::size_t(computer)).get();
        options.secrets = m_secrets.at(std::size_t(computer)).get();
        options.advertise = false;
        options.mainScheduler = &m_scheduler;
        auto server = std::make_unique<corvallet::NotesServer>(options);
        server->configure(m_state.get(), m_cues.get());
        server->setPort(0);
        server->setEnabled(true);
        EXPECT_TRUE(waitUntil([&server] { return server->isListening(); }));
        return server;
    }

    // `computer` is quit, its station `station` with it, and started again:
    // its settings read back from their file, its PIN from its secrets.
    void relaunch(int computer, TlsPeerChatMesh& station)
    {
        const auto at = std::find_if(m_stations.begin(), m_stations.end(), [&station](const auto& s) { return s.get() == &station; });
        ASSERT_NE(at, m_stations.end());
        m_stations.erase(at);
        auto& server = m_servers.at(std::size_t(computer));
        server.reset();
        auto& defaults = m_defaults.at(std::size_t(computer));
        defaults.reset();
        defaults = std::make_unique<corvallet::UserDefaults>(m_dir.filePath(QStringLiteral("computer%1.json").arg(computer)));
        server = launch(computer);
        ASSERT_TRUE(waitUntil([&server] { return server->isPinLoaded() && server->pin() == kPin; }));
        if (computer == 0) {
            m_server = server.get();
            m_port = m_server->boundPort();
        }
    }

    void TearDown() override
    {
        m_stations.clear();
        m_servers.clear();
        m_secrets.clear();
    }

    // A station of `computer` (0: this one), its PIN and its tries those of
    // that computer's notes server, as the application wires its show chat.
    TlsPeerChatMesh& station(const QString& name, Resolve resolve = {}, int computer = 0,
                             const QHostAddress& listen = QHostAddress::LocalHost)
    {
        TlsPeerChatMesh::Options options;
        options.listenAddress = listen;
        options.discovery = false;
        options.resolve = std::move(resolve);
        auto mesh = std::make_unique<TlsPeerChatMesh>(options);
        QPointer<corvallet::NotesServer> notes(m_servers.at(std::size_t(computer)).get());
        mesh->showPin = [notes]() -> std::optional<QString> {
            if (!notes || !notes->isPinLoaded() || notes->isPinUnreadable())
                return std::nullopt;
            return notes->pin();
        };
        // What each computer's guard was told, for the test to wait on.
        std::shared_ptr<Tally> tally = m_tally;
        mesh->checkPeerPin = [notes, tally, computer](const QString& peer, PeerChatMesh::PinTry tried) {
            const bool let = notes && (notes->pin().isEmpty() || notes->peerPinTry(peer, tried));
            if (notes && !notes->pin().isEmpty()) {
                const auto at = std::size_t(computer);
                if (tried == PeerChatMesh::PinTry::reserve && let)
                    ++tally->open.at(at);
                if (tried == PeerChatMesh::PinTry::right || tried == PeerChatMesh::PinTry::wrong
                    || tried == PeerChatMesh::PinTry::unheard)
                    --tally->open.at(at);
                if (tried == PeerChatMesh::PinTry::wrong)
                    ++tally->wrong.at(at);
                if (tried == PeerChatMesh::PinTry::told)
                    ++tally->told.at(at);
            }
            return let;
        };
        mesh->pinShare = [notes, tally, computer](const QString& peer, PeerChatMesh::PinShare what, int quanta) {
            const int answer = notes && !notes->pin().isEmpty() ? notes->peerPinShare(peer, what, quanta) : 0;
            if (what == PeerChatMesh::PinShare::borrowed && answer > 0)
                ++tally->borrowed.at(std::size_t(computer));
            if (what == PeerChatMesh::PinShare::wanted)
                ++tally->looks.at(std::size_t(computer));
            return answer;
        };
        TlsPeerChatMesh* made = mesh.get();
        QObject::connect(notes.data(), &corvallet::NotesServer::pinChanged, made, [made] { made->pinChanged(); });
        mesh->start(name);
        EXPECT_TRUE(waitUntil([made] { return made->port() != 0; }));
        m_stations.push_back(std::move(mesh));
        return *made;
    }

    struct Answer {
        int status = 0;
        int retryAfter = 0;
    };
    // A phone at `from` asks for the state with `pin` (of `computer`'s pages).
    Answer phone(const QString& from, const QString& pin = kPin, int computer = 0)
    {
        corvallet::test::LoopbackHttpClient client(from, computer == 0 ? m_port : m_servers.at(std::size_t(computer))->boundPort());
        EXPECT_TRUE(client.connected());
        client.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-PIN: " + pin.toLatin1() + "\r\nConnection: close\r\n\r\n");
        const QByteArray reply = client.answer();
        Answer answer{client.status(), 0};
        const qsizetype at = reply.indexOf("\r\nRetry-After: ");
        if (at >= 0)
            answer.retryAfter = reply.mid(at + 15, reply.indexOf("\r\n", at + 2) - at - 15).toInt();
        return answer;
    }

    // Wrong PINs on the pages from strangers 10.77.1.x until one is refused.
    void guessOnThePages()
    {
        for (int i = 0; i < 200; ++i) {
            const QString pin = QStringLiteral("%1").arg(1000 + i);
            if (phone(aliasAddress(1, i), pin).status == 429)
                return;
        }
        ADD_FAILURE() << "the pages never refused a guess";
    }

    corvallet::ManualScheduler m_scheduler;
    QDir m_dir;
    std::vector<std::unique_ptr<corvallet::UserDefaults>> m_defaults;
    std::vector<std::unique_ptr<corvallet::SecretStore>> m_secrets;
    std::unique_ptr<corvallet::UserDefaults> m_appDefaults;  // the app state's, shared by the computers' servers
    std::unique_ptr<corvallet::AppState> m_state;
    std::unique_ptr<corvallet::CueManager> m_cues;
    std::vector<std::unique_ptr<corvallet::NotesServer>> m_servers;
    corvallet::NotesServer* m_server = nullptr;
    std::vector<std::unique_ptr<TlsPeerChatMesh>> m_stations;
    struct Tally {
        std::vector<int> open = std::vector<int>(kComputers, 0);   // tries reserved, not yet settled
        std::vector<int> wrong = std::vector<int>(kComputers, 0);  // settled wrong
        std::vector<int> told = std::vector<int>(kComputers, 0);   // wrong tries other stations told of
        std::vector<int> borrowed = std::vector<int>(kComputers, 0);  // tries other stations lent
        std::vector<int> looks = std::vector<int>(kComputers, 0);     // the stations' looks at their shares
        // Every try settled, and every wrong one told to each other station.
        bool settled() const
        {
            const int wrongs = std::accumulate(wrong.begin(), wrong.end(), 0);
            for (std::size_t i = 0; i < open.size(); ++i) {
                if (open[i] != 0 || told[i] != wrongs - wrong[i])
                    return false;
            }
            return true;
        }
    };
    std::shared_ptr<Tally> m_tally = std::make_shared<Tally>();
    quint16 m_port = 0;
};

}  // namespace

// One address advertising 100 names (a certificate each) whose every answer
// waits until the station has dialled every name, and 32 links held open at
// once from one address: the PINs the
// guard checked are no more than the budget, and every answer of the
// station the stranger heard on a link it made (the station's share and
// tag: a PIN it can test on its own) is one of them. A try the station gave
// back unheard (its link ended before the stranger's answer was read) is no
// guess. After them a new phone with the right PIN hears what it
// would after as many wrong PINs in a row, and gets in when told; so does a
// new station.
TEST_F(MeshPinBudget, TriesMadeAtOnceGetNoMoreThanTheBudgetAndLeaveItAsTriesInARowWould)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    for (const char* way : {"names", "links"}) {
        SCOPED_TRACE(way);
        start();
        int heard = 0;  // station shares the stranger heard
        {
            // The stranger's names, each at a port of its one address with a
            // certificate of its own (each name a peer of its own to a guard).
            std::vector<std::unique_ptr<StrangerListener>> names;
            QHash<QString, quint16> ports;
            for (int i = 0; i < 100; ++i) {
                names.push_back(std::make_unique<StrangerListener>(QStringLiteral("%1").arg(3000 + i),
                                                                   QHostAddress(aliasAddress(3, 0))));
                names.back()->holding = true;
                ports.insert(QStringLiteral("Z-stranger-%1").arg(i, 3, 10, QLatin1Char('0')), names.back()->port());
            }
            TlsPeerChatMesh& a = station(QStringLiteral("A"), [ports](const corvallet::DnsServiceBrowser::Service& service) {
                return std::optional<corvallet::DnsServiceBrowser::Address>({aliasAddress(3, 0), ports.value(service.name)});
            });
            if (QByteArray(way) == "names") {
                a.browsed(services(ports.keys()));
                // The tries are all made at once: the answers wait until every
                // name has the station's share or was turned away. (An answer
                // held for a time instead came too late on a loaded machine:
                // the station gives a link 5 s from its first bytes, and every
                // try ended unheard, no guess.)
                ASSERT_TRUE(waitUntil([&] {
                    return std::all_of(names.begin(), names.end(), [](const auto& n) {
                        return n->links >= 1 && (n->tries >= 1 || n->closedLinks >= n->links);
                    });
                }, kLong));
                for (const auto& name : names)
                    name->release();
                // Every name dialled, and every link it made ended.
                ASSERT_TRUE(waitUntil([&] {
                    return std::all_of(names.begin(), names.end(), [](const auto& n) { return n->links >= 1 && n->closedLinks >= n->links; });
                }, kLong));
                for (const auto& name : names)
                    heard += name->tries;
            } else {
                std::vector<std::unique_ptr<RawPeer>> held;
                for (int i = 0; i < 32; ++i)
                    held.push_back(std::make_unique<RawPeer>(a.port(), QStringLiteral("%1").arg(2000 + i), false, true));
                // Each link got the station's share (its guess) or was closed.
                ASSERT_TRUE(waitUntil([&] {
                    return std::all_of(held.begin(), held.end(), [](const auto& p) { return p->closed || !p->heard.hellos.isEmpty(); });
                }, kLong));
                for (const auto& peer : held)
                    heard += peer->heard.hellos.isEmpty() ? 0 : 1;
                ASSERT_TRUE(waitUntil([&] { return std::all_of(held.begin(), held.end(), [](const auto& p) { return p->closed; }); }, kLong));
            }
        }
        // Every try the station let the stranger make has ended: the ones
        // its guard checked are what the budget bounds.
        ASSERT_TRUE(waitUntil([&] { return m_tally->open.at(0) == 0; }, kLong)) << m_tally->open.at(0) << " tries open";
        const int guesses = m_tally->wrong.at(0);
        std::printf("%s: %d PINs checked, %d shares the stranger heard\n", way, guesses, heard);
        EXPECT_GE(guesses, 1);
        EXPECT_LE(guesses, NotesPinGuard::failureBudget);
        // The station answers a link with its share only once its try is
        // taken: a share the stranger could test a PIN against was checked.
        if (QByteArray(way) == "links")
            EXPECT_LE(heard, guesses);

        // As many wrong PINs in a row, at the same time on a fresh guard.
        NotesPinGuard inARow;
        for (int i = 0; i < guesses; ++i) {
            ASSERT_FALSE(inARow.reserve(QStringLiteral("10.9.0.%1").arg(i), m_scheduler.clock().now()));
            inARow.settle(QStringLiteral("10.9.0.%1").arg(i), false, m_scheduler.clock().now());
        }
        const std::optional<int> told = inARow.reserve(QStringLiteral("10.77.0.10"), m_scheduler.clock().now(), true);
        const Answer first = phone(QStringLiteral("10.77.0.10"));
        if (told) {
            EXPECT_EQ(first.status, 429);
            EXPECT_EQ(first.retryAfter, *told);
            m_scheduler.advance(std::chrono::seconds(first.retryAfter));
        } else {
            EXPECT_EQ(first.status, 200);
        }
        EXPECT_EQ(phone(QStringLiteral("10.77.0.11")).status, 200);
        // A station of another computer, new to this one, with the right PIN, links.
        TlsPeerChatMesh& a = *m_stations.front();
        TlsPeerChatMesh& b = station(QStringLiteral("B"), {}, 1);
        a.connectToPeer(b.peerName(), QStringLiteral("127.0.0.1"), b.port());
        ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 1 && b.peerCount() == 1; }, kLong));
    }
}

// Three stations of the show, each on a computer of its own (its own
// guard), linked to one another: a stranger holding 32 links open at each
// of them at once gets no more PINs to guess than the one budget they
// share. After them a new phone waits no longer than the quiet that the
// stranger's last wrong PIN breaks (as after wrong PINs in a row that took
// no loan), and gets in when told; so do a second phone and a new station.
TEST_F(MeshPinBudget, AStrangerAtEveryStationAtOnceGetsNoMoreThanTheOneBudgetTheyShare)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    start();
    TlsPeerChatMesh& a = station(QStringLiteral("A"), {}, 0);
    TlsPeerChatMesh& b = station(QStringLiteral("B"), {}, 1);
    TlsPeerChatMesh& c = station(QStringLiteral("C"), {}, 2);
    a.connectToPeer(b.peerName(), QStringLiteral("127.0.0.1"), b.port());
    a.connectToPeer(c.peerName(), QStringLiteral("127.0.0.1"), c.port());
    b.connectToPeer(c.peerName(), QStringLiteral("127.0.0.1"), c.port());
    ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 2 && b.peerCount() == 2 && c.peerCount() == 2; }, kLong));
    int guesses = 0;
    {
        std::vector<std::unique_ptr<RawPeer>> held;
        for (TlsPeerChatMesh* at : {&a, &b, &c}) {
            for (int i = 0; i < 32; ++i)
                held.push_back(std::make_unique<RawPeer>(at->port(), QStringLiteral("%1").arg(2000 + i), false, true));
        }
        // Each link got its station's share (its guess) or was closed.
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(held.begin(), held.end(), [](const auto& p) { return p->closed || !p->heard.hellos.isEmpty(); });
        }, kLong));
        for (const auto& peer : held)
            guesses += peer->heard.hellos.isEmpty() ? 0 : 1;
    }
    // The stranger's links gone: every try they were let make ended, wrong,
    // and was told to the other stations.
    ASSERT_TRUE(waitUntil([&] { return m_tally->settled(); }, kLong));
    std::printf("%d PINs the stranger could guess at three stations\n", guesses);
    EXPECT_GE(guesses, 3);
    EXPECT_LE(guesses, NotesPinGuard::failureBudget);

    const Answer first = phone(QStringLiteral("10.77.0.10"));
    if (first.status == 429) {
        EXPECT_GE(first.retryAfter, 1);
        EXPECT_LE(first.retryAfter, NotesPinGuard::quietAfter.count());
        m_scheduler.advance(std::chrono::seconds(first.retryAfter));
        EXPECT_EQ(phone(QStringLiteral("10.77.0.10")).status, 200);
    } else {
        EXPECT_EQ(first.status, 200);
    }
    EXPECT_EQ(phone(QStringLiteral("10.77.0.11")).status, 200);
    TlsPeerChatMesh& d = station(QStringLiteral("D"), {}, 1);
    a.connectToPeer(d.peerName(), QStringLiteral("127.0.0.1"), d.port());
    ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 3 && d.peerCount() == 1; }, kLong));
}

// Three stations of three computers linked, then one computer quit and
// started again: before its station links again, a stranger holding 32
// links open at each station at once gets no more PINs to guess than the
// one budget, as it would before the relaunch. What it spent stays spent
// across a relaunch of the computer whose pages the phones use, and a new
// phone there waits no longer than the quiet the stranger's last wrong PIN
// breaks.
TEST_F(MeshPinBudget, AStationStartedAgainBeforeItRelinksHoldsNoMoreThanItsShare)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    start();
    TlsPeerChatMesh& a = station(QStringLiteral("A"), {}, 0);
    TlsPeerChatMesh& b = station(QStringLiteral("B"), {}, 1);
    TlsPeerChatMesh& c = station(QStringLiteral("C"), {}, 2);
    a.connectToPeer(b.peerName(), QStringLiteral("127.0.0.1"), b.port());
    a.connectToPeer(c.peerName(), QStringLiteral("127.0.0.1"), c.port());
    b.connectToPeer(c.peerName(), QStringLiteral("127.0.0.1"), c.port());
    ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 2 && b.peerCount() == 2 && c.peerCount() == 2; }, kLong));
    relaunch(2, c);
    ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 1 && b.peerCount() == 1; }, kLong));
    TlsPeerChatMesh& again = station(QStringLiteral("C"), {}, 2);
    int guesses = 0;
    {
        std::vector<std::unique_ptr<RawPeer>> held;
        for (TlsPeerChatMesh* at : {&a, &b, &again}) {
            for (int i = 0; i < 32; ++i)
                held.push_back(std::make_unique<RawPeer>(at->port(), QStringLiteral("%1").arg(2000 + i), false, true));
        }
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(held.begin(), held.end(), [](const auto& p) { return p->closed || !p->heard.hellos.isEmpty(); });
        }, kLong));
        for (const auto& peer : held)
            guesses += peer->heard.hellos.isEmpty() ? 0 : 1;
    }
    std::printf("%d PINs the stranger could guess at three stations, one just started again\n", guesses);
    EXPECT_GE(guesses, 3);
    EXPECT_LE(guesses, NotesPinGuard::failureBudget);
    // The computer whose pages the phones use started again: what the
    // stranger spent there stays spent, a further guess is refused.
    ASSERT_TRUE(waitUntil([&] { return std::all_of(m_tally->open.begin(), m_tally->open.end(), [](int n) { return n == 0; }); }, kLong));
    relaunch(0, a);
    EXPECT_EQ(phone(aliasAddress(1, 0), QStringLiteral("1111")).status, 429);
    const Answer first = phone(QStringLiteral("10.77.0.10"));
    if (first.status == 429) {
        EXPECT_LE(first.retryAfter, NotesPinGuard::quietAfter.count());
        m_scheduler.advance(std::chrono::seconds(first.retryAfter));
        EXPECT_EQ(phone(QStringLiteral("10.77.0.10")).status, 200);
    } else {
        EXPECT_EQ(first.status, 200);
    }
}

// A computer quit and started again soon after a new PIN takes up when each
// station proved it, from its settings file: a station that proved only the
// PIN before is lent nothing, one that proved the new one is.
TEST_F(MeshPinBudget, ARelaunchSoonAfterANewPinLendsOnlyToTheStationsThatProvedIt)
{
    start();
    const QString old = QStringLiteral("mesh peer old at 127.0.0.5");
    const QString proved = QStringLiteral("mesh peer new at 127.0.0.6");
    const QString newPin = QStringLiteral("1357");
    ASSERT_TRUE(m_server->peerPinTry(old, PeerChatMesh::PinTry::station));
    m_scheduler.advance(std::chrono::seconds(1));
    bool changed = false;
    QObject::connect(m_server, &corvallet::NotesServer::pinChanged, m_server, [&changed] { changed = true; });
    ASSERT_TRUE(m_server->setPin(newPin));
    ASSERT_TRUE(waitUntil([&changed] { return changed; }));
    m_scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(m_server->peerPinTry(proved, PeerChatMesh::PinTry::station));
    m_servers.front().reset();
    m_defaults.front().reset();
    m_defaults.front() = std::make_unique<corvallet::UserDefaults>(m_dir.filePath(QStringLiteral("computer0.json")));
    m_servers.front() = launch(0);
    m_server = m_servers.front().get();
    ASSERT_TRUE(waitUntil([this, &newPin] { return m_server->isPinLoaded() && m_server->pin() == newPin; }));
    EXPECT_EQ(m_server->peerPinShare(old, PeerChatMesh::PinShare::lend, 0), 0);
    EXPECT_GT(m_server->peerPinShare(proved, PeerChatMesh::PinShare::lend, 0), 0);
}

// Two stations that proved the PIN hold sessions: while strangers guess on
// the host's pages, their reset link is made again at once, and the budget
// the strangers spent stays spent for a new phone. A new PIN ends the
// sessions and starts a fresh budget: the stations, given it, link under it
// and a new phone gets in at once.
TEST_F(MeshPinBudget, StationsThatProvedThePinRelinkAtOnceWhileStrangersGuessOnThePages)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    start();
    TlsPeerChatMesh& a = station(QStringLiteral("A"));
    TlsPeerChatMesh& b = station(QStringLiteral("B"));
    HoldingRelay relay(b.port());
    a.connectToPeer(b.peerName(), QStringLiteral("127.0.0.1"), relay.port());
    ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 1 && b.peerCount() == 1; }, kLong));
    guessOnThePages();
    ASSERT_TRUE(m_server->pinGuessingUnderWay());
    for (int reset = 1; reset <= 3; ++reset) {
        relay.resetAll();
        ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 0 && b.peerCount() == 0; }, kLong));
        ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 1 && b.peerCount() == 1; }, kLong)) << "reset " << reset;
        EXPECT_EQ(relay.accepted, reset + 1);
        guessOnThePages();
    }
    EXPECT_EQ(phone(QStringLiteral("10.77.0.10")).status, 429);

    ASSERT_TRUE(m_server->setPin(QStringLiteral("1357")));
    EXPECT_EQ(phone(QStringLiteral("10.77.0.10"), QStringLiteral("1357")).status, 200);
    ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 1 && b.peerCount() == 1 && relay.accepted >= 5; }, kLong));
}

// Three stations of three computers, each computer told of 30 more
// stations of the show (33 share the one budget: each holds less than one
// check of its own), started at once and dialling one another at once: they
// link. One wrong PIN on the pages of one of them then leaves a new phone
// at each of the three in, once it comes back when told (the tries its
// station borrowed from the others meanwhile).
TEST_F(MeshPinBudget, OneWrongPinAtOneOfThirtyThreeStationsLeavesNewPhonesIn)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    start();
    for (const auto& server : m_servers) {
        for (int i = 0; i < 30; ++i)
            server->peerPinTry(QStringLiteral("station-%1").arg(i), PeerChatMesh::PinTry::station);
    }
    TlsPeerChatMesh& a = station(QStringLiteral("A"), {}, 0);
    TlsPeerChatMesh& b = station(QStringLiteral("B"), {}, 1);
    TlsPeerChatMesh& c = station(QStringLiteral("C"), {}, 2);
    a.connectToPeer(b.peerName(), QStringLiteral("127.0.0.1"), b.port());
    a.connectToPeer(c.peerName(), QStringLiteral("127.0.0.1"), c.port());
    b.connectToPeer(c.peerName(), QStringLiteral("127.0.0.1"), c.port());
    ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 2 && b.peerCount() == 2 && c.peerCount() == 2; }, kLong))
        << "linked: A " << a.peerCount() << ", B " << b.peerCount() << ", C " << c.peerCount() << "; wrong tries "
        << m_tally->wrong[0] << "/" << m_tally->wrong[1] << "/" << m_tally->wrong[2];
    EXPECT_EQ(std::accumulate(m_tally->wrong.begin(), m_tally->wrong.end(), 0), 0);
    // Each station looks at its share at its guard's time (whose clock the
    // test moves) before a phone comes, as a running one has.
    const auto looked = [this] {
        const std::vector<int> before = m_tally->looks;
        return waitUntil([&] {
            for (std::size_t i = 0; i < before.size(); ++i)
                if (m_tally->looks[i] <= before[i])
                    return false;
            return true;
        }, kLong);
    };
    ASSERT_TRUE(looked());

    EXPECT_EQ(phone(aliasAddress(1, 0), QStringLiteral("1111")).status, 401);
    for (int computer = 0; computer < kComputers; ++computer) {
        SCOPED_TRACE(computer);
        const QString from = QStringLiteral("10.77.0.%1").arg(10 + computer);
        Answer answer = phone(from, kPin, computer);
        for (int round = 0; answer.status == 429 && round < 4; ++round) {
            // Told to come back within the ask: its station asks the others
            // for tries, and the phone comes back once they came.
            EXPECT_LE(answer.retryAfter, NotesPinGuard::shareAskEvery.count());
            const int borrowed = m_tally->borrowed.at(std::size_t(computer));
            ASSERT_TRUE(waitUntil([&] { return m_tally->borrowed.at(std::size_t(computer)) > borrowed; }, kLong));
            m_scheduler.advance(std::chrono::seconds(answer.retryAfter));
            ASSERT_TRUE(looked());
            answer = phone(from, kPin, computer);
        }
        EXPECT_EQ(answer.status, 200);
    }
    EXPECT_EQ(m_tally->wrong[0] + m_tally->wrong[1] + m_tally->wrong[2], 0);
}

// A peer that proved the PIN asks the station for tries again and again
// (200 asks at once, three times), keeping what it is given: it is given
// one check in all, counted by the asker, and a new phone with the right
// PIN at the station gets in at once each time.
TEST_F(MeshPinBudget, APeerThatProvedThePinAskingForTriesAgainAndAgainLeavesTheStationsPhonesIn)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    start();
    TlsPeerChatMesh& a = station(QStringLiteral("A"));
    int heard = 0;
    a.onMessage = [&heard](const ChatMessage&) { ++heard; };
    RawPeer asker(a.port(), kPin);
    ASSERT_TRUE(waitUntil([&] { return asker.introduced && a.peerCount() == 1; }, kLong));
    const auto wrapped = [](const QJsonObject& frame) {
        const std::optional<QByteArray> bytes = MeshFrame::encode(frame);
        return bytes ? MeshWireReader::wrap(*bytes, MeshFrame::maxBytes) : QByteArray();
    };
    const QByteArray ask = wrapped(MeshFrame::shareAskFrame());
    ASSERT_FALSE(ask.isEmpty());
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 200; ++i)
            asker.write(ask);
        // A chat message after the asks: once the station shows it, it has
        // answered every ask before it.
        ChatMessage after;
        after.id = QStringLiteral("after-%1").arg(round);
        after.authorName = QStringLiteral("asker");
        after.body = after.id;
        after.createdAtEpoch = 1;
        asker.write(wrapped(MeshFrame::messageFrame(after)));
        ASSERT_TRUE(waitUntil([&] { return heard == round; }, kLong));
        // And a message of the station's after its answers: once the asker
        // has it, it has every answer.
        ChatMessage reply = after;
        reply.id = QStringLiteral("reply-%1").arg(round);
        a.sendMessage(reply);
        int quanta = 0;
        ASSERT_TRUE(waitUntil([&] {
            quanta = 0;
            bool replied = false;
            for (const QByteArray& frame : asker.received) {
                const auto decoded = MeshFrame::decode(frame);
                if (decoded && decoded->type == MeshFrame::Type::shareLent)
                    quanta += decoded->quanta;
                if (decoded && decoded->type == MeshFrame::Type::message && decoded->message && decoded->message->id == reply.id)
                    replied = true;
            }
            return replied;
        }, kLong));
        std::printf("round %d: the asking peer was given %d quanta\n", round, quanta);
        EXPECT_LE(quanta * NotesPinGuard::shareQuantum, NotesPinGuard::lentToOne);
        const Answer phoned = phone(QStringLiteral("10.77.0.%1").arg(10 + round));
        EXPECT_EQ(phoned.status, 200) << "Retry-After: " << phoned.retryAfter;
    }
}

// The dialled station, while a crowd of 200 addresses refills its port as
// fast as it pushes them out: a station advertised on the network links to
// it, one new to it and one whose link was reset alike.
TEST_F(MeshPinBudget, TheDialledStationTakesAStationsLinkWhileACrowdRefillsItsPort)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    for (const char* who : {"a station new to it", "a known station whose link was reset"}) {
        SCOPED_TRACE(who);
        start();
        // A dials B: B knows A's name from the browse, not whether it is a station.
        auto aPort = std::make_shared<std::atomic<quint16>>(0);
        auto resolved = std::make_shared<std::atomic<int>>(0);
        TlsPeerChatMesh& b = station(QStringLiteral("B"), [aPort, resolved](const corvallet::DnsServiceBrowser::Service&) {
            ++*resolved;
            return std::optional<corvallet::DnsServiceBrowser::Address>({QStringLiteral("127.0.0.1"), aPort->load()});
        });
        TlsPeerChatMesh& a = station(QStringLiteral("A"));
        *aPort = a.port();
        b.browsed(services({a.peerName()}));
        ASSERT_TRUE(waitUntil([&] { return *resolved == 1; }));
        corvallet::test::processEvents(50);
        HoldingRelay relay(b.port());
        const bool known = QByteArray(who).startsWith("a known");
        if (known) {
            a.connectToPeer(b.peerName(), QStringLiteral("127.0.0.1"), relay.port());
            ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 1 && b.peerCount() == 1; }, kLong));
        }
        RefillingCrowd crowd(b.port(), 2, 200);
        ASSERT_TRUE(waitUntil([&] { return crowd.connects() > 2000; }, kLong)) << crowd.connects();
        if (known)
            relay.resetAll();
        else
            a.connectToPeer(b.peerName(), QStringLiteral("127.0.0.1"), relay.port());
        const long before = crowd.connects();
        ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 1 && b.peerCount() == 1 && relay.accepted >= (known ? 2 : 1); }, kLong))
            << crowd.connects() - before << " connects meanwhile";
        std::printf("%s: linked through %ld connects of the crowd\n", who, crowd.connects() - before);
        EXPECT_GT(crowd.connects(), before);
    }
}

// The dialled station, while a crowd of 200 addresses refills its port
// (connects that send nothing, connects that send a TLS hello and stall,
// and connects that send the station's own hello copied off the wire): a
// station that proved the PIN links again, once its link was reset, from
// an address of its /64 that it never advertised (a temporary IPv6
// address): it is known by its certificate, not by the address it dials
// from.
TEST_F(MeshPinBudget, AKnownStationDiallingFromAnAddressItNeverAdvertisedIsTakenWhileACrowdRefillsThePort)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    for (const char* crowdSends : {"nothing", "a TLS hello, then nothing", "the station's hello, then nothing"}) {
        SCOPED_TRACE(crowdSends);
        const bool copied = QByteArray(crowdSends).startsWith("the station's");
        QByteArray hello = QByteArray(crowdSends) == "nothing" || copied ? QByteArray() : aStationsTlsHello();
        start();
        const QString advertised = corvallet::test::aliasAddress6(5, 0);
        const QHostAddress temporary(corvallet::test::aliasAddress6(5, 1));
        auto aPort = std::make_shared<std::atomic<quint16>>(0);
        auto resolved = std::make_shared<std::atomic<int>>(0);
        TlsPeerChatMesh& b = station(
            QStringLiteral("B"),
            [aPort, resolved, advertised](const corvallet::DnsServiceBrowser::Service&) {
                ++*resolved;
                return std::optional<corvallet::DnsServiceBrowser::Address>({advertised, aPort->load()});
            },
            0, QHostAddress::Any);
        TlsPeerChatMesh& a = station(QStringLiteral("A"), {}, 1);
        *aPort = a.port();
        b.browsed(services({a.peerName()}));
        ASSERT_TRUE(waitUntil([&] { return *resolved == 1; }));
        HoldingRelay relay(b.port(), QHostAddress(QStringLiteral("fd77::1")), temporary);
        a.connectToPeer(b.peerName(), QStringLiteral("127.0.0.1"), relay.port());
        ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 1 && b.peerCount() == 1; }, kLong));
        if (copied) {
            // The station's next hello, held on its way, is what the crowd sends.
            relay.holding = true;
            relay.resetAll();
            ASSERT_TRUE(waitUntil([&] {
                return relay.firstBytes.size() >= 2 && !MeshTlsLink::serverNameOf(relay.firstBytes[1]).isEmpty();
            }, kLong));
            hello = relay.firstBytes[1];
        }
        RefillingCrowd crowd(b.port(), 2, 200, hello);
        ASSERT_TRUE(waitUntil([&] { return crowd.connects() > 2000; }, kLong)) << crowd.connects();
        if (copied)
            relay.release();
        else
            relay.resetAll();
        ASSERT_TRUE(waitUntil([&] { return relay.accepted >= 2; }, kLong));
        const long before = crowd.connects();
        ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 1 && b.peerCount() == 1 && relay.standing() == 1; }, kLong))
            << crowd.connects() - before << " connects meanwhile, " << relay.accepted << " links tried";
        std::printf("crowd sending %s: linked again through %ld connects of the crowd, %d links tried\n", crowdSends,
                    crowd.connects() - before, relay.accepted);
    }
}

// A stranger advertises 256, then 1,000 names (all sorting after the
// station) from one address before a station is advertised: the station is
// dialled and linked all the same.
TEST_F(MeshPinBudget, AStationIsDialledHoweverManyNamesAStrangerAdvertisedBeforeIt)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    for (const int count : {256, 1000}) {
        SCOPED_TRACE(count);
        start();
        Dropper stranger{QHostAddress(aliasAddress(3, 1))};
        auto bPort = std::make_shared<std::atomic<quint16>>(0);
        auto resolved = std::make_shared<std::atomic<int>>(0);
        const quint16 strangerPort = stranger.port();
        TlsPeerChatMesh& a = station(QStringLiteral("A"), [=](const corvallet::DnsServiceBrowser::Service& service) {
            ++*resolved;
            if (service.name.startsWith(QLatin1String("Z-")))
                return std::optional<corvallet::DnsServiceBrowser::Address>({aliasAddress(3, 1), strangerPort});
            return std::optional<corvallet::DnsServiceBrowser::Address>({QStringLiteral("127.0.0.1"), bPort->load()});
        });
        TlsPeerChatMesh& b = station(QStringLiteral("B"));
        *bPort = b.port();
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("Z-stranger-%1").arg(i, 4, 10, QLatin1Char('0'));
        a.browsed(services(names));
        ASSERT_TRUE(waitUntil([&] { return *resolved == count && stranger.connections >= std::min(count, 256); }, kLong))
            << *resolved << " " << stranger.connections;
        names << b.peerName();
        a.browsed(services(names));
        ASSERT_TRUE(waitUntil([&] { return a.peerCount() == 1 && b.peerCount() == 1; }, kLong));
    }
}

// A stranger advertises names that never resolve (each holds a resolving
// thread until its time-out, here until the test lets it fail): once they
// failed, their sight again (every browse brings them) is not resolved
// ahead of a station's name, which is resolved and linked while they wait.
TEST_F(MeshPinBudget, NamesThatNeverResolvedHoldNoStationsResolutionAtTheirNextSight)
{
    start();
    struct Names {
        std::mutex lock;
        std::condition_variable changed;
        bool failNow = false;
        int strangerTries = 0;
        int inFlight = 0;
    };
    auto names = std::make_shared<Names>();
    auto bPort = std::make_shared<std::atomic<quint16>>(0);
    auto bResolved = std::make_shared<std::atomic<int>>(0);
    TlsPeerChatMesh& a = station(QStringLiteral("A"), [=](const corvallet::DnsServiceBrowser::Service& service) {
        if (!service.name.startsWith(QLatin1String("Z-"))) {
            ++*bResolved;
            return std::optional<corvallet::DnsServiceBrowser::Address>({QStringLiteral("127.0.0.1"), bPort->load()});
        }
        std::unique_lock lock(names->lock);
        ++names->strangerTries;
        ++names->inFlight;
        names->changed.notify_all();
        names->changed.wait(lock, [&] { return names->failNow; });
        --names->inFlight;
        names->changed.notify_all();
        return std::optional<corvallet::DnsServiceBrowser::Address>();
    });
    TlsPeerChatMesh& b = station(QStringLiteral("B"));
    *bPort = b.port();
    QStringList strangers;
    for (int i = 0; i < 16; ++i)
        strangers << QStringLiteral("Z-never-%1").arg(i, 2, 10, QLatin1Char('0'));
    a.browsed(services(strangers));
    {
        // Every name tried once, and failed.
        std::unique_lock lock(names->lock);
        ASSERT_TRUE(names->changed.wait_for(lock, kLong, [&] { return names->inFlight > 0; }));
        names->failNow = true;
        names->changed.notify_all();
    }
    const auto tries = [names] {
        std::lock_guard lock(names->lock);
        return names->strangerTries;
    };
    ASSERT_TRUE(waitUntil([&] { return tries() == 16; }, kLong)) << tries();
    ASSERT_TRUE(waitUntil(
        [names] {
            std::lock_guard lock(names->lock);
            return names->inFlight == 0;
        },
        kLong));
    {
        std::lock_guard lock(names->lock);
        names->failNow = false;  // a name tried now holds its thread again
    }
    // The stranger's names seen again, the station's among them last.
    QStringList list = strangers;
    list << b.peerName();
    a.browsed(services(list));
    ASSERT_TRUE(waitUntil([&] { return *bResolved >= 1 || tries() >= 16 + 4; }, kLong));
    ASSERT_EQ(*bResolved, 1) << "the station's name waits behind " << tries() - 16 << " names tried again";
    EXPECT_TRUE(waitUntil([&] { return a.peerCount() == 1 && b.peerCount() == 1; }, kLong));
    {
        std::lock_guard lock(names->lock);
        names->failNow = true;
    }
    names->changed.notify_all();
}

}  // namespace MeshPinBudgetTest_cpp
