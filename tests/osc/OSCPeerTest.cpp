// Real OSC peers (liblo's oscsend, oscsendfile and oscdump) over UDP on
// 127.0.0.1: what they send decodes exactly, and what we send they print.

#include "osc/OSCManager.h"

#include "foundation/ChildProcess.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "platform/net/UdpPortHub.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace OSCPeerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using A = OSCArgument;
using Kind = OSCManager::ListenerKind;

namespace {

// Looks both tools up on the PATH, where findExecutable gives an empty string for a missing one.
// oscsendfile is not part of this check; the bundle test looks it up itself.
bool havePeers()
{
    return !QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("oscdump")).isEmpty();
}

// Blocks until the tool has ended or the ten seconds are up, so a hanging peer cannot stall the
// suite. Callers judge the outcome from the returned result.
ChildProcessResult runPeer(const QString& program, const QStringList& arguments)
{
    ChildProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.timeLimit = 10s;
    return ChildProcess::run(request);
}

struct PeerFixture : ::testing::Test {
    // The manager gets raw pointers to the scheduler, defaults and ports. Members are destroyed in
    // reverse order, so these three must stay declared before it to outlive it.
    ManualScheduler scheduler;
    UserDefaults defaults{test::makeTempDir() + QStringLiteral("/defaults.json")};
    PortRegistry ports;
    std::unique_ptr<OSCManager> manager;
    QList<OSCPacket> received;
    std::uint16_t port = 0;

    void SetUp() override
    {
        if (!havePeers())
            CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
        OSCManager::Options options;
        options.scheduler = &scheduler;
        options.defaults = &defaults;
        options.ports = &ports;
        manager = std::make_unique<OSCManager>(options);
        manager->setMessageHandler([this](Kind, const OSCPacket& m, const QString&) { received.append(m); });
        manager->setRemoteControlEnabled(false);
        // Port 0 leaves the number to the system, so no fixed port has to be free; the real number
        // is read back through boundPort.
        manager->setCueInputPort(0);
        manager->start();
        // The scheduler's time is moved by hand, so this step has to come between start and
        // reading the port.
        scheduler.advance(350ms);
        port = manager->boundPort(Kind::cue);
        // A fatal failure in SetUp keeps googletest from running the test body, so the tests can
        // rely on a real port.
        ASSERT_NE(port, 0);
    }
};

struct SendCase {
    // Also the last part of the OSC address the case is sent to, so it must be usable in one.
    const char* name;
    QStringList typesAndValues;
    QList<OSCArgument> expected;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// SendCase; without it a failing case is printed as raw bytes.
void PrintTo(const SendCase& c, std::ostream* os)
{
    *os << c.name;
}

class OscsendToCueInput : public PeerFixture, public ::testing::WithParamInterface<SendCase> {};

TEST_P(OscsendToCueInput, DecodesExactly)
{
    const SendCase& c = GetParam();
    const QString address = QStringLiteral("/corvallet/test/") + QString::fromLatin1(c.name);
    const auto result = runPeer(QStringLiteral("oscsend"),
                                QStringList{QStringLiteral("127.0.0.1"), QString::number(port), address} + c.typesAndValues);
    // Checked before waiting, so that arguments oscsend rejects show its own error text instead of
    // a bare timeout.
    ASSERT_TRUE(result.succeeded()) << result.summary().toStdString() << result.standardError.toStdString();
    // oscsend may exit before the datagram has been handled here, so its success alone does not
    // mean the packet is in the list.
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received[0].address, address);
    // Fatal, because the loop below indexes the received arguments by the expected count.
    ASSERT_EQ(received[0].arguments.size(), c.expected.size());
    for (qsizetype i = 0; i < c.expected.size(); ++i)
        EXPECT_TRUE(received[0].arguments[i] == c.expected[i])
            << "argument " << i << ": " << received[0].arguments[i].description().toStdString();
}

// Exact comparison works for the floats: 1.5, 2.5 and -0.125 have exact binary forms, and 1e300
// rounds to the same double on both sides. A symbol (S) is expected back as a plain string, and
// the MIDI text 01020304 is read as hex digits.
INSTANTIATE_TEST_SUITE_P(
    Peers, OscsendToCueInput,
    ::testing::Values(
        SendCase{"every_type",
                 {QStringLiteral("ihfdsScmTFNI"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1.5"),
                  QStringLiteral("2.5"), QStringLiteral("str"), QStringLiteral("sym"), QStringLiteral("c"),
                  QStringLiteral("01020304")},
                 {A::int32(1), A::int64(2), A::float32(1.5f), A::float64(2.5), A::string(QStringLiteral("str")),
                  A::string(QStringLiteral("sym")), A::character(U'c'), A::midi(0x01020304), A::boolean(true),
                  A::boolean(false), A::none(), A::impulse()}},
        SendCase{"extremes",
                 {QStringLiteral("ihfd"), QStringLiteral("-2147483648"), QStringLiteral("-9223372036854775808"),
                  QStringLiteral("-0.125"), QStringLiteral("1e300")},
                 {A::int32(std::numeric_limits<std::int32_t>::min()), A::int64(std::numeric_limits<std::int64_t>::min()),
                  A::float32(-0.125f), A::float64(1e300)}},
        SendCase{"text",
                 {QStringLiteral("ssS"), QStringLiteral("Cue \u00e4 1/2 \"x\""), QString(), QStringLiteral("abc")},
                 {A::string(QStringLiteral("Cue \u00e4 1/2 \"x\"")), A::string(QString()), A::string(QStringLiteral("abc"))}},
        SendCase{"no_arguments", {}, {}}));

// A bundle from oscsendfile (which cuts quoted strings at blanks) arrives whole; the codec unpacks both messages,
// while the inputs (which read single messages) see "#bundle".
TEST_F(PeerFixture, BundlesFromOscsendfileUnpack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("oscsendfile")).isEmpty())
        CORVALLET_MISSING() << "oscsendfile is not installed";
    const QString file = test::makeTempDir() + QStringLiteral("/bundle.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Both lines carry the same time tag, the one OSC defines as "immediately". The quoted text
    // has no blank, since it would be cut there.
    f.write("00000000.00000001 /eos/out/event/cue/1/12/fire if 3 1.5\n"
            "00000000.00000001 /eos/out/active/cue/text s \"1/12\"\n");
    // Writes out what QFile still buffers; the child process opens the file by name and could
    // otherwise find it empty.
    f.close();

    // Guards the datagram list, which the handler fills on the queue while the test thread polls
    // it.
    std::mutex mutex;
    QList<QByteArray> datagrams;
    // After what the handler writes to, so it finishes a call still running
    // when the subscription ends before that goes.
    SerialQueue queue(QStringLiteral("com.corvallet.test.osc-bundle"));
    auto subscription = UdpPortHub::shared().subscribe(UdpSubscriptionRequest{}, queue, [&](const UdpDatagram& d) {
        std::lock_guard lock(mutex);
        datagrams.append(d.payload);
    });
    ASSERT_TRUE(subscription);

    // The same file goes to two receivers: the plain subscription, which keeps the raw bytes for
    // the codec, and the manager's cue input.
    for (const std::uint16_t target : {subscription->port(), port}) {
        const auto result = runPeer(QStringLiteral("oscsendfile"),
                                    {QStringLiteral("127.0.0.1"), QString::number(target), file});
        ASSERT_TRUE(result.started) << result.summary().toStdString();
    }
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return !datagrams.isEmpty();
    }));
    QByteArray bundle;
    {
        std::lock_guard lock(mutex);
        bundle = datagrams.first();
    }
    // The nested messages come back as a flat list in file order, with 3 read as an int32 and 1.5
    // as a float32.
    const QList<OSCPacket> messages = OSCPacket::decode(bundle);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], (OSCPacket{QStringLiteral("/eos/out/event/cue/1/12/fire"), {A::int32(3), A::float32(1.5f)}}));
    EXPECT_EQ(messages[1], (OSCPacket{QStringLiteral("/eos/out/active/cue/text"),
                                      {A::string(QStringLiteral("1/12"))}}));

    // A bundle starts with the string "#bundle" where a message has its address, so that is what
    // shows up as the address.
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received[0].address, QStringLiteral("#bundle"));
}

// oscdump prints what sendDatagram sends, every argument kind included.
TEST_F(PeerFixture, OscdumpPrintsWhatWeSend)
{
    // Binding to port 0 makes the kernel pick a number, getsockname reads it, and closing the
    // socket frees it for oscdump.
    std::uint16_t dumpPort = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        dumpPort = ntohs(a.sin_port);
        ::close(fd);
    }
    const QString output = test::makeTempDir() + QStringLiteral("/dump.txt");
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    ChildProcessResult dumpResult;
    // ChildProcess::run blocks while oscdump listens, hence the thread. It writes dumpResult,
    // which must not be read before the join.
    std::thread dump([&] {
        ChildProcessRequest request;
        request.program = QStringLiteral("sh");
        // After -c and the script, sh takes the next arguments as $0 and $1, here the port and the
        // file. exec replaces the shell, so ending the child ends oscdump itself. -L makes oscdump
        // write line by line, which polling the file depends on.
        request.arguments = {QStringLiteral("-c"), QStringLiteral("exec oscdump -L \"$0\" > \"$1\""),
                             QString::number(dumpPort), output};
        request.timeLimit = 60s;
        request.terminateGrace = 500ms;
        request.cancel = cancel;
        dumpResult = ChildProcess::run(request);
    });
    const auto dumped = [&] {
        QFile f(output);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    // Probes until oscdump is listening.
    const QByteArray probe = OSCPacket{QStringLiteral("/probe"), {}}.encoded();
    // A datagram sent before oscdump has bound its port is lost, so the probe is sent again after
    // each 100 ms without output.
    const bool ready = test::waitUntil([&] {
        manager->sendDatagram(probe, QStringLiteral("localhost"), dumpPort);
        return test::waitUntil([&] { return dumped().contains(QStringLiteral("/probe")); }, 100ms);
    });

    // No fatal assertion before the join: returning early would destroy a joinable std::thread,
    // which terminates the whole test program.
    if (ready) {
        const OSCPacket every{QStringLiteral("/corvallet/state/every"),
                              {A::int32(-7), A::float32(0.25f), A::string(QStringLiteral("\u00e4 b")), A::blob("abc"),
                               A::boolean(true), A::boolean(false), A::none(), A::int64(-5), A::float64(2.5),
                               A::character(U'q'), A::midi(0x00903c40), A::impulse()}};
        manager->sendDatagram(every.encoded(), QStringLiteral("127.0.0.1"), dumpPort);
        for (const QByteArray& packet : OSCPacket::grandMA3CommandPackets(QStringLiteral("Goto Cue 5 Sequence 2")))
            manager->sendDatagram(packet, QStringLiteral("127.0.0.1"), dumpPort);
        manager->sendDatagram(OSCPacket::encodeStringMessage(QStringLiteral("/eos/newcmd"), {QStringLiteral("Cue 1 / 5 Enter")}),
                              QStringLiteral("127.0.0.1"), dumpPort);
        // Port 0 and unknown hosts send nothing and do not disturb the rest.
        manager->sendDatagram(probe, QStringLiteral("127.0.0.1"), 0);
        // The .invalid domain is reserved and does not resolve.
        manager->sendDatagram(probe, QStringLiteral("no-such-host.invalid"), dumpPort);
        // Marks the end of the output: once it is printed, the packets sent before it should have
        // been too.
        manager->sendDatagram(OSCPacket{QStringLiteral("/last"), {}}.encoded(), QStringLiteral("127.0.0.1"), dumpPort);
        test::waitUntil([&] { return dumped().contains(QStringLiteral("/last")); });
    }
    // Must precede the join, which would otherwise wait until the 60 second limit ends oscdump.
    cancel->store(true);
    dump.join();
    ASSERT_TRUE(ready) << "oscdump never printed a probe: " << dumpResult.summary().toStdString();

    const QString text = dumped();
    // The MIDI value 0x00903c40 prints as its four bytes from the highest down, and the blob as
    // its length, 3b, then its bytes.
    EXPECT_TRUE(text.contains(QStringLiteral(
        " /corvallet/state/every ifsbTFNhdcmI -7 0.250000 \"\u00e4 b\" [3b 0x61 0x62 0x63] #T #F Nil -5 2.500000 'q' "
        "MIDI [0x00 0x90 0x3c 0x40] Infinitum\n")))
        << text.toStdString();
    // The leading blank matters: without it, the /gma3/cmd line would satisfy this check as well.
    EXPECT_TRUE(text.contains(QStringLiteral(" /cmd s \"Goto Cue 5 Sequence 2\"\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(" /gma3/cmd s \"Goto Cue 5 Sequence 2\"\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(" /eos/newcmd s \"Cue 1 / 5 Enter\"\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(" /last \n")));
}

}  // namespace

}  // namespace OSCPeerTest_cpp
