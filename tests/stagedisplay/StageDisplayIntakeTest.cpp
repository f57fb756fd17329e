// The stage display server's intake over real sockets on 127.0.0.1: how much
// of it one remote host may hold. Other hosts are clients bound to
// 127.0.0.2, ...
#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"
#include "support/ClosingCrowd.h"
#include "support/LoopbackAliases.h"
#include "support/LoopbackHttpClients.h"
#include "support/TestSupport.h"
#include "support/UnreadingCrowd.h"

#include <QDir>
#include <QHash>
#include <QElapsedTimer>
#include <QJsonObject>

#include <iostream>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace StageDisplayIntakeTest_cpp {

using namespace corvallet;

namespace {

class StageDisplayIntakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = QDir(test::makeTempDir(QStringLiteral("stageintake")));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_defaults->set(QLatin1String(StageDisplaySettingsKeys::port), 0);
    }

    void TearDown() override
    {
        m_clients.clear();
        m_server.reset();
    }

    // With `pin`, the server requires it once it is listening.
    void start(const CorvalletLiveServer::Limits& limits, const QString& pin = {})
    {
        CorvalletLiveServer::Options options;
        options.defaults = m_defaults.get();
        options.mainScheduler = &m_scheduler;
        options.limits = limits;
        options.log = &m_log;
        m_server = std::make_unique<CorvalletLiveServer>(options);
        m_server->setShowFields([] { return QJsonObject{{QStringLiteral("showName"), QStringLiteral("Hamlet")}}; });
        if (!pin.isEmpty()) {
            ASSERT_TRUE(test::waitUntil([this] { return m_server->isPinLoaded(); }));
            m_server->setPin(pin);
            ASSERT_TRUE(test::waitUntil([&] { return m_server->pin() == pin; }));
        }
        m_server->setPort(0);
        m_server->setEnabled(true);
        ASSERT_TRUE(test::waitUntil([this] { return m_server->isListening(); }));
        m_port = *m_server->boundPort();
    }

    // One request from `from` on a connection of its own: its status (0
    // when the server closed it without an answer), and the answer.
    int ask(const QString& from, const QByteArray& request, QByteArray* answer = nullptr)
    {
        test::LoopbackHttpClient client(from, m_port);
        if (!client.connected())
            return 0;
        client.send(request);
        const QByteArray all = client.answer();
        if (answer)
            *answer = all;
        return client.status();
    }

    // The session cookie ("name=value") a device gets for the PIN.
    QByteArray signIn(const QString& from, const QString& pin)
    {
        QByteArray answer;
        EXPECT_EQ(ask(from, "POST /api/session HTTP/1.1\r\nHost: 127.0.0.1\r\nX-PIN: " + pin.toLatin1()
                                + "\r\nContent-Length: 0\r\n\r\n",
                      &answer),
                  204)
            << answer.constData();
        const qsizetype at = answer.indexOf("Set-Cookie: ");
        return at < 0 ? QByteArray() : answer.mid(at + 12, answer.indexOf(';', at) - at - 12);
    }

    // The head of a post of the PIN form whose 256 bytes of body never come.
    static QByteArray halfPostedForm(const QByteArray& fields = {})
    {
        return "POST /messaging HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields
               + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 256\r\n\r\n";
    }

    // The log's lines of the server's category that hold `text`.
    int logLinesWith(const QString& text)
    {
        int lines = 0;
        for (const AppLogEntry& entry : m_log.entries())
            lines += entry.category == QLatin1String("stagedisplay") && entry.message.contains(text) ? 1 : 0;
        return lines;
    }

    QDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    ManualScheduler m_scheduler;
    AppLogManager m_log{test::makeTempDir(QStringLiteral("stageintakelog"))};
    std::unique_ptr<CorvalletLiveServer> m_server;
    quint16 m_port = 0;
    test::LoopbackHttpClients m_clients;
};

// One host leaving more half-sent requests open than the server takes in all
// keeps only its share; another host is still answered.
TEST_F(StageDisplayIntakeTest, OneHostHoldingHalfSentRequestsLeavesRoomForTheOthers)
{
    // A cap in all they can pass.
    CorvalletLiveServer::Limits limits;
    limits.maxConnections = 64;
    start(limits);
    const int flood = int(limits.maxConnections) + 6;
    test::openLoopbackClients(m_clients, QStringLiteral("127.0.0.1"), m_port, flood,
                              "GET /api/state HTTP/1.1\r\nHost: 127.0");
    m_clients.push_back(std::make_unique<test::LoopbackHttpClient>(QStringLiteral("127.0.0.2"), m_port));
    test::LoopbackHttpClient& other = *m_clients.back();
    ASSERT_TRUE(other.connected());
    other.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(other.answer().startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(test::waitUntil([&] {
        int open = 0;
        for (int i = 0; i < flood; ++i)
            open += m_clients[std::size_t(i)]->closed() ? 0 : 1;
        return open <= int(limits.maxConnectionsPerHost);
    }));
}

// Fifty hosts, each holding several half-sent requests, more than the server
// takes in all: a new host is still answered, every time, while they go on
// opening more. The hosts over their fair share give way.
TEST_F(StageDisplayIntakeTest, FiftyHostsHoldingHalfSentRequestsLeaveANewHostServed)
{
    // A cap in all they can pass.
    CorvalletLiveServer::Limits limits;
    limits.maxConnections = 64;
    start(limits);
    constexpr int kHostile = 50;
    auto hostile = [](int h) { return QStringLiteral("127.0.1.%1").arg(h + 1); };
    for (int h = 0; h < kHostile; ++h)
        test::openLoopbackClients(m_clients, hostile(h), m_port, 4, "GET /api/state HTTP/1.1\r\nHost: 127.0");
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

// The head of a post of the PIN form is judged before its body is waited
// for: what the body cannot change is answered at once; a head that may
// post still has its body read.
TEST_F(StageDisplayIntakeTest, APostOfThePinFormIsJudgedOnItsHeadBeforeItsBodyIsWaitedFor)
{
    const QString pin = QStringLiteral("4821");
    start(CorvalletLiveServer::Limits(), pin);
    m_server->setAutoAccept(false);
    m_server->approve(QStringLiteral("SCREEN-1"));
    const QString from = QStringLiteral("127.0.0.1");
    struct Case {
        const char* name;
        QByteArray fields;
        int status;
    };
    const Case cases[] = {
        {"an unapproved screen", "Cookie: qv_display=SCREEN-2\r\n", 403},
        {"another origin", "Cookie: qv_display=SCREEN-1\r\nOrigin: http://stage.example\r\n", 403},
        {"a wrong PIN in its head", "Cookie: qv_display=SCREEN-1\r\nX-PIN: 0000\r\n", 401},
    };
    for (const Case& c : cases) {
        QByteArray answer;
        EXPECT_EQ(ask(from, halfPostedForm(c.fields), &answer), c.status) << c.name << ": " << answer.constData();
    }

    // The form of an approved screen, its body after its head: the right
    // PIN opens the page and gives a session.
    const QByteArray body = "pin=" + pin.toLatin1();
    test::LoopbackHttpClient form(from, m_port);
    ASSERT_TRUE(form.connected());
    form.send("POST /messaging HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: qv_display=SCREEN-1\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
              + QByteArray::number(body.size()) + "\r\n\r\n");
    form.send(body);
    form.answer();
    EXPECT_EQ(form.status(), 200) << form.received().constData();
    EXPECT_TRUE(form.received().contains("Set-Cookie: corvallet_live_session=")) << form.received().constData();
}

// Addresses each holding half-posted PIN forms, more than the server takes
// in all (IPv4 aliases) or one network may hold (a /64), opened again as the
// server closes them: a crew device with a session and a new host beside
// them, in their /64 or among their addresses, are answered every time.
TEST_F(StageDisplayIntakeTest, HalfPostedFormsLeaveACrewDeviceAndANewHostAnswered)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    struct Flood {
        const char* name;
        QString (*stranger)(int address);
        QString crew;
        QString (*newHost)(int round);
        // What the flood holds once the server closed the rest: the cap in
        // all, or its network's.
        int holds;
    };
    constexpr int kAddresses = 20;
    constexpr int kEach = 8;
    constexpr int kRounds = 4;
    CorvalletLiveServer::Limits limits;
    limits.maxConnections = 128;
    limits.maxConnectionsPerNetwork = 64;
    const Flood floods[] = {
        {"IPv4 aliases", [](int a) { return test::aliasAddress(1, a); }, test::aliasAddress(0, 9),
         [](int r) { return test::aliasAddress(0, 20 + r); }, int(limits.maxConnections)},
        {"one /64", [](int a) { return test::aliasAddress6(1, 0x100 + a); }, test::aliasAddress6(1, 0xc0de),
         [](int r) { return test::aliasAddress6(1, 0xbe00 + r); }, int(limits.maxConnectionsPerNetwork)},
    };
    const QString pin = QStringLiteral("4821");
    for (const Flood& flood : floods) {
        start(limits, pin);
        const QByteArray cookie = signIn(flood.crew, pin);
        ASSERT_FALSE(cookie.isEmpty()) << flood.name;
        std::vector<std::pair<QString, std::unique_ptr<test::LoopbackHttpClient>>> forms;
        for (int a = 0; a < kAddresses; ++a)
            for (int i = 0; i < kEach; ++i)
                forms.emplace_back(flood.stranger(a), nullptr);
        // Every form the server closed is opened again, until the server
        // holds all it lets the flood hold; false when the flood holds more.
        const auto fill = [&] {
            for (auto& [address, client] : forms) {
                if (client && !client->closed())
                    continue;
                client = std::make_unique<test::LoopbackHttpClient>(address, m_port);
                if (client->connected())
                    client->send(halfPostedForm());
            }
            return test::waitUntil(
                [&] {
                    int open = 0;
                    for (auto& one : forms)
                        open += one.second->closed() ? 0 : 1;
                    return open <= flood.holds;
                },
                std::chrono::seconds(30));
        };
        int messages = 0;
        int pages = 0;
        int newHostPages = 0;
        const QByteArray session = "Host: 127.0.0.1\r\nCookie: " + cookie + "\r\n";
        for (int round = 0; round < kRounds; ++round) {
            if (!fill()) {
                ADD_FAILURE() << flood.name << ": the flood holds more connections than the server's caps let it";
                break;
            }
            messages += ask(flood.crew, "POST /api/message?text=Standby%20" + QByteArray::number(round)
                                            + " HTTP/1.1\r\n" + session + "Content-Length: 0\r\n\r\n")
                                == 200
                            ? 1
                            : 0;
            fill();
            pages += ask(flood.crew, "GET /messaging HTTP/1.1\r\n" + session + "\r\n") == 200 ? 1 : 0;
            fill();
            newHostPages += ask(flood.newHost(round), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") == 200 ? 1 : 0;
        }
        std::cout << flood.name << ": " << forms.size() << " half-posted forms; crew device: " << messages << " of "
                  << kRounds << " messages, " << pages << " of " << kRounds << " messaging pages; new hosts: "
                  << newHostPages << " of " << kRounds << " pages" << std::endl;
        EXPECT_EQ(messages, kRounds) << flood.name;
        EXPECT_EQ(pages, kRounds) << flood.name;
        EXPECT_EQ(newHostPages, kRounds) << flood.name;
        forms.clear();
        m_clients.clear();
        m_server.reset();
    }
}

// A crowd of strangers that pipeline requests and never read the replies
// holds every connection it gets with a reply waiting on it: such a
// connection gives way as an idle one does, so a new host still gets its
// page and its stream, and a signed-in crew device its page.
TEST_F(StageDisplayIntakeTest, StrangersThatNeverReadTheirRepliesLeaveRoomForOthers)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    const QString pin = QStringLiteral("4821");
    start(CorvalletLiveServer::Limits{}, pin);
    const QString crew = test::aliasAddress(0, 9);
    const QByteArray cookie = signIn(crew, pin);
    ASSERT_FALSE(cookie.isEmpty());
    test::UnreadingCrowd crowd(m_port, 90, 24, 50, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(crowd.connections(), 90 * 24) << "the crowd could not connect";
    ASSERT_TRUE(crowd.settled()) << "the server took the crowd's connections in too slowly";
    // Asked again while refused, as a browser does, within the bound of the
    // other crowds' cases.
    QByteArray answer;
    EXPECT_TRUE(test::waitUntil(
        [&] { return ask(test::aliasAddress(0, 30), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", &answer) == 200; },
        std::chrono::seconds(30)))
        << answer.left(200).constData();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return ask(crew, "GET /messaging HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n", &answer)
                   == 200;
        },
        std::chrono::seconds(30)))
        << answer.left(200).constData();
    test::LoopbackHttpClient stream(test::aliasAddress(0, 31), m_port);
    ASSERT_TRUE(stream.connected());
    stream.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return test::streamSettled(stream); }, std::chrono::seconds(60)));
    EXPECT_TRUE(test::holdsFirstEvent(stream)) << stream.received().left(200).constData();
}

// Screens opened all at once from several hosts: each host gets at most its
// share of event streams, and the server exactly its cap.
TEST_F(StageDisplayIntakeTest, EventStreamsAreCappedPerHostAndInAll)
{
    CorvalletLiveServer::Limits limits;
    limits.maxStreams = 10;
    limits.maxStreamsPerHost = 3;
    start(limits);
    constexpr int kHosts = 4;
    constexpr int kOpensPerHost = 6;
    for (int h = 0; h < kHosts; ++h)
        test::openLoopbackClients(m_clients, QStringLiteral("127.0.0.%1").arg(h + 2), m_port, kOpensPerHost,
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
    // A host over its fair share gave its newest stream up to the last
    // host: the streams still open are the caps'.
    const auto openOf = [&](int h) {
        int ofHost = 0;
        for (int i = 0; i < kOpensPerHost; ++i) {
            test::LoopbackHttpClient& one = *m_clients[std::size_t(h * kOpensPerHost + i)];
            EXPECT_TRUE(one.status() == 200 || one.status() == 503) << one.status();
            ofHost += one.status() == 200 && !one.closed() ? 1 : 0;
        }
        return ofHost;
    };
    ASSERT_TRUE(test::waitUntil([&] {
        int streams = 0;
        for (int h = 0; h < kHosts; ++h)
            streams += openOf(h);
        return streams == 10;
    }));
    for (int h = 0; h < kHosts; ++h) {
        EXPECT_LE(openOf(h), 3) << "host " << h;
        EXPECT_GE(openOf(h), 2) << "host " << h;
    }
}

// Every long-lived stream counts against the same caps, and a host over its
// fair share gives its newest up to a new host, whichever kind it is.
TEST_F(StageDisplayIntakeTest, EveryKindOfStreamIsCountedAndGivenUpToANewHost)
{
    struct Kind {
        const char* name;
        QByteArray request;
        int status;
    };
    const Kind kinds[] = {
        {"events", "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
        {"picture", "GET /stream.mjpeg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
        {"show audio",
         "GET /audio.ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         101},
    };
    for (const Kind& kind : kinds) {
        CorvalletLiveServer::Limits limits;
        limits.maxStreams = 2;
        limits.maxStreamsPerHost = 2;
        start(limits);
        const auto open = [&](const QString& from) {
            m_clients.push_back(std::make_unique<test::LoopbackHttpClient>(from, m_port));
            test::LoopbackHttpClient& one = *m_clients.back();
            EXPECT_TRUE(one.connected()) << kind.name;
            one.send(kind.request);
            EXPECT_TRUE(test::waitUntil([&] { return one.status() != 0 || one.closed(); })) << kind.name;
            return one.status();
        };
        EXPECT_EQ(open(QStringLiteral("127.0.0.2")), kind.status) << kind.name;
        EXPECT_EQ(open(QStringLiteral("127.0.0.2")), kind.status) << kind.name;
        EXPECT_EQ(open(QStringLiteral("127.0.0.3")), kind.status) << kind.name;
        // The first host's newest went; its first stays.
        EXPECT_TRUE(test::waitUntil([&] { return m_clients[1]->closed(); })) << kind.name;
        EXPECT_FALSE(m_clients[0]->closed()) << kind.name;
        // A third for the first host would be more than the other holds.
        EXPECT_EQ(open(QStringLiteral("127.0.0.2")), 503) << kind.name;
        EXPECT_FALSE(m_clients[2]->closed()) << kind.name;
        m_clients.clear();
        m_server.reset();
    }
}

// Fifty addresses open event streams until the server refuses them and hold
// all it lets them. A new address still gets the page and a stream that
// delivers its first event, and keeps it while they go on opening more; the
// refusals and the streams given up are in the log with the addresses, and
// the settings tab's line says who was refused.
TEST_F(StageDisplayIntakeTest, FiftyHostsHoldingAllTheyMayLeaveANewHostItsPageAndAStream)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    // Caps they can fill: 64 streams and connections in all.
    CorvalletLiveServer::Limits limits;
    limits.maxStreams = 64;
    limits.maxConnections = 64;
    start(limits);
    constexpr int kHostile = 50;
    const QByteArray events = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const int attempts = int(limits.maxStreamsPerHost) + 1;
    for (int h = 0; h < kHostile; ++h)
        test::openStreamsUntilRefused(m_clients, test::aliasAddress(1, h), m_port, events, attempts);
    // They hold every stream there is.
    EXPECT_TRUE(test::waitUntil([&] { return test::openStreams(m_clients) == int(limits.maxStreams); }))
        << test::openStreams(m_clients);

    QElapsedTimer waited;
    waited.start();
    test::LoopbackHttpClient page(test::aliasAddress(2, 0), m_port);
    ASSERT_TRUE(page.connected());
    page.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    page.answer();
    EXPECT_EQ(page.status(), 200);
    auto stream = std::make_unique<test::LoopbackHttpClient>(test::aliasAddress(2, 0), m_port);
    ASSERT_TRUE(stream->connected());
    stream->send(events);
    EXPECT_TRUE(test::waitUntil([&] { return test::holdsFirstEvent(*stream) || stream->closed(); }));
    ASSERT_TRUE(test::holdsFirstEvent(*stream)) << stream->received().constData();
    std::cout << "A new host's wait for its page and first event under " << kHostile
              << " hosts holding all they may: " << waited.elapsed() << " ms" << std::endl;

    // Each of them tries again: the new host, within its share, keeps its
    // stream.
    for (int h = 0; h < kHostile; ++h)
        test::openStreamsUntilRefused(m_clients, test::aliasAddress(1, h), m_port, events, 1);
    EXPECT_FALSE(stream->closed());

    EXPECT_TRUE(test::waitUntil([&] {
        return m_server->intakeRefusals().contains(QStringLiteral(" screens refused: too many from 10.77.1."));
    })) << m_server->intakeRefusals().toStdString();
    EXPECT_GE(logLinesWith(QStringLiteral("Refused a stream from 10.77.1.")), 1);
    EXPECT_GE(logLinesWith(QStringLiteral("Closed the newest stream of 10.77.1.")), 1);
}

// A screen let into a display whose every stream a crowd of strangers holds,
// one each (as many IPv4 addresses as the streams in all, or as many
// addresses of one /64 as that /64 may hold): the strangers given up reopen
// at once, round after round, and new strangers come beside them; the
// screen just let in keeps its stream all along, and every stranger is
// served or told the display is full.
TEST_F(StageDisplayIntakeTest, AScreenLetIntoAFullDisplayKeepsItsStreamWhileTheCrowdReopens)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    struct Case {
        const char* name;
        bool oneNetwork;
    };
    const Case cases[] = {{"IPv4 strangers holding every stream", false},
                          {"addresses of one /64 holding all it may", true}};
    constexpr int kPlaces = 16;
    constexpr int kOutsiders = 4;
    constexpr int kRounds = 4;
    constexpr int kNewEachRound = 2;
    for (const Case& c : cases) {
        CorvalletLiveServer::Limits limits;
        if (c.oneNetwork)
            limits.maxStreamsPerNetwork = kPlaces;
        else
            limits.maxStreams = kPlaces;
        // Every stream of the crowd stays one let in lately however slow
        // the machine: the case where the screen was most at risk.
        limits.streamSettle = std::chrono::minutes(10);
        start(limits);
        const auto stranger = [&](int i) {
            return c.oneNetwork ? test::aliasAddress6(1, 0x100 + i) : test::aliasAddress(1, i);
        };
        const QByteArray events = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // The crowd, and the stream each address holds last.
        QHash<QString, test::LoopbackHttpClient*> last;
        const auto openFrom = [&](const QString& from) {
            test::openStreamsUntilRefused(m_clients, from, m_port, events, 1);
            last.insert(from, m_clients.back().get());
        };
        int strangers = 0;
        for (; strangers < kPlaces + kOutsiders; ++strangers)
            openFrom(stranger(strangers));
        ASSERT_TRUE(test::waitUntil([&] { return test::openStreams(m_clients) == kPlaces; }))
            << c.name << ": " << test::openStreams(m_clients);

        // The screen, dialled in from an address of its own (of the crowd's
        // /64 where they hold all it may).
        const QString screenAddress = c.oneNetwork ? test::aliasAddress6(1, 0xa000) : test::aliasAddress(2, 0);
        auto screen = std::make_unique<test::LoopbackHttpClient>(screenAddress, m_port);
        ASSERT_TRUE(screen->connected());
        screen->send(events);
        EXPECT_TRUE(test::waitUntil([&] { return test::streamSettled(*screen); })) << c.name;
        ASSERT_TRUE(test::holdsFirstEvent(*screen)) << c.name << ": " << screen->received().constData();

        int reopened = 0;
        int toldFull = 0;
        for (int round = 0; round < kRounds; ++round) {
            // Every stranger whose stream is gone opens again at once.
            for (auto it = last.begin(); it != last.end(); ++it) {
                if (test::holdsFirstEvent(**it) && !(*it)->closed())
                    continue;
                ++reopened;
                openFrom(it.key());
            }
            for (int n = 0; n < kNewEachRound; ++n)
                openFrom(stranger(strangers++));
        }
        for (auto it = last.begin(); it != last.end(); ++it) {
            test::LoopbackHttpClient& one = **it;
            if (test::holdsFirstEvent(one))
                continue;
            one.answer();
            toldFull += one.status() == 503 ? 1 : 0;
            EXPECT_TRUE(one.status() == 503 && one.received().contains("This display is full"))
                << c.name << ", " << it.key().toStdString() << ": " << one.received().constData();
        }
        std::cout << c.name << ": " << reopened << " reopens and " << kRounds * kNewEachRound
                  << " new strangers after the screen got in; " << toldFull
                  << " of the last tries told the display is full; the screen's stream "
                  << (screen->closed() ? "closed" : "open") << std::endl;
        // The crowd holds every place but the screen's once each stream
        // given up is seen closed (all of them, had the screen's been).
        EXPECT_TRUE(test::waitUntil([&] { return test::openStreams(m_clients) == kPlaces - 1; }))
            << c.name << ": " << test::openStreams(m_clients);
        EXPECT_FALSE(screen->closed()) << c.name;
        EXPECT_TRUE(test::holdsFirstEvent(*screen)) << c.name;
        EXPECT_GT(reopened, 0) << c.name;
        screen.reset();
        m_clients.clear();
        m_server.reset();
    }
}

// The crowd that holds every place and opens again as soon as a stream of it
// is given up, once the screen's stream has been open longer than the
// settling time: the stranger the screen displaced, free to trade again,
// takes another stranger's place, never the screen's, however often the
// crowd trades places afterwards.
TEST_F(StageDisplayIntakeTest, AScreenKeepsItsStreamOnceSettledWhileTheStrangerItDisplacedTradesBack)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    struct Case {
        const char* name;
        bool oneNetwork;
    };
    const Case cases[] = {{"IPv4 strangers holding every stream", false},
                          {"addresses of one /64 holding all it may", true}};
    constexpr int kPlaces = 8;
    constexpr int kTradesBack = 4;
    const auto settle = std::chrono::milliseconds(500);
    for (const Case& c : cases) {
        CorvalletLiveServer::Limits limits;
        if (c.oneNetwork)
            limits.maxStreamsPerNetwork = kPlaces;
        else
            limits.maxStreams = kPlaces;
        limits.streamSettle = settle;
        start(limits);
        const auto stranger = [&](int i) {
            return c.oneNetwork ? test::aliasAddress6(1, 0x100 + i) : test::aliasAddress(1, i);
        };
        const QByteArray events = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QHash<QString, test::LoopbackHttpClient*> last;
        const auto openFrom = [&](const QString& from) {
            const int got = test::openStreamsUntilRefused(m_clients, from, m_port, events, 1);
            last.insert(from, m_clients.back().get());
            return got == 1;
        };
        for (int i = 0; i < kPlaces; ++i)
            ASSERT_TRUE(openFrom(stranger(i))) << c.name;
        // The crowd's streams have all settled.
        QElapsedTimer since;
        since.start();
        ASSERT_TRUE(test::waitUntil([&] { return since.elapsed() > 2 * settle.count(); }));

        const QString screenAddress = c.oneNetwork ? test::aliasAddress6(1, 0xa000) : test::aliasAddress(2, 0);
        auto screen = std::make_unique<test::LoopbackHttpClient>(screenAddress, m_port);
        ASSERT_TRUE(screen->connected());
        screen->send(events);
        EXPECT_TRUE(test::waitUntil([&] { return test::streamSettled(*screen); })) << c.name;
        ASSERT_TRUE(test::holdsFirstEvent(*screen)) << c.name << ": " << screen->received().constData();
        QElapsedTimer screenOpen;
        screenOpen.start();

        // Every stranger whose stream is gone opens again at once, until
        // strangers have traded back in several times after the screen's
        // stream settled (or the screen's stream is gone).
        int tradedBack = 0;
        int refused = 0;
        const bool traded = test::waitUntil(
            [&] {
                for (auto it = last.begin(); it != last.end(); ++it) {
                    if (test::holdsFirstEvent(**it) && !(*it)->closed())
                        continue;
                    const bool afterSettle = screenOpen.elapsed() > 2 * settle.count();
                    if (openFrom(it.key()))
                        tradedBack += afterSettle ? 1 : 0;
                    else
                        ++refused;
                }
                return tradedBack >= kTradesBack || screen->closed();
            },
            std::chrono::seconds(120));
        std::cout << c.name << ": " << tradedBack << " strangers traded back in after the screen's stream settled, "
                  << refused << " tries refused; the screen's stream "
                  << (screen->closed() ? "closed" : "open") << std::endl;
        EXPECT_TRUE(traded) << c.name << ": the crowd never traded back in";
        EXPECT_FALSE(screen->closed()) << c.name;
        EXPECT_TRUE(test::holdsFirstEvent(*screen)) << c.name;
        screen.reset();
        m_clients.clear();
        m_server.reset();
    }
}

// Strangers opening connections as fast as they can while the main thread is
// busy, each sending a whole request (a page's, a stream's) and closing: what reaches the main thread is a few gathered pieces
// of work, not one each, and a screen's page asked for after them (from
// another address) is answered. The main thread's work is counted as the
// events posted to the application object (how work is handed to it).
TEST_F(StageDisplayIntakeTest, ACrowdSendingRequestsAndClosingMakesBoundedMainThreadWork)
{
    start(CorvalletLiveServer::Limits());
    constexpr int kCrowd = 3000;
    struct Case {
        const char* what;
        QByteArray sent;  // by each stranger before it closes
    };
    const Case cases[] = {
        {"a page's request", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"a stream's request", "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // A screen's page answered while the main thread runs.
        ASSERT_EQ(ask(QStringLiteral("127.0.0.1"), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), 200) << c.what;
        test::MainThreadWork counted;
        // The main thread runs nothing while the crowd comes and goes: until
        // the system holds none of its connections for the server to accept
        // (when the crowd's last has closed, hundreds may still wait there;
        // each would be the server's to serve while the page is asked for).
        ASSERT_EQ(test::ClosingCrowd(m_port, kCrowd, [&](int) { return c.sent; }).join(), kCrowd) << c.what;
        const int leftAtItsEnd = test::acceptQueueLength(m_port);
        ASSERT_GE(leftAtItsEnd, 0) << c.what << ": the server's listener is not among the system's";
        while (test::acceptQueueLength(m_port) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        counted.start();
        QByteArray answer;
        const int status = ask(QStringLiteral("127.0.0.1"), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", &answer);
        const int posted = counted.stop();
        EXPECT_EQ(status, 200) << c.what << ": " << answer.left(300).constData();
        std::cout << c.what << ": " << kCrowd << " of them (" << leftAtItsEnd
                  << " still to accept as the last closed), " << posted
                  << " pieces of work handed to the main thread until the screen's page was answered" << std::endl;
        // The gathered heads, requests, closes and refusals, and what each
        // connection the crowd's address may hold open costs (its request,
        // its reply, its close: bounded by that address's cap): nothing for
        // each stranger.
        EXPECT_LT(posted, 8 * int(CorvalletLiveServer::Limits().maxConnectionsPerHost) + 20) << c.what;
    }
}

}  // namespace

}  // namespace StageDisplayIntakeTest_cpp
