// The TheatreMix link against a fake TheatreMix on 127.0.0.1: subscription,
// keep-alive, renewal at half the lease, fired cues, and the replies' edges.

#include "links/TheatreMixManager.h"

#include "FakeTheatreMixPeer.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/KernelUdpQueue.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace TheatreMixManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// The manager gets pointers to defaults and scheduler, so both are declared before it and outlive
// it. The manual scheduler lets a test step through lease times without waiting for them.
struct TheatreMixRig {
    QString folder = test::makeTempDir();
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    std::unique_ptr<TheatreMixManager> tmix;
    QList<QStringList> cues;
    TheatreMixRig()
    {
        tmix = std::make_unique<TheatreMixManager>(TheatreMixManager::Environment{&defaults, &scheduler});
        const auto heard = [this](const QString& number, const QString& text, const std::optional<QString>& colour,
                                  const QStringList& all) {
            // A cue becomes four strings: number, text, colour and all its arguments joined by a
            // bar. The marker keeps a missing colour apart from an empty one.
            cues.append({number, text, colour.value_or(QStringLiteral("<none>")), all.join(QLatin1Char('|'))});
        };
        // With no receiver object the lambda runs directly in the emitting thread, and the
        // connection ends with the manager.
        QObject::connect(tmix.get(), &TheatreMixManager::cueFired, heard);
    }
    // Hands an encoded message straight to the manager without a socket, so tests can check the
    // outcome right after the call, with no wait.
    void reply(const QByteArray& address, const std::vector<test::FakeTheatreMixPeer::Argument>& arguments = {})
    {
        tmix->handleDatagram(test::FakeTheatreMixPeer::encode(address, arguments));
    }
};

TEST(TheatreMixManagerTest, SubscribesKeepsAliveRenewsAndRecordsFiredCues)
{
    test::FakeTheatreMixPeer peer(60);
    TheatreMixRig rig;
    EXPECT_FALSE(rig.tmix->enabled());
    // The port is set before enabling, so that the first subscription already goes to the fake
    // peer.
    rig.tmix->setPort(peer.port());
    rig.tmix->setEnabled(true);
    // Being online and knowing the version come from separate replies, so the wait asks for both
    // before the status text is checked.
    ASSERT_TRUE(test::waitUntil([&] { return rig.tmix->isOnline() && rig.tmix->theatreMixVersion() == QStringLiteral("3.2"); }))
        << rig.tmix->statusMessage().toStdString();
    EXPECT_EQ(rig.tmix->statusMessage(), QStringLiteral("TheatreMix 3.2 · Pro"));
    EXPECT_EQ(rig.tmix->renewPeriod(), 30s);
    EXPECT_EQ(peer.received().mid(0, 2), (QStringList{QStringLiteral("/subscribe"), QStringLiteral("/theatremix")}));

    // After 5 s one keep-alive is due. The next 25 s bring the total to 30 s, half of the 60 s
    // lease, and with it the second subscribe.
    rig.scheduler.advance(5s);
    ASSERT_TRUE(test::waitUntil([&] { return peer.count(QStringLiteral("/thump")) == 1; }));
    rig.scheduler.advance(25s);
    ASSERT_TRUE(test::waitUntil([&] { return peer.count(QStringLiteral("/subscribe")) == 2; }));

    peer.sendToSubscriber("/cuefired", {QByteArray("12"), QByteArray("Act one"), QByteArray("red")});
    ASSERT_TRUE(test::waitUntil([&] { return rig.cues.size() == 1; }));
    EXPECT_EQ(rig.cues[0], (QStringList{QStringLiteral("12"), QStringLiteral("Act one"), QStringLiteral("red"),
                                        QStringLiteral("12|Act one|red")}));
    EXPECT_EQ(rig.tmix->currentCueText(), QStringLiteral("Act one"));

    // A bundle and garbage change nothing.
    peer.sendRawToSubscriber(QByteArray("#bundle\0\0\0\0\0\0\0\0\1", 16));
    peer.sendRawToSubscriber(QByteArray("\xff\xfe", 2));
    // This cue is the marker for the two datagrams before it: once it has arrived as the second
    // cue, they have been passed over without adding one.
    peer.sendToSubscriber("/cuefired", {QByteArray("13")});
    ASSERT_TRUE(test::waitUntil([&] { return rig.cues.size() == 2; }));
    EXPECT_EQ(rig.cues[1][0], QStringLiteral("13"));

    // Enabled again: the first connection goes, a second one subscribes.
    rig.tmix->setEnabled(true);
    // The count is of connections made so far, not of those open. The third subscribe follows from
    // it: two came over the first connection, one over the second.
    EXPECT_EQ(rig.tmix->connectionCount(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return peer.count(QStringLiteral("/subscribe")) == 3; }));
    rig.tmix->setEnabled(false);
    EXPECT_FALSE(rig.tmix->isOnline());
}

// TheatreMix (or a host sending as its address: UDP has no proof) floods the
// link's port while the main thread is held: what waits for the main thread
// is the link's bounded share, the rest is dropped and said once with its
// source, and TheatreMix's next cue still comes through.
TEST(TheatreMixManagerTest, AFloodWaitsInTheLinksShareWhileTheMainThreadIsHeld)
{
    test::FakeTheatreMixPeer peer(60);
    TheatreMixRig rig;
    test::LogCapture log(QStringLiteral("links"));
    rig.tmix->setPort(peer.port());
    rig.tmix->setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.tmix->isOnline() && peer.subscriberPort() != 0; }));
    // The link's own receiving port, as the peer sees it. The kernel's queue and drop figures are
    // looked up by it.
    const quint16 ownPort = peer.subscriberPort();

    // Held from here: the main thread runs no event until the link's reader
    // has read all the kernel kept of the flood.
    const std::optional<test::KernelUdpQueue> before = test::kernelUdpQueue(ownPort);
    ASSERT_TRUE(before) << "no socket on port " << ownPort << " in /proc/net/udp";
    // The numbers start at 1000, so cue 99, sent at the end, can't be mistaken for part of the
    // flood.
    constexpr int kFlood = 20000;
    for (int i = 0; i < kFlood; ++i)
        peer.sendToSubscriber("/cuefired", {QByteArray::number(1000 + i)});
    std::optional<test::KernelUdpQueue> after;
    const std::chrono::nanoseconds heldAt = monotonicNow();
    // Sleeps instead of running events, which is what holds the main thread. It ends when the
    // kernel queue is empty or after 60 s, and goes on when the queue can't be read.
    while ((!(after = test::kernelUdpQueue(ownPort)) || after->waitingBytes > 0) && monotonicNow() - heldAt < 60s)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(after && after->waitingBytes == 0) << "the link's reader did not empty its socket";
    // The kernel may drop datagrams before the link sees them, so the growth of its drop counter
    // is taken off: 20000 sent with 12000 dropped leaves 8000 read.
    const int read = kFlood - int(after->dropped - before->dropped);
    // If no more than the share had been read, the limit would not have been reached and the
    // checks below would prove nothing.
    ASSERT_GT(read, int(TheatreMixManager::kShare)) << "the kernel kept too little of the flood to prove the share";

    // The main thread runs again: it takes the share; the rest is said.
    const auto said = [&] {
        return std::any_of(log.lines().begin(), log.lines().end(), [](const QString& line) {
            return line.contains(QStringLiteral("127.0.0.1 sends more than it is taken in"));
        });
    };
    // Stops at the log line or as soon as too many cues arrive, so a broken limit fails at once
    // instead of after the full minute.
    EXPECT_TRUE(test::waitUntil([&] { return said() || rig.cues.size() > qsizetype(TheatreMixManager::kShare); }, 60s));
    EXPECT_TRUE(said()) << rig.cues.size() << " of " << read << " read taken in";
    EXPECT_LE(rig.cues.size(), qsizetype(TheatreMixManager::kShare)) << "of " << read << " read while the main thread was held";
    // Arrives only if the link still accepts messages once the backlog is worked off.
    peer.sendToSubscriber("/cuefired", {QByteArray("99")});
    EXPECT_TRUE(test::waitUntil([&] { return rig.tmix->currentCueNumber() == QStringLiteral("99"); }));
    rig.tmix->setEnabled(false);
}

TEST(TheatreMixManagerTest, LeasesVersionsAndCueArguments)
{
    struct Case {
        const char* name;
        std::vector<test::FakeTheatreMixPeer::Argument> arguments;
        QString status;
        std::chrono::milliseconds period;
    };
    // The period is half the lease, but at least 2 s: 60 gives 30 s, while 3 would give 1.5 s and
    // is raised to 2 s, as are 0 and -4. A missing or unreadable lease gives 15 s; the text 60 is
    // read, 60.000 is not. The status shows whole seconds, so 2500 ms reads as 2s.
    const Case cases[] = {
        {"60", {qint32(60)}, QStringLiteral("Subscribed · renews every 30s"), 30s},
        {"none", {}, QStringLiteral("Subscribed · renews every 15s"), 15s},
        {"string 60", {QByteArray("60")}, QStringLiteral("Subscribed · renews every 30s"), 30s},
        {"string 60.000", {QByteArray("60.000")}, QStringLiteral("Subscribed · renews every 15s"), 15s},
        {"3", {qint32(3)}, QStringLiteral("Subscribed · renews every 2s"), 2s},
        {"5", {qint32(5)}, QStringLiteral("Subscribed · renews every 2s"), 2500ms},
        {"0", {qint32(0)}, QStringLiteral("Subscribed · renews every 2s"), 2s},
        {"-4", {qint32(-4)}, QStringLiteral("Subscribed · renews every 2s"), 2s},
    };
    for (const Case& c : cases) {
        // A new rig per case, so that no period or status carries over from the case before.
        TheatreMixRig rig;
        rig.reply("/SubscribeOK", c.arguments);
        EXPECT_TRUE(rig.tmix->isOnline()) << c.name;
        EXPECT_EQ(rig.tmix->statusMessage(), c.status) << c.name;
        EXPECT_EQ(rig.tmix->renewPeriod(), c.period) << c.name;
    }
    TheatreMixRig rig;
    // An empty second argument leaves out the separator and the part after it, unlike the Pro
    // reply in the first test.
    rig.reply("/theatremix", {QByteArray("3.2"), QByteArray("")});
    EXPECT_EQ(rig.tmix->statusMessage(), QStringLiteral("TheatreMix 3.2"));
    rig.reply("/theatremix");
    EXPECT_EQ(rig.tmix->statusMessage(), QStringLiteral("TheatreMix "));
    rig.reply("/subscribefail");
    EXPECT_EQ(rig.tmix->statusMessage(), QStringLiteral("Couldn't subscribe. TheatreMix has too many clients"));
    // Only a number is sent, so the colour is reported as absent, not as empty text.
    rig.reply("/cuefired", {QByteArray("7")});
    ASSERT_EQ(rig.cues.size(), 1);
    EXPECT_EQ(rig.cues[0][2], QStringLiteral("<none>"));
}

}  // namespace

}  // namespace TheatreMixManagerTest_cpp
