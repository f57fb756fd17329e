// The stage display server beside a crowd of strangers' addresses, each
// holding event streams (no PIN opens those): 64, 200 and 1,000 of them,
// IPv4 aliases, IPv6 addresses of one /64 and of as many /64s, in a network
// namespace of the test's own; four addresses of one /64 holding all that
// /64 may; as many IPv4 aliases as there are open streams. A crew device
// that gave the PIN keeps its pages, messages and stream; a new host gets the
// page and a stream that delivers its first event while there is room for
// it; a new screen inside the crowd's own network gets in while that network
// has room for it (its addresses share it fairly); the screens the crew set
// up there (approved in the application, or opened with the PIN before)
// always get in; what the server has no room for is answered "This display
// is full", never reset.
#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"
#include "support/LoopbackAliases.h"
#include "support/LoopbackHttpClients.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>

#include <cstdio>

#include <gtest/gtest.h>

namespace StageDisplayCrowdTest_cpp {

using namespace corvallet;

namespace {

enum class Addresses { ipv4Aliases, oneIPv6Network, manyIPv6Networks };

struct Crowd {
    const char* name;
    int strangers;
    Addresses addresses;
    // Streams each stranger opens and holds.
    int streamsEach = 1;
    // The open streams in all (0: the server's own cap).
    std::size_t maxStreams = 0;
    // Whether a new screen without a session finds room: in a network of
    // its own, and inside the crowd's.
    bool roomForANewHost = true;
    bool roomInTheCrowdsNetwork = true;
};

// Stranger `i`'s address, the crew device's (beside them: in their /64, or
// sharing a stranger's) and the new host's.
QString strangerAddress(const Crowd& crowd, int i)
{
    switch (crowd.addresses) {
    case Addresses::ipv4Aliases: return test::aliasAddress(1 + i / 250, i % 250);
    case Addresses::oneIPv6Network: return test::aliasAddress6(1, 0x100 + i);
    case Addresses::manyIPv6Networks: return test::aliasAddress6(0x100 + i, 0);
    }
    return {};
}

QString crewAddress(const Crowd& crowd)
{
    switch (crowd.addresses) {
    case Addresses::ipv4Aliases: return test::aliasAddress(0, 9);
    case Addresses::oneIPv6Network: return test::aliasAddress6(1, 0xc0de);
    case Addresses::manyIPv6Networks: return test::aliasAddress6(0x100, 0xc0de);
    }
    return {};
}

QString newHostAddress(const Crowd& crowd)
{
    return crowd.addresses == Addresses::ipv4Aliases ? test::aliasAddress(0, 20) : test::aliasAddress6(2, 0);
}

// Screen `n`'s address inside the crowd's network (for IPv4 aliases, which
// are each their own, another alias beside theirs).
QString inCrowdAddress(const Crowd& crowd, int n)
{
    switch (crowd.addresses) {
    case Addresses::ipv4Aliases: return test::aliasAddress(0, 30 + n);
    case Addresses::oneIPv6Network: return test::aliasAddress6(1, 0xa000 + n);
    case Addresses::manyIPv6Networks: return test::aliasAddress6(0x100, 0xa000 + n);
    }
    return {};
}

class StageDisplayCrowdTest : public ::testing::TestWithParam<Crowd> {
protected:
    void TearDown() override
    {
        m_clients.clear();
        m_server.reset();
    }

    void start(const Crowd& crowd)
    {
        m_dir = QDir(test::makeTempDir(QStringLiteral("stagecrowd")));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_defaults->set(QLatin1String(StageDisplaySettingsKeys::port), 0);
        CorvalletLiveServer::Options options;
        options.defaults = m_defaults.get();
        options.mainScheduler = &m_scheduler;
        options.log = &m_log;
        if (crowd.maxStreams > 0)
            options.limits.maxStreams = crowd.maxStreams;
        m_server = std::make_unique<CorvalletLiveServer>(options);
        m_server->setShowFields([] { return QJsonObject{{QStringLiteral("showName"), QStringLiteral("Hamlet")}}; });
        ASSERT_TRUE(test::waitUntil([this] { return m_server->isPinLoaded(); }));
        m_server->setPin(kPin);
        ASSERT_TRUE(test::waitUntil([this] { return m_server->pin() == kPin; }));
        m_server->setPort(0);
        m_server->setEnabled(true);
        ASSERT_TRUE(test::waitUntil([this] { return m_server->isListening(); }));
        m_port = *m_server->boundPort();
    }

    // One request on a connection of its own; the answer, whole.
    QByteArray ask(const QString& from, const QByteArray& request)
    {
        test::LoopbackHttpClient client(from, m_port);
        if (!client.connected())
            return {};
        client.send(request);
        return client.answer();
    }

    // Opens a stream from `from` and keeps it in m_clients.
    test::LoopbackHttpClient& openStream(const QString& from, const QByteArray& cookie = {})
    {
        m_clients.push_back(std::make_unique<test::LoopbackHttpClient>(from, m_port));
        test::LoopbackHttpClient& client = *m_clients.back();
        if (client.connected())
            client.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (cookie.isEmpty() ? QByteArray() : "Cookie: " + cookie + "\r\n")
                        + "\r\n");
        return client;
    }

    const QString kPin = QStringLiteral("4821");
    QDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    ManualScheduler m_scheduler;
    AppLogManager m_log{test::makeTempDir(QStringLiteral("stagecrowdlog"))};
    std::unique_ptr<CorvalletLiveServer> m_server;
    quint16 m_port = 0;
    test::LoopbackHttpClients m_clients;
};

int status(const QByteArray& answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

TEST_P(StageDisplayCrowdTest, ACrewDeviceAndANewHostAreServedBesideStrangersHoldingStreams)
{
    if (!test::inLoopbackAliasNetwork()) {
        const test::NamespaceRun run = test::runCurrentTestWithLoopbackAliases();
        ASSERT_TRUE(run.ran) << "this test needs a private network namespace: " << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        // The figures, as the re-run printed them.
        for (const QString& line : run.output.split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral(" strangers hold ")))
                std::printf("%s\n", qPrintable(line));
        return;
    }
    const Crowd& crowd = GetParam();
    start(crowd);

    // The crew device signs in with the PIN and opens its stream, before
    // the strangers come.
    const QString crew = crewAddress(crowd);
    const QByteArray signedIn = ask(crew, "POST /api/session HTTP/1.1\r\nHost: 127.0.0.1\r\nX-PIN: " + kPin.toLatin1()
                                              + "\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(status(signedIn), 204) << signedIn.constData();
    const qsizetype at = signedIn.indexOf("Set-Cookie: ");
    ASSERT_GE(at, 0);
    const QByteArray cookie = signedIn.mid(at + 12, signedIn.indexOf(';', at) - at - 12);
    test::LoopbackHttpClient& crewStream = openStream(crew, cookie);
    ASSERT_TRUE(test::waitUntil([&] { return test::streamSettled(crewStream); }, std::chrono::seconds(60)));
    ASSERT_TRUE(test::holdsFirstEvent(crewStream)) << crewStream.received().constData();

    // Two screens inside the crowd's network the crew sets up before the
    // show: one approved in the application, one opened with the PIN (its
    // browser held a session then). Both come back later without a
    // session.
    const QByteArray approvedScreen = "qv_display=CREW-SCREEN-APPROVED";
    const QByteArray pinScreen = "qv_display=CREW-SCREEN-PIN";
    m_server->approve(QStringLiteral("CREW-SCREEN-APPROVED"));
    ASSERT_EQ(status(ask(inCrowdAddress(crowd, 1),
                         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "; " + pinScreen + "\r\n\r\n")),
              200);

    // Each stranger opens its streams and holds them.
    const std::size_t first = m_clients.size();
    for (int i = 0; i < crowd.strangers; ++i)
        for (int j = 0; j < crowd.streamsEach; ++j)
            openStream(strangerAddress(crowd, i));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (std::size_t i = first; i < m_clients.size(); ++i)
                if (!test::streamSettled(*m_clients[i]))
                    return false;
            return true;
        },
        std::chrono::seconds(120)));
    // Each is served, or told the display is full: none is reset.
    int holding = 0;
    int toldFull = 0;
    for (std::size_t i = first; i < m_clients.size(); ++i) {
        test::LoopbackHttpClient& one = *m_clients[i];
        if (test::holdsFirstEvent(one)) {
            ++holding;
            continue;
        }
        one.answer();
        const bool full = one.status() == 503 && one.received().contains("This display is full");
        toldFull += full ? 1 : 0;
        EXPECT_TRUE(full) << crowd.name << ", stranger " << i << ": " << one.received().constData();
    }

    // The crew device: its messages and messaging pages, and a second
    // stream.
    int messages = 0;
    int pages = 0;
    for (int i = 0; i < 20; ++i) {
        messages += status(ask(crew, "POST /api/message?text=Standby%20" + QByteArray::number(i)
                                         + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie
                                         + "\r\nContent-Length: 0\r\n\r\n"))
                            == 200
                        ? 1
                        : 0;
        pages += status(ask(crew, "GET /messaging HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n")) == 200
                     ? 1
                     : 0;
    }
    test::LoopbackHttpClient& crewAgain = openStream(crew, cookie);
    EXPECT_TRUE(test::waitUntil([&] { return test::streamSettled(crewAgain); }, std::chrono::seconds(60)));
    const bool crewStreamServed = test::holdsFirstEvent(crewAgain);

    // A new host: the page, then a stream up to its first event.
    QElapsedTimer waited;
    waited.start();
    const QString fresh = newHostAddress(crowd);
    const int page = status(ask(fresh, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    test::LoopbackHttpClient& freshStream = openStream(fresh);
    EXPECT_TRUE(test::waitUntil([&] { return test::streamSettled(freshStream); }, std::chrono::seconds(60)));
    const bool freshServed = test::holdsFirstEvent(freshStream);
    const qint64 freshMs = waited.elapsed();

    // Inside the crowd's network: a new screen, and the two the crew set
    // up, each from an address of its own.
    struct Screen {
        const char* name;
        QByteArray cookie;
        bool served;
    };
    const Screen screens[] = {
        {"a new screen", {}, crowd.roomInTheCrowdsNetwork},
        {"the screen approved in the application", approvedScreen, true},
        {"the screen opened with the PIN", pinScreen, true},
    };
    QString inCrowd;
    for (int n = 0; n < 3; ++n) {
        const Screen& screen = screens[n];
        test::LoopbackHttpClient& one = openStream(inCrowdAddress(crowd, 2 + n), screen.cookie);
        EXPECT_TRUE(test::waitUntil([&] { return test::streamSettled(one); }, std::chrono::seconds(60))) << screen.name;
        const bool served = test::holdsFirstEvent(one);
        inCrowd += QStringLiteral(", %1 %2").arg(QLatin1String(screen.name), served ? QStringLiteral("delivered")
                                                                                       : QStringLiteral("refused"));
        if (screen.served) {
            EXPECT_TRUE(served) << screen.name << ": " << one.received().constData();
        } else if (!served) {
            one.answer();
            EXPECT_TRUE(one.status() == 503 && one.received().contains("This display is full"))
                << screen.name << ": " << one.received().constData();
        }
    }

    std::printf("%s: %d strangers hold %d streams (%d told the display is full); crew device: %d of 20 messages, "
                "%d of 20 messaging pages, its stream %s, the first still open %s; new host: page %d, stream %s, "
                "%lld ms to its first event; inside the crowd's network%s\n",
                crowd.name, crowd.strangers, holding, toldFull, messages, pages,
                crewStreamServed ? "delivered" : "refused", crewStream.closed() ? "no" : "yes", page,
                freshServed ? "delivered" : "refused", static_cast<long long>(freshMs), qPrintable(inCrowd));
    ::testing::Test::RecordProperty("newHostFirstEventMs", std::to_string(freshMs));
    EXPECT_EQ(messages, 20);
    EXPECT_EQ(pages, 20);
    EXPECT_TRUE(crewStreamServed) << crewAgain.received().constData();
    EXPECT_FALSE(crewStream.closed());
    EXPECT_EQ(page, 200);
    if (crowd.roomForANewHost) {
        EXPECT_TRUE(freshServed) << freshStream.received().constData();
    } else if (!freshServed) {
        freshStream.answer();
        EXPECT_TRUE(freshStream.status() == 503 && freshStream.received().contains("This display is full"))
            << freshStream.received().constData();
    }
    // Refusals are said on the settings tab, by network.
    if (toldFull > 0) {
        EXPECT_TRUE(test::waitUntil([&] { return m_server->intakeRefusals().contains(QStringLiteral("screens refused")); }))
            << m_server->intakeRefusals().toStdString();
    }
}

// A new screen always gets in: where every stranger holds one stream (the
// 64 of a /64, or all the open streams in all), the newest of them gives way.
const Crowd kCrowds[] = {
    {"64 IPv4 aliases", 64, Addresses::ipv4Aliases},
    {"64 IPv6 addresses of one /64", 64, Addresses::oneIPv6Network},
    {"64 IPv6 addresses of 64 /64s", 64, Addresses::manyIPv6Networks},
    {"200 IPv4 aliases", 200, Addresses::ipv4Aliases},
    {"200 IPv6 addresses of one /64", 200, Addresses::oneIPv6Network},
    {"200 IPv6 addresses of 200 /64s", 200, Addresses::manyIPv6Networks},
    {"1000 IPv4 aliases", 1000, Addresses::ipv4Aliases},
    {"1000 IPv6 addresses of one /64", 1000, Addresses::oneIPv6Network},
    {"1000 IPv6 addresses of 1000 /64s", 1000, Addresses::manyIPv6Networks},
    {"4 IPv6 addresses of one /64 holding 16 streams each", 4, Addresses::oneIPv6Network, 16},
    {"64 IPv4 aliases holding all 64 open streams", 64, Addresses::ipv4Aliases, 1, 64},
    {"70 IPv4 aliases holding all 64 open streams", 70, Addresses::ipv4Aliases, 1, 64},
    {"1030 IPv4 aliases holding all 1024 open streams", 1030, Addresses::ipv4Aliases},
};

void PrintTo(const Crowd& crowd, std::ostream* out)
{
    *out << crowd.name;
}

INSTANTIATE_TEST_SUITE_P(Crowds, StageDisplayCrowdTest, ::testing::ValuesIn(kCrowds));

}  // namespace

}  // namespace StageDisplayCrowdTest_cpp
