/*
 * Sends real datagrams over loopback and reads them back from a plain socket, so payload, source
 * address and source port are checked as a peer sees them. The parameterised tests run one body
 * under two kinds of scheduler: Owner::run builds the scheduler, hands it to the body and tears it
 * down once the body is through. The sender is made inside that body and so dies before its
 * scheduler, while the receiver is made outside and outlives both. A last test checks address
 * parsing alone, with no socket.
 */
#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "platform/net/UdpSender.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <ostream>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace UdpSenderTest_cpp {

using namespace corvallet;

namespace {

struct Received {
    QByteArray payload;
    QString senderAddress;
    // In host byte order, converted in take(), so it compares directly with the sender's
    // localPort().
    quint16 senderPort = 0;
};

// A plain socket on 127.0.0.1: loopback delivery is complete when sendto()
// returns, so whatever was sent is waiting here at once.
class Receiver {
public:
    Receiver()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The zeroed sin_port asks the system for any free port, so tests running side by side do
        // not collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The chosen port exists only after the bind; getsockname() writes it over the zero in
        // address.
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Receiver() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    quint16 port() const { return m_port; }

    // Drains the socket without waiting, so an empty result means that nothing arrived since the
    // last call. Each call also clears the way for the next check.
    std::vector<Received> take()
    {
        std::vector<Received> all;
        char buffer[2048];
        for (;;) {
            sockaddr_in from{};
            // recvfrom() overwrites the length, so it has to start at the full size again for each
            // datagram.
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
            // Zero is a datagram with an empty payload and is kept; a negative result, which an
            // empty socket gives too, ends the loop.
            if (n < 0)
                break;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            all.push_back({QByteArray(buffer, static_cast<int>(n)), QString::fromLatin1(text), ntohs(from.sin_port)});
        }
        return all;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// The two kinds of owner a sender has: a component's SerialQueue (the
// socket on the queue's io_context, every call on its thread) and a test's
// ManualScheduler (work on the calling thread, a private io_context).
struct Owner {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    // Has to finish the body before it returns: the bodies capture the test's locals by reference.
    std::function<void(const std::function<void(Scheduler&)>&)> run;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Owner's namespace;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const Owner& owner, std::ostream* out)
{
    *out << owner.name;
}

const Owner kOwners[] = {
    {"SerialQueue",
     [](const std::function<void(Scheduler&)>& body) {
         SerialQueue queue(QStringLiteral("com.corvallet.test.udp-sender"));
         // sync() holds the test's thread until the body has run on the queue, so the captured
         // locals and the queue itself outlive it.
         queue.sync([&] { body(queue); });
     }},
    {"ManualScheduler",
     [](const std::function<void(Scheduler&)>& body) {
         ManualScheduler scheduler;
         body(scheduler);
     }},
};

class UdpSenderOwnerTest : public ::testing::TestWithParam<Owner> {};

// Uses one address for both the bind and the multicast interface. A null string names no address,
// and the socket then reports 0.0.0.0.
UdpSender::Setup boundTo(const QString& address)
{
    UdpSender::Setup setup;
    setup.localAddress = address;
    setup.multicastInterface = address;
    setup.nonBlocking = true;
    return setup;
}

}  // namespace

// Takes one sender through closed, open, closed and open again, since a sender opened explicitly
// must refuse calls rather than open itself.
TEST_P(UdpSenderOwnerTest, ExplicitSenderSendsOnlyWhileOpenFromItsBoundAddress)
{
    Receiver receiver;
    const QByteArray payload("timecode");
    GetParam().run([&](Scheduler& owner) {
        UdpSender sender(owner, UdpSender::Opening::explicitly);
        EXPECT_FALSE(sender.sendTo(payload, QStringLiteral("127.0.0.1"), receiver.port()));
        EXPECT_FALSE(sender.setMulticastTTL(1));
        EXPECT_FALSE(sender.isOpen());
        // The false result alone would not prove it: this shows that the refused send put nothing
        // on the wire.
        EXPECT_TRUE(receiver.take().empty());

        const auto opened = sender.open(boundTo(QStringLiteral("127.0.0.1")));
        // Inside the lambda a failed ASSERT leaves only the lambda, which is enough here because
        // nothing follows it in the test.
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
        EXPECT_EQ(sender.localAddress(), QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(sender.sendTo(payload, QStringLiteral("127.0.0.1"), receiver.port()));
        const auto received = receiver.take();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].payload, payload);
        EXPECT_EQ(received[0].senderAddress, QStringLiteral("127.0.0.1"));
        // The setup asks for no port, so the sender must report the one the datagram really came
        // from.
        EXPECT_EQ(received[0].senderPort, sender.localPort());

        sender.close();
        EXPECT_FALSE(sender.sendTo(payload, QStringLiteral("127.0.0.1"), receiver.port()));
        EXPECT_TRUE(receiver.take().empty());
        EXPECT_EQ(sender.localPort(), 0);

        // The same object opens again after close(), this time without an address to bind to.
        ASSERT_TRUE(sender.open(boundTo(QString())));
        EXPECT_EQ(sender.localAddress(), QStringLiteral("0.0.0.0"));
        EXPECT_TRUE(sender.sendTo(payload, QStringLiteral("127.0.0.1"), receiver.port()));
        EXPECT_EQ(receiver.take().size(), 1u);
    });
}

// A bind that fails leaves the socket open and unbound: the problem is
// reported, and datagrams still go out by the system's choice of address.
TEST_P(UdpSenderOwnerTest, FailedBindIsReportedAndTheSocketStillSends)
{
    struct Case {
        QString address;
        // Just the beginning is compared, as the bind message goes on with a reason after its
        // colon.
        QString messageStart;
    };
    const Case cases[] = {
        // TEST-NET-1: no address of this machine.
        {QStringLiteral("192.0.2.1"), QStringLiteral("bind to 192.0.2.1 failed: ")},
        {QStringLiteral("example.org"), QStringLiteral("not an IPv4 address: example.org")},
    };
    Receiver receiver;
    GetParam().run([&](Scheduler& owner) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.address.toStdString());
            // A new sender for each case, so the socket left open by the first cannot help the
            // second.
            UdpSender sender(owner, UdpSender::Opening::explicitly);
            const auto opened = sender.open(boundTo(c.address));
            ASSERT_FALSE(opened);
            EXPECT_TRUE(opened.error().message.startsWith(c.messageStart)) << opened.error().message.toStdString();
            EXPECT_TRUE(sender.isOpen());
            EXPECT_EQ(sender.localAddress(), QStringLiteral("0.0.0.0"));
            EXPECT_TRUE(sender.sendTo("after", QStringLiteral("127.0.0.1"), receiver.port()));
            // Also empties the receiver, so the next case again expects exactly one datagram.
            EXPECT_EQ(receiver.take().size(), 1u);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Owners, UdpSenderOwnerTest, ::testing::ValuesIn(kOwners),
                         [](const ::testing::TestParamInfo<Owner>& info) { return std::string(info.param.name); });

// Valid text is four decimal parts from 0 to 255 and nothing else. The trailing NUL case guards
// against a check on a C string, which would end at the NUL and see a good address; the full-width
// digits guard against a test that takes any Unicode digit.
TEST(UdpSender, IPv4AddressTextIsStrictDottedDecimal)
{
    const struct {
        QString text;
        bool valid;
    } cases[] = {
        {QStringLiteral("127.0.0.1"), true},
        {QStringLiteral("255.255.255.255"), true},
        {QStringLiteral("0.0.0.0"), true},
        {QStringLiteral("10.0.0.300"), false},
        {QStringLiteral("1.2.3"), false},
        {QStringLiteral("1.2.3.4.5"), false},
        {QStringLiteral("01.2.3.4"), false},
        {QStringLiteral(" 127.0.0.1"), false},
        {QStringLiteral("127.0.0.1 "), false},
        {QStringLiteral("::1"), false},
        {QStringLiteral("localhost"), false},
        {QString(), false},
        {QStringLiteral("127.0.0.1") + QChar(0), false},
        {QStringLiteral("１２７.0.0.1"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UdpSender::isIPv4Address(c.text), c.valid) << c.text.toStdString();
}

}  // namespace UdpSenderTest_cpp
