/*
 * Runs the UDP connection, the UDP listener and the TCP connection over real loopback sockets and
 * checks the states, error texts and bytes they report. A test gives a Journal's handlers to
 * start(); they write on the SerialQueue while the test body polls the Journal through waitUntil,
 * so the Journal's mutex guards what both sides touch. An empty queue.sync acts as a barrier: work
 * queued before it has run when it returns, which gives weight to a check that nothing more
 * arrived. The descriptor tests warm up first and then compare counts before and after many
 * rounds.
 */
#include "foundation/SerialQueue.h"
#include "platform/net/TcpConnection.h"
#include "platform/net/UdpConnection.h"
#include "platform/net/UdpListener.h"
#include "platform/net/UdpPortHub.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NetTransportTest_cpp {

using namespace corvallet;
using corvallet::test::waitUntil;

namespace {

int openDescriptorCount()
{
    // Sockets appear here as links whose targets are not paths on disk, and QDir lists such
    // entries only with the System filter. The number is of use when compared with another one,
    // not by itself.
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// What a connection reports, collected on its queue.
struct Journal {
    std::mutex mutex;
    // Kept in order of arrival and never pruned, so a test can check the whole sequence as well as
    // the last entry.
    std::vector<std::pair<NetConnectionState, QString>> states;
    std::vector<QByteArray> received;

    NetStateHandler stateHandler()
    {
        // The lambda holds a plain pointer to this journal, so the journal has to exist for as
        // long as the handler can be called.
        return [this](NetConnectionState state, const QString& error) {
            std::lock_guard lock(mutex);
            states.emplace_back(state, error);
        };
    }
    std::function<void(const QByteArray&)> receiveHandler()
    {
        return [this](const QByteArray& data) {
            std::lock_guard lock(mutex);
            received.push_back(data);
        };
    }
    // Searches the whole history, not just the latest state, so a poll cannot miss a state that
    // was passed through quickly.
    bool reached(NetConnectionState state)
    {
        std::lock_guard lock(mutex);
        for (const auto& entry : states) {
            if (entry.first == state)
                return true;
        }
        return false;
    }
    // Gives the text of the first entry with this state. A null string means either that the state
    // was never reached or that it came without a text.
    QString errorOf(NetConnectionState state)
    {
        std::lock_guard lock(mutex);
        for (const auto& entry : states) {
            if (entry.first == state)
                return entry.second;
        }
        return QString();
    }
    std::vector<NetConnectionState> stateList()
    {
        std::lock_guard lock(mutex);
        std::vector<NetConnectionState> list;
        for (const auto& entry : states)
            list.push_back(entry.first);
        return list;
    }
    // Returns a copy made under the lock, so the caller can go through it while the queue keeps
    // appending.
    std::vector<QByteArray> receivedList()
    {
        std::lock_guard lock(mutex);
        return received;
    }
    // TCP keeps no message boundaries, so one write may arrive as several chunks; stream tests
    // compare the joined bytes.
    QByteArray joined()
    {
        std::lock_guard lock(mutex);
        QByteArray all;
        for (const auto& chunk : received)
            all += chunk;
        return all;
    }
};

// A peer's datagram with where it came from.
struct PeerDatagram {
    QByteArray payload;
    std::uint16_t fromPort = 0;
};

// Returns early with fewer datagrams than asked for on a timeout or an error, so the caller checks
// the size before indexing.
std::vector<PeerDatagram> waitForDatagrams(int fd, std::size_t count)
{
    std::vector<PeerDatagram> datagrams;
    // Larger than the largest UDP payload over IPv4, 65507 bytes, so recvfrom cuts nothing off.
    std::vector<char> buffer(70000);
    while (datagrams.size() < count) {
        pollfd p{fd, POLLIN, 0};
        // The ten seconds apply to each datagram, not to the whole call: waiting for two can take
        // nearly twenty.
        if (::poll(&p, 1, 10000) <= 0)
            break;
        sockaddr_in from{};
        // recvfrom overwrites the length with the size it filled in, so it is set afresh on each
        // round.
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0)
            break;
        datagrams.push_back({QByteArray(buffer.data(), static_cast<int>(n)), ntohs(from.sin_port)});
    }
    return datagrams;
}

// A TCP listener on 127.0.0.1 for the connection to meet.
class TcpTestServer {
public:
    // Binds to port 0, left so by the zeroed address, which makes the kernel pick a free port;
    // getsockname then tells which. Tests running side by side therefore do not compete for a
    // fixed number.
    TcpTestServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        socklen_t length = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
    }
    ~TcpTestServer()
    {
        closeClient();
        ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }
    // Polls first, so a connection that never comes gives false after ten seconds instead of a
    // hang. The new descriptor replaces m_client without closing the old one: call closeClient()
    // between two accepts.
    bool accept()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return false;
        m_client = ::accept(m_fd, nullptr, nullptr);
        return m_client >= 0;
    }
    // Without MSG_NOSIGNAL, writing to a connection the other side has closed would raise SIGPIPE
    // and end the whole test process.
    void write(const QByteArray& bytes) { ::send(m_client, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL); }
    // May return more than atLeast, since recv takes whatever is there up to the buffer's size,
    // and less when the peer closes or stays silent for ten seconds.
    QByteArray read(int atLeast)
    {
        QByteArray all;
        char buffer[4096];
        while (all.size() < atLeast) {
            pollfd p{m_client, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                break;
            const ssize_t n = ::recv(m_client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            all.append(buffer, static_cast<int>(n));
        }
        return all;
    }
    void closeClient()
    {
        if (m_client >= 0)
            ::close(m_client);
        // Resetting to -1 makes a second call do nothing, so the destructor can call this after a
        // test already has.
        m_client = -1;
    }

private:
    int m_fd = -1;
    int m_client = -1;
    std::uint16_t m_port = 0;
};

}  // namespace

TEST(UdpConnection, ExchangesDatagramsWithItsPeerOnlyAndDropsOversizedOnes)
{
    SerialQueue queue(QStringLiteral("test.udp-connection"));
    test::UdpTestSocket peer;
    test::UdpTestSocket stranger;
    Journal journal;
    UdpConnection::Options options;
    // Puts the limit between the two sizes sent below: 101 bytes is one too many, 100 bytes just
    // fits.
    options.maxDatagramSize = 100;
    UdpConnection connection(queue, QStringLiteral("127.0.0.1"), peer.port(), options);
    // Given before ready: waits, then leaves first.
    connection.send("early");
    connection.start(journal.stateHandler(), journal.receiveHandler());
    ASSERT_TRUE(waitUntil([&] { return journal.reached(NetConnectionState::ready); }));
    connection.send("later");
    const auto atPeer = waitForDatagrams(peer.fd(), 2);
    ASSERT_EQ(atPeer.size(), 2u);
    EXPECT_EQ(atPeer[0].payload, QByteArray("early"));
    EXPECT_EQ(atPeer[1].payload, QByteArray("later"));
    // The port the peer saw in the datagram must match the one the connection claims, which the
    // sends back to it rely on.
    EXPECT_EQ(atPeer[0].fromPort, connection.localPort());
    EXPECT_EQ(connection.remoteAddress(), QStringLiteral("127.0.0.1"));

    // The two unwanted datagrams go out before the two wanted ones, so by the time the wanted ones
    // are in, the others have had their chance to show up wrongly.
    stranger.sendTo("not for you", connection.localPort());
    peer.sendTo(QByteArray(101, 'x'), connection.localPort());
    peer.sendTo(QByteArray(100, 'y'), connection.localPort());
    peer.sendTo("reply", connection.localPort());
    ASSERT_TRUE(waitUntil([&] { return journal.receivedList().size() >= 2; }));
    // The wait above ends at two or more; this lets receive work already queued finish, so that an
    // unwanted third datagram would be seen by the exact count.
    queue.sync([] {});
    const auto received = journal.receivedList();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], QByteArray(100, 'y'));
    EXPECT_EQ(received[1], QByteArray("reply"));
    // Counts the 101-byte datagram alone: the stranger's is neither delivered nor counted as
    // dropped.
    EXPECT_EQ(connection.droppedCount(), 1u);
    // Comparing the whole list also rules out a repeated state or a failure caused by the
    // oversized datagram.
    const std::vector<NetConnectionState> expected{NetConnectionState::preparing, NetConnectionState::ready};
    EXPECT_EQ(journal.stateList(), expected);
}

TEST(UdpConnection, ReportsCancelledLastAndAHostItCannotResolveAsFailed)
{
    SerialQueue queue(QStringLiteral("test.udp-connection"));
    test::UdpTestSocket peer;
    Journal journal;
    UdpConnection connection(queue, QStringLiteral("127.0.0.1"), peer.port());
    connection.start(journal.stateHandler(), journal.receiveHandler());
    ASSERT_TRUE(waitUntil([&] { return journal.reached(NetConnectionState::ready); }));
    // Read while the connection is up, because the late datagram is aimed at this port after the
    // cancel.
    const quint16 local = connection.localPort();
    connection.cancel();
    ASSERT_TRUE(waitUntil([&] { return journal.reached(NetConnectionState::cancelled); }));
    peer.sendTo("too late", local);
    connection.send("after cancel");
    // Lets the send given after the cancel run before the checks that nothing arrived on either
    // side.
    queue.sync([] {});
    EXPECT_TRUE(journal.receivedList().empty());
    EXPECT_TRUE(test::waitingDatagrams(peer.fd()).empty());
    EXPECT_EQ(journal.stateList().back(), NetConnectionState::cancelled);

    Journal unresolved;
    // .invalid never resolves (RFC 6761); resolvers answer it at once.
    UdpConnection nowhere(queue, QStringLiteral("no-such-host.invalid"), 53000);
    nowhere.start(unresolved.stateHandler(), unresolved.receiveHandler());
    ASSERT_TRUE(waitUntil([&] { return unresolved.reached(NetConnectionState::failed); }));
    EXPECT_EQ(unresolved.errorOf(NetConnectionState::failed), QStringLiteral("cannot resolve no-such-host.invalid"));
}

TEST(UdpConnection, AReceiveErrorWhileThePeerIsAwayDoesNotEndTheConnection)
{
    SerialQueue queue(QStringLiteral("test.udp-connection"));
    // Binding a socket and destroying it yields a port number on which nobody listens for the
    // moment.
    auto away = std::make_unique<test::UdpTestSocket>();
    const std::uint16_t port = away->port();
    away.reset();
    Journal journal;
    UdpConnection::Options options;
    options.receiveRetryDelay = std::chrono::milliseconds(1);
    UdpConnection connection(queue, QStringLiteral("127.0.0.1"), port, options);
    connection.start(journal.stateHandler(), journal.receiveHandler());
    ASSERT_TRUE(waitUntil([&] { return journal.reached(NetConnectionState::ready); }));
    // Port unreachable comes back as a receive error on the connected socket.
    connection.send("anyone?");
    connection.send("anyone?");
    // Takes the very port the connection was opened to, since a connected UDP socket accepts
    // datagrams from that address and port alone. If another process has grabbed it meanwhile, the
    // next line stops the test.
    test::UdpTestSocket back("127.0.0.1", port);
    ASSERT_TRUE(back.isBound());
    back.sendTo("here now", connection.localPort());
    ASSERT_TRUE(waitUntil([&] { return !journal.receivedList().empty(); }));
    EXPECT_EQ(journal.receivedList().front(), QByteArray("here now"));
    EXPECT_FALSE(journal.reached(NetConnectionState::failed));
}

TEST(UdpConnection, ReconnectingManyTimesLeaksNoDescriptor)
{
    SerialQueue queue(QStringLiteral("test.udp-connection"));
    test::UdpTestSocket peer;
    auto connectOnce = [&](std::unique_ptr<UdpConnection>& slot, Journal& journal) {
        // Cancel before replace: the old socket is gone before the new one opens.
        slot.reset();
        slot = std::make_unique<UdpConnection>(queue, QStringLiteral("127.0.0.1"), peer.port());
        slot->start(journal.stateHandler(), journal.receiveHandler());
        return waitUntil([&] { return journal.reached(NetConnectionState::ready); });
    };
    std::unique_ptr<UdpConnection> connection;
    {
        // The first round opens whatever stays open for good after first use, so that the baseline
        // below already includes it.
        Journal warmUp;
        ASSERT_TRUE(connectOnce(connection, warmUp));
        connection.reset();
        queue.sync([] {});
    }
    const int before = openDescriptorCount();
    // A leak of one descriptor per round would leave the count 25 above the baseline, too far off
    // to be mistaken for a passing effect.
    for (int i = 0; i < 25; ++i) {
        Journal journal;
        ASSERT_TRUE(connectOnce(connection, journal));
        connection->send("ping");
        connection.reset();
        queue.sync([] {});
    }
    // A socket of an earlier test may still be closing at the start: never more after.
    EXPECT_TRUE(waitUntil([&] { return openDescriptorCount() <= before; })) << openDescriptorCount() << " vs " << before;
}

TEST(UdpListener, SortsSendersIntoFlowsKeepingWhatArrivesBeforeTheHandler)
{
    SerialQueue queue(QStringLiteral("test.udp-listener"));
    UdpListener::Options options;
    // The first two senders fill the table, so the third one's datagram is dropped and counted
    // instead of making a flow.
    options.maxFlows = 2;
    UdpListener listener(queue, 0, options);
    Journal journal;
    std::mutex mutex;
    std::vector<std::shared_ptr<UdpFlow>> flows;
    listener.start(journal.stateHandler(), [&](const std::shared_ptr<UdpFlow>& flow) {
        // The handler runs on the queue while the test body reads the list, hence a mutex for it
        // as well.
        std::lock_guard lock(mutex);
        flows.push_back(flow);
    });
    ASSERT_TRUE(waitUntil([&] { return journal.reached(NetConnectionState::ready); }));
    ASSERT_NE(listener.port(), 0);
    auto flowCount = [&] {
        std::lock_guard lock(mutex);
        return flows.size();
    };

    test::UdpTestSocket first;
    test::UdpTestSocket second;
    test::UdpTestSocket third;
    first.sendTo("one-a", listener.port());
    first.sendTo("one-b", listener.port());
    second.sendTo("two", listener.port());
    ASSERT_TRUE(waitUntil([&] { return flowCount() == 2; }));
    third.sendTo("three", listener.port());
    ASSERT_TRUE(waitUntil([&] { return listener.droppedCount() == 1; }));
    queue.sync([] {});
    EXPECT_EQ(flowCount(), 2u);

    std::shared_ptr<UdpFlow> firstFlow;
    {
        std::lock_guard lock(mutex);
        for (const auto& flow : flows) {
            // Found by the sender's port, so the test does not depend on the order in which the
            // flows were announced.
            if (flow->remotePort() == first.port())
                firstFlow = flow;
        }
    }
    ASSERT_TRUE(firstFlow);
    EXPECT_EQ(firstFlow->remoteAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(firstFlow->remoteText(), QStringLiteral("127.0.0.1:") + QString::number(first.port()));
    Journal firstData;
    firstFlow->setReceiveHandler(firstData.receiveHandler());
    first.sendTo("one-c", listener.port());
    // Three means the two datagrams held since before the handler was set, plus the one just sent.
    ASSERT_TRUE(waitUntil([&] { return firstData.receivedList().size() == 3; }));
    const std::vector<QByteArray> inOrder{"one-a", "one-b", "one-c"};
    EXPECT_EQ(firstData.receivedList(), inOrder);

    // A cancelled flow is forgotten: its sender's next datagram makes a new one,
    // and the place it held lets the third sender in.
    firstFlow->cancel();
    // The listener forgets it on its queue; a datagram the hub handed over
    // before that still meets the full table.
    queue.sync([] {});
    third.sendTo("three again", listener.port());
    // This counts the test's own list, in which the cancelled flow remains: first, second and now
    // third. The listener's table holds two of them.
    ASSERT_TRUE(waitUntil([&] { return flowCount() == 3; }));
    first.sendTo("one-d", listener.port());
    queue.sync([] {});
    // Still three: one-d, sent after the cancel, must not reach the handler of the cancelled flow.
    EXPECT_EQ(firstData.receivedList().size(), 3u);
}

TEST(UdpListener, APortHeldElsewhereFailsWithTheSystemsReason)
{
    SerialQueue queue(QStringLiteral("test.udp-listener"));
    // Holds a free port on all addresses for the whole test, so the listener's own bind to it is
    // bound to collide.
    test::UdpTestSocket holder("0.0.0.0", 0);
    UdpListener listener(queue, holder.port());
    Journal journal;
    listener.start(journal.stateHandler(), [](const std::shared_ptr<UdpFlow>&) {});
    ASSERT_TRUE(waitUntil([&] { return journal.reached(NetConnectionState::failed); }));
    EXPECT_EQ(journal.errorOf(NetConnectionState::failed), QStringLiteral("bind() failed: Address already in use"));
    EXPECT_EQ(listener.port(), 0);
}

TEST(UdpListener, CancellingClosesThePortAndEveryFlow)
{
    SerialQueue queue(QStringLiteral("test.udp-listener"));
    // The process-wide port hub starts its own queue on first use and keeps it;
    // start it before counting so only this listener's descriptors are counted.
    // A socket it holds is closed on that queue after its last subscriber
    // goes: the warm-up's must be gone before the count, the listener's
    // before the port is tried.
    UdpPortHub& hub = UdpPortHub::shared();
    // The hub is shared by the whole process and may already hold sockets, so later checks compare
    // with this number, not with zero.
    const int socketsBefore = hub.socketCount();
    {
        UdpListener warmUp(queue, 0);
        Journal journal;
        warmUp.start(journal.stateHandler(), [](const std::shared_ptr<UdpFlow>&) {});
        ASSERT_TRUE(waitUntil([&] { return journal.reached(NetConnectionState::ready); }));
    }
    queue.sync([] {});
    ASSERT_TRUE(waitUntil([&] { return hub.socketCount() == socketsBefore; }));
    const int before = openDescriptorCount();
    quint16 port = 0;
    // Written on the queue without a lock and read after the queue.sync below, which puts the two
    // in order. Holding the flow keeps it alive past its listener so its state can be checked.
    std::shared_ptr<UdpFlow> kept;
    {
        UdpListener listener(queue, 0);
        Journal journal;
        listener.start(journal.stateHandler(), [&](const std::shared_ptr<UdpFlow>& flow) { kept = flow; });
        ASSERT_TRUE(waitUntil([&] { return journal.reached(NetConnectionState::ready); }));
        port = listener.port();
        test::UdpTestSocket sender;
        sender.sendTo("hello", port);
        // The flow has to exist before the cancel, or there would be none to see cancelled.
        ASSERT_TRUE(waitUntil([&] { return listener.flowCount() == 1; }));
        listener.cancel();
        ASSERT_TRUE(waitUntil([&] { return journal.reached(NetConnectionState::cancelled); }));
    }
    queue.sync([] {});
    ASSERT_TRUE(waitUntil([&] { return hub.socketCount() == socketsBefore && openDescriptorCount() <= before; }));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->isCancelled());
    // The port is free again: a plain socket without reuse can take it.
    test::UdpTestSocket after("0.0.0.0", port);
    EXPECT_TRUE(after.isBound());
}

TEST(TcpConnection, StreamsBothWaysAndFailsWithTheReasonWhenThePeerCloses)
{
    SerialQueue queue(QStringLiteral("test.tcp-connection"));
    TcpTestServer server;
    Journal journal;
    TcpConnection connection(queue, QStringLiteral("127.0.0.1"), server.port());
    // Given before start(), this waits for the connection and must reach the server ahead of the
    // later send.
    connection.send("devinfo productname\n");
    connection.start(journal.stateHandler(), journal.receiveHandler());
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(waitUntil([&] { return journal.reached(NetConnectionState::ready); }));
    EXPECT_EQ(connection.state(), NetConnectionState::ready);
    connection.send("ssinfo_ex\n");
    // The two commands are 20 and 10 bytes with their newlines, so 30 is the full text; read()
    // collects it even if it arrives in pieces.
    EXPECT_EQ(server.read(30), QByteArray("devinfo productname\nssinfo_ex\n"));
    server.write("OK devinfo productname \"CL5\"\n");
    ASSERT_TRUE(waitUntil([&] { return journal.joined() == QByteArray("OK devinfo productname \"CL5\"\n"); }));
    // A close by the peer ends in failed, with a reason; cancelled is kept for the caller's own
    // cancel().
    server.closeClient();
    ASSERT_TRUE(waitUntil([&] { return journal.reached(NetConnectionState::failed); }));
    EXPECT_EQ(journal.errorOf(NetConnectionState::failed), QStringLiteral("connection closed by the peer"));
    EXPECT_EQ(connection.errorText(), QStringLiteral("connection closed by the peer"));
}

TEST(TcpConnection, RefusedTooMuchWaitingAndCancelledEndAsTheySay)
{
    SerialQueue queue(QStringLiteral("test.tcp-connection"));
    // A port bound but never listening refuses connections, and stays ours for
    // the test: a port merely closed again could be taken by a test running
    // beside this one.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const quint16 closedPort = ntohs(address.sin_port);
    // A failed ASSERT returns from the test at once; the destructor closes the descriptor on that
    // path too.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeHolder{holder};
    Journal refused;
    TcpConnection nobody(queue, QStringLiteral("127.0.0.1"), closedPort);
    nobody.start(refused.stateHandler(), refused.receiveHandler());
    ASSERT_TRUE(waitUntil([&] { return refused.reached(NetConnectionState::failed); }));
    EXPECT_EQ(refused.errorOf(NetConnectionState::failed), QStringLiteral("Connection refused"));

    // Too much waiting, found before or after the handlers are given (the
    // queue may run the sends before start() is called or after).
    TcpTestServer server;
    for (const bool sendsRunFirst : {true, false}) {
        SCOPED_TRACE(sendsRunFirst ? "sends run before start" : "start right after the sends");
        Journal full;
        TcpConnection::Options options;
        // The first send is exactly 10 bytes and fits; the single byte after it makes 11 and goes
        // over the limit.
        options.maxPendingSendBytes = 10;
        TcpConnection flooded(queue, QStringLiteral("127.0.0.1"), server.port(), options);
        flooded.send("0123456789");
        flooded.send("!");
        if (sendsRunFirst)
            queue.sync([] {});
        flooded.start(full.stateHandler(), full.receiveHandler());
        ASSERT_TRUE(waitUntil([&] { return full.reached(NetConnectionState::failed); }));
        EXPECT_EQ(full.errorOf(NetConnectionState::failed), QStringLiteral("send buffer full"));
        EXPECT_EQ(flooded.state(), NetConnectionState::failed);
        queue.sync([] {});
        // The server is listening and would take the connection, so the missing states show that
        // the full buffer ended it before any attempt to connect.
        EXPECT_FALSE(full.reached(NetConnectionState::ready));
        EXPECT_FALSE(full.reached(NetConnectionState::preparing));
    }

    // Cancelled before it was started: start() tells so and connects nowhere.
    Journal early;
    TcpConnection unstarted(queue, QStringLiteral("127.0.0.1"), server.port());
    unstarted.cancel();
    // Makes the cancel take effect before start() is called, which is the order under test.
    queue.sync([] {});
    unstarted.start(early.stateHandler(), early.receiveHandler());
    ASSERT_TRUE(waitUntil([&] { return early.reached(NetConnectionState::cancelled); }));
    queue.sync([] {});
    // The exact list shows that cancelled is reported once and that preparing never comes before
    // it.
    EXPECT_EQ(early.stateList(), std::vector<NetConnectionState>{NetConnectionState::cancelled});

    Journal cancelled;
    TcpConnection connection(queue, QStringLiteral("127.0.0.1"), server.port());
    connection.start(cancelled.stateHandler(), cancelled.receiveHandler());
    // Ready is reached though the test never calls server.accept(): the kernel completes the
    // handshake for a listening socket and leaves the connection in its backlog.
    ASSERT_TRUE(waitUntil([&] { return cancelled.reached(NetConnectionState::ready); }));
    connection.cancel();
    ASSERT_TRUE(waitUntil([&] { return cancelled.reached(NetConnectionState::cancelled); }));
    EXPECT_EQ(cancelled.stateList().back(), NetConnectionState::cancelled);
    EXPECT_EQ(connection.state(), NetConnectionState::cancelled);
}

TEST(TcpConnection, ReconnectingManyTimesLeaksNoDescriptor)
{
    SerialQueue queue(QStringLiteral("test.tcp-connection"));
    TcpTestServer server;
    std::unique_ptr<TcpConnection> connection;
    auto connectOnce = [&](Journal& journal) {
        connection.reset();
        connection = std::make_unique<TcpConnection>(queue, QStringLiteral("127.0.0.1"), server.port());
        connection->start(journal.stateHandler(), journal.receiveHandler());
        const bool accepted = server.accept();
        // Both waits run before the result is combined, so closeClient() below is reached even
        // when one of them fails.
        const bool ready = waitUntil([&] { return journal.reached(NetConnectionState::ready); });
        server.closeClient();
        return accepted && ready;
    };
    {
        Journal warmUp;
        ASSERT_TRUE(connectOnce(warmUp));
        connection.reset();
        queue.sync([] {});
    }
    const int before = openDescriptorCount();
    for (int i = 0; i < 20; ++i) {
        Journal journal;
        ASSERT_TRUE(connectOnce(journal));
        // The connection goes before the journal its handlers write to: the
        // server's close may still reach it on the queue.
        connection.reset();
        queue.sync([] {});
    }
    // A socket of an earlier test may still be closing at the start: never more after.
    EXPECT_TRUE(waitUntil([&] { return openDescriptorCount() <= before; })) << openDescriptorCount() << " vs " << before;
}

TEST(TcpConnection, APeerThatNeverAnswersTheConnectTimesOut)
{
    // A listener whose accept queue is full drops further connection requests,
    // so the connect neither succeeds nor is refused.
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // On Linux a backlog of 0 still lets one finished connection wait, so the queue is filled by
    // connecting, not by this call.
    ASSERT_EQ(::listen(server, 0), 0);
    socklen_t length = sizeof a;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &length);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a filler that finds the queue full would otherwise hang in
        // connect().
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Kept open until the end of the test, so the queue stays full while the connection under
        // test tries.
        fillers.push_back(client);
    }
    SerialQueue queue(QStringLiteral("test.tcp-connection"));
    Journal journal;
    TcpConnection::Options options;
    options.connectTimeout = std::chrono::milliseconds(300);
    TcpConnection connection(queue, QStringLiteral("127.0.0.1"), ntohs(a.sin_port), options);
    connection.start(journal.stateHandler(), journal.receiveHandler());
    // Waiting for ready as well ends the wait quickly if the connect succeeds after all; the error
    // text is then null and the next check fails.
    ASSERT_TRUE(waitUntil([&] { return journal.reached(NetConnectionState::failed) || journal.reached(NetConnectionState::ready); }));
    EXPECT_EQ(journal.errorOf(NetConnectionState::failed), QStringLiteral("connection timed out"));
    for (const int fd : fillers)
        ::close(fd);
    ::close(server);
}

}  // namespace NetTransportTest_cpp
