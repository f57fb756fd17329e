// The Pixera link: OSC cue and stop messages (from liblo's oscsend and as
// decoded messages), fire-back behind the output gate with no point cue cut
// to another cue, and the JSON-RPC API client against a fake Pixera server
// that splits its frames and vanishes, with reconnects that leave no socket
// behind; and a server that floods the API stream while the main thread is
// watched and a cue comes over OSC.

#include "links/PixeraManager.h"

#include "FakePixeraPeer.h"
#include "FakeTcpPeer.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "log/OutputAuditLog.h"
#include "osc/OSCMessageView.h"
#include "osc/OSCPacket.h"
#include "platform/net/UdpPortHub.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>

namespace PixeraManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

struct PixeraEvents : PixeraEventHandling {
    QList<std::pair<std::optional<double>, QString>> fired;
    int stops = 0;
    void pixeraCueFired(std::optional<double> number, const QString& label) override { fired.append({number, label}); }
    void pixeraStopped() override { ++stops; }
};

int pixeraOpenFds()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

struct PixeraRig {
    QString folder = test::makeTempDir();
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    UdpPortHub hub;
    OutputAuditLog audit;
    PixeraEvents events;
    std::unique_ptr<PixeraManager> pixera;
    PixeraRig()
    {
        audit.setLogHandler([](const QString&, const QString&) {});
        PixeraManager::Environment environment;
        environment.defaults = &defaults;
        environment.scheduler = &scheduler;
        environment.audit = &audit;
        environment.hub = &hub;
        pixera = std::make_unique<PixeraManager>(environment);
        pixera->setDelegate(&events);
    }
};

OSCPacket pixeraMessage(const QString& address, QList<OSCArgument> arguments = {})
{
    OSCPacket packet;
    packet.address = address;
    packet.arguments = std::move(arguments);
    return packet;
}

// As the listener hands a message on: read in place from its wire form.
void receive(PixeraManager& pixera, const OSCPacket& packet)
{
    const QByteArray wire = packet.encoded();
    const std::optional<OSCMessageView> message = OSCMessageView::decode(wire);
    ASSERT_TRUE(message.has_value());
    pixera.handleMessage(*message);
}

TEST(PixeraManagerTest, CueAndStopMessages)
{
    struct Case {
        const char* name;
        OSCPacket message;
        std::optional<double> number;
        QString label;
        QString lastCueLabel;
        QString runningNumber;
    };
    const Case cases[] = {
        {"int and name", pixeraMessage(QStringLiteral("/pixera/cue"), {OSCArgument::int32(12), OSCArgument::string(QStringLiteral("Intro"))}),
         12.0, QStringLiteral("Intro"), QStringLiteral("Intro"), QStringLiteral("12")},
        {"numeric text only", pixeraMessage(QStringLiteral("/corvallet/cue"), {OSCArgument::string(QStringLiteral("7.5"))}), 7.5,
         QString(), QStringLiteral("Cue 7.5"), QStringLiteral("7.5")},
        {"text with blanks", pixeraMessage(QStringLiteral("/corvallet/cue"), {OSCArgument::string(QStringLiteral("  Act 1 "))}),
         std::nullopt, QStringLiteral("Act 1"), QStringLiteral("Act 1"), QString()},
        {"no arguments, upper case", pixeraMessage(QStringLiteral("/PIXERA/CUE")), std::nullopt, QString(), QStringLiteral("Cue"), QString()},
        {"a float", pixeraMessage(QStringLiteral("/pixera/cue/3"), {OSCArgument::float32(2.5f)}), 2.5, QString(), QStringLiteral("Cue 2.5"),
         QStringLiteral("2.5")},
    };
    for (const Case& c : cases) {
        PixeraRig rig;
        receive(*rig.pixera, c.message);
        ASSERT_EQ(rig.events.fired.size(), 1) << c.name;
        EXPECT_EQ(rig.events.fired[0].first, c.number) << c.name;
        EXPECT_EQ(rig.events.fired[0].second, c.label) << c.name;
        EXPECT_EQ(rig.pixera->lastCueLabel(), c.lastCueLabel) << c.name;
        ASSERT_EQ(rig.pixera->runningCues().size(), 1) << c.name;
        EXPECT_EQ(rig.pixera->runningCues()[0].id, QStringLiteral("pixera-cue"));
        EXPECT_EQ(rig.pixera->runningCues()[0].number, c.runningNumber) << c.name;
        EXPECT_EQ(rig.pixera->runningCues()[0].source, CueSource::pixera);
    }

    PixeraRig rig;
    receive(*rig.pixera, pixeraMessage(QStringLiteral("/PIXERA/CUE")));
    EXPECT_EQ(rig.pixera->lastMessage(), QStringLiteral("/PIXERA/CUE "));
    receive(*rig.pixera, pixeraMessage(QStringLiteral("/pixera/cue/stop")));
    EXPECT_EQ(rig.events.stops, 1);
    EXPECT_TRUE(rig.pixera->runningCues().isEmpty());
    receive(*rig.pixera, pixeraMessage(QStringLiteral("/other/cue"), {OSCArgument::int32(4)}));
    EXPECT_EQ(rig.events.fired.size(), 1);
    EXPECT_EQ(rig.pixera->lastMessage(), QStringLiteral("/other/cue 4"));
    EXPECT_TRUE(rig.pixera->isListening());

    // Activity is published at most every 0.1 s.
    const auto first = rig.pixera->lastActivityAt();
    rig.scheduler.advance(50ms);
    receive(*rig.pixera, pixeraMessage(QStringLiteral("/x")));
    EXPECT_EQ(rig.pixera->lastActivityAt(), first);
    rig.scheduler.advance(50ms);
    receive(*rig.pixera, pixeraMessage(QStringLiteral("/x")));
    EXPECT_NE(rig.pixera->lastActivityAt(), first);
}

TEST(PixeraManagerTest, OscsendCuesReachTheDelegateAndGarbageIsCounted)
{
    if (QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty())
        CORVALLET_MISSING() << "oscsend is not installed (Debian package liblo-tools)";
    PixeraRig rig;
    rig.defaults.set(QStringLiteral("corvallet.pixera.enabled"), true);
    rig.pixera->setEnabled(true);
    rig.pixera->setListenPort(0);  // below 1: the default port, which a test must not take
    ASSERT_EQ(rig.pixera->listenPort(), 5006);
    test::UdpTestSocket probe;
    const quint16 port = probe.port();
    probe.close();
    rig.pixera->setListenPort(port);
    rig.pixera->restart();
    ASSERT_TRUE(test::waitUntil([&] { return rig.pixera->statusMessage() == QStringLiteral("Listening on :%1").arg(port); }))
        << rig.pixera->statusMessage().toStdString();

    ASSERT_EQ(QProcess::execute(QStringLiteral("oscsend"), {QStringLiteral("127.0.0.1"), QString::number(port),
                                                          QStringLiteral("/corvallet/cue"), QStringLiteral("is"),
                                                          QStringLiteral("12"), QStringLiteral("Intro")}),
              0);
    ASSERT_TRUE(test::waitUntil([&] { return rig.events.fired.size() == 1; }));
    EXPECT_EQ(rig.events.fired[0].first, 12.0);
    EXPECT_EQ(rig.events.fired[0].second, QStringLiteral("Intro"));

    test::UdpTestSocket sender;
    sender.sendTo(QByteArray("\xff\xfe\xfd\x00", 4), port);  // no readable address
    ASSERT_TRUE(test::waitUntil([&] { return rig.pixera->malformedDatagrams() == 1; }));
    EXPECT_EQ(rig.events.fired.size(), 1);
    rig.pixera->stop();
    EXPECT_EQ(rig.pixera->statusMessage(), QStringLiteral("Not listening"));
}

TEST(PixeraManagerTest, FireBackBehindTheGateAndNoPointCueCutToAnother)
{
    PixeraRig rig;
    test::UdpTestSocket pixeraControl;
    rig.pixera->setSendPort(pixeraControl.port());
    bool gateOpen = true;
    rig.pixera->setCanFireCue([&] { return gateOpen; });
    const auto received = [&] {
        std::vector<QByteArray> all;
        test::waitUntil([&] {
            auto more = pixeraControl.take();
            all.insert(all.end(), more.begin(), more.end());
            return !all.empty();
        }, 2s);
        return all;
    };

    EXPECT_TRUE(rig.pixera->fireCue(12.0, QStringLiteral("Intro")));
    auto datagrams = received();
    ASSERT_EQ(datagrams.size(), 1u);
    auto message = OSCPacket::decodeMessage(datagrams[0]);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->address, QStringLiteral("/corvallet/fire/cue"));
    ASSERT_EQ(message->arguments.size(), 1);
    EXPECT_EQ(message->arguments[0].kind(), OSCArgument::Kind::int32);
    EXPECT_EQ(message->arguments[0].intValue(), 12);
    EXPECT_EQ(rig.audit.entries().last().detail,
              QStringLiteral("cue 12 → 127.0.0.1:%1").arg(pixeraControl.port()));
    EXPECT_TRUE(rig.audit.entries().last().sent);

    rig.pixera->fireCue(0.0, QStringLiteral(" Blackout "));
    datagrams = received();
    ASSERT_EQ(datagrams.size(), 1u);
    message = OSCPacket::decodeMessage(datagrams[0]);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->arguments[0].stringValue(), QStringLiteral("Blackout"));

    // A point cue, a number past 32 bits and no number at all: refused, each
    // with its line in the audit trail, and nothing on the wire.
    const qsizetype before = rig.audit.entries().size();
    for (const double number : {12.9, 3.0e10, -3.0e10, std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(rig.pixera->fireCue(number, QStringLiteral("x"))) << number;
    EXPECT_EQ(rig.audit.entries().size(), before + 5);
    EXPECT_EQ(rig.audit.entries()[before].detail, QStringLiteral("cue 12.9 not sent: Pixera fires whole cue numbers only"));
    EXPECT_FALSE(rig.audit.entries()[before].sent);

    // The gate closed (a locked show recording): nothing, also for the test fire.
    gateOpen = false;
    EXPECT_FALSE(rig.pixera->fireCue(5.0, QString()));
    EXPECT_FALSE(rig.pixera->fireCue(5.0, QString(), true));
    EXPECT_EQ(rig.audit.entries().size(), before + 5);
    // Then open: only the cue fired now arrives.
    gateOpen = true;
    rig.pixera->fireCue(6.0, QString());
    datagrams = received();
    ASSERT_EQ(datagrams.size(), 1u);
    message = OSCPacket::decodeMessage(datagrams[0]);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->arguments[0].intValue(), 6);
}

TEST(PixeraManagerTest, ApiClientFollowsTheTimelineAndReconnectsWithoutLeaking)
{
    test::FakePixeraPeer peer;
    peer.setTimeline(7, QStringLiteral("Main"), 25);
    peer.setCountdown(250);
    peer.setCurrentFrames(100);
    const int fdsBefore = pixeraOpenFds();
    {
        PixeraRig rig;
        rig.pixera->setApiPort(peer.port());
        rig.pixera->setPollEnabled(true);
        ASSERT_TRUE(test::waitUntil([&] { return rig.pixera->isApiConnected(); }));
        const auto pollUntil = [&](const std::function<bool()>& done) {
            return test::waitUntil([&] {
                rig.scheduler.advance(100ms);
                return done();
            });
        };
        ASSERT_TRUE(pollUntil([&] { 
            return rig.pixera->timelineName() == QStringLiteral("Main") && rig.pixera->remainingSeconds() > 0
                && rig.pixera->positionSeconds() > 0;
        }));
        EXPECT_EQ(rig.pixera->selectedHandle(), 7);
        EXPECT_DOUBLE_EQ(rig.pixera->timelineFps(), 25);
        EXPECT_DOUBLE_EQ(rig.pixera->positionSeconds(), 4.0);
        EXPECT_DOUBLE_EQ(rig.pixera->remainingSeconds(), 10.0);
        ASSERT_EQ(rig.pixera->runningCues().size(), 1);
        EXPECT_EQ(rig.pixera->runningCues()[0].id, QStringLiteral("pixera-timeline"));
        EXPECT_EQ(rig.pixera->runningCues()[0].name, QStringLiteral("Main"));
        const QStringList methods = peer.methods();
        ASSERT_GE(methods.size(), 2);
        EXPECT_EQ(methods[0], QStringLiteral("Pixera.Utility.getApiRevision"));
        EXPECT_EQ(methods[1], QStringLiteral("Pixera.Utility.setShowContextInReplies"));
        EXPECT_GT(rig.pixera->frameCounters().skippedBytes, 0u);

        // The countdown runs: 249 and 248 frames at 25 fps.
        peer.setCountdown(248);
        ASSERT_TRUE(pollUntil([&] { return rig.pixera->remainingSeconds() == 248.0 / 25; }));
        EXPECT_NEAR(rig.pixera->runningCues()[0].duration, 10.0, 1e-9);
        EXPECT_NEAR(rig.pixera->runningCues()[0].percentElapsed, 0.008, 1e-9);

        // The server vanishes: disconnected, and two seconds later a new
        // connection replaces the old one.
        peer.dropClient();
        ASSERT_TRUE(test::waitUntil([&] { return !rig.pixera->isApiConnected(); }));
        rig.scheduler.advance(1900ms);
        EXPECT_EQ(peer.connections(), 1);
        rig.scheduler.advance(100ms);
        ASSERT_TRUE(test::waitUntil([&] { return rig.pixera->isApiConnected() && peer.connections() == 2; }));
        EXPECT_EQ(rig.pixera->apiConnectionCount(), 2);

        rig.pixera->setPollEnabled(false);
        EXPECT_FALSE(rig.pixera->isApiConnected());
        EXPECT_TRUE(rig.pixera->runningCues().isEmpty());
    }
    EXPECT_TRUE(test::waitUntil([&] { return pixeraOpenFds() == fdsBefore; })) << pixeraOpenFds() << " " << fdsBefore;
}

TEST(PixeraManagerTest, ARefusingHostIsTriedEveryTwoSecondsAndPollOffEndsIt)
{
    test::UdpTestSocket probe;  // a port nobody listens on with TCP
    PixeraRig rig;
    rig.pixera->setApiPort(probe.port());
    rig.pixera->setPollEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.pixera->reconnectPending(); }));
    EXPECT_FALSE(rig.pixera->isApiConnected());
    EXPECT_EQ(rig.pixera->apiConnectionCount(), 1);
    rig.scheduler.advance(1900ms);
    EXPECT_EQ(rig.pixera->apiConnectionCount(), 1);
    rig.scheduler.advance(100ms);
    EXPECT_EQ(rig.pixera->apiConnectionCount(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return rig.pixera->reconnectPending(); }));
    // Turned off while a reconnect waits: the reconnect does nothing.
    rig.pixera->setPollEnabled(false);
    rig.scheduler.advance(5s);
    test::processEvents();
    EXPECT_EQ(rig.pixera->apiConnectionCount(), 2);
}

}  // namespace

namespace {

// A server on 127.0.0.1 that, once the link connects, writes current-time
// replies as fast as the connection takes them (each frame a playhead one
// further on), until told to end with a last one.
class FloodingPixeraServer : public test::FakeTcpPeer {
public:
    FloodingPixeraServer() { startServing(); }
    ~FloodingPixeraServer() override { stopServing(); }
    long long frames() const { return m_frames.load(); }
    // Ends the flood with a reply of `frames` as the playhead.
    void end(double frames)
    {
        m_last = frames;
        m_ending = true;
    }
    bool ended() const { return m_ended.load(); }

    static QByteArray reply(double frames)
    {
        return PixeraFrameReader::frame(
            QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 101},
                                      {QStringLiteral("result"), frames}})
                .toJson(QJsonDocument::Compact));
    }

protected:
    // The link's polls go unanswered but for the flood.
    void received(const QByteArray&) override {}
    bool serving() override
    {
        if (m_ended)
            return false;
        if (m_ending) {
            write(reply(m_last));
            m_ended = true;
            return false;
        }
        QByteArray batch;
        for (int i = 0; i < 256; ++i)
            batch += reply(double(m_next++));
        write(batch);
        m_frames += 256;
        return true;
    }

private:
    long long m_next = 1;
    std::atomic<bool> m_ending{false};
    std::atomic<bool> m_ended{false};
    std::atomic<double> m_last{0};
    std::atomic<long long> m_frames{0};
};

}  // namespace

// The Pixera server floods the API stream with playhead replies, far faster
// than they can be shown: the main thread keeps running its other events,
// what waits for it stays one reply of each kind, a cue sent over OSC during
// the flood is fired behind no more than a couple of looks' worth of replies,
// the flood is said once, and the newest playhead is what is shown at its
// end.
TEST(PixeraManagerTest, AFloodOfTheApiStreamLeavesTheMainThreadItsEventsAndACueArrives)
{
    test::LogCapture log(QStringLiteral("links"));
    FloodingPixeraServer server;
    PixeraRig rig;
    rig.pixera->setEnabled(true);
    test::UdpTestSocket probe;
    const quint16 oscPort = probe.port();
    probe.close();
    rig.pixera->setListenPort(oscPort);
    rig.pixera->restart();
    ASSERT_TRUE(test::waitUntil([&] { return rig.pixera->isListening(); })) << rig.pixera->statusMessage().toStdString();
    int shown = 0;
    QObject::connect(rig.pixera.get(), &PixeraManager::apiChanged, [&] { ++shown; });
    rig.pixera->setApiPort(server.port());
    rig.pixera->setPollEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.pixera->isApiConnected(); }));

    // The main thread's other events, and what waits for it, looked at
    // every few milliseconds.
    long long ticks = 0;
    std::size_t mostWaiting = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++ticks;
        mostWaiting = std::max(mostWaiting, rig.pixera->waitingApiReplies());
    });
    watch.start(5);
    ASSERT_TRUE(test::waitUntil([&] { return server.frames() > 200'000 && rig.pixera->foldedApiReplies() > 0; }, 60s))
        << server.frames() << " frames sent";
    // The main thread runs its own events while the flood goes on.
    const long long ticksBefore = ticks;
    const long long framesBefore = server.frames();
    ASSERT_TRUE(test::waitUntil([&] { return ticks >= ticksBefore + 20; }, 60s));
    EXPECT_GT(server.frames(), framesBefore) << "the flood stopped while the main thread was watched";

    // A cue over OSC, during the flood.
    const int shownBefore = shown;
    test::UdpTestSocket desk;
    desk.sendTo(OSCPacket{QStringLiteral("/corvallet/cue"), {OSCArgument::int32(12), OSCArgument::string(QStringLiteral("Intro"))}}
                    .encoded(),
                oscPort);
    ASSERT_TRUE(test::waitUntil([&] { return rig.events.fired.size() == 1; }, 60s));
    EXPECT_EQ(rig.events.fired[0].first, 12.0);
    EXPECT_LE(shown - shownBefore, 64) << "replies shown before the cue was fired";

    server.end(3000);
    ASSERT_TRUE(test::waitUntil([&] { return server.ended(); }, 60s));
    ASSERT_TRUE(test::waitUntil([&] { return rig.pixera->positionSeconds() == 100.0; }, 60s))
        << rig.pixera->positionSeconds();
    watch.stop();
    EXPECT_LE(mostWaiting, std::size_t(4));
    log.settle();
    const auto said = std::count_if(log.lines().begin(), log.lines().end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("WARN Pixera API at")) && line.contains(QStringLiteral("faster"));
    });
    EXPECT_EQ(said, 1) << log.lines().join(u'\n').toStdString();
    rig.pixera->setPollEnabled(false);
}

}  // namespace PixeraManagerTest_cpp
