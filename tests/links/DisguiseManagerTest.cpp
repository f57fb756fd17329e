// The disguise link: heartbeat, timecode, sections, play mode and hints from
// decoded messages and from liblo's oscsend; transport commands behind the
// output gate with the audit entry.

#include "links/DisguiseManager.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "log/OutputAuditLog.h"
#include "osc/OSCMessageView.h"
#include "osc/OSCPacket.h"
#include "platform/net/UdpPortHub.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

namespace DisguiseManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// Records what the link reports in arrival order, so a test can check both that an event came and
// that a repeated message added none.
struct DisguiseEvents : DisguiseEventHandling {
    QStringList started;
    QList<std::pair<QString, double>> durations;
    QStringList playModes;
    void disguiseSectionStarted(const QString& name) override { started.append(name); }
    void disguiseSectionDurationKnown(const QString& name, double seconds) override { durations.append({name, seconds}); }
    void disguisePlayModeChanged(const QString& playMode) override { playModes.append(playMode); }
};

// Member order matters here: disguise is declared last and so destroyed first, while the stores,
// scheduler, hub and audit log whose addresses it was given still exist, as does the timecodes
// list its signal handler appends to.
struct DisguiseRig {
    QString folder = test::makeTempDir();
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    UdpPortHub hub;
    OutputAuditLog audit;
    DisguiseEvents events;
    QStringList timecodes;
    std::unique_ptr<DisguiseManager> disguise;
    DisguiseRig()
    {
        audit.setLogHandler([](const QString&, const QString&) {});
        DisguiseManager::Environment environment{&defaults, &scheduler, &audit, &hub};
        disguise = std::make_unique<DisguiseManager>(environment);
        disguise->setDelegate(&events);
        QObject::connect(disguise.get(), &DisguiseManager::timecodeReceived,
                         [this](const QString& timecode) { timecodes.append(timecode); });
    }
    // A failed ASSERT in this helper returns from send() alone; the calling test runs on with the
    // failure recorded.
    void send(const QString& address, QList<OSCArgument> arguments = {})
    {
        OSCPacket packet;
        packet.address = address;
        packet.arguments = std::move(arguments);
        // As the listener hands it on: read in place from the wire form.
        const QByteArray wire = packet.encoded();
        // The view reads from wire, so wire has to stay alive until handleMessage() returns.
        const std::optional<OSCMessageView> message = OSCMessageView::decode(wire);
        ASSERT_TRUE(message.has_value());
        disguise->handleMessage(*message);
    }
};

OSCArgument dgText(const char* text)
{
    return OSCArgument::string(QString::fromUtf8(text));
}

TEST(DisguiseManagerTest, HeartbeatTimecodeAndTheLastMessage)
{
    DisguiseRig rig;
    // The manual clock stands still until advance() is called, so the later age checks count from
    // this moment.
    rig.send(QStringLiteral("/d3/showcontrol/heartbeat"), {OSCArgument::float32(1.5f)});
    EXPECT_TRUE(rig.disguise->isConnected());
    EXPECT_EQ(rig.disguise->statusMessage(), QStringLiteral("Connected"));
    // A heartbeat changes the connection state but is not kept as the last message; the same holds
    // for timecode below.
    EXPECT_TRUE(rig.disguise->lastMessage().isEmpty());

    // The blanks around the text are trimmed before the signal goes out, and a timecode message
    // that carries a float instead of text emits nothing, so one entry is expected from two sends.
    rig.send(QStringLiteral("/d3/showcontrol/timecodeposition"), {dgText(" 01:02:03:04 ")});
    rig.send(QStringLiteral("/d3/showcontrol/timecodeposition"), {OSCArgument::float32(3.0f)});
    EXPECT_EQ(rig.timecodes, QStringList{QStringLiteral("01:02:03:04")});
    EXPECT_TRUE(rig.disguise->lastMessage().isEmpty());

    rig.send(QStringLiteral("/d3/other"));
    // The address is followed by a space even when no arguments come after it. With arguments,
    // floats show three decimals and a blob shows its byte count only, so 12 bytes become "<blob
    // 12>".
    EXPECT_EQ(rig.disguise->lastMessage(), QStringLiteral("/d3/other "));
    rig.send(QStringLiteral("/d3/other"), {OSCArgument::float32(1.5f), OSCArgument::blob(QByteArray(12, 'b'))});
    EXPECT_EQ(rig.disguise->lastMessage(), QStringLiteral("/d3/other 1.500 <blob 12>"));

    // Exactly 3 s old still counts; the first tick after it is lost.
    rig.scheduler.advance(3s);
    rig.disguise->checkHeartbeat();
    EXPECT_TRUE(rig.disguise->isConnected());
    rig.scheduler.advance(1ms);
    rig.disguise->checkHeartbeat();
    EXPECT_FALSE(rig.disguise->isConnected());
}

TEST(DisguiseManagerTest, SectionsPlayModeAndHints)
{
    DisguiseRig rig;
    rig.send(QStringLiteral("/d3/showcontrol/currentsection"), {dgText("act 1")});
    // Section names are compared without regard to case: "Act 1" starts no new section after "act
    // 1", yet currentSection() takes the newer spelling.
    rig.send(QStringLiteral("/d3/showcontrol/currentsection"), {dgText("Act 1")});
    EXPECT_EQ(rig.events.started, QStringList{QStringLiteral("act 1")});
    EXPECT_EQ(rig.disguise->currentSection(), QStringLiteral("Act 1"));
    ASSERT_EQ(rig.disguise->runningCues().size(), 1);
    EXPECT_EQ(rig.disguise->runningCues()[0].id, QStringLiteral("disguise-section"));

    // The hint holds elapsed and remaining time: 10 s plus 1 min 50 s (110 s) gives a duration of
    // 120 s.
    rig.send(QStringLiteral("/d3/showcontrol/sectionhint"), {dgText("+00:00:10 -00:01:50")});
    EXPECT_DOUBLE_EQ(rig.disguise->runningCues()[0].duration, 120);
    EXPECT_DOUBLE_EQ(rig.disguise->runningCues()[0].elapsed, 10);
    EXPECT_NEAR(rig.disguise->runningCues()[0].percentElapsed, 10.0 / 120, 1e-9);
    // 20 s plus 100 s is 120 s again, so the duration is not announced a second time. The hint
    // after it has no remaining part and leaves elapsed at 20.
    rig.send(QStringLiteral("/d3/showcontrol/sectionhint"), {dgText("+00:00:20 -00:01:40")});
    rig.send(QStringLiteral("/d3/showcontrol/sectionhint"), {dgText("+00:00:20")});
    EXPECT_DOUBLE_EQ(rig.disguise->runningCues()[0].elapsed, 20);
    ASSERT_EQ(rig.events.durations.size(), 1);
    // The duration event carries the name the section was started with, not the later spelling
    // held by currentSection().
    EXPECT_EQ(rig.events.durations[0], std::make_pair(QStringLiteral("act 1"), 120.0));

    rig.send(QStringLiteral("/d3/showcontrol/playmode"), {dgText("Play")});
    rig.send(QStringLiteral("/d3/showcontrol/playmode"), {dgText("Play")});
    EXPECT_EQ(rig.events.playModes, QStringList{QStringLiteral("Play")});
    // Stopping empties the running cues, and the repeated "STOP" adds no event: one for Play and
    // one for STOP make two.
    rig.send(QStringLiteral("/d3/showcontrol/playmode"), {dgText("STOP")});
    rig.send(QStringLiteral("/d3/showcontrol/playmode"), {dgText("STOP")});
    EXPECT_EQ(rig.events.playModes.size(), 2);
    EXPECT_TRUE(rig.disguise->runningCues().isEmpty());
    // After a stop no section is open, so nothing is announced again and the count stays at 1.
    rig.disguise->announceOpenSection();
    EXPECT_EQ(rig.events.started.size(), 1);

    // A custom label address with a slash names sections alone.
    rig.disguise->setCustomLabelAddress(QStringLiteral("/My/Label"));
    rig.send(QStringLiteral("/d3/showcontrol/currentsection"), {dgText("Act 2")});
    EXPECT_EQ(rig.events.started.size(), 1);
    // The custom address matches without regard to case, as "/my/label" is accepted for
    // "/My/Label".
    rig.send(QStringLiteral("/my/label"), {dgText("Act 2")});
    EXPECT_EQ(rig.events.started.last(), QStringLiteral("Act 2"));
    rig.disguise->setCustomLabelAddress(QStringLiteral("   "));
    rig.send(QStringLiteral("/d3/showcontrol/currentsection"), {dgText("Act 3")});
    // The two entries are "act 1" and "Act 2". Setting a blank label address does not make the
    // standard address start "Act 3".
    EXPECT_EQ(rig.events.started.size(), 2);
}

TEST(DisguiseManagerTest, OscsendBundlesAndCommandsBehindTheGate)
{
    DisguiseRig rig;
    // The probe socket exists only to learn a free port number; it must be closed before the
    // manager can bind the same port.
    test::UdpTestSocket probe;
    const quint16 port = probe.port();
    probe.close();
    rig.disguise->setListenPort(port);
    rig.disguise->setEnabled(true);
    rig.disguise->start();
    // The bundle below is a single UDP datagram with no resend, so nothing may be sent until the
    // status shows that the port is bound.
    ASSERT_TRUE(test::waitUntil([&] { return rig.disguise->statusMessage() == QStringLiteral("Listening on :%1").arg(port); }));

    // A bundle of two messages, handled in order.
    const QByteArray bundle = OSCPacket::encodeBundle(
        {OSCPacket::encodeStringMessage(QStringLiteral("/d3/showcontrol/currentsection"), {QStringLiteral("Intro")}),
         OSCPacket::encodeStringMessage(QStringLiteral("/d3/showcontrol/playmode"), {QStringLiteral("Play")})});
    test::UdpTestSocket desk;
    desk.sendTo(bundle, port);
    // The play mode is the second message of the bundle, so once it has arrived the section from
    // the first must already be recorded.
    ASSERT_TRUE(test::waitUntil([&] { return rig.events.playModes.size() == 1; }));
    EXPECT_EQ(rig.events.started, QStringList{QStringLiteral("Intro")});
    // The check against liblo's own sender runs only where the oscsend tool is installed;
    // elsewhere the test goes on without it.
    if (!QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty()) {
        QProcess::execute(QStringLiteral("oscsend"), {QStringLiteral("127.0.0.1"), QString::number(port),
                                                      QStringLiteral("/d3/showcontrol/heartbeat"), QStringLiteral("f"),
                                                      QStringLiteral("1")});
        EXPECT_TRUE(test::waitUntil([&] { return rig.disguise->isConnected(); }));
    }

    test::UdpTestSocket server;
    rig.disguise->setHost(QStringLiteral(" \t127.0.0.1\t "));
    rig.disguise->setSendPort(server.port());
    bool open = false;
    // The gate captures open by reference, so changing the variable later opens the gate without
    // setting a new callback.
    rig.disguise->setCanFireCue([&] { return open; });
    // With the gate shut the call returns false and leaves no audit entry.
    EXPECT_FALSE(rig.disguise->sendCommand(QStringLiteral("play"), QStringLiteral("Play")));
    EXPECT_TRUE(rig.audit.entries().isEmpty());
    open = true;
    EXPECT_FALSE(rig.disguise->sendCommand(QStringLiteral("pla*"), QStringLiteral("Pattern")));  // never sent
    EXPECT_TRUE(rig.disguise->sendCommand(QStringLiteral("play"), QStringLiteral("Play")));
    std::vector<QByteArray> got;
    ASSERT_TRUE(test::waitUntil([&] {
        auto more = server.take();
        got.insert(got.end(), more.begin(), more.end());
        return !got.empty();
    }));
    ASSERT_EQ(got.size(), 1u);
    // The address has 20 characters, padded with NULs to 24 bytes, and the empty type list ","
    // takes 4 more: 28 bytes, so the command has no arguments.
    EXPECT_EQ(got[0].size(), 28);
    EXPECT_EQ(OSCPacket::decodeMessage(got[0])->address, QStringLiteral("/d3/showcontrol/play"));
    // One packet and one entry after three calls show that neither the gated nor the pattern
    // command left a trace.
    ASSERT_EQ(rig.audit.entries().size(), 1);
    // The detail keeps the host as it was set, blanks included, although the packet still reached
    // 127.0.0.1.
    EXPECT_EQ(rig.audit.entries()[0].detail, QStringLiteral("Play →  \t127.0.0.1\t :%1").arg(server.port()));
    rig.disguise->stop();
    EXPECT_FALSE(rig.disguise->isListening());
}

}  // namespace

}  // namespace DisguiseManagerTest_cpp
