// What a web server whose state lives on the main thread hands that thread
// of a crowd's requests: real connections from loopback addresses (each
// another device to the server) while the main thread runs nothing, then
// the main thread's turns, in the order it ran what it was handed.
#include "platform/net/HttpServing.h"

#include "foundation/SerialQueue.h"
#include "platform/net/HttpReply.h"
#include "platform/net/HttpRequest.h"
#include "support/LoopbackAliases.h"
#include "support/LoopbackHttpClients.h"
#include "support/TestSupport.h"

#include <QMetaObject>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace HttpServingShareTest_cpp {

using namespace corvallet;

namespace {

struct ShareCase {
    const char* name;
    // The heads are judged on the main thread (their bodies wait for it);
    // else whole requests are answered there.
    bool heads;
    // The crowd's addresses (each its own network): one connection each,
    // or 40 of the one.
    int networks = 1;
    // The crowd's 40 and the screen are addresses of one IPv6 /64 (a
    // venue's Wi-Fi): the crowd's 40 of one address, or one each of 40.
    int addressesOfTheScreensNetwork = 0;
};

void PrintTo(const ShareCase& c, std::ostream* os)
{
    *os << c.name;
}

struct HttpServingShare : ::testing::TestWithParam<ShareCase> {};

// A crowd's requests (or heads) waiting for the main thread, from one
// address or from many, and then a screen's from another address: the main
// thread runs at most the crowd's network's share before the screen's (one
// of each network a round, when it is many), no turn of it more than
// kMainTurnEntries, and every one of the crowd's after, none lost.
TEST_P(HttpServingShare, AScreensRequestWaitsBehindNoMoreThanTheCrowdsShare)
{
    const ShareCase& c = GetParam();
    if (c.addressesOfTheScreensNetwork > 0)
        CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    const int kCrowd = c.networks > 1 ? c.networks : 40;
    SerialQueue queue(QStringLiteral("http share"));
    ByteStreamServer server(queue);
    QObject owner;
    std::atomic<int> onQueue{0};
    QStringList ran;
    // How many the main thread ran in each of its turns: a marker posted
    // at the first of a turn's runs after everything the turn ran.
    std::vector<int> perTurn;
    bool marked = false;
    const auto counted = [&] {
        if (!std::exchange(marked, true)) {
            perTurn.push_back(0);
            QMetaObject::invokeMethod(&owner, [&] { marked = false; }, Qt::QueuedConnection);
        }
        ++perTurn.back();
    };
    std::atomic<quint16> port{0};

    HttpReadLimits limits;
    HttpMainThreadHandlers handlers;
    handlers.closed = [](const HttpMainThreadHandlers::Connection&) {};
    handlers.listenerState = [&](const ByteStreamServer::ListenerState& state) { port = state.port; };
    handlers.request = [&](const HttpMainThreadHandlers::Connection& connection, const QByteArray&) {
        if (!c.heads) {
            ran.append(connection->remoteHost());
            counted();
        }
        connection->writeAndClose(http::textReply(200, QByteArrayLiteral("ok")));
    };
    if (c.heads) {
        limits.checkHead = gatheredHeadCheck(
            &owner,
            [&](const std::shared_ptr<ByteStreamConnection>& connection, const HttpRequest&,
                std::function<void(HttpHeadVerdict)> decide) {
                ran.append(connection->remoteHost());
                counted();
                decide({HttpHeadVerdict::Kind::readBody});
            },
            [&](const std::shared_ptr<ByteStreamConnection>&, const HttpRequest&) {
                ++onQueue;
                return false;
            });
    } else {
        handlers.onQueue = [&](const HttpMainThreadHandlers::Connection&, const QByteArray&) {
            ++onQueue;
            return false;
        };
    }
    ByteStreamServer::Options options;
    options.maxConnections = std::size_t(kCrowd) + 64;
    serveHttpOnMain(server, options, limits, &owner, std::move(handlers));
    ASSERT_TRUE(test::waitUntil([&] { return port.load() != 0; }));

    // A head whose body follows once the head was judged, or a whole request.
    const QByteArray head = c.heads ? QByteArrayLiteral("POST /form HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n")
                                    : QByteArrayLiteral("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    test::LoopbackHttpClients crowd;
    const auto crowdAddress = [&](int i) {
        if (c.addressesOfTheScreensNetwork > 0)
            return test::aliasAddress6(1, 1 + i % c.addressesOfTheScreensNetwork);
        return c.networks > 1 ? QStringLiteral("127.0.%1.%2").arg(1 + i % c.networks / 200).arg(1 + i % c.networks % 200)
                              : QStringLiteral("127.0.0.2");
    };
    for (int i = 0; i < kCrowd; ++i) {
        crowd.push_back(std::make_unique<test::LoopbackHttpClient>(crowdAddress(i), port));
        ASSERT_TRUE(crowd.back()->connected());
        crowd.back()->send(head);
    }
    // Every one of the crowd's read on the queue before the screen's is
    // sent; the main thread has run nothing meanwhile.
    while (onQueue.load() < kCrowd)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const QString screenAddress =
        c.addressesOfTheScreensNetwork > 0 ? test::aliasAddress6(1, 200) : QStringLiteral("127.0.0.3");
    test::LoopbackHttpClient screen(screenAddress, port);
    ASSERT_TRUE(screen.connected());
    screen.send(head);
    while (onQueue.load() < kCrowd + 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(ran.isEmpty());

    if (c.heads) {
        screen.send("ok");
        for (auto& each : crowd)
            each->send("ok");
    }
    EXPECT_TRUE(test::waitUntil([&] { return ran.size() == kCrowd + 1; }, std::chrono::seconds(60)))
        << c.name << ": " << ran.size() << " run";
    const qsizetype screenAt = ran.indexOf(screenAddress);
    ASSERT_FALSE(perTurn.empty()) << c.name;
    std::cout << c.name << ": the screen's was run after " << screenAt << " of the crowd's " << kCrowd << ", in "
              << perTurn.size() << " turns of at most " << *std::max_element(perTurn.begin(), perTurn.end())
              << std::endl;
    ASSERT_GE(screenAt, 0) << c.name;
    // Within the screen's network its addresses take turns the same way.
    const qsizetype share = c.networks > 1 ? c.networks
        : c.addressesOfTheScreensNetwork > 0 ? std::min<qsizetype>(c.addressesOfTheScreensNetwork, kCrowd)
                                             : qsizetype(kMainSharePerNetwork);
    EXPECT_LE(screenAt, share) << c.name;
    EXPECT_LE(*std::max_element(perTurn.begin(), perTurn.end()), int(kMainTurnEntries)) << c.name;
    if (c.addressesOfTheScreensNetwork == 0)
        for (int i = 0; i < c.networks; ++i)
            EXPECT_EQ(ran.count(crowdAddress(i)), kCrowd / c.networks) << c.name << " " << crowdAddress(i).toStdString();
    EXPECT_EQ(screen.answer().left(15), QByteArray("HTTP/1.1 200 OK")) << c.name;
    for (auto& each : crowd)
        EXPECT_EQ(each->answer().left(15), QByteArray("HTTP/1.1 200 OK")) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Turns, HttpServingShare,
                         ::testing::Values(ShareCase{"requests", false}, ShareCase{"heads", true},
                                           ShareCase{"requestsOf300Networks", false, 300},
                                           ShareCase{"headsOf300Networks", true, 300},
                                           ShareCase{"requestsOfTheScreensSlash64", false, 1, 1},
                                           ShareCase{"headsOfTheScreensSlash64", true, 1, 1},
                                           ShareCase{"requestsOf40AddressesOfTheScreensSlash64", false, 1, 40}),
                         [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace HttpServingShareTest_cpp
