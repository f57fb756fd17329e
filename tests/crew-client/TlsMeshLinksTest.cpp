// What the crew mesh's links hold against strangers on the venue network: a
// host that advertises a name or links in learns nothing it could test PINs
// against and gets one counted try per link, and no more tries from all the
// show's stations than from one; a flood of connects is taken off the main
// thread; a station's own link outlasts a crowd and a reset; names no longer
// advertised are dialled no more.
#include "shared-client/QtPrinters.h"

#include "MeshTestPeers.h"
#include "shared-client/mesh/TlsPeerChatMesh.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TlsMeshLinksTest_cpp {

using namespace CorvalletKit;
using CorvalletKit::test::HoldingRelay;
using CorvalletKit::test::pinsThatFit;
using CorvalletKit::test::RawPeer;
using CorvalletKit::test::StrangerListener;
using corvallet::test::waitUntil;

namespace {

TlsPeerChatMesh::Options loopback()
{
    TlsPeerChatMesh::Options options;
    options.listenAddress = QHostAddress::LocalHost;
    options.discovery = false;
    return options;
}

// A station whose PIN can change, and its guard's record of tries.
struct Station {
    std::unique_ptr<TlsPeerChatMesh> mesh;
    std::shared_ptr<QString> pin;
    QStringList tries;  // "may", "right", "wrong", "told", "station"
    QList<ChatMessage> messages;

    Station(const QString& name, const QString& showPin, TlsPeerChatMesh::Options options = loopback())
        : pin(std::make_shared<QString>(showPin))
    {
        mesh = std::make_unique<TlsPeerChatMesh>(options);
        mesh->showPin = [p = pin] { return std::optional<QString>(*p); };
        mesh->checkPeerPin = [this](const QString&, PeerChatMesh::PinTry tried) {
            const char* names[] = {"may", "right", "wrong", "told", "station"};
            tries << QString::fromLatin1(names[int(tried)]);
            return true;
        };
        mesh->onMessage = [this](const ChatMessage& m) { messages.append(m); };
        mesh->start(name);
        EXPECT_TRUE(waitUntil([&] { return mesh->port() != 0; }));
    }
};

ChatMessage chat(const QString& id, const QString& body)
{
    ChatMessage m;
    m.id = id;
    m.authorName = QStringLiteral("Ana");
    m.body = body;
    m.createdAtEpoch = 1700000000;
    return m;
}

void link(Station& a, Station& b, quint16 port = 0)
{
    a.mesh->connectToPeer(b.mesh->peerName(), QStringLiteral("127.0.0.1"), port ? port : b.mesh->port());
    b.mesh->connectToPeer(a.mesh->peerName(), QStringLiteral("127.0.0.1"), a.mesh->port());
}

// A guard as the application's counts tries: a peer may try while fewer
// than `allowed` tries were taken (wrong ones, whichever station saw them,
// and those still running).
struct Guard {
    int allowed = 0;
    int running = 0;
    QStringList wrong;  // the peers of the wrong tries, in the order counted
    QStringList right;

    std::function<bool(const QString&, PeerChatMesh::PinTry)> check()
    {
        return [this](const QString& peer, PeerChatMesh::PinTry tried) {
            switch (tried) {
            case PeerChatMesh::PinTry::reserve:
                if (int(wrong.size()) + running >= allowed)
                    return false;
                ++running;
                return true;
            case PeerChatMesh::PinTry::right:
                --running;
                right << peer;
                return true;
            case PeerChatMesh::PinTry::wrong:
                --running;
                wrong << peer;
                return true;
            case PeerChatMesh::PinTry::told:
                wrong << peer;
                return true;
            case PeerChatMesh::PinTry::station:
                return true;
            case PeerChatMesh::PinTry::unheard:
                --running;
                return true;
            }
            return true;
        };
    }
};

// A host that takes each connection and drops it at once, counting them.
class Refuser : public QObject {
public:
    Refuser()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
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

void waitOut(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        corvallet::test::processEvents(1);
}

}  // namespace

TEST(TlsMeshLinks, AStrangerThatAdvertisesAndListensCanTestNoPinWithWhatItGets)
{
    Station b(QStringLiteral("B"), QStringLiteral("4821"));
    // It advertises a name that sorts after the station's: the station links to it.
    StrangerListener stranger(QStringLiteral("0000"));
    b.mesh->connectToPeer(QStringLiteral("Z-stranger"), QStringLiteral("127.0.0.1"), stranger.port());
    ASSERT_TRUE(waitUntil([&] { return stranger.answered && stranger.closedLinks >= 1; }));
    EXPECT_EQ(b.mesh->peerCount(), 0);
    // What it got confirms no PIN of the 10,000 (its own guess was wrong).
    ASSERT_FALSE(stranger.heard.hellos.isEmpty());
    EXPECT_EQ(pinsThatFit(stranger.heard), QStringList());
    // Its one try was counted, and it gets no other on that link.
    ASSERT_TRUE(waitUntil([&] { return b.tries.contains("wrong"); }));
    EXPECT_EQ(b.tries.first(), "may");
    EXPECT_FALSE(b.tries.contains("right"));
}

TEST(TlsMeshLinks, AStrangerThatLinksInCanTestNoPinWithWhatItGetsAndItsTryIsCounted)
{
    Station b(QStringLiteral("B"), QStringLiteral("4821"));
    RawPeer stranger(b.mesh->port(), QStringLiteral("0000"));
    ASSERT_TRUE(waitUntil([&] { return stranger.closed; }));
    EXPECT_FALSE(stranger.introduced);
    ASSERT_EQ(stranger.heard.hellos.size(), 1);  // the station's share and tag, nothing more
    EXPECT_EQ(pinsThatFit(stranger.heard), QStringList());
    ASSERT_TRUE(waitUntil([&] { return b.tries == QStringList({"may", "wrong"}); })) << b.tries.join(' ').toStdString();

    // The right PIN links; a station with a wrong one is refused and counted.
    Station a(QStringLiteral("A"), QStringLiteral("4821"));
    link(a, b);
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && b.mesh->peerCount() == 1; }));
    // Each then counts the other among the stations sharing the budget.
    ASSERT_TRUE(waitUntil([&] { return b.tries.size() == 5 && a.tries.size() == 3; }));
    EXPECT_EQ(b.tries.mid(2), QStringList({"may", "right", "station"}));
    EXPECT_EQ(a.tries, QStringList({"may", "right", "station"}));
    Station wrong(QStringLiteral("A9"), QStringLiteral("1234"));
    link(wrong, b);
    ASSERT_TRUE(waitUntil([&] { return wrong.tries.contains("wrong") && b.tries.count("wrong") >= 2; }));
    EXPECT_EQ(wrong.mesh->peerCount(), 0);
    EXPECT_EQ(b.mesh->peerCount(), 1);
}

TEST(TlsMeshLinks, AFloodOfConnectsIsTakenOffTheMainThreadAndTheStationsStillLink)
{
    // Every accept, handshake and judgement of a link, and whether it ran on the main thread.
    auto onMain = std::make_shared<std::atomic<int>>(0);
    auto accepts = std::make_shared<std::atomic<int>>(0);
    auto handshakes = std::make_shared<std::atomic<int>>(0);
    QThread* mainThread = QCoreApplication::instance()->thread();
    TlsPeerChatMesh::Options options = loopback();
    options.listenAddress = QHostAddress::AnyIPv4;
    options.linkWork = [=](const char* step) {
        if (QThread::currentThread() == mainThread)
            ++*onMain;
        if (QByteArray(step) == "accept")
            ++*accepts;
        if (QByteArray(step) == "handshake")
            ++*handshakes;
    };
    Station a(QStringLiteral("A"), QStringLiteral("4821"), options);
    Station b(QStringLiteral("B"), QStringLiteral("4821"), options);

    // The main thread's loop keeps turning: a timer counts its turns.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);

    // 200 plain TCP connects from 200 addresses, never a byte sent.
    std::vector<int> flood;
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | (1u << 8) | unsigned(i + 1));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(b.mesh->port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        flood.push_back(fd);
    }
    const int ticksBefore = ticks;
    link(a, b);
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && b.mesh->peerCount() == 1; }, std::chrono::seconds(60)))
        << *accepts;
    // The flood was being accepted meanwhile (what overflowed the kernel's
    // backlog comes when the kernel sends it again, or never), all of it off
    // the main thread.
    ASSERT_TRUE(waitUntil([&] { return *accepts >= 50; }, std::chrono::seconds(60))) << *accepts;
    a.mesh->sendMessage(chat("f1", "go"));
    ASSERT_TRUE(waitUntil([&] { return b.messages.size() == 1; }));
    for (int fd : flood)
        ::close(fd);
    EXPECT_GT(ticks, ticksBefore);
    EXPECT_GE(*handshakes, 2);
    EXPECT_EQ(*onMain, 0);
}

TEST(TlsMeshLinks, AResetLinkIsMadeAgain)
{
    Station a(QStringLiteral("A"), QStringLiteral("4821"));
    Station b(QStringLiteral("B"), QStringLiteral("4821"));
    HoldingRelay relay(b.mesh->port());
    a.mesh->connectToPeer(b.mesh->peerName(), QStringLiteral("127.0.0.1"), relay.port());
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && b.mesh->peerCount() == 1; }));
    relay.resetAll();
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 0 && b.mesh->peerCount() == 0; }));
    // Within the back-off the station dials again, and the link is back.
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && b.mesh->peerCount() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(relay.accepted, 2);
    a.mesh->sendMessage(chat("r1", "back"));
    ASSERT_TRUE(waitUntil([&] { return b.messages.size() == 1; }));
}

TEST(TlsMeshLinks, AStationsOwnHalfMadeLinkOutlastsStrangersCrowdingItsPort)
{
    TlsPeerChatMesh::Options crowded = loopback();
    crowded.maxStrangers = 2;
    crowded.introductionTimeout = std::chrono::seconds(30);
    Station a(QStringLiteral("A"), QStringLiteral("4821"), crowded);
    Station b(QStringLiteral("B"), QStringLiteral("4821"));
    // The link to B waits in a relay while strangers crowd A's port, from
    // B's own address among others.
    HoldingRelay relay(b.mesh->port());
    relay.holding = true;
    a.mesh->connectToPeer(b.mesh->peerName(), QStringLiteral("127.0.0.1"), relay.port());
    ASSERT_TRUE(waitUntil([&] { return relay.accepted == 1; }));
    std::vector<std::unique_ptr<QSslSocket>> strangers;
    for (int i = 0; i < 8; ++i) {
        auto socket = std::make_unique<QSslSocket>();
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        ASSERT_TRUE(socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(1 + i % 2)), 0));
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), a.mesh->port());
        strangers.push_back(std::move(socket));
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::count_if(strangers.begin(), strangers.end(), [](const auto& s) { return s->isEncrypted(); }) >= 2;
    }));
    waitOut(200);
    EXPECT_EQ(relay.standing(), 1);  // its own link was never given up for a stranger
    relay.release();
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && b.mesh->peerCount() == 1; }, std::chrono::seconds(30)));
}

TEST(TlsMeshLinks, ANewPinEndsTheLinksMadeUnderTheOldOne)
{
    Station a(QStringLiteral("A"), QStringLiteral("4821"));
    Station b(QStringLiteral("B"), QStringLiteral("4821"));
    link(a, b);
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && b.mesh->peerCount() == 1; }));
    *b.pin = QStringLiteral("7305");
    b.mesh->pinChanged();
    EXPECT_EQ(b.mesh->peerCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 0; }));
    // A keeps trying with the old PIN and is refused.
    ASSERT_TRUE(waitUntil([&] { return b.tries.contains("wrong"); }, std::chrono::seconds(30)));
    EXPECT_EQ(b.mesh->peerCount(), 0);
    // Given the new PIN too, it links again by itself.
    *a.pin = QStringLiteral("7305");
    a.mesh->pinChanged();
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && b.mesh->peerCount() == 1; }, std::chrono::seconds(30)));
}

TEST(TlsMeshLinks, AStrangersWrongPinsAtOneStationAreCountedAtEveryStationOfTheShow)
{
    Station a(QStringLiteral("A"), QStringLiteral("4821")), b(QStringLiteral("B"), QStringLiteral("4821")),
        c(QStringLiteral("C"), QStringLiteral("4821"));
    Station* stations[] = {&a, &b, &c};
    Guard guards[3];
    for (int i = 0; i < 3; ++i) {
        guards[i].allowed = 3;
        stations[i]->mesh->checkPeerPin = guards[i].check();
    }
    link(a, b);
    link(a, c);
    link(b, c);
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 2 && b.mesh->peerCount() == 2 && c.mesh->peerCount() == 2; }));

    // A stranger tries one PIN at each station in turn: each try is counted
    // by all three, under the stranger's own name.
    for (int i = 0; i < 3; ++i) {
        RawPeer stranger(stations[i]->mesh->port(), QStringLiteral("0000"));
        ASSERT_TRUE(waitUntil([&] { return stranger.closed; }));
        EXPECT_FALSE(stranger.introduced);
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(std::begin(guards), std::end(guards), [&](const Guard& g) { return g.wrong.size() == i + 1; });
        })) << i << ": " << guards[0].wrong.size() << " " << guards[1].wrong.size() << " " << guards[2].wrong.size();
    }
    for (const Guard& g : guards) {
        EXPECT_EQ(g.wrong, guards[0].wrong);
        EXPECT_EQ(g.right.size(), 2);  // its two stations' proofs, nothing told
    }
    EXPECT_EQ(QSet<QString>(guards[0].wrong.begin(), guards[0].wrong.end()).size(), 3);

    // Three tries were the show's: no station lets a fourth.
    for (Station* station : stations) {
        RawPeer late(station->mesh->port(), QStringLiteral("0000"));
        ASSERT_TRUE(waitUntil([&] { return late.closed; }));
        EXPECT_TRUE(late.heard.hellos.isEmpty());
    }
    for (const Guard& g : guards)
        EXPECT_EQ(g.wrong.size(), 3);
}

TEST(TlsMeshLinks, WhatAPeerTellsOfWrongTriesIsCountedWithinItsAllowanceAndNeverAsARightOne)
{
    TlsPeerChatMesh::Options options = loopback();
    options.toldTries = 3;
    options.toldTryEvery = std::chrono::hours(24);
    Station b(QStringLiteral("B"), QStringLiteral("4821"), options);
    Guard guard;
    guard.allowed = 1000;
    b.mesh->checkPeerPin = guard.check();
    RawPeer crew(b.mesh->port(), QStringLiteral("4821"));
    ASSERT_TRUE(waitUntil([&] { return crew.introduced && b.mesh->peerCount() == 1; }));
    ASSERT_EQ(guard.right.size(), 1);
    const QString crewName = guard.right[0];
    const auto tell = [&crew](const QJsonValue& payload) {
        crew.write(MeshWireReader::wrap(
            MeshFrame::encode({{QStringLiteral("t"), QStringLiteral("tried")}, {QStringLiteral("w"), payload}}).value(),
            MeshFrame::maxBytes));
    };
    // Names of no mesh peer, or no names, are passed over; so is the crew
    // peer's own (it proved the PIN here).
    for (const QJsonValue& payload :
         {QJsonValue(QJsonObject{{QStringLiteral("peer"), QStringLiteral("10.0.0.5")}}),
          QJsonValue(QJsonObject{{QStringLiteral("peer"), 7}}), QJsonValue(QJsonObject{}), QJsonValue(QStringLiteral("x")),
          QJsonValue(QJsonObject{{QStringLiteral("peer"), QStringLiteral("mesh peer ") + QString(100, QLatin1Char('a'))}}),
          QJsonValue(QJsonObject{{QStringLiteral("peer"), QStringLiteral("mesh peer a\nb")}}),
          QJsonValue(QJsonObject{{QStringLiteral("peer"), QStringLiteral("mesh peer ab\n")}}),
          QJsonValue(QJsonObject{{QStringLiteral("peer"), crewName}})})
        tell(payload);
    // A tell is a wrong try whatever else it says, and past the allowance none is counted.
    tell(QJsonObject{{QStringLiteral("peer"), QStringLiteral("mesh peer 1111aaaa2222bbbb")}, {QStringLiteral("right"), true}});
    for (int i = 0; i < 5; ++i)
        tell(QJsonObject{{QStringLiteral("peer"), QStringLiteral("mesh peer 10.0.1.%1").arg(i)}});
    // A message sent after them shows that all were read.
    crew.write(MeshWireReader::wrap(MeshFrame::encode(MeshFrame::messageFrame(chat("t1", "marker"))).value(), MeshFrame::maxBytes));
    ASSERT_TRUE(waitUntil([&] { return b.messages.size() == 1; }));
    EXPECT_EQ(guard.wrong, QStringList({"mesh peer 1111aaaa2222bbbb", "mesh peer 10.0.1.0", "mesh peer 10.0.1.1"}));
    EXPECT_EQ(guard.right, QStringList({crewName}));
    EXPECT_EQ(b.mesh->peerCount(), 1);
}

TEST(TlsMeshLinks, ANameNoLongerAdvertisedIsDialledNoMoreAndOneStillAdvertisedIs)
{
    Station b(QStringLiteral("B"), QStringLiteral("4821"));
    HoldingRelay relay(b.mesh->port());
    Refuser gone, kept;
    TlsPeerChatMesh::Options options = loopback();
    options.retryFirst = std::chrono::milliseconds(50);
    options.retryLongest = std::chrono::milliseconds(50);
    const QHash<QString, quint16> ports{
        {QStringLiteral("G-gone"), gone.port()}, {QStringLiteral("K-kept"), kept.port()}, {b.mesh->peerName(), relay.port()}};
    auto resolved = std::make_shared<std::atomic<int>>(0);  // B's resolutions
    const QString bName = b.mesh->peerName();
    options.resolve = [ports, resolved, bName](const corvallet::DnsServiceBrowser::Service& service)
        -> std::optional<corvallet::DnsServiceBrowser::Address> {
        if (!ports.contains(service.name))
            return std::nullopt;
        if (service.name == bName)
            ++*resolved;
        return corvallet::DnsServiceBrowser::Address{QStringLiteral("127.0.0.1"), ports.value(service.name)};
    };
    Station a(QStringLiteral("A"), QStringLiteral("4821"), options);
    const auto advertised = [&](const QStringList& names) {
        QList<corvallet::DnsServiceBrowser::Service> services;
        for (const QString& name : names)
            services.append({name, TlsPeerChatMesh::serviceType(), QStringLiteral("local"), 1, 0});
        a.mesh->browsed(services);
    };
    const auto keptDialled = [&](int more) {
        const int from = kept.connections;
        return waitUntil([&] { return kept.connections >= from + more; });
    };
    const QStringList all{QStringLiteral("G-gone"), QStringLiteral("K-kept"), bName};
    advertised(all);
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && gone.connections >= 2 && kept.connections >= 2; }));

    // G and B are no longer advertised: G is dialled no more, K still is,
    // and the link to B stands.
    advertised({QStringLiteral("K-kept")});
    ASSERT_TRUE(keptDialled(2));
    const int goneDials = gone.connections;
    // B comes back while its link stands: that link is its link, no second is made.
    advertised({QStringLiteral("K-kept"), bName});
    ASSERT_TRUE(waitUntil([&] { return *resolved == 2; }));
    ASSERT_TRUE(keptDialled(4));
    EXPECT_EQ(gone.connections, goneDials);
    EXPECT_EQ(relay.accepted, 1);
    EXPECT_EQ(a.mesh->peerCount(), 1);
    // Still advertised when its link ends, B is dialled again.
    relay.resetAll();
    ASSERT_TRUE(waitUntil([&] { return relay.accepted == 2 && a.mesh->peerCount() == 1 && b.mesh->peerCount() == 1; }));

    // Gone when its link ends, it is not.
    advertised({QStringLiteral("K-kept")});
    ASSERT_TRUE(keptDialled(2));
    relay.resetAll();
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 0 && b.mesh->peerCount() == 0; }));
    ASSERT_TRUE(keptDialled(4));
    EXPECT_EQ(relay.accepted, 2);

    // Advertised again, both are dialled again.
    advertised(all);
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && b.mesh->peerCount() == 1 && gone.connections > goneDials; }));
    EXPECT_EQ(relay.accepted, 3);
}

}  // namespace TlsMeshLinksTest_cpp
