// Crew stations linked by the peer mesh over real TLS on 127.0.0.1: two and
// three instances, a relay in the middle that records the bytes on the wire,
// raw sockets that break the rules, and the station identity on disk.
#include "shared-client/QtPrinters.h"

#include "shared-client/KitLog.h"
#include "shared-client/mesh/MeshFrame.h"
#include "shared-client/mesh/MeshIdentity.h"
#include "shared-client/mesh/MeshWireReader.h"
#include "shared-client/mesh/TlsPeerChatMesh.h"
#include "support/TestSupport.h"
#include "MeshTestPeers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace TlsMeshTest_cpp {

using namespace CorvalletKit;
using corvallet::test::waitUntil;
using CorvalletKit::test::RawPeer;

namespace {

// One station with everything it received.
struct Station {
    std::unique_ptr<TlsPeerChatMesh> mesh;
    QList<ChatMessage> messages;
    QList<QVariantMap> notes;
    QList<QVariantMap> stageMessages;
    QList<ChatMessage> history;

    static TlsPeerChatMesh::Options loopback(int maxPeers = 64, const QString& identityFile = {})
    {
        TlsPeerChatMesh::Options options;
        options.identityFile = identityFile;
        options.listenAddress = QHostAddress::LocalHost;
        options.discovery = false;
        options.maxPeers = maxPeers;
        return options;
    }

    explicit Station(const QString& name, int maxPeers = 64, const QString& identityFile = {})
        : Station(name, loopback(maxPeers, identityFile))
    {
    }

    Station(const QString& name, const TlsPeerChatMesh::Options& options, const QString& pin = {})
    {
        mesh = std::make_unique<TlsPeerChatMesh>(options);
        mesh->showPin = [pin] { return std::optional<QString>(pin); };
        mesh->onMessage = [this](const ChatMessage& m) { messages.append(m); };
        mesh->onNote = [this](const QVariantMap& n, const QString&) { notes.append(n); };
        mesh->onStageMessage = [this](const QVariantMap& s) { stageMessages.append(s); };
        mesh->historyProvider = [this] { return history; };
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

// Links two stations the way discovery would: each is told of the other.
void link(Station& a, Station& b)
{
    a.mesh->connectToPeer(b.mesh->peerName(), QStringLiteral("127.0.0.1"), b.mesh->port());
    b.mesh->connectToPeer(a.mesh->peerName(), QStringLiteral("127.0.0.1"), a.mesh->port());
}

// A TCP relay that forwards one connection to `target` and keeps every byte
// it carries, both ways.
class RecordingRelay : public QObject {
public:
    explicit RecordingRelay(quint16 target) : m_target(target)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* in = m_server.nextPendingConnection();
            auto* out = new QTcpSocket(this);
            out->connectToHost(QHostAddress::LocalHost, m_target);
            QObject::connect(in, &QTcpSocket::readyRead, this, [this, in, out] {
                const QByteArray bytes = in->readAll();
                wire += bytes;
                out->write(bytes);
            });
            QObject::connect(out, &QTcpSocket::readyRead, this, [this, in, out] {
                const QByteArray bytes = out->readAll();
                wire += bytes;
                in->write(bytes);
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray wire;

private:
    QTcpServer m_server;
    quint16 m_target;
};

}  // namespace

TEST(TlsMesh, OnlyTheStationWhoseNameSortsFirstLinksAndEachSendsItsHistory)
{
    EXPECT_TRUE(TlsPeerChatMesh::invites("A-1234", "B-1234"));
    EXPECT_FALSE(TlsPeerChatMesh::invites("B-1234", "A-1234"));
    EXPECT_FALSE(TlsPeerChatMesh::invites("A-1234", "A-1234"));
    // By scalar value: U+FF21 (one UTF-16 unit) sorts before U+1F3AD (two).
    EXPECT_TRUE(TlsPeerChatMesh::invites(QString(QChar(0xff21)), QString::fromUcs4(U"\U0001F3AD")));

    Station a(QStringLiteral("A")), b(QStringLiteral("B"));
    a.history = {chat("a1", "from a")};
    b.history = {chat("b1", "from b"), chat("b2", "again b")};
    link(a, b);
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && b.mesh->peerCount() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return a.messages.size() == 2 && b.messages.size() == 1; }));
    EXPECT_EQ(a.messages[0].id, "b1");
    EXPECT_EQ(a.messages[1].id, "b2");
    EXPECT_EQ(b.messages[0].body, "from a");
    // Told again, neither makes a second link.
    link(a, b);
    corvallet::test::processEvents(10);
    EXPECT_EQ(a.mesh->peerCount(), 1);

    a.mesh->sendMessage(chat("m1", "standby lights"));
    b.mesh->sendStageMessage({{"id", "s1"}, {"current", true}, {"text", "HOLD"}});
    ASSERT_TRUE(waitUntil([&] { return b.messages.size() == 2 && a.stageMessages.size() == 1; }));
    EXPECT_EQ(b.messages[1].body, "standby lights");
    EXPECT_EQ(a.stageMessages[0].value("text").toString(), "HOLD");

    b.mesh->stop();
    EXPECT_EQ(b.mesh->peerCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 0; }));
}

TEST(TlsMesh, ThreeStationsInALineCarryEveryItemAcrossTheMiddleOnce)
{
    Station a(QStringLiteral("A")), b(QStringLiteral("B")), c(QStringLiteral("C"));
    link(a, b);
    link(b, c);
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && b.mesh->peerCount() == 2 && c.mesh->peerCount() == 1; }));

    a.mesh->sendMessage(chat("m1", "go"));
    a.mesh->sendNote({{"id", "N1"}, {"text", "Q12 late"}, {"clientId", "N1"}});
    ASSERT_TRUE(waitUntil([&] { return c.messages.size() == 1 && c.notes.size() == 1; }));
    EXPECT_EQ(b.messages.size(), 1);
    EXPECT_EQ(b.notes.size(), 1);
    EXPECT_EQ(c.notes[0].value("text").toString(), "Q12 late");

    // A note without an id reaches the neighbour once and goes no further.
    a.mesh->sendNote({{"text", "no id"}});
    ASSERT_TRUE(waitUntil([&] { return b.notes.size() == 2; }));
    // A marker sent after it shows C has had its chance to receive it.
    a.mesh->sendMessage(chat("m2", "marker"));
    ASSERT_TRUE(waitUntil([&] { return c.messages.size() == 2; }));
    corvallet::test::processEvents(10);
    EXPECT_EQ(c.notes.size(), 1);
    EXPECT_EQ(b.notes.size(), 2);
    EXPECT_EQ(a.messages.size(), 0);  // its own items never come back to it
    EXPECT_EQ(a.notes.size(), 0);
}

TEST(TlsMesh, TheWireCarriesNoPlaintextAndThePeerPresentsItsStationCertificate)
{
    Station a(QStringLiteral("A")), b(QStringLiteral("B"));
    RecordingRelay relay(b.mesh->port());
    a.mesh->connectToPeer(b.mesh->peerName(), QStringLiteral("127.0.0.1"), relay.port());
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && b.mesh->peerCount() == 1; }));
    a.mesh->sendMessage(chat("secret-id", "the cue word is fennel"));
    b.mesh->sendNote({{"id", "N9"}, {"text", "moss green gel"}});
    ASSERT_TRUE(waitUntil([&] { return b.messages.size() == 1 && a.notes.size() == 1; }));
    EXPECT_GT(relay.wire.size(), 500);
    for (const char* plain : {"fennel", "moss green", "secret-id", "\"t\"", "msg", "note"})
        EXPECT_FALSE(relay.wire.contains(plain)) << plain;

    QSslSocket probe;
    probe.setPeerVerifyMode(QSslSocket::VerifyNone);
    probe.connectToHostEncrypted(QStringLiteral("127.0.0.1"), b.mesh->port());
    ASSERT_TRUE(waitUntil([&] { return probe.isEncrypted(); }));
    EXPECT_TRUE(probe.peerCertificate().isSelfSigned());
    EXPECT_EQ(probe.peerCertificate().subjectInfo(QSslCertificate::CommonName), QStringList{"Corvallet crew station"});
}

TEST(TlsMesh, BrokenPeersAreDroppedAndTheStationGoesOn)
{
    Station a(QStringLiteral("A"));
    const QByteArray good = MeshWireReader::wrap(R"({"t":"msg","m":{"id":"ok","authorName":"X","body":"fine"}})", 1 << 20);

    // Malformed frames inside a sound stream are skipped; the link stays.
    RawPeer rude(a.mesh->port(), QString());
    ASSERT_TRUE(waitUntil([&] { return rude.introduced && a.mesh->peerCount() == 1; }));
    for (const QByteArray& frame : {QByteArray("nonsense"), QByteArray("[]"), QByteArray(R"({"t":"msg","m":{"id":1}})"),
                                   QByteArray(R"({"t":"sync","ms":7})"), QByteArray("\xc3\x28")})
        rude.write(MeshWireReader::wrap(frame, 1 << 20));
    rude.write(good);
    ASSERT_TRUE(waitUntil([&] { return a.messages.size() == 1; }));
    EXPECT_EQ(a.mesh->peerCount(), 1);

    // A length over the frame cap ends the link.
    rude.write(QByteArray("\x00\x10\x00\x01", 4));
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 0 && rude.closed; }));

    // Frames sent in the clear never get through.
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, a.mesh->port());
    ASSERT_TRUE(plain.waitForConnected(5000));
    plain.write(MeshWireReader::wrap(R"({"t":"msg","m":{"id":"clear","authorName":"X","body":"in the clear"}})", 1 << 20));
    ASSERT_TRUE(waitUntil([&] { return plain.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(a.messages.size(), 1);

    // The station still links with a sound peer.
    Station b(QStringLiteral("B"));
    link(a, b);
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && b.mesh->peerCount() == 1; }));
    b.mesh->sendMessage(chat("after", "still here"));
    ASSERT_TRUE(waitUntil([&] { return a.messages.size() == 2; }));
}

TEST(TlsMesh, LinksNotYetIntroducedShareTheirCapAmongHosts)
{
    TlsPeerChatMesh::Options options = Station::loopback();
    options.maxStrangers = 2;
    Station a(QStringLiteral("A"), options);
    QTcpSocket first, second, third;
    for (QTcpSocket* s : {&first, &second})
        s->connectToHost(QHostAddress::LocalHost, a.mesh->port());
    ASSERT_TRUE(first.waitForConnected(5000));
    ASSERT_TRUE(second.waitForConnected(5000));
    corvallet::test::processEvents(10);
    // A host holding the whole cap gets no more.
    third.connectToHost(QHostAddress::LocalHost, a.mesh->port());
    ASSERT_TRUE(waitUntil([&] { return third.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(first.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(second.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(a.mesh->peerCount(), 0);  // neither has introduced itself

    // Another host gets in: the one holding more than its share gives up its oldest.
    QTcpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    other.connectToHost(QHostAddress::LocalHost, a.mesh->port());
    ASSERT_TRUE(waitUntil([&] { return first.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(second.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(other.state(), QAbstractSocket::ConnectedState);

    // Once one leaves, a station gets in.
    second.abort();
    Station b(QStringLiteral("B"));
    ASSERT_TRUE(waitUntil([&] {
        link(a, b);
        return a.mesh->peerCount() == 1;
    }));
}

TEST(TlsMesh, TheStationIdentityIsMadeOnceAndKeptPrivate)
{
    const QString dir = corvallet::test::makeTempDir(QStringLiteral("mesh"));
    const QString file = dir + QStringLiteral("/mesh-identity.pem");
    const auto made = MeshIdentity::loadOrCreate(file);
    ASSERT_TRUE(made);
    const auto mode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(mode(), 0600);
    const auto again = MeshIdentity::loadOrCreate(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->certificate, made->certificate);

    // Once others could read it, it is a secret no longer: a new one is made.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const auto renewed = MeshIdentity::loadOrCreate(file);
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->certificate, made->certificate);
    EXPECT_EQ(mode(), 0600);

    // A station started with the file presents that certificate.
    Station station(QStringLiteral("S"), 16, file);
    QSslSocket probe;
    probe.setPeerVerifyMode(QSslSocket::VerifyNone);
    probe.connectToHostEncrypted(QStringLiteral("127.0.0.1"), station.mesh->port());
    ASSERT_TRUE(waitUntil([&] { return probe.isEncrypted(); }));
    EXPECT_EQ(probe.peerCertificate(), renewed->certificate);
}

TEST(TlsMesh, SilentAndStalledPeersAreLetGo)
{
    // A connection that never starts its handshake does not hold a place
    // once the handshake limit passed (a short one here, only waited out).
    TlsPeerChatMesh::Options quick = Station::loopback();
    quick.introductionTimeout = std::chrono::milliseconds(200);
    Station q(QStringLiteral("Q"), quick);
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, q.mesh->port());
    ASSERT_TRUE(silent.waitForConnected(30000));
    ASSERT_TRUE(waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }, std::chrono::seconds(60)));

    // A peer that reads nothing while the station keeps sending is dropped
    // before the station holds more than its limit for it. Its handshake has
    // the product's own limit: a loaded machine may need more than 200 ms.
    // Its introduction comes before it stops reading.
    TlsPeerChatMesh::Options options = Station::loopback();
    options.maxPendingBytes = 256 * 1024;
    Station a(QStringLiteral("A"), options);
    RawPeer deaf(a.mesh->port(), QString());
    ASSERT_TRUE(waitUntil([&] { return deaf.introduced && a.mesh->peerCount() == 1; }, std::chrono::seconds(60)));
    deaf.link->holdReading();
    const QString body(100 * 1000, QLatin1Char('x'));
    for (int i = 0; i < 400 && a.mesh->peerCount() == 1; ++i) {
        a.mesh->sendMessage(chat(QStringLiteral("bulk-%1").arg(i), body));
        corvallet::test::processEvents(1);
    }
    EXPECT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 0; }, std::chrono::seconds(60)));
}

// Strangers' TLS links that never send, from several 127.0.0.x addresses:
// a station still joins beside them, and its chat arrives.
struct StrangerCase {
    int links;
    int addresses;
    const char* pin;
};

class TlsMeshStrangers : public ::testing::TestWithParam<StrangerCase> {};

TEST_P(TlsMeshStrangers, AStationJoinsBesideStrangerLinksThatNeverSend)
{
    const StrangerCase c = GetParam();
    // The product's own caps; strangers are held as long as they stay.
    TlsPeerChatMesh::Options options;
    options.listenAddress = QHostAddress::LocalHost;
    options.discovery = false;
    options.introductionTimeout = std::chrono::minutes(10);
    Station b(QStringLiteral("B"), options, QString::fromLatin1(c.pin));

    std::vector<std::unique_ptr<QSslSocket>> strangers;
    for (int i = 0; i < c.links; ++i) {
        auto socket = std::make_unique<QSslSocket>();
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        ASSERT_TRUE(socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i % c.addresses)), 0));
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), b.mesh->port());
        strangers.push_back(std::move(socket));
    }
    // Every stranger has its link, or has been let go.
    const auto settled = [&] {
        return std::all_of(strangers.begin(), strangers.end(), [](const auto& s) {
            return s->isEncrypted() || s->state() == QAbstractSocket::UnconnectedState;
        });
    };
    ASSERT_TRUE(waitUntil(settled, std::chrono::seconds(120)));
    const auto held = std::count_if(strangers.begin(), strangers.end(), [](const auto& s) {
        return s->state() == QAbstractSocket::ConnectedState;
    });
    EXPECT_GT(held, 0);
    EXPECT_EQ(b.mesh->peerCount(), 0);

    Station a(QStringLiteral("A"), Station::loopback(), QString::fromLatin1(c.pin));
    QElapsedTimer joining;
    joining.start();
    link(a, b);
    ASSERT_TRUE(waitUntil([&] { return a.mesh->peerCount() == 1 && b.mesh->peerCount() == 1; }, std::chrono::seconds(60)));
    std::printf("[ figure ] %d stranger links from %d addresses (%lld held): a station joined in %lld ms\n", c.links,
                c.addresses, qlonglong(held), qlonglong(joining.elapsed()));
    a.mesh->sendMessage(chat("join-1", "house open"));
    ASSERT_TRUE(waitUntil([&] { return b.messages.size() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(b.messages[0].body, "house open");
    std::printf("[ figure ] its chat arrived %lld ms after it began to join\n", qlonglong(joining.elapsed()));
}

INSTANTIATE_TEST_SUITE_P(Crowds, TlsMeshStrangers,
                         ::testing::Values(StrangerCase{16, 2, ""}, StrangerCase{16, 2, "4821"},
                                           StrangerCase{200, 10, ""}, StrangerCase{200, 10, "4821"}));

TEST(TlsMesh, WhereTheShowHasAPinOnlyStationsThatGiveItAreHeardAndTheRestIsSaid)
{
    QStringList logged;
    KitLog::setSink([&logged](KitLog::Level, const QString& category, const QString& line) {
        if (category == QLatin1String("mesh"))
            logged << line;
    });
    Station b(QStringLiteral("B"), Station::loopback(), QStringLiteral("4821"));
    const QByteArray evacuate = MeshWireReader::wrap(
        R"({"t":"msg","m":{"id":"x1","authorName":"Stage Manager","body":"evacuate stage","needsAck":true}})", 1 << 20);
    // A chat frame with no introduction.
    {
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), b.mesh->port());
        EXPECT_TRUE(waitUntil([&] { return socket.isEncrypted(); }));
        socket.write(evacuate);
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    }
    // One that goes through the exchange with a wrong PIN, proves it all the same, then sends chat.
    {
        RawPeer wrong(b.mesh->port(), QStringLiteral("0000"), true);
        EXPECT_TRUE(waitUntil([&] { return !wrong.heard.hellos.isEmpty(); }));
        wrong.write(evacuate);
        EXPECT_TRUE(waitUntil([&] { return wrong.closed; }));
        EXPECT_FALSE(wrong.introduced);
    }
    corvallet::test::processEvents(10);
    EXPECT_TRUE(b.messages.isEmpty());
    EXPECT_EQ(b.mesh->peerCount(), 0);
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].contains("before showing itself as a station of this show")) << logged[0].toStdString();
    EXPECT_TRUE(logged[1].contains("did not give the show's PIN")) << logged[1].toStdString();

    // A station with another PIN (or none) is not linked either; one with the show's is.
    Station none(QStringLiteral("A0"), Station::loopback(), QString());
    Station other(QStringLiteral("A1"), Station::loopback(), QStringLiteral("1234"));
    Station crew(QStringLiteral("A2"), Station::loopback(), QStringLiteral("4821"));
    link(none, b);
    link(other, b);
    link(crew, b);
    ASSERT_TRUE(waitUntil([&] { return crew.mesh->peerCount() == 1 && b.mesh->peerCount() == 1; }));
    crew.mesh->sendMessage(chat("c1", "standby sound"));
    ASSERT_TRUE(waitUntil([&] { return b.messages.size() == 1; }));
    EXPECT_EQ(b.messages[0].body, "standby sound");
    ASSERT_TRUE(waitUntil([&] { return logged.size() >= 3; }));  // the first of the two said; the other rate-limited
    EXPECT_EQ(none.mesh->peerCount(), 0);
    EXPECT_EQ(other.mesh->peerCount(), 0);
    EXPECT_EQ(b.mesh->peerCount(), 1);

    // Those two keep trying; stopped, they try no more.
    none.mesh->stop();
    other.mesh->stop();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        corvallet::test::processEvents(1);
    // The owner's guard decides whether a peer may try, and hears how its try ended.
    QStringList asked;
    b.mesh->checkPeerPin = [&asked](const QString& peer, PeerChatMesh::PinTry tried) {
        const char* names[] = {"may ", "right ", "wrong ", "told ", "station "};
        asked << QString::fromLatin1(names[int(tried)]) + peer;
        return true;
    };
    Station late(QStringLiteral("A3"), Station::loopback(), QStringLiteral("4821"));
    link(late, b);
    ASSERT_TRUE(waitUntil([&] { return late.mesh->peerCount() == 1 && b.mesh->peerCount() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return asked.size() >= 3; }));
    ASSERT_EQ(asked.size(), 3);
    EXPECT_TRUE(asked[0].startsWith("may mesh peer ")) << asked[0].toStdString();
    EXPECT_TRUE(asked[1].startsWith("right mesh peer ")) << asked[1].toStdString();
    // A station of the show now: its guard shares the budget with this one's,
    // told with the address it links from (one address's certificates are
    // lent to together).
    EXPECT_EQ(asked[2], "station " + asked[1].mid(6) + " at 127.0.0.1") << asked[2].toStdString();
    // Refused by the guard: closed before the exchange, nothing more asked than may it.
    b.mesh->checkPeerPin = [&asked](const QString& peer, PeerChatMesh::PinTry tried) {
        asked << (tried == PeerChatMesh::PinTry::reserve ? QStringLiteral("may ") : QStringLiteral("tried ")) + peer;
        return false;
    };
    RawPeer locked(b.mesh->port(), QStringLiteral("4821"));
    ASSERT_TRUE(waitUntil([&] { return locked.closed; }));
    EXPECT_FALSE(locked.introduced);
    EXPECT_TRUE(locked.heard.hellos.isEmpty());
    ASSERT_EQ(asked.size(), 4);
    EXPECT_TRUE(asked[3].startsWith("may ")) << asked[3].toStdString();
    KitLog::setSink({});
}

TEST(TlsMesh, ALinkThatNeverShowsItselfIsClosed)
{
    TlsPeerChatMesh::Options quick = Station::loopback();
    quick.introductionTimeout = std::chrono::milliseconds(300);
    Station q(QStringLiteral("Q"), quick);
    QSslSocket mute;
    mute.setPeerVerifyMode(QSslSocket::VerifyNone);
    mute.connectToHostEncrypted(QStringLiteral("127.0.0.1"), q.mesh->port());
    ASSERT_TRUE(waitUntil([&] { return mute.isEncrypted() || mute.state() == QAbstractSocket::UnconnectedState; },
                          std::chrono::seconds(60)));
    ASSERT_TRUE(waitUntil([&] { return mute.state() == QAbstractSocket::UnconnectedState; }, std::chrono::seconds(60)));
    EXPECT_EQ(q.mesh->peerCount(), 0);
}

// A stranger that says nothing until just before its link would be closed
// for it, then drips its TLS hello a byte at a time (the record it starts
// never ends): its link is closed, the introduction counted from its first
// byte and never lengthened by the next ones.
TEST(TlsMesh, ALinkDrippingItsHelloAByteAtATimeIsClosed)
{
    TlsPeerChatMesh::Options quick = Station::loopback();
    quick.introductionTimeout = std::chrono::milliseconds(300);
    Station q(QStringLiteral("Q"), quick);
    for (const int silentFor : {0, 250}) {
        SCOPED_TRACE(silentFor);
        QTcpSocket dripper;
        dripper.connectToHost(QStringLiteral("127.0.0.1"), q.mesh->port());
        ASSERT_TRUE(dripper.waitForConnected(60000)) << dripper.errorString().toStdString();
        QElapsedTimer silent;
        silent.start();
        while (silent.elapsed() < silentFor && dripper.state() == QAbstractSocket::ConnectedState)
            corvallet::test::processEvents(5);
        // A handshake record as long as a record may be, sent a byte every
        // third of the introduction's time, for as long as the link stands.
        const QByteArray record = QByteArray::fromHex("16030140000100");
        int sent = 0;
        QTimer drip;
        QObject::connect(&drip, &QTimer::timeout, &dripper, [&] {
            if (dripper.state() == QAbstractSocket::ConnectedState)
                dripper.write(sent < record.size() ? record.mid(sent, 1) : QByteArray(1, char(sent & 0x7f)));
            ++sent;
        });
        drip.start(100);
        dripper.write(record.left(1));
        ++sent;
        ASSERT_TRUE(waitUntil([&] { return dripper.state() == QAbstractSocket::UnconnectedState; }, std::chrono::seconds(120)))
            << sent << " bytes dripped and the link stands";
        std::printf("silent %d ms, then closed after %d bytes dripped\n", silentFor, sent);
    }
    EXPECT_EQ(q.mesh->peerCount(), 0);
}

}  // namespace TlsMeshTest_cpp
