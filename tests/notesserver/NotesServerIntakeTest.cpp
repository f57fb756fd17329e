// The notes server's intake over real sockets on 127.0.0.1: what it reads of
// a request before it knows the request may be made, and how much of it one
// remote host may hold. Other hosts are clients bound to 127.0.0.2, ...
#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "support/LoopbackAliases.h"
#include "support/LoopbackHttpClients.h"
#include "support/NotesServerFixture.h"
#include "support/TestSupport.h"
#include "support/UnreadPipe.h"
#include "support/UnreadingCrowd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <iostream>
#include <ostream>

#include <gtest/gtest.h>

namespace NotesServerIntakeTest_cpp {

using namespace corvallet;

namespace {

const QString kIntakeStill = QStringLiteral("note_3F2504E0-4F89-41D3-9A0C-0305E82C3301.jpg");

class NotesServerIntakeTest : public test::NotesServerFixture {
protected:
    void SetUp() override
    {
        makeShow(QStringLiteral("notesintake"));
    }

    void TearDown() override
    {
        m_clients.clear();
        m_server.reset();
    }

    void start(const NotesServer::Limits& limits)
    {
        startServer(
            [&](NotesServer::Options& options) {
                options.limits = limits;
                options.log = &m_log;
            },
            [this](NotesServer& server) {
                server.setActiveSnapshotFolder([this]() -> std::optional<QString> {
                    return m_dir.filePath(QStringLiteral("stills"));
                });
            });
    }

    test::LoopbackHttpClient& client(const QString& from)
    {
        m_clients.push_back(std::make_unique<test::LoopbackHttpClient>(from, m_port));
        EXPECT_TRUE(m_clients.back()->connected());
        return *m_clients.back();
    }

    // The log's lines of the server's category that hold `text`.
    int logLinesWith(const QString& text)
    {
        int lines = 0;
        for (const AppLogEntry& entry : m_log.entries())
            lines += entry.category == QLatin1String("notes") && entry.message.contains(text) ? 1 : 0;
        return lines;
    }

    AppLogManager m_log{test::makeTempDir(QStringLiteral("notesintakelog"))};
    test::LoopbackHttpClients m_clients;
};

// Each case sends a head alone, declaring a body that never comes: only a
// request that may be made waits for it, the others are answered at once.
struct HeadCase {
    const char* name;
    const char* target;
    const char* pinHeader;  // "" for none
    qint64 declared;
    int status;
};

void PrintTo(const HeadCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotesServerHeadTest : public NotesServerIntakeTest, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(NotesServerHeadTest, ARequestThatMayNotBeMadeIsAnsweredOnItsHeadBeforeItsBodyIsRead)
{
    const HeadCase& c = GetParam();
    NotesServer::Limits limits;
    // Long deadlines: an answer is never a deadline's doing.
    limits.requestDeadline = std::chrono::minutes(5);
    limits.uploadBodyDeadline = std::chrono::minutes(5);
    limits.uploadBodyLimit = std::size_t(8) << 20;
    start(limits);
    ASSERT_TRUE(m_server->setPin(QStringLiteral("4821")));
    QByteArray head = QByteArray("POST ") + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (*c.pinHeader)
        head += QByteArray("X-Pin: ") + c.pinHeader + "\r\n";
    head += "Content-Length: " + QByteArray::number(c.declared) + "\r\n\r\n";
    test::LoopbackHttpClient& sender = client(QStringLiteral("127.0.0.1"));
    sender.send(head);
    const QByteArray answer = sender.answer();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray::number(c.status) + ' ')) << c.name << ": " << answer.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Heads, NotesServerHeadTest,
    ::testing::Values(HeadCase{"upload without PIN", "/api/note-snapshot/note_x.jpg", "", 4 << 20, 401},
                      HeadCase{"upload with a wrong PIN", "/api/note-snapshot/note_x.jpg", "0000", 4 << 20, 401},
                      HeadCase{"upload with the PIN in the query but wrong", "/api/note-snapshot/note_x.jpg?pin=1", "",
                               4 << 20, 401},
                      HeadCase{"upload above its bound", "/api/note-snapshot/note_x.jpg", "4821", (8 << 20) + 1, 413},
                      HeadCase{"note above its bound", "/api/note", "4821", 1 << 20, 413},
                      HeadCase{"chat above its bound without PIN", "/api/chat", "", 1 << 20, 413}),
    [](const ::testing::TestParamInfo<HeadCase>& info) { return "Case" + std::to_string(info.index); });

// A crowd of strangers that pipeline requests and never read the replies
// holds every connection it gets with a reply waiting on it: such a
// connection gives way as an idle one does, so a new host still gets its
// page and its stream, and a signed-in crew device its page.
TEST_F(NotesServerIntakeTest, StrangersThatNeverReadTheirRepliesLeaveRoomForOthers)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    start(NotesServer::Limits{});
    ASSERT_TRUE(m_server->setPin(QStringLiteral("4821")));
    const QString crew = test::aliasAddress(0, 9);
    test::LoopbackHttpClient& signIn = client(crew);
    signIn.send("POST /api/session HTTP/1.1\r\nHost: 127.0.0.1\r\nX-PIN: 4821\r\nContent-Length: 0\r\n\r\n");
    const QByteArray signedIn = signIn.answer();
    const qsizetype at = signedIn.indexOf("\r\nSet-Cookie: ");
    ASSERT_GE(at, 0) << signedIn.constData();
    const QByteArray cookie = "Cookie: " + signedIn.mid(at + 14, signedIn.indexOf(';', at) - at - 14) + "\r\n";
    test::UnreadingCrowd crowd(m_port, 90, 24, 50, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(crowd.connections(), 90 * 24) << "the crowd could not connect";
    ASSERT_TRUE(crowd.settled()) << "the server took the crowd's connections in too slowly";
    // Asked again while refused, as a browser does, within the bound of the
    // other crowds' cases.
    const auto answered = [&](const QString& from, const QByteArray& fields) {
        test::LoopbackHttpClient page(from, m_port);
        page.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "Connection: close\r\n\r\n");
        page.answer();
        return page.status() == 200;
    };
    EXPECT_TRUE(test::waitUntil([&] { return answered(test::aliasAddress(0, 30), {}); }, std::chrono::seconds(30)));
    EXPECT_TRUE(test::waitUntil([&] { return answered(crew, cookie); }, std::chrono::seconds(30)));
    test::LoopbackHttpClient& stream = client(test::aliasAddress(0, 31));
    stream.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pin: 4821\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return test::streamSettled(stream); }, std::chrono::seconds(60)));
    EXPECT_TRUE(test::holdsFirstEvent(stream)) << stream.received().left(200).constData();
}

// The held notes' room on a venue's network (the take's journal hangs, so
// each note taken is held in memory for its resends): every address of one
// IPv6 /64 is one device there, as one IPv4 address is. A stranger posting
// from a new address of its /64 each time holds that one device's share,
// never the room in all; a phone of another /64 and one of an IPv4 address
// still have theirs.
TEST_F(NotesServerIntakeTest, AStrangerPostingFromEveryAddressOfItsSlash64HoldsOneDevicesShareOfTheHeldNotes)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    const QString text(16 * 1024, QLatin1Char('x'));
    // Three such notes a device, seven in all.
    const qint64 cost = qint64(text.size() + 16) * 2 + 64 * 2 + 512;
    NotesServer::Limits limits;
    limits.heldNoteBytesPerDevice = 3 * cost + cost / 2;
    limits.heldNoteBytes = 7 * cost + cost / 2;
    start(limits);
    const QString recovery = m_dir.filePath(QStringLiteral("Venue_recovery.json"));
    test::UnreadPipe journal(CueJournal::pathFor(recovery));
    ASSERT_TRUE(journal.made());
    m_cues->beginTake(SidecarData{}, QString(), QStringLiteral("00:00:00:00"));
    m_cues->startRecoveryAutosave(recovery, 3600);
    const auto released = qScopeGuard([&] {
        test::waitUntil([&] {
            journal.release();
            return !m_cues->cueJournalHealth().waiting;
        });
        m_cues->stopRecoveryAutosave();
    });
    int sent = 0;
    // True when the note was taken into the take (held there), false when
    // it was answered at once that there is no room for it here.
    const auto post = [&](const QString& from) {
        const QString id = QStringLiteral("note-%1").arg(++sent);
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("text"), id + QLatin1Char(' ') + text},
                                                          {QStringLiteral("clientId"), id}})
                                    .toJson(QJsonDocument::Compact);
        test::LoopbackHttpClient& phone = client(from);
        phone.send("POST /api/note HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        const auto taken = [&] {
            return std::any_of(m_cues->liveNotes().cbegin(), m_cues->liveNotes().cend(),
                               [&](const NoteEvent& n) { return n.text.startsWith(id + QLatin1Char(' ')); });
        };
        EXPECT_TRUE(test::waitUntil([&] { return taken() || phone.status() != 0; })) << "no answer from " << from.toStdString();
        if (!taken())
            EXPECT_EQ(phone.status(), 202) << phone.received().constData();
        return taken();
    };
    struct Device {
        const char* name;
        std::function<QString(int)> address;
        int posts;
        int taken;
    };
    const Device devices[] = {
        {"a stranger on every address of one /64", [](int n) { return test::aliasAddress6(1, 0x100 + n); }, 12, 3},
        {"a phone of another /64", [](int) { return test::aliasAddress6(2, 7); }, 4, 3},
        {"a phone of an IPv4 address", [](int) { return test::aliasAddress(0, 9); }, 4, 1},
    };
    for (const Device& device : devices) {
        int taken = 0;
        for (int n = 0; n < device.posts; ++n)
            taken += post(device.address(n)) ? 1 : 0;
        EXPECT_EQ(taken, device.taken) << device.name;
    }
}

TEST_F(NotesServerIntakeTest, AnUploadWithThePinIsReadWhole)
{
    NotesServer::Limits limits;
    start(limits);
    ASSERT_TRUE(m_server->setPin(QStringLiteral("4821")));
    NoteEvent note;
    note.id = QUuid::fromString(kIntakeStill.mid(5, 36));
    note.text = QStringLiteral("Spot 4 late");
    m_cues->setNotes({note});
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(300000, 'j') + QByteArray("\xFF\xD9", 2);
    const QByteArray body = "{\"imageBase64\":\"" + jpeg.toBase64() + "\"}";
    test::LoopbackHttpClient& sender = client(QStringLiteral("127.0.0.1"));
    sender.send("POST /api/note-snapshot/" + kIntakeStill.toLatin1()
                + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pin: 4821\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\n\r\n");
    sender.send(body);
    EXPECT_TRUE(sender.answer().startsWith("HTTP/1.1 200 OK"));
    QFile written(m_dir.filePath(QStringLiteral("stills/") + kIntakeStill));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), jpeg);
}

// One host leaving more half-sent requests open than the server takes in all
// keeps only its share; another host is still answered.
TEST_F(NotesServerIntakeTest, OneHostHoldingHalfSentRequestsLeavesRoomForTheOthers)
{
    // A cap in all they can pass.
    NotesServer::Limits limits;
    limits.maxConnections = 256;
    start(limits);
    const int flood = int(limits.maxConnections) + 4;
    test::openLoopbackClients(m_clients, QStringLiteral("127.0.0.1"), m_port, flood,
                              "GET /api/state HTTP/1.1\r\nHost: 127.0");
    test::LoopbackHttpClient& other = client(QStringLiteral("127.0.0.2"));
    other.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(other.answer().startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(test::waitUntil([&] {
        int open = 0;
        for (int i = 0; i < flood; ++i)
            open += m_clients[std::size_t(i)]->closed() ? 0 : 1;
        return open <= int(limits.maxConnectionsPerHost);
    }));
}

// A host holding more than its share of connections must send each further
// head quickly; those within its share keep the ordinary deadline.
TEST_F(NotesServerIntakeTest, AHostOverItsShareHasTheShorterHeaderDeadline)
{
    NotesServer::Limits limits;
    limits.requestDeadline = std::chrono::minutes(10);
    limits.hostShare = 2;
    limits.crowdedHeaderDeadline = std::chrono::milliseconds(200);
    limits.firstHeadDeadline = limits.requestDeadline;
    start(limits);
    test::openLoopbackClients(m_clients, QStringLiteral("127.0.0.1"), m_port, 3, "GET /api/state HTTP/1.1\r\n");
    EXPECT_TRUE(test::waitUntil([&] { return m_clients[2]->closed(); }, std::chrono::seconds(60)));
    EXPECT_EQ(m_clients[2]->received(), QByteArray());
    EXPECT_FALSE(m_clients[0]->closed());
    EXPECT_FALSE(m_clients[1]->closed());
    // The ones within the share are still served.
    m_clients[0]->send("Host: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(m_clients[0]->answer().startsWith("HTTP/1.1 200 OK"));
}

// A host that has not sent a whole head on any connection it holds must send
// one soon; a host that has (its keep-alive connection is open) keeps the
// ordinary deadline.
TEST_F(NotesServerIntakeTest, AHostThatNeverSentAWholeHeadHoldsNoSlotLong)
{
    NotesServer::Limits limits;
    limits.requestDeadline = std::chrono::minutes(10);
    limits.keepAliveIdle = std::chrono::minutes(10);
    limits.firstHeadDeadline = std::chrono::milliseconds(200);
    start(limits);
    test::LoopbackHttpClient& silent = client(QStringLiteral("127.0.0.2"));
    silent.send("GET /api/state HTTP/1.1\r\nHost: 127.0");
    test::LoopbackHttpClient& spoken = client(QStringLiteral("127.0.0.3"));
    spoken.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(spoken.answer().startsWith("HTTP/1.1 200 OK"));
    test::LoopbackHttpClient& slow = client(QStringLiteral("127.0.0.3"));
    slow.send("GET /api/state HTTP/1.1\r\nHost: 127.0");
    EXPECT_TRUE(test::waitUntil([&] { return silent.closed(); }, std::chrono::seconds(60)));
    EXPECT_EQ(silent.received(), QByteArray());
    EXPECT_FALSE(slow.closed());
    slow.send(".0.1\r\n\r\n");
    EXPECT_TRUE(slow.answer().startsWith("HTTP/1.1 200 OK"));
}

// Fifty hosts, each holding several half-sent requests, more than the server
// takes in all: a new host is still answered, every time, while they go on
// opening more. The hosts over their fair share give way.
TEST_F(NotesServerIntakeTest, FiftyHostsHoldingHalfSentRequestsLeaveANewHostServed)
{
    // A cap in all they can pass.
    NotesServer::Limits limits;
    limits.maxConnections = 256;
    start(limits);
    constexpr int kHostile = 50;
    const int each = int(limits.maxConnections) / kHostile + 2;
    auto hostile = [](int h) { return QStringLiteral("127.0.1.%1").arg(h + 1); };
    for (int h = 0; h < kHostile; ++h)
        test::openLoopbackClients(m_clients, hostile(h), m_port, each, "GET /api/state HTTP/1.1\r\nHost: 127.0");
    for (int round = 0; round < 10; ++round) {
        test::LoopbackHttpClient fresh(QStringLiteral("127.0.2.%1").arg(round + 1), m_port);
        ASSERT_TRUE(fresh.connected());
        fresh.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        fresh.answer();
        EXPECT_EQ(fresh.status(), 200) << "round " << round;
        for (int h = 0; h < kHostile; ++h)
            test::openLoopbackClients(m_clients, hostile(h), m_port, 1, "GET /api/state HTTP/1.1\r\nHost: 127.0");
    }
}

// A hundred hosts, each holding more than its share of the deployed caps
// with requests of the state that never end (a head cut short, a head whose
// declared body never comes, a head sent a byte at a time): a new device
// loading the page is answered its page and the state, every time, while
// they go on opening more and sending a byte more on each.
struct CrowdCase {
    const char* name;
    QByteArray opening;
    // Sent on every hostile connection each round (none: nothing more).
    QByteArray drip;
};

void PrintTo(const CrowdCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotesServerCrowdTest : public NotesServerIntakeTest, public ::testing::WithParamInterface<CrowdCase> {};

TEST_P(NotesServerCrowdTest, AHundredHostsHoldingUnendedRequestsLeaveANewDeviceItsPageAndTheState)
{
    const NotesServer::Limits limits;
    start(limits);
    constexpr int kHostile = 100;
    const int each = int(limits.maxConnectionsPerHost) + 1;
    auto hostile = [](int h) { return QStringLiteral("127.0.%1.%2").arg(1 + h / 200).arg(h % 200 + 1); };
    for (int h = 0; h < kHostile; ++h)
        test::openLoopbackClients(m_clients, hostile(h), m_port, each, GetParam().opening);
    QElapsedTimer longest;
    qint64 worst = 0;
    for (int round = 0; round < 5; ++round) {
        longest.start();
        for (const char* path : {"/", "/api/state"}) {
            test::LoopbackHttpClient fresh(QStringLiteral("127.0.9.%1").arg(round + 1), m_port);
            ASSERT_TRUE(fresh.connected());
            fresh.send(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            fresh.answer();
            EXPECT_EQ(fresh.status(), 200) << "round " << round << ", " << path;
        }
        worst = std::max(worst, longest.elapsed());
        for (const auto& one : m_clients)
            if (!GetParam().drip.isEmpty() && !one->closed())
                one->send(GetParam().drip);
        for (int h = 0; h < kHostile; ++h)
            test::openLoopbackClients(m_clients, hostile(h), m_port, 1, GetParam().opening);
    }
    // The server holds no more than its cap: the rest are closed.
    const auto open = [&] {
        int count = 0;
        for (const auto& one : m_clients)
            count += one->closed() ? 0 : 1;
        return count;
    };
    EXPECT_TRUE(test::waitUntil([&] { return open() <= int(limits.maxConnections); })) << open();
    std::cout << GetParam().name << ": " << m_clients.size() << " hostile connections opened, " << open()
              << " still open; a new device's page and state took at most " << worst << " ms" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, NotesServerCrowdTest,
    ::testing::Values(CrowdCase{"head_cut_short", "GET /api/state HTTP/1.1\r\nHost: 127.0", {}},
                      CrowdCase{"body_never_sent",
                                "POST /api/note HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 900\r\n\r\n{\"text\"", {}},
                      CrowdCase{"a_byte_at_a_time", "GET /api/state HTTP/1.1\r\nX-A: ", "a"}),
    [](const ::testing::TestParamInfo<CrowdCase>& info) { return std::string(info.param.name); });

// Event streams opened all at once from several hosts: each host gets at most
// its share, and the server exactly its cap.
struct StreamCase {
    int hosts;
    int opensPerHost;
    std::size_t maxStreams;
    std::size_t maxStreamsPerHost;
};

void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.hosts << " hosts x " << c.opensPerHost << " opens, caps " << c.maxStreams << " / " << c.maxStreamsPerHost
         << " per host";
}

class NotesServerStreamCapTest : public NotesServerIntakeTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(NotesServerStreamCapTest, StreamsAreCountedAsTheyAreAccepted)
{
    const StreamCase& c = GetParam();
    NotesServer::Limits limits;
    limits.maxConnections = 256;
    limits.maxConnectionsPerHost = 64;
    limits.maxStreams = c.maxStreams;
    limits.maxStreamsPerHost = c.maxStreamsPerHost;
    start(limits);
    // Every request is sent before the event loop serves any of them.
    for (int h = 0; h < c.hosts; ++h)
        test::openLoopbackClients(m_clients, QStringLiteral("127.0.0.%1").arg(h + 2), m_port, c.opensPerHost,
                                  "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // A stream given up may go before its first event.
            for (const auto& one : m_clients)
                if (!test::streamSettled(*one))
                    return false;
            return true;
        },
        std::chrono::seconds(60)));
    // A host over its fair share gave its newest streams up to the hosts that
    // came later: the streams still open are the caps'.
    const auto openOf = [&](int h) {
        std::size_t ofHost = 0;
        for (int i = 0; i < c.opensPerHost; ++i) {
            test::LoopbackHttpClient& one = *m_clients[std::size_t(h * c.opensPerHost + i)];
            EXPECT_TRUE(one.status() == 200 || one.status() == 503) << one.status();
            ofHost += one.status() == 200 && !one.closed() ? 1 : 0;
        }
        return ofHost;
    };
    const std::size_t streams = std::min(c.maxStreams, std::size_t(c.hosts) * std::min(c.maxStreamsPerHost,
                                                                                      std::size_t(c.opensPerHost)));
    ASSERT_TRUE(test::waitUntil([&] {
        std::size_t open = 0;
        for (int h = 0; h < c.hosts; ++h)
            open += openOf(h);
        return open == streams;
    }));
    for (int h = 0; h < c.hosts; ++h)
        EXPECT_LE(openOf(h), c.maxStreamsPerHost) << "host " << h;
    EXPECT_TRUE(test::waitUntil([&] { return m_server->streamCount() == int(streams); }));

    // The slots come back as the streams close (which the server learns
    // from its keep-alives).
    m_clients.clear();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            m_scheduler.advance(std::chrono::seconds(10));
            return m_server->streamCount() == 0;
        },
        std::chrono::seconds(60)));
    test::LoopbackHttpClient& again = client(QStringLiteral("127.0.0.2"));
    again.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(test::waitUntil([&] { return again.status() != 0; }));
    EXPECT_EQ(again.status(), 200);
}

// Fifty addresses that know the PIN open event streams until the server
// refuses them and hold all it lets them. A new address with the PIN still
// gets the page and a stream that delivers its first event, and keeps it
// while they go on opening more; the log names the addresses refused and
// those that gave a stream up.
TEST_F(NotesServerIntakeTest, FiftyHostsHoldingAllTheyMayLeaveANewHostItsPageAndAStream)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    // Caps they can fill (they gave the PIN, so no room is kept from them).
    NotesServer::Limits limits;
    limits.maxConnections = 256;
    limits.maxStreams = 200;
    limits.sessionStreams = 0;
    start(limits);
    ASSERT_TRUE(m_server->setPin(QStringLiteral("4821")));
    constexpr int kHostile = 50;
    const QByteArray events = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pin: 4821\r\n\r\n";
    const int attempts = int(limits.maxStreamsPerHost) + 1;
    for (int h = 0; h < kHostile; ++h)
        test::openStreamsUntilRefused(m_clients, test::aliasAddress(1, h), m_port, events, attempts);
    EXPECT_TRUE(test::waitUntil([&] { return test::openStreams(m_clients) == int(limits.maxStreams); }))
        << test::openStreams(m_clients);

    QElapsedTimer waited;
    waited.start();
    test::LoopbackHttpClient& page = client(test::aliasAddress(2, 0));
    page.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pin: 4821\r\n\r\n");
    page.answer();
    EXPECT_EQ(page.status(), 200);
    auto stream = std::make_unique<test::LoopbackHttpClient>(test::aliasAddress(2, 0), m_port);
    ASSERT_TRUE(stream->connected());
    stream->send(events);
    EXPECT_TRUE(test::waitUntil([&] { return test::holdsFirstEvent(*stream) || stream->closed(); }));
    ASSERT_TRUE(test::holdsFirstEvent(*stream)) << stream->received().constData();
    std::cout << "A new host's wait for its page and first event under " << kHostile
              << " hosts holding all they may: " << waited.elapsed() << " ms" << std::endl;

    for (int h = 0; h < kHostile; ++h)
        test::openStreamsUntilRefused(m_clients, test::aliasAddress(1, h), m_port, events, 1);
    EXPECT_FALSE(stream->closed());
    EXPECT_TRUE(test::waitUntil([&] { return logLinesWith(QStringLiteral("Refused a stream from 10.77.1.")) >= 1; }));
    EXPECT_GE(logLinesWith(QStringLiteral("Closed the newest stream of 10.77.1.")), 1);
    // A stream refused is told why, and so is the settings tab.
    int toldFull = 0;
    for (const auto& one : m_clients)
        toldFull += one->status() == 503 && one->answer().contains("Live Notes is full") ? 1 : 0;
    EXPECT_GE(toldFull, 1);
    EXPECT_TRUE(m_server->intakeRefusals().contains(QStringLiteral(" devices refused: too many from 10.77.1.")))
        << m_server->intakeRefusals().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Caps, NotesServerStreamCapTest,
                         ::testing::Values(StreamCase{1, 40, 12, 64}, StreamCase{4, 8, 12, 4}));

}  // namespace

}  // namespace NotesServerIntakeTest_cpp
