// The DMX record tally: the pulse it draws, its settings, and, inside a
// private network namespace, its packets read back by plain sockets on the
// protocols' own ports: sACN multicast to 239.255.<hi>.<lo>:5568 and ArtDmx
// broadcast to 255.255.255.255:6454. The record trigger listening beside it
// on the same universe never takes the tally's packets for a desk.

#include "links/DMXRecordTally.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "links/DMXRecordTrigger.h"
#include "platform/net/UdpPortHub.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace DMXRecordTallyTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// A plain socket on a protocol port, joined to a group when one is given.
class DMXReadBack {
public:
    // Tests cannot assert inside a constructor, so a failed bind or group join only leaves
    // isBound() false; each test must assert that before it trusts an empty take().
    DMXReadBack(std::uint16_t port, const char* group)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Both reuse options have to be set before bind(): in the Art-Net test the trigger's hub
        // opens the same port 6454 while this socket is still bound to it.
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // sACN is multicast and needs the membership; Art-Net is broadcast here, so that test
        // passes nullptr and the join is skipped.
        if (group) {
            ip_mreq request{};
            ::inet_pton(AF_INET, group, &request.imr_multiaddr);
            request.imr_interface.s_addr = htonl(INADDR_ANY);
            m_bound = m_bound && ::setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
        }
    }
    ~DMXReadBack() { ::close(m_fd); }
    bool isBound() const { return m_bound; }
    std::vector<QByteArray> take() const { return test::waitingDatagrams(m_fd); }

private:
    int m_fd = -1;
    bool m_bound = false;
};

// The tally holds pointers to defaults and scheduler, so they are declared before it and outlive
// it.
struct TallyRig {
    QString folder = test::makeTempDir();
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    std::unique_ptr<DMXRecordTally> tally;
    QStringList lines;
    // Kept apart from the constructor so that a test can reset the tally, change the stored
    // settings and build another on the same defaults, as after a restart of the program.
    void make()
    {
        DMXRecordTally::Environment environment;
        environment.defaults = &defaults;
        environment.scheduler = &scheduler;
        // Fixed bytes make a newly drawn identifier recognisable: sixteen times 'R'.
        environment.randomBytes = [] { return QByteArray(16, 'R'); };
        environment.log = [this](const QString&, const QString& category, const QString& message) {
            lines.append(category + QStringLiteral(": ") + message);
        };
        tally = std::make_unique<DMXRecordTally>(environment);
    }
    TallyRig() { make(); }
};

// Channels count from 1. A full sACN packet is 126 bytes up to its first slot plus 512 slots, 638
// in all, so channel 1 is byte 126; any other size is read as ArtDmx, where channel 1 is byte 18.
// The cast keeps 255 from reading as -1 where char is signed.
int slotOf(const QByteArray& packet, int channel)
{
    return packet.size() == 638 ? std::uint8_t(packet[125 + channel]) : std::uint8_t(packet[17 + channel]);
}

int sequenceOf(const QByteArray& packet)
{
    return packet.size() == 638 ? std::uint8_t(packet[111]) : std::uint8_t(packet[12]);
}

// The argument is a phase in radians. The curve is no plain sine, which would give about 140 at
// phase 0. The values fit 26 + 229 * (e^sin(x) - 1/e) / (e - 1/e) cut to a whole number: phase 0
// gives 87.6, hence 87.
TEST(DMXRecordTallyTest, ThePulseRunsFrom26To255)
{
    constexpr double pi = 3.14159265358979323846;
    EXPECT_EQ(DMXRecordTally::pulseLevel(0), 87);
    EXPECT_EQ(DMXRecordTally::pulseLevel(pi / 2), 255);
    EXPECT_EQ(DMXRecordTally::pulseLevel(3 * pi / 2), 26);
    EXPECT_EQ(DMXRecordTally::pulseLevel(pi / 4), 187);
    // pi/40 is the phase one 50 ms packet adds, so a full pulse takes 80 packets, or 4 s.
    EXPECT_EQ(DMXRecordTally::pulseLevel(pi / 4 + pi / 40), 198);
    EXPECT_EQ(DMXRecordTally::pulseLevel(pi / 40), 95);
}

TEST(DMXRecordTallyTest, SettingsAreOffByDefaultClampedAndTheCIDIsKept)
{
    TallyRig rig;
    EXPECT_FALSE(rig.tally->enabled());
    EXPECT_FALSE(rig.tally->sending());
    EXPECT_EQ(rig.tally->priority(), 25);
    EXPECT_EQ(rig.tally->mode(), DMXRecordTally::Mode::pulse);
    EXPECT_EQ(rig.tally->cid(), QByteArray(16, 'R'));
    rig.tally->setPriority(0);
    EXPECT_EQ(rig.tally->priority(), 1);
    rig.tally->setPriority(250);
    EXPECT_EQ(rig.tally->priority(), 200);
    rig.tally->runTest(8);  // not sending: nothing at all
    EXPECT_FALSE(rig.tally->isTesting());
    EXPECT_TRUE(rig.lines.isEmpty());

    // One byte short and one byte long of a valid identifier: either is replaced by a new one,
    // which is also written back to the settings.
    for (const int size : {15, 17}) {
        rig.tally.reset();
        rig.defaults.set(QStringLiteral("corvallet.dmxTally.cid"), QByteArray(size, 'x'));
        rig.make();
        EXPECT_EQ(rig.tally->cid(), QByteArray(16, 'R')) << size;
        EXPECT_EQ(rig.defaults.dataValue(QStringLiteral("corvallet.dmxTally.cid")), QByteArray(16, 'R'));
    }
}

// False when the command does not start, runs past ten seconds or exits with anything but 0.
bool runIp(const QString& command)
{
    QProcess process;
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

TEST(DMXRecordTallyNetns, SacnPacketsReadBackWhileRecordingAndTesting)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();
    DMXReadBack readBack(5568, "239.255.0.1");
    ASSERT_TRUE(readBack.isBound());
    TallyRig rig;
    rig.tally->setEnabled(true);
    ASSERT_TRUE(rig.tally->sending()) << rig.tally->error().toStdString();
    EXPECT_EQ(rig.lines.last(), QStringLiteral("dmx: Record tally sending, sACN universe 1 channel 1, Slow pulse"));

    // The tally runs on the manual clock but the datagrams cross a real socket, so this waits up
    // to 2 s of real time. It returns with the first batch that arrives, which may be fewer
    // packets than were sent, and empty if none came.
    const auto next = [&] {
        std::vector<QByteArray> got;
        test::waitUntil([&] {
            auto more = readBack.take();
            got.insert(got.end(), more.begin(), more.end());
            return !got.empty();
        }, 2s);
        return got;
    };
    // The first packet is due one whole idle interval after enabling, not at once.
    rig.scheduler.advance(499ms);
    EXPECT_TRUE(readBack.take().empty());
    rig.scheduler.advance(1ms);
    auto packets = next();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), 638);
    EXPECT_EQ(slotOf(packets[0], 1), 0);
    EXPECT_EQ(std::uint8_t(packets[0][108]), 25);
    EXPECT_EQ(sequenceOf(packets[0]), 1);
    EXPECT_EQ(packets[0].mid(44, 9), QByteArray("Corvallet"));

    // Recording in pulse mode: 187 on the next half-second tick, then every 0.05 s.
    rig.tally->setRecording(true);
    // The timer still runs at its idle interval when recording starts. That half second counts
    // towards the phase: an eighth of the 4 s pulse is pi/4, level 187.
    rig.scheduler.advance(500ms);
    packets = next();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(slotOf(packets[0], 1), 187);
    std::vector<int> levels;
    for (int i = 0; i < 3; ++i) {
        rig.scheduler.advance(50ms);
        for (const QByteArray& p : next())
            levels.push_back(slotOf(p, 1));
    }
    EXPECT_EQ(levels, (std::vector<int>{198, 208, 218}));

    // Recording ends: the next tick sends 0 and the interval returns to 0.5 s.
    rig.tally->setRecording(false);
    // The tick already due after 50 ms carries the 0; only after it does the longer interval hold,
    // so the following 450 ms are silent.
    rig.scheduler.advance(50ms);
    packets = next();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(slotOf(packets[0], 1), 0);
    rig.scheduler.advance(450ms);
    EXPECT_TRUE(readBack.take().empty());

    // The channel moves without a restart.
    rig.tally->setMode(DMXRecordTally::Mode::steady);
    rig.tally->setChannel(2);
    rig.tally->setRecording(true);
    const qsizetype linesBefore = rig.lines.size();
    // Completes the 500 ms since the last packet, 450 of which passed above.
    rig.scheduler.advance(50ms);
    packets = next();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(slotOf(packets[0], 2), 255);
    EXPECT_EQ(slotOf(packets[0], 1), 0);
    EXPECT_EQ(rig.lines.size(), linesBefore);

    // Settings written again unchanged (Return in an untouched field):
    // nothing restarts, no level 0 goes out, the sender keeps its socket.
    const quint16 port = rig.tally->localPort();
    QSignalSpy settings(rig.tally.get(), &DMXRecordTally::settingsChanged);
    for (int i = 0; i < 3; ++i) {
        rig.tally->setUniverse(rig.tally->universe());
        rig.tally->setSource(rig.tally->source());
        rig.tally->setNetworkInterfaceIP(rig.tally->networkInterfaceIP());
        rig.tally->setChannel(rig.tally->channel());
        rig.tally->setPriority(rig.tally->priority());
        rig.tally->setMode(rig.tally->mode());
    }
    EXPECT_EQ(settings.count(), 0);
    EXPECT_EQ(rig.lines.size(), linesBefore);
    EXPECT_EQ(rig.tally->localPort(), port);
    // The clock has not moved since the last packet, so anything waiting here could only have been
    // sent by a setter itself.
    EXPECT_TRUE(readBack.take().empty());

    // Disabled: three zero packets with consecutive sequence numbers, then silence.
    const int lastSequence = sequenceOf(packets[0]);
    rig.tally->setEnabled(false);
    packets = next();
    // next() may have returned after the first of the three, so the rest are gathered here. The
    // clock stands still: the zeros are sent by setEnabled(false) and not by a tick.
    test::waitUntil([&] {
        auto more = readBack.take();
        packets.insert(packets.end(), more.begin(), more.end());
        return packets.size() >= 3;
    }, 2s);
    ASSERT_EQ(packets.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(slotOf(packets[size_t(i)], 2), 0);
        // Seven packets went out before, so these carry 8, 9 and 10, well short of where the
        // one-byte number wraps.
        EXPECT_EQ(sequenceOf(packets[size_t(i)]), lastSequence + 1 + i);
    }
    rig.scheduler.advance(5s);
    EXPECT_TRUE(readBack.take().empty());
    EXPECT_FALSE(rig.tally->sending());
}

TEST(DMXRecordTallyNetns, ArtNetTestPulseAndTheTriggerBesideItStaysStill)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();
    // The new namespace has no route for the limited broadcast address; through lo the tally's
    // packets come back to the sockets here.
    ASSERT_TRUE(runIp(QStringLiteral("ip route add broadcast 255.255.255.255 dev lo")));
    DMXReadBack readBack(6454, nullptr);
    ASSERT_TRUE(readBack.isBound());
    TallyRig rig;
    rig.tally->setSource(DMXRecordTally::Source::artnet);
    // 258 is 1 * 256 + 2, so both address bytes checked below are non-zero and differ, and a swap
    // would show.
    rig.tally->setUniverse(258);

    // The record trigger on the same universe, port and channel.
    UdpPortHub hub;
    DMXRecordTrigger::Environment environment;
    environment.defaults = &rig.defaults;
    environment.hub = &hub;
    // On the tally's clock, so a 255 wrongly accepted could also complete its one-second hold as
    // the test advances.
    environment.scheduler = &rig.scheduler;
    DMXRecordTrigger trigger(environment);
    int starts = 0;
    QObject::connect(&trigger, &DMXRecordTrigger::startRequested, [&] { ++starts; });
    trigger.setSource(DMXRecordTrigger::Source::artnet);
    trigger.setUniverse(258);
    trigger.setEnabled(true);
    ASSERT_TRUE(trigger.listening()) << trigger.error().toStdString();

    rig.tally->setEnabled(true);
    ASSERT_TRUE(rig.tally->sending());
    // Comes after enabling, since the port is known only once the tally has its socket. ArtDmx
    // carries no sender identifier, so the port is what tells the tally's packets apart.
    trigger.setOwnOutput(rig.tally->cid(), rig.tally->localPort());
    rig.tally->runTest(8);
    EXPECT_EQ(rig.lines.last(), QStringLiteral("dmx: Tally test, 8s of Slow pulse"));
    EXPECT_TRUE(rig.tally->isTesting());

    std::vector<QByteArray> packets;
    // One packet per 50 ms step, each awaited before the clock moves on, so index i is the packet
    // of step i + 1.
    for (int i = 0; i < 20; ++i) {
        rig.scheduler.advance(50ms);
        test::waitUntil([&] {
            auto more = readBack.take();
            packets.insert(packets.end(), more.begin(), more.end());
            return packets.size() >= size_t(i + 1);
        }, 2s);
    }
    ASSERT_EQ(packets.size(), 20u);
    EXPECT_EQ(packets[0].size(), 530);
    EXPECT_EQ(int(packets[0][14]), 2);  // SubUni
    EXPECT_EQ(int(packets[0][15]), 1);  // Net
    // A test pulse starts at the short interval, so its first packet is at phase pi/40, level 95,
    // and the twentieth at 20 * pi/40 = pi/2, the peak.
    EXPECT_EQ(slotOf(packets[0], 1), 95);
    EXPECT_EQ(slotOf(packets[1], 1), 104);
    EXPECT_EQ(slotOf(packets[19], 1), 255);  // one second in

    // The trigger saw every one of them as ours and never held 255.
    ASSERT_TRUE(test::waitUntil([&] { return trigger.counters().ownOutput >= 20; }));
    // With the second already run this makes the full 8 s of the test.
    rig.scheduler.advance(7s);
    EXPECT_FALSE(rig.tally->isTesting());
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(trigger.counters().accepted, 0u);
    EXPECT_EQ(trigger.lastLevel(), 0);
}

}  // namespace

}  // namespace DMXRecordTallyTest_cpp
