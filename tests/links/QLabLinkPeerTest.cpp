// The QLab link over real sockets: a fake QLab on liblo at 127.0.0.2 and
// 127.0.0.3, oscdump for fired cues, and the shared reply listener.
#include "links/FakeQLabPeer.h"
#include "links/QLabSupport.h"
#include "links/QLabTestMessages.h"
#include "osc/OscDumpPeer.h"
#include "osc/OSCPacket.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "support/GatedSecretService.h"
#include "support/KernelUdpQueue.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace QLabLinkPeerTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

// Counts the descriptors the whole process holds, not only those of the link. Listing the
// directory takes a descriptor of its own, which is counted in each call alike, so the number is
// only good for comparing one call with another.
int qlabOpenDescriptors()
{
    // An open socket shows here as a symbolic link whose target is no path on disk. QDir::Files
    // alone would leave such entries out, so without QDir::System a leaked socket would not change
    // the count.
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// Sets the addressing only and sends nothing by itself. Tests that need a passcode or a preferred
// workspace set it after this and before connectLink().
void pointAt(QLabManager& link, const char* host, std::uint16_t port, std::uint16_t replyPort)
{
    link.setEnabled(true);
    link.setHost(QString::fromLatin1(host));
    link.setQLabPort(port);
    link.setReplyPort(replyPort);
}

}  // namespace

TEST(QLabPeer, AConnectMadeBeforeThePasscodeArrivedGoesOnWithItOnceItArrives)
{
    FakeQLabPeer peer("127.0.0.2");
    ASSERT_TRUE(peer.isBound());
    peer.setWorkspaces({{"W1", "Main"}});
    peer.setPasscode("1234");
    auto gated = std::make_shared<GatedSecretService::Shared>();
    // The value is in place from the start, so the closed gate alone holds the passcode back. The
    // fake accepts the same 1234, which lets the connect succeed as soon as the value is read.
    gated->values.insert(QStringLiteral("corvallet.qlab.passcode"), QStringLiteral("1234"));
    QLabHarness qlab(mainThreadScheduler(), {}, std::make_unique<GatedSecretService>(gated), false);
    pointAt(*qlab.link, "127.0.0.2", peer.port(), freeUdpPort());
    // Returns while the secret is still being read. The connect stays pending: nothing below calls
    // connectLink() a second time, so the link has to carry on by itself after the gate opens.
    qlab.link->connectLink();
    // The main thread went on while the secret service is still asked.
    EXPECT_FALSE(qlab.link->isPasscodeKnown());
    EXPECT_FALSE(qlab.link->hasSendConnection());
    EXPECT_EQ(qlab.link->statusMessage(), QStringLiteral("Reading the passcode…"));
    // Gives queued main-thread work its turn first, so that the empty list below shows a link that
    // is waiting and not merely one whose events had not run yet.
    processEvents();
    EXPECT_TRUE(peer.received().isEmpty());

    gated->open();
    ASSERT_TRUE(waitUntil([&] { return qlab.link->isConnected(); }));
    // The test body runs on the main thread, so a different thread id proves that the read, which
    // may block for long, was made elsewhere.
    EXPECT_NE(gated->readOnThread.load(), std::this_thread::get_id());
    // The fake records a message as its address, a comma, the type tags and then the arguments:
    // here one string argument, 1234.
    EXPECT_TRUE(peer.received().contains(QStringLiteral("/workspace/W1/connect,s 1234")));
}

TEST(QLabPeer, ConnectsWithThePasscodeAndFollowsTheRunningCues)
{
    FakeQLabPeer peer("127.0.0.2");
    ASSERT_TRUE(peer.isBound());
    // The wanted workspace is the second of two, so a link that simply took the first would
    // connect to W1 and fail the checks on W2.
    peer.setWorkspaces({{"W1", "Main"}, {"W2", "Backup"}});
    peer.setPasscode("1234");
    peer.setRunningCuesJson("[{\"uniqueID\":\"U1\",\"number\":\"1\",\"name\":\"Preshow\",\"type\":\"Audio\",\"duration\":30,\"leftover\":20}]");
    // The running-cues entry above speaks of 30 s with 20 s left, which makes 10 s elapsed. The
    // 12.5 here differs on purpose: seeing it in the link proves that the timing came from the
    // reply to actionElapsed.
    peer.setCueValue("1", "actionElapsed", 12.5);
    // U2 is not among the running cues, and the start event sent for it below carries no real
    // name, so the link can learn Storm only by asking for it.
    peer.setCueName("U2", "Storm");

    QLabHarness qlab(mainThreadScheduler());
    const std::uint16_t replyPort = freeUdpPort();
    pointAt(*qlab.link, "127.0.0.2", peer.port(), replyPort);
    qlab.link->setPasscode(QStringLiteral("1234"));
    // Written in lower case while the workspace is called Backup: the preference has to match
    // without regard to case.
    qlab.link->setPreferredWorkspace(QStringLiteral("backup"));
    qlab.link->connectLink();
    ASSERT_TRUE(waitUntil([&] { return qlab.link->isConnected(); }));
    EXPECT_EQ(qlab.link->statusMessage(), QStringLiteral("Connected · Backup · view + control"));
    EXPECT_EQ(peer.replyPortHeard(), replyPort);
    EXPECT_TRUE(peer.received().contains(QStringLiteral("/workspace/W2/connect,s 1234")));
    EXPECT_TRUE(qlab.logged(QStringLiteral("chose 'Backup' (preferred)")));

    // Subscribed to the cue events, in order.
    ASSERT_TRUE(waitUntil([&] { return peer.countOf(QStringLiteral("/workspace/W2/listen/hardStopAll")) == 1; }));
    // Taken only after hardStopAll, the last of the six subscriptions, was heard, so the copy
    // holds the whole series.
    const QStringList heard = peer.received();
    const qsizetype go = heard.indexOf(QStringLiteral("/workspace/W2/listen/go,"));
    // indexOf() gives -1 when nothing matches, and the slice below needs a real start position.
    ASSERT_GE(go, 0);
    // Takes six entries in a row from the first subscription. A missing, reordered or repeated
    // subscription, or another message in between, makes the comparison fail.
    const QStringList listens = heard.mid(go, 6);
    const QStringList expected{QStringLiteral("/workspace/W2/listen/go,"),       QStringLiteral("/workspace/W2/listen/cue/start,"),
                               QStringLiteral("/workspace/W2/listen/cue/stop,"), QStringLiteral("/workspace/W2/listen/stopAll,"),
                               QStringLiteral("/workspace/W2/listen/panicAll,"), QStringLiteral("/workspace/W2/listen/hardStopAll,")};
    EXPECT_EQ(listens, expected);

    // The cue already running is picked up, and the poll brings its timing.
    ASSERT_TRUE(waitUntil([&] { return !qlab.link->runningCues().isEmpty() && qlab.link->runningCues().front().elapsed == 12.5; }));
    EXPECT_EQ(qlab.delegate->events.front(), QStringLiteral("start U1 1 Preshow"));

    // A start pushed by QLab without a name: the name is asked for and found.
    peer.sendEvent("/qlab/event/cue/start", {"2", "U2", "U2", "Audio"});
    ASSERT_TRUE(waitUntil([&] { return qlab.delegate->events.contains(QStringLiteral("resolved U2 Storm 2")); }));
    // The stop names its cue by the id in the third argument, after number and name, and that id
    // is what the delegate reports.
    peer.sendEvent("/qlab/event/cue/stop", {"2", "Storm", "U2"});
    ASSERT_TRUE(waitUntil([&] { return qlab.delegate->events.contains(QStringLiteral("stop U2")); }));
    // Two cues were started, U1 from the running list and U2 by event, and only U2 was stopped, so
    // U1 must remain.
    EXPECT_EQ(qlab.link->runningCues().size(), 1);
    qlab.link->disconnectLink();
}

TEST(QLabPeer, AWrongPasscodeIsRefusedAndCueTrafficIgnored)
{
    FakeQLabPeer peer("127.0.0.2");
    peer.setWorkspaces({{"W1", "Main"}});
    peer.setPasscode("1234");
    QLabHarness qlab(mainThreadScheduler());
    pointAt(*qlab.link, "127.0.0.2", peer.port(), freeUdpPort());
    qlab.link->setPasscode(QStringLiteral("0000"));
    qlab.link->connectLink();
    ASSERT_TRUE(waitUntil([&] { return qlab.link->authFailed(); }));
    EXPECT_EQ(qlab.link->statusMessage(), QStringLiteral("Incorrect Passcode"));
    EXPECT_FALSE(qlab.link->isConnected());
    EXPECT_FALSE(qlab.link->hasSendConnection());
    // The wrong passcode did go out to the peer, so the failure seen above is the answer to it and
    // not a check made before sending.
    EXPECT_TRUE(peer.received().contains(QStringLiteral("/workspace/W1/connect,s 0000")));
}

TEST(QLabPeer, RepliesOfTwoComputersReachTheirOwnLinksThroughTheSharedListener)
{
    FakeQLabPeer sound("127.0.0.2");
    FakeQLabPeer video("127.0.0.3");
    ASSERT_TRUE(sound.isBound() && video.isBound());
    sound.setWorkspaces({{"S1", "Sound"}});
    video.setWorkspaces({{"V1", "Video"}});
    video.setAccess("full");

    QLabHarness qlab(mainThreadScheduler());
    const std::uint16_t replyPort = freeUdpPort();
    pointAt(*qlab.link, "127.0.0.2", sound.port(), replyPort);
    // The second link gets only a host and a QLab port below. It is given no reply port, because
    // it uses the main link's, and no connect call, because connecting the main link connects
    // both.
    QLabManager* second = qlab.link->addInstance();
    second->setHost(QStringLiteral("127.0.0.3"));
    second->setQLabPort(video.port());
    qlab.link->connectLink();
    ASSERT_TRUE(waitUntil([&] { return qlab.link->isConnected() && second->isConnected(); }));
    EXPECT_EQ(qlab.link->workspaceName(), QStringLiteral("Sound"));
    EXPECT_EQ(second->workspaceName(), QStringLiteral("Video"));
    EXPECT_EQ(second->accessSummary(), QStringLiteral("view + control"));
    // Both tell QLab the main link's reply port.
    EXPECT_EQ(video.replyPortHeard(), replyPort);

    // Both events arrive at the same reply port, so only the sender's address can tell them apart.
    // The V- and S- prefixes of the ids show which computer each cue came from.
    video.sendEvent("/qlab/event/cue/start", {"10", "Projection", "V-10"});
    sound.sendEvent("/qlab/event/cue/start", {"20", "Thunder", "S-20"});
    ASSERT_TRUE(waitUntil([&] { return qlab.link->runningCues().size() == 1 && second->runningCues().size() == 1; }));
    EXPECT_EQ(qlab.link->runningCues().front().id, QStringLiteral("S-20"));
    EXPECT_EQ(second->runningCues().front().id, QStringLiteral("V-10"));
    EXPECT_EQ(second->runningCues().front().instanceID, std::optional<QString>(second->instanceID()));

    // A third computer on the reply port matches no link: dropped, warned once.
    UdpTestSocket stranger("127.0.0.4", 0);
    ASSERT_TRUE(stranger.isBound());
    lo_message message = lo_message_new();
    lo_message_add_string(message, "99");
    lo_message_add_string(message, "Rogue");
    lo_message_add_string(message, "X-99");
    std::size_t size = 0;
    // With no buffer passed in, liblo allocates one and writes its length to size. The buffer
    // belongs to the caller and is released with free(), separately from the message.
    void* bytes = lo_message_serialise(message, "/qlab/event/cue/start", nullptr, &size);
    stranger.sendTo(QByteArray(static_cast<const char*>(bytes), static_cast<int>(size)), replyPort);
    // Sent a second time so that the check for a single warning means something: two datagrams,
    // one line in the log.
    stranger.sendTo(QByteArray(static_cast<const char*>(bytes), static_cast<int>(size)), replyPort);
    std::free(bytes);
    lo_message_free(message);
    ASSERT_TRUE(waitUntil([&] { return qlab.logged(QStringLiteral("Ignored a reply from 127.0.0.4:")); }));
    processEvents();
    EXPECT_EQ(qlab.loggedCount(QStringLiteral("Ignored a reply from")), 1);
    EXPECT_TRUE(qlab.logged(QStringLiteral(". QLab is set to 127.0.0.2, 127.0.0.3. ")));
    // One cue from each computer. The stranger's X-99 would make it three.
    EXPECT_EQ(qlab.link->allRunningCues().size(), 2);

    // Disconnecting one of two leaves the listener; the last one releases it.
    second->disconnectLink();
    // The listener is shared, so it must stay while the main link still uses it. A listening port
    // of 0 stands for no listener.
    EXPECT_NE(qlab.link->listeningReplyPort(), 0);
    qlab.link->disconnectLink();
    EXPECT_EQ(qlab.link->listeningReplyPort(), 0);
}

// A stranger on the reply port sending from ever more ports of its own
// (each a sender of its own to a listener that follows senders): QLab's
// events still reach the link, however many ports the stranger has.
TEST(QLabPeer, QLabsEventsPassAStrangerSendingFromHundredsOfPortsOnTheReplyPort)
{
    FakeQLabPeer peer("127.0.0.2");
    ASSERT_TRUE(peer.isBound());
    peer.setWorkspaces({{"W1", "Main"}});
    QLabHarness qlab(mainThreadScheduler());
    const std::uint16_t replyPort = freeUdpPort();
    pointAt(*qlab.link, "127.0.0.2", peer.port(), replyPort);
    qlab.link->connectLink();
    ASSERT_TRUE(waitUntil([&] { return qlab.link->isConnected(); }));

    // All sockets are kept open together, so the system has to give each a different port: 300
    // senders at one address.
    std::vector<std::unique_ptr<UdpTestSocket>> ports;
    for (int i = 0; i < 300; ++i) {
        ports.push_back(std::make_unique<UdpTestSocket>("127.0.0.9", 0));
        ASSERT_TRUE(ports.back()->isBound());
    }
    const QByteArray noise = OSCPacket{QStringLiteral("/qlab/event/cue/start"), {OSCArgument::string(QStringLiteral("99"))}}.encoded();
    // Shared between the test and the sending thread, hence atomic. The sockets and the noise are
    // only read by the thread and stay unchanged while it runs.
    std::atomic<bool> stop{false};
    std::atomic<long long> rounds{0};
    std::thread crowd([&] {
        while (!stop.load()) {
            for (const auto& socket : ports)
                socket->sendTo(noise, replyPort);
            // Counted after a full pass over the sockets, so 200 rounds mean 200 datagrams from
            // each port, 60,000 in all.
            rounds.fetch_add(1);
            std::this_thread::sleep_for(1ms);
        }
    });
    // Every port the stranger has has been heard many times over.
    ASSERT_TRUE(waitUntil([&] { return rounds.load() >= 200; }));
    // The crowd keeps sending throughout. Each event is awaited before the next is sent, so a
    // failure names the cue that got lost and how far the noise had come.
    for (int cue = 1; cue <= 3; ++cue) {
        const std::string id = "Q-" + std::to_string(cue);
        peer.sendEvent("/qlab/event/cue/start", {std::to_string(cue), "Cue", id});
        const QString started = QString::fromStdString(id);
        EXPECT_TRUE(waitUntil([&] {
            const auto running = qlab.link->runningCues();
            return std::any_of(running.begin(), running.end(), [&](const auto& c) { return c.id == started; });
        })) << "cue " << cue << " after " << rounds.load() << " rounds of the stranger's ports";
    }
    // The thread looks at the flag between passes, so it finishes the current one and then ends.
    // The join has to come before the sockets and the noise it refers to are destroyed.
    stop = true;
    crowd.join();
    qlab.link->disconnectLink();
}

// QLab (or a host sending as QLab's address: UDP has no proof) floods the
// port the link sends from while the main thread is held: what waits for the
// main thread is the link's bounded share of it, the rest is dropped and
// said once with its source, and QLab's next event still comes through.
TEST(QLabPeer, AFloodToTheLinksOwnPortWaitsInItsShareWhileTheMainThreadIsHeld)
{
    FakeQLabPeer peer("127.0.0.2");
    ASSERT_TRUE(peer.isBound());
    peer.setWorkspaces({{"W1", "Main"}});
    QLabHarness qlab(mainThreadScheduler());
    pointAt(*qlab.link, "127.0.0.2", peer.port(), freeUdpPort());
    qlab.link->connectLink();
    ASSERT_TRUE(waitUntil([&] { return qlab.link->isConnected(); }));
    // The port the link sends its requests from, as the peer saw it. The flood goes there and not
    // to the shared reply port.
    const std::uint16_t ownPort = peer.requestPort();
    ASSERT_GT(ownPort, 0);
    // Counts only the flood's cues, whose ids begin with F-. The later Q-after is left out, so it
    // cannot push the count over the share.
    const auto floodStarts = [&] {
        return int(std::count_if(qlab.delegate->events.begin(), qlab.delegate->events.end(),
                                 [](const QString& e) { return e.startsWith(QStringLiteral("start F-")); }));
    };

    // Held from here: the main thread runs no event until the link's reader
    // has read all the kernel kept of the flood.
    const std::optional<test::KernelUdpQueue> before = test::kernelUdpQueue(ownPort);
    ASSERT_TRUE(before) << "no socket on port " << ownPort << " in /proc/net/udp";
    constexpr int kFlood = 20000;
    // Sent from the main thread in one go, so the loop itself also keeps that thread from taking
    // in anything.
    for (int i = 0; i < kFlood; ++i)
        peer.sendToRequestPort(OSCPacket{QStringLiteral("/qlab/event/cue/start"),
                                         {OSCArgument::string(QString::number(i)), OSCArgument::string(QStringLiteral("Cue")),
                                          OSCArgument::string(QStringLiteral("F-%1").arg(i))}}
                                   .encoded());
    std::optional<test::KernelUdpQueue> after;
    const std::chrono::nanoseconds heldAt = monotonicNow();
    // Sleeps instead of using waitUntil(), which would let main-thread events run and end the
    // hold. The loop goes on until the port's queue is empty, with 60 s as its limit.
    while ((!(after = test::kernelUdpQueue(ownPort)) || after->waitingBytes > 0) && monotonicNow() - heldAt < 60s)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(after && after->waitingBytes == 0) << "the link's reader did not empty its socket";
    // The kernel's drop counter is cumulative, so only its growth belongs to the flood. If it grew
    // by 5000, the link's reader took 20000 - 5000 = 15000; this holds because the queue was just
    // seen empty.
    const int read = kFlood - int(after->dropped - before->dropped);
    // If no more than the share had been read, the limit would never have been reached and the
    // checks below would pass without proving anything.
    ASSERT_GT(read, int(QLabManager::kOwnPortShare)) << "the kernel kept too little of the flood to prove the share";

    // The main thread runs again: it takes the share; the rest is said.
    const QString said = QStringLiteral("127.0.0.2 sends more than it is taken in");
    // Ends on either outcome, the log line or more starts than the share, so a link that takes in
    // too much is noticed without waiting the full minute. The two checks after it tell which one
    // happened.
    EXPECT_TRUE(waitUntil([&] { return qlab.logged(said) || floodStarts() > int(QLabManager::kOwnPortShare); }, 60s));
    EXPECT_TRUE(qlab.logged(said)) << floodStarts() << " of " << read << " read taken in";
    EXPECT_LE(floodStarts(), int(QLabManager::kOwnPortShare)) << "of " << read << " read while the main thread was held";
    // Goes to the same port from the same address as the flood. It gets through only if the share
    // is free again once the main thread has taken in what was waiting.
    peer.sendToRequestPort(OSCPacket{QStringLiteral("/qlab/event/cue/start"),
                                     {OSCArgument::string(QStringLiteral("1")), OSCArgument::string(QStringLiteral("Cue")),
                                      OSCArgument::string(QStringLiteral("Q-after"))}}
                               .encoded());
    EXPECT_TRUE(waitUntil([&] {
        const auto running = qlab.link->runningCues();
        return std::any_of(running.begin(), running.end(), [](const auto& c) { return c.id == QStringLiteral("Q-after"); });
    }));
    qlab.link->disconnectLink();
}

TEST(QLabPeer, MalformedDatagramsAreDroppedAndCounted)
{
    FakeQLabPeer peer("127.0.0.2");
    peer.setWorkspaces({{"W1", "Main"}});
    QLabHarness qlab(mainThreadScheduler());
    pointAt(*qlab.link, "127.0.0.2", peer.port(), freeUdpPort());
    qlab.link->connectLink();
    ASSERT_TRUE(waitUntil([&] { return qlab.link->isConnected(); }));
    peer.sendEvent("/qlab/event/cue/start", {"1", "One", "U1"});
    ASSERT_TRUE(waitUntil([&] { return qlab.link->runningCues().size() == 1; }));
    // Kept from before the bad datagrams, to show that none of them changes what the user sees.
    const QString status = qlab.link->statusMessage();
    // Three bytes cannot be an OSC packet, whose length is a multiple of four.
    peer.sendRaw(QByteArray("\xff\xfe\xfd", 3));
    // Twelve bytes, eight of text and four of zero padding, so length and padding are right and
    // only the leading slash of an address is missing. The length is given explicitly because the
    // text contains zeros.
    peer.sendRaw(QByteArray("no slash\0\0\0\0", 12));
    // 4000 is a multiple of four, so the size is valid; the address, however, is empty.
    peer.sendRaw(QByteArray(4000, '\0'));
    ASSERT_TRUE(waitUntil([&] { return qlab.link->droppedReplyCount() == 3; }));
    EXPECT_TRUE(qlab.link->isConnected());
    EXPECT_EQ(qlab.link->statusMessage(), status);
    EXPECT_EQ(qlab.link->runningCues().size(), 1);
    // The one event is the start of U1: the bad datagrams reached the delegate in no form.
    EXPECT_EQ(qlab.delegate->events.size(), 1);
}

TEST(QLabPeer, FiredCuesReachOscdumpOnlyThroughAnOpenGate)
{
    if (!haveOscTools())
        CORVALLET_MISSING() << "oscdump (liblo-tools) missing";
    OscDump dump;
    // UDP keeps nothing for a receiver that is not there yet, so oscdump has to be listening
    // before the link sends its first message.
    ASSERT_TRUE(dump.waitReady());
    QLabHarness qlab(mainThreadScheduler());
    const std::uint16_t replyPort = freeUdpPort();
    // oscdump prints what it hears and answers nothing, so the link never gets a reply here. The
    // cues below are fired without waiting for isConnected().
    pointAt(*qlab.link, "127.0.0.1", dump.port(), replyPort);
    bool open = true;
    // Captures the flag by reference, so changing open below opens or closes the gate for the next
    // cue without setting it again.
    qlab.link->setCanFireCue([&open] { return open; });
    qlab.link->connectLink();
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/udpReplyPort i ") + QString::number(replyPort)));
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/workspaces")));

    CueEvent cue;
    cue.source = CueSource::qlab;
    cue.cueNumber = 5;
    EXPECT_TRUE(qlab.link->fireCue(cue));
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/cue/5/start")));
    open = false;
    cue.cueNumber = 6;
    EXPECT_FALSE(qlab.link->fireCue(cue));  // nothing went out, and the answer says so
    open = true;
    // The same event is used again, so the number is put back to 0. With no number, the cue is
    // addressed by its id, as /cue/id:ABC-7/start.
    cue.cueNumber = 0;
    cue.uniqueID = QStringLiteral("ABC-7");
    EXPECT_TRUE(qlab.link->fireCue(cue));
    // One pattern number never starts many cues: it is not sent at all.
    cue.cueNumber = 8;
    cue.cueNumberText = QStringLiteral("*");
    cue.uniqueID.reset();
    // The gate is open here, so the refusal comes from the text alone. The text also goes before
    // the number: the audit names cue * and not cue 8.
    EXPECT_FALSE(qlab.link->fireCue(cue));
    qlab.link->stopCueByNumber(QStringLiteral("9"));
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/cue/9/stop")));
    // Read only once the stop for cue 9 has been printed. That was the last message sent, so a
    // start for cue 6 or for the pattern would already be in the text.
    const QString text = dump.text();
    EXPECT_TRUE(text.contains(QStringLiteral("/cue/id:ABC-7/start")));
    EXPECT_FALSE(text.contains(QStringLiteral("/cue/6/start")));
    EXPECT_FALSE(text.contains(QStringLiteral("/cue/*")));
    // The full list in order. Cue 6, held back by the closed gate, leaves no entry, while the
    // refused pattern leaves a BLOCKED one.
    const QStringList audits{QStringLiteral("SENT QLab: START cue 5"), QStringLiteral("SENT QLab: START cue id:ABC-7"),
                             QStringLiteral("BLOCKED QLab: START cue * refused: not a plain OSC address part"),
                             QStringLiteral("SENT QLab: STOP cue 9")};
    EXPECT_EQ(qlab.audits, audits);
    qlab.link->disconnectLink();
}

TEST(QLabPeer, ASilentQLabGetsFourHandshakesThenAFreshSocket)
{
    FakeQLabPeer peer("127.0.0.2");
    peer.setSilent(true);
    // Time moves only through advance(), so the handshake intervals take no real waiting. The
    // sockets are real all the same, which is why arrivals are still awaited.
    ManualScheduler scheduler;
    QLabHarness qlab(scheduler);
    pointAt(*qlab.link, "127.0.0.2", peer.port(), freeUdpPort());
    qlab.link->connectLink();
    auto handshakes = [&] { return peer.countOf(QStringLiteral("/workspaces")); };
    ASSERT_TRUE(waitUntil([&] { return handshakes() == 1; }));
    EXPECT_EQ(qlab.link->statusMessage(), QStringLiteral("Waiting for QLab…"));
    for (int expected = 2; expected <= 4; ++expected) {
        // The first handshake went out with the connect, so these steps bring the second, third
        // and fourth at 3, 6 and 9 s. Waiting after each step keeps two attempts from being
        // mistaken for one.
        scheduler.advance(3s);
        ASSERT_TRUE(waitUntil([&] { return handshakes() == expected; })) << expected;
    }
    scheduler.advance(3s);
    EXPECT_TRUE(qlab.logged(QStringLiteral("No reply after 4 attempts, reopening the send socket")));
    // The fresh socket's ready state sends attempt 5 at once.
    ASSERT_TRUE(waitUntil([&] { return handshakes() == 5; }));
    EXPECT_EQ(qlab.link->handshakeAttempts(), 5);
    // The reply-port warning came once, with the first attempt.
    EXPECT_EQ(qlab.loggedCount(QStringLiteral("QLab 5.5 refuses /udpReplyPort")), 1);
    qlab.link->disconnectLink();
    // The count belongs to one connection: disconnecting clears it, so a later connect starts from
    // zero.
    EXPECT_EQ(qlab.link->handshakeAttempts(), 0);
}

TEST(QLabPeer, AReplyPortInUseStopsTheHandshakeAndIsReported)
{
    FakeQLabPeer peer("127.0.0.2");
    peer.setWorkspaces({{"W1", "Main"}});
    // Bound to all addresses and held for the whole test, so the link's own bind to this port has
    // to fail.
    UdpTestSocket holder("0.0.0.0", 0);
    ASSERT_TRUE(holder.isBound());
    ManualScheduler scheduler;
    QLabHarness qlab(scheduler);
    pointAt(*qlab.link, "127.0.0.2", peer.port(), holder.port());
    qlab.link->connectLink();
    const QString port = QString::number(holder.port());
    ASSERT_TRUE(waitUntil([&] { return qlab.link->listenerError().has_value(); }));
    EXPECT_EQ(qlab.link->statusMessage(), QStringLiteral("Reply port ") + port + QStringLiteral(" in use: bind() failed: Address already in use"));
    EXPECT_EQ(qlab.analytics, QStringList{QStringLiteral("integration_failed reply_port_unavailable ") + port});
    // The send socket and the listener start independently, so a handshake goes out even though
    // the listener fails. Waiting for it first keeps a late arrival from being counted as a retry.
    ASSERT_TRUE(waitUntil([&] { return peer.countOf(QStringLiteral("/workspaces")) >= 1; }));
    const int before = peer.countOf(QStringLiteral("/workspaces"));
    // Nine seconds are three handshake intervals of 3 s, so a link that went on trying would have
    // raised the count.
    scheduler.advance(9s);
    processEvents();
    EXPECT_EQ(peer.countOf(QStringLiteral("/workspaces")), before);
    qlab.link->disconnectLink();
    EXPECT_FALSE(qlab.link->listenerError().has_value());
}

TEST(QLabPeer, ReconnectingLeaksNoSocket)
{
    FakeQLabPeer peer("127.0.0.2");
    peer.setWorkspaces({{"W1", "Main"}});
    QLabHarness qlab(mainThreadScheduler());
    pointAt(*qlab.link, "127.0.0.2", peer.port(), freeUdpPort());
    // Warm up the queues' threads and the resolver.
    qlab.link->connectLink();
    ASSERT_TRUE(waitUntil([&] { return qlab.link->isConnected(); }));
    qlab.link->disconnectLink();
    ASSERT_TRUE(waitUntil([&] { return qlab.link->listeningReplyPort() == 0; }));
    processEvents();
    // Taken after one full connect and disconnect, so that descriptors opened once and then kept
    // are already part of the baseline.
    const int before = qlabOpenDescriptors();
    // Nothing disconnects between the rounds, so each connect after the first replaces a live or
    // half-made connection, 24 connects in all. One descriptor lost per round would already leave
    // the count 12 too high.
    for (int i = 0; i < 12; ++i) {
        // Connect again while connected: the old connection goes first.
        qlab.link->connectLink();
        qlab.link->connectLink();
        ASSERT_TRUE(waitUntil([&] { return qlab.link->isConnected(); })) << i;
    }
    qlab.link->disconnectLink();
    // Another test's socket may still be closing at the start: never more after.
    EXPECT_TRUE(waitUntil([&] { return qlabOpenDescriptors() <= before; })) << qlabOpenDescriptors() << " vs " << before;
}

TEST(QLabPeer, ThePollAndTheKeepAliveFollowTheirTicks)
{
    FakeQLabPeer peer("127.0.0.2");
    peer.setWorkspaces({{"W1", "Main"}});
    ManualScheduler scheduler;
    QLabHarness qlab(scheduler);
    const std::uint16_t replyPort = freeUdpPort();
    pointAt(*qlab.link, "127.0.0.2", peer.port(), replyPort);
    qlab.link->connectLink();
    // QLab may answer the first handshake before the reply listener is bound;
    // the next attempt, three seconds on, then gets through.
    for (int attempt = 0; attempt < 3 && !waitUntil([&] { return qlab.link->isConnected(); }, 2s); ++attempt)
        scheduler.advance(QLabManager::handshakeInterval);
    ASSERT_TRUE(qlab.link->isConnected());
    // Nothing answers for the timing of cue 4, as no value is set for it in the fake. The end of
    // the test relies on that silence.
    peer.sendEvent("/qlab/event/cue/start", {"4", "Fog", "U-4"});
    ASSERT_TRUE(waitUntil([&] { return qlab.link->runningCues().size() == 1; }));
    const QString running = QStringLiteral("/workspace/W1/runningOrPausedCues");
    // Settles the count at one before any tick, so that the second request can be put down to tick
    // 5.
    ASSERT_TRUE(waitUntil([&] { return peer.countOf(running) == 1; }));
    // The start asked for the cue's duration and elapsed time once.
    ASSERT_TRUE(waitUntil([&] { return peer.countOf(QStringLiteral("/workspace/W1/cue/4/actionElapsed")) == 1; }));
    const int elapsedBefore = 1;

    // Ticks 1 to 4 ask about the cue only; tick 5 asks for the running cues too.
    for (int tick = 1; tick <= 4; ++tick)
        scheduler.advance(QLabManager::pollInterval);
    // One request came from the start and one from each of the four ticks, five in all.
    ASSERT_TRUE(waitUntil([&] { return peer.countOf(QStringLiteral("/workspace/W1/cue/4/duration")) == 1 + 4; }));
    // Four and not five: the start does not ask for the percentage, only the ticks do.
    EXPECT_EQ(peer.countOf(QStringLiteral("/workspace/W1/cue/4/percentActionElapsed")), 4);
    EXPECT_EQ(peer.countOf(QStringLiteral("/workspace/W1/cue/4/actionElapsed")), elapsedBefore + 4);
    EXPECT_EQ(peer.countOf(running), 1);
    scheduler.advance(QLabManager::pollInterval);
    ASSERT_TRUE(waitUntil([&] { return peer.countOf(running) == 2; }));

    // The keep-alive repeats the reply port and the subscriptions every 30 s.
    const int replyPorts = peer.countOf(QStringLiteral("/udpReplyPort"));
    // Five poll intervals have already passed since the link connected, so only the rest is added.
    // Advancing a whole interval would go past the moment being tested.
    scheduler.advance(QLabManager::keepAliveInterval - 5 * QLabManager::pollInterval);
    // The first subscription came with the connect, so a count of two is exactly one renewal.
    // hardStopAll is the last of the series, so the reply port has been repeated by then as well.
    ASSERT_TRUE(waitUntil([&] { return peer.countOf(QStringLiteral("/workspace/W1/listen/hardStopAll")) == 2; }));
    EXPECT_EQ(peer.countOf(QStringLiteral("/udpReplyPort")), replyPorts + 1);
    // The cue was never answered about: gone 8 s after it started, once.
    EXPECT_TRUE(qlab.link->runningCues().isEmpty());
    // Exactly one stop is reported, although many more poll ticks pass after the cue has been
    // given up.
    EXPECT_EQ(qlab.delegate->events.filter(QStringLiteral("stop U-4")).size(), 1);
    qlab.link->disconnectLink();
}

}  // namespace QLabLinkPeerTest_cpp
