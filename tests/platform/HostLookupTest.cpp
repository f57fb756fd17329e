// Name look-ups of the connections on a machine whose name server does not
// answer: a private network namespace whose resolver is a socket of this test
// that takes the queries and never replies. The connection and its queue end
// while the look-up still waits for the name server (before, the end of the
// queue's io_context joined Asio's resolver thread, and the quitting main
// thread waited for the name server's time-out).
#include "foundation/SerialQueue.h"
#include "platform/net/AddressedRequest.h"
#include "platform/net/HostLookup.h"
#include "platform/net/TcpConnection.h"
#include "platform/net/UdpConnection.h"
#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"

#include <QFuture>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace HostLookupTest_cpp {

using namespace corvallet;

namespace {

constexpr const char* kSilentResolver = "CORVALLET_SILENT_RESOLVER";

// The resolver's time-out is its longest (30 s, one try): a queue that waited
// for the look-up would end only after it.
test::NamespaceRun rerunWithASilentResolver()
{
    return test::rerunCurrentTestInNamespace(
        QStringLiteral("-nm"), QStringLiteral("ip"),
        QStringLiteral("ip link set lo up && printf 'nameserver 127.0.0.1\\noptions timeout:30 attempts:1\\n' > \"$2\" "
                       "&& mount --bind \"$2\" /etc/resolv.conf"),
        {test::makeTempDir(QStringLiteral("resolver")) + QStringLiteral("/resolv.conf")}, kSilentResolver,
        QStringLiteral("1"));
}

// Takes the queries on 127.0.0.1:53 and answers none.
class SilentNameServer {
public:
    SilentNameServer()
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (m_bound)
            m_reader = std::thread([this] {
                char buffer[1500];
                while (::recv(m_socket, buffer, sizeof buffer, 0) > 0)
                    ++m_queries;
            });
    }
    ~SilentNameServer()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        if (m_reader.joinable())
            m_reader.join();
        ::close(m_socket);
    }
    bool bound() const { return m_bound; }
    int queries() const { return m_queries.load(); }

private:
    int m_socket = -1;
    bool m_bound = false;
    std::atomic<int> m_queries{0};
    std::thread m_reader;
};

struct ConnectionCase {
    const char* name;
    // Makes and starts a connection to a name on `queue`; its end is the
    // returned function's end.
    std::function<std::shared_ptr<void>(SerialQueue& queue)> connect;
};

void PrintTo(const ConnectionCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostLookupSilentResolver : public ::testing::TestWithParam<ConnectionCase> {};

}  // namespace

TEST_P(HostLookupSilentResolver, AConnectionAndItsQueueEndWhileTheLookUpStillWaits)
{
    if (!qEnvironmentVariableIsSet(kSilentResolver)) {
        const test::NamespaceRun run = rerunWithASilentResolver();
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    SilentNameServer server;
    ASSERT_TRUE(server.bound());
    auto queue = std::make_unique<SerialQueue>(QStringLiteral("corvallet.test.lookup"));
    std::shared_ptr<void> connection = GetParam().connect(*queue);
    ASSERT_TRUE(test::waitUntil([&] { return server.queries() > 0; }));
    // Ended on a thread of the test's own, as the quitting main thread ends
    // a link: it is done long before the name server's 30 s are up.
    std::atomic<bool> ended{false};
    std::thread end([&] {
        connection.reset();
        queue.reset();
        ended = true;
    });
    EXPECT_TRUE(test::waitUntil([&] { return ended.load(); }, std::chrono::seconds(20)));
    end.join();
}

INSTANTIATE_TEST_SUITE_P(
    Connections, HostLookupSilentResolver,
    ::testing::Values(
        ConnectionCase{"tcp",
                       [](SerialQueue& queue) {
                           auto c = std::make_shared<TcpConnection>(queue, QStringLiteral("mixer.venue.example"), 49280);
                           c->start([](NetConnectionState, const QString&) {}, [](const QByteArray&) {});
                           return std::shared_ptr<void>(c);
                       }},
        ConnectionCase{"udp",
                       [](SerialQueue& queue) {
                           auto c = std::make_shared<UdpConnection>(queue, QStringLiteral("media.venue.example"), 5010);
                           c->start([](NetConnectionState, const QString&) {}, [](const QByteArray&) {});
                           return std::shared_ptr<void>(c);
                       }}),
    [](const ::testing::TestParamInfo<ConnectionCase>& info) { return std::string(info.param.name); });

// An address needs no look-up; a name the resolver has not is answered empty.
TEST(HostLookup, AnAddressAnswersAtOnceAndAnUnknownNameEmpty)
{
    SerialQueue queue(QStringLiteral("corvallet.test.lookup"));
    std::optional<QStringList> address;
    auto kept = HostLookup::start(queue, QStringLiteral(" 127.0.0.1 "), [&](const QStringList& a) { address = a; });
    ASSERT_TRUE(test::waitUntil([&] { return address.has_value(); }));
    EXPECT_EQ(*address, QStringList{QStringLiteral("127.0.0.1")});

    std::optional<QStringList> unknown;
    auto asked = HostLookup::start(queue, QStringLiteral("nowhere.invalid"), [&](const QStringList& a) { unknown = a; },
                                   [](const QString&) { return QStringList{}; });
    ASSERT_TRUE(test::waitUntil([&] { return unknown.has_value(); }));
    EXPECT_TRUE(unknown->isEmpty());

    // Dropped before it answers: nothing arrives.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto late = std::make_shared<std::atomic<bool>>(false);
    auto dropped = HostLookup::start(queue, QStringLiteral("slow.invalid"), [late](const QStringList&) { *late = true; },
                                     [release](const QString&) {
                                         while (!release->load())
                                             std::this_thread::yield();
                                         return QStringList{QStringLiteral("10.0.0.9")};
                                     });
    dropped->drop();
    *release = true;
    queue.sync([] {});
    test::processEvents();
    EXPECT_FALSE(late->load());
}

// The look-up the Qt networking uses: a resolver that never answers holds
// only its own thread, an address answers at once, a name found is kept for
// a minute (the poll of a named host asks once), and a name not found is
// asked again next time.
TEST(HostLookup, QtNetworkingLooksNamesUpOnAThreadOfItsOwnAndKeepsWhatItFound)
{
    std::mutex mutex;
    QStringList asked;
    auto release = std::make_shared<std::atomic<bool>>(false);
    const HostLookup::Resolve before = HostLookup::useResolver([&, release](const QString& host) {
        {
            std::lock_guard lock(mutex);
            asked.append(host);
        }
        if (host == QStringLiteral("silent.test")) {
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return QStringList();
        }
        return host == QStringLiteral("stage.test") ? QStringList{QStringLiteral("::1"), QStringLiteral("127.0.0.1")}
                                                    : QStringList();
    });
    const auto askedOf = [&](const QString& host) {
        std::lock_guard lock(mutex);
        return asked.count(host);
    };

    QFuture<QStringList> silent = HostLookup::addresses(QStringLiteral("silent.test"));
    const QFuture<QStringList> address = HostLookup::addresses(QStringLiteral(" 10.1.2.3 "));
    ASSERT_TRUE(address.isFinished());
    EXPECT_EQ(address.result(), QStringList{QStringLiteral("10.1.2.3")});

    QFuture<QStringList> found = HostLookup::addresses(QStringLiteral("stage.test"));
    found.waitForFinished();
    EXPECT_EQ(found.result(), (QStringList{QStringLiteral("::1"), QStringLiteral("127.0.0.1")}));
    const QFuture<QStringList> kept = HostLookup::addresses(QStringLiteral("stage.test"));
    ASSERT_TRUE(kept.isFinished());
    EXPECT_EQ(kept.result(), found.result());
    EXPECT_EQ(askedOf(QStringLiteral("stage.test")), 1);

    for (int i = 0; i < 2; ++i) {
        QFuture<QStringList> missing = HostLookup::addresses(QStringLiteral("missing.test"));
        missing.waitForFinished();
        EXPECT_TRUE(missing.result().isEmpty());
    }
    EXPECT_EQ(askedOf(QStringLiteral("missing.test")), 2);

    // The silent one still waits, holding nothing else.
    EXPECT_FALSE(silent.isFinished());
    *release = true;
    silent.waitForFinished();
    EXPECT_TRUE(silent.result().isEmpty());
    HostLookup::useResolver(before);
}

// A request to a name goes to the address found: the name stays in the Host
// field and, over TLS, is the name checked and sent; an IPv4 address is
// taken before an IPv6 one.
TEST(HostLookup, ARequestGoesToTheAddressFoundWithItsNameKept)
{
    const QNetworkRequest plain = requestAtAddress(QNetworkRequest(QUrl(QStringLiteral("http://companion.test:8000/api/version"))),
                                                   {QStringLiteral("fe80::2"), QStringLiteral("10.0.0.5")});
    EXPECT_EQ(plain.url().toString(), QStringLiteral("http://10.0.0.5:8000/api/version"));
    EXPECT_EQ(plain.rawHeader("Host"), QByteArray("companion.test:8000"));
    EXPECT_TRUE(plain.peerVerifyName().isEmpty());

    const QNetworkRequest tls = requestAtAddress(QNetworkRequest(QUrl(QStringLiteral("https://updates.test/feed.json"))),
                                                 {QStringLiteral("2001:db8::7")});
    EXPECT_EQ(tls.url().host(), QStringLiteral("2001:db8::7"));
    EXPECT_EQ(tls.rawHeader("Host"), QByteArray("updates.test"));
    EXPECT_EQ(tls.peerVerifyName(), QStringLiteral("updates.test"));
    EXPECT_FALSE(tls.attribute(QNetworkRequest::Http2AllowedAttribute).toBool());

    // An address stays as it is.
    const QNetworkRequest numeric = requestAtAddress(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:9/x"))),
                                                     {QStringLiteral("10.0.0.5")});
    EXPECT_EQ(numeric.url().host(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(numeric.hasRawHeader("Host"));
}

}  // namespace HostLookupTest_cpp
