// Routing of received OSC messages, and remote control from oscsend over
// real UDP on 127.0.0.1.

#include "osc/OSCManager.h"
#include "osc/KnownTargetsStore.h"
#include "osc/RemoteCommandHandler.h"
#include "support/TestSupport.h"

#include "OSCTestSupport.h"
#include "OscDumpPeer.h"
#include "foundation/ChildProcess.h"
#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <functional>

namespace MessageDispatchTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using A = OSCArgument;
using Cmd = OSCControlCommand;
using C = OSCControlCommand::Case;
using Kind = OSCManager::ListenerKind;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

struct DispatchFixture : ::testing::Test {
    ManualScheduler scheduler;
    UserDefaults defaults{test::makeTempDir() + QStringLiteral("/defaults.json")};
    PortRegistry ports;
    KnownTargetsStore known{defaults};
    std::unique_ptr<OSCManager> m;
    QList<Cmd> commands;
    QList<LXCue> cues;
    QStringList controlLines;

    void SetUp() override
    {
        OSCManager::Options options;
        options.scheduler = &scheduler;
        options.defaults = &defaults;
        options.ports = &ports;
        options.knownTargets = &known;
        m = std::make_unique<OSCManager>(options);
        QObject::connect(m.get(), &OSCManager::commandReceived, [this](const Cmd& c) { commands.append(c); });
        QObject::connect(m.get(), &OSCManager::cueReceived, [this](const LXCue& c) { cues.append(c); });
        m->setControlLog([this](const QString& line) { controlLines.append(line); });
    }

    void receive(Kind kind, const OSCPacket& message) { m->handleMessage(kind, message.encoded(), s("127.0.0.1")); }
};

TEST_F(DispatchFixture, MessageTextForm)
{
    EXPECT_EQ(OSCManager::messageText({s("/go"), {}}), s("/go "));
    EXPECT_EQ(OSCManager::messageText({s("/x"), {A::int32(5), A::float32(0.5f), A::boolean(true), A::string(s("a b"))}}),
              s("/x 5 0.500 T a b"));
}

TEST_F(DispatchFixture, CueInputTriesCommandsFirstThenTheConsoleCueReader)
{
    test::LogCapture log(s("osc"));
    receive(Kind::cue, {s("/corvallet/ma3/cue"), {A::string(s("Stop"))}});
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands[0], Cmd::make(C::stop));
    EXPECT_TRUE(cues.isEmpty());
    EXPECT_EQ(m->lastCueMessage(), s("/corvallet/ma3/cue Stop"));

    receive(Kind::cue, {s("/corvallet/ma3/cue"), {A::float32(12.5f), A::int32(4), A::string(s("Blackout"))}});
    EXPECT_EQ(commands.size(), 1);
    ASSERT_EQ(cues.size(), 1);
    EXPECT_DOUBLE_EQ(cues[0].cueNumber, 12.5);
    EXPECT_EQ(cues[0].label, s("Blackout"));
    EXPECT_EQ(m->lastCueMessage(), s("/corvallet/ma3/cue 12.500 4 Blackout"));
    EXPECT_TRUE(m->lastCueMessageTime().has_value());
    // Only the command path writes remote-control lines on the cue input.
    EXPECT_EQ(controlLines.size(), 1);
    EXPECT_TRUE(log.waitForLine(s("INFO IN /corvallet/ma3/cue 12.500 4 Blackout")));
}

TEST_F(DispatchFixture, RemoteControlInputNeverReadsCues)
{
    receive(Kind::control, {s("/eos/out/event/cue/1/12/fire"), {}});
    EXPECT_TRUE(cues.isEmpty());
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_EQ(m->lastControlMessage(), s("/eos/out/event/cue/1/12/fire "));
    EXPECT_TRUE(m->lastCueMessage().isEmpty());
    ASSERT_EQ(controlLines.size(), 1);
    EXPECT_TRUE(controlLines[0].endsWith(s("ignored")));
}

TEST_F(DispatchFixture, NoteAddressesGoToTheParserFromEitherInput)
{
    test::LogCapture log(s("osc"));
    // Capital N: compared lower-cased; the last-message values stay.
    receive(Kind::control, {s("/Note"), {A::string(s("Check the spot"))}});
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands[0], Cmd::recordNote(s("Check the spot"), std::nullopt));
    EXPECT_TRUE(m->lastControlMessage().isEmpty());
    EXPECT_TRUE(log.waitForLine(s("INFO IN /Note Check the spot")));

    // Unrecognised on the cue input: no refusal line, never a cue.
    controlLines.clear();
    receive(Kind::cue, {s("/quicknote/nowhere"), {A::int32(1)}});
    EXPECT_EQ(commands.size(), 1);
    EXPECT_TRUE(controlLines.isEmpty());
    EXPECT_TRUE(cues.isEmpty());
    EXPECT_TRUE(m->lastCueMessage().isEmpty());
    // On the remote-control input it is refused aloud.
    receive(Kind::control, {s("/quicknote/nowhere"), {A::int32(1)}});
    ASSERT_EQ(controlLines.size(), 1);
    EXPECT_TRUE(controlLines[0].contains(s("not a Corvallet command")));
}

TEST_F(DispatchFixture, FaderChatterAndBundlesLeaveNoCue)
{
    test::LogCapture log(s("osc"));
    receive(Kind::cue, {s("/corvallet/ma3/cue"), {A::string(s("FaderMaster Page 1.201 = 50"))}});
    EXPECT_TRUE(m->lastCueMessage().isEmpty());
    receive(Kind::cue, {s("/x"), {A::string(s("my FaderMaster"))}});
    EXPECT_EQ(m->lastCueMessage(), s("/x my FaderMaster"));

    const QByteArray bundle = OSCPacket::encodeBundle({OSCPacket{s("/corvallet/record"), {}}.encoded()});
    m->handleMessage(Kind::cue, bundle, s("127.0.0.1"));
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_EQ(m->lastCueMessage(), s("#bundle "));
    EXPECT_TRUE(log.waitForLine(s("INFO IN /x my FaderMaster")));
    EXPECT_FALSE(log.lines().contains(s("INFO IN /corvallet/ma3/cue FaderMaster Page 1.201 = 50")));

    // On the remote-control input too; a message handler still sees it.
    const OSCPacket chatter{s("/y"), {A::int32(1), A::string(s("FaderCrossFade 2"))}};
    receive(Kind::control, chatter);
    QList<OSCPacket> seen;
    m->setMessageHandler([&](Kind, const OSCPacket& p, const QString&) { seen.append(p); });
    receive(Kind::control, chatter);
    EXPECT_EQ(seen, QList<OSCPacket>{chatter});
    EXPECT_TRUE(m->lastControlMessage().isEmpty());
    EXPECT_TRUE(controlLines.isEmpty());
}

TEST_F(DispatchFixture, GarbageNeverCrashes)
{
    const QList<QByteArray> garbage{
        QByteArray("\xff\xfe\x00", 3), QByteArray("/abc", 4), QByteArray("/a\0\0,i\0\0\0\0", 10),
        QByteArray(70000, '/'), QByteArray("#bundle\0", 8), QByteArray("/corvallet/note\0,s\0\0", 20),
    };
    for (const QByteArray& g : garbage) {
        m->handleMessage(Kind::cue, g, s("127.0.0.1"));
        m->handleMessage(Kind::control, g, s("127.0.0.1"));
    }
    EXPECT_TRUE(cues.isEmpty());
    EXPECT_TRUE(commands.isEmpty());
}

// oscsend to the remote-control input over UDP; the installed handler carries
// each command to its own turn on the main queue, and there refuses what must
// not act on a running take and acts on the rest.
TEST(RemoteControlPeer, OscsendCommandsArriveAndLockedTakesRefuse)
{
    if (!test::haveOscTools())
        CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
    ManualScheduler scheduler;
    ManualScheduler mainQueue;
    UserDefaults defaults{test::makeTempDir() + QStringLiteral("/defaults.json")};
    PortRegistry ports;
    OSCManager::Options options;
    options.scheduler = &scheduler;
    options.defaults = &defaults;
    options.ports = &ports;
    OSCManager m(options);
    m.setCueInputEnabled(false);
    m.setRemoteControlPort(0);
    m.start();
    scheduler.advance(350ms);
    const std::uint16_t port = m.boundPort(Kind::control);
    ASSERT_NE(port, 0);

    RemoteCommandHandler::State state;
    state.isRecording = true;
    QList<Cmd> applied;
    QStringList refusals;
    QStringList controlLines;
    RemoteCommandHandler handler(mainQueue, [&] { return std::optional(state); },
                                 [&](RemoteCommandHandler::Route, const Cmd& c, const RemoteCommandHandler::Line&) {
                                     applied.append(c);
                                     return true;
                                 });
    handler.setLog([&](const QString&, const QString& line) { refusals.append(line); });
    QObject::connect(&m, &OSCManager::commandReceived, [&](const Cmd& c) { handler(c); });
    m.setControlLog([&](const QString& line) { controlLines.append(line); });

    const auto oscsend = [&](QStringList arguments) {
        ChildProcessRequest request;
        request.program = QStringLiteral("oscsend");
        request.arguments = QStringList{QStringLiteral("127.0.0.1"), QString::number(port)} + arguments;
        request.timeLimit = 10s;
        const auto result = ChildProcess::run(request);
        ASSERT_TRUE(result.succeeded()) << result.summary().toStdString();
    };
    struct Step {
        QStringList arguments;
        QString line;
    };
    const QList<Step> steps{
        {{s("/corvallet/note/sound"), s("s"), s("Check the spot")},
         s("control: /corvallet/note/sound Check the spot \u2192 recordNote(text: \"Check the spot\", department: "
           "Optional(\"sound\"))")},
        {{s("/corvallet/showstart"), s("ii"), s("19"), s("30")},
         s("control: /corvallet/showstart 19 30 \u2192 setShowStart(hour: 19, minute: 30)")},
        {{s("/CORVALLET/Monitor/ON")}, s("control: /CORVALLET/Monitor/ON  \u2192 setMonitorOnly(Optional(true))")},
        {{s("/corvallet/back"), s("d"), s("2.5")}, s("control: /corvallet/back 2.500 \u2192 back(seconds: 2.5)")},
        {{s("/corvallet/stop")}, s("control: /corvallet/stop  \u2192 stop")},
        {{s("/corvallet/session/number"), s("h"), s("3")},
         s("control: /corvallet/session/number 3 \u2192 setSessionNumber(3)")},
        {{s("/corvallet/nothing/here"), s("T")},
         s("control: /corvallet/nothing/here T \u2192 not a Corvallet command, or a value it needs (such as a "
           "department) was not recognised; ignored")},
    };
    for (const Step& step : steps) {
        oscsend(step.arguments);
        ASSERT_TRUE(test::waitUntil([&] { return controlLines.contains(step.line); }))
            << step.line.toStdString() << "\n got: " << controlLines.join(u'\n').toStdString();
    }
    // Nothing is decided or applied inside the parser's call.
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_TRUE(refusals.isEmpty());
    mainQueue.runDue();
    // The stop is a desk stop: the stop rule decides it, not the handler.
    EXPECT_EQ(applied, (QList<Cmd>{Cmd::recordNote(s("Check the spot"), s("sound")), Cmd::setShowStart(19, 30),
                                   Cmd::setMonitorOnly(true), Cmd::make(C::stop)}));
    EXPECT_EQ(refusals, (QStringList{s("Ignored playback command while recording: back(seconds: 2.5)"),
                                     s("Ignored session command while recording: setSessionNumber(3)")}));
    // A refused command is dropped, not held for later.
    applied.clear();
    state = {};
    mainQueue.runDue();
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_EQ(m.lastControlMessage(), s("/corvallet/nothing/here T"));

    // Without a take everything acts.
    oscsend({s("/corvallet/stop")});
    ASSERT_TRUE(test::waitUntil([&] { return controlLines.count(s("control: /corvallet/stop  \u2192 stop")) == 2; }));
    mainQueue.runDue();
    EXPECT_EQ(applied, QList<Cmd>{Cmd::make(C::stop)});
    oscsend({s("/corvallet/back"), s("d"), s("1")});
    const QString backLine = s("control: /corvallet/back 1.000 \u2192 back(seconds: 1.0)");
    ASSERT_TRUE(test::waitUntil([&] { return controlLines.contains(backLine); }))
        << controlLines.join(u'\n').toStdString();
    mainQueue.runDue();
    EXPECT_EQ(applied.size(), 2);
}

}  // namespace

namespace {

TEST_F(DispatchFixture, HostileTextStaysOneBoundedLogLine)
{
    test::LogCapture log(s("osc"));
    const QString hostile = s("x\nINFO forged line\r\x01") + QString(2000, QLatin1Char('y'));
    receive(Kind::cue, {s("/unknown"), {A::string(hostile)}});
    receive(Kind::control, {s("/unknown"), {A::string(hostile)}});
    ASSERT_TRUE(log.waitForCount(1));
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n')));
        EXPECT_FALSE(line.contains(QLatin1Char('\x01')));
        EXPECT_LE(line.size(), 1010);
    }
    ASSERT_EQ(controlLines.size(), 1);
    EXPECT_TRUE(controlLines[0].startsWith(s("control: /unknown x INFO forged line ")));
    EXPECT_EQ(controlLines[0].size(), 9 + 300 + 1);
}

}  // namespace

// The take's desk is the sender of the Record the product acts on: the
// one that starts the take (until the product acts on one, another host's
// Record moves the lend, and a host whose lend it moved is lent nothing
// again until a take starts), or one that waits for the take's Stop; a
// Record during the take lends nothing (nor after its end), a Stop with no
// take, or one after the take's Stop, calls the waiting one off (not one
// the product acts on), and the take's end gives the place back.
TEST_F(DispatchFixture, TheTakesDeskIsTheSenderOfTheRecordTheTakeAnswers)
{
    const QString desk = s("10.77.9.1");
    const QString other = s("10.77.1.5");
    const auto from = [&](const QString& host, const char* address) {
        m->handleMessage(Kind::cue, OSCPacket{s(address), {}}.encoded(), host);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        QString desk;
    };
    const Step steps[] = {
        {"the desk's Record", [&] { from(desk, "/corvallet/record"); }, desk},
        {"another's Record before the product acts on one", [&] { from(other, "/corvallet/record"); }, other},
        {"the desk's Record again lends it nothing", [&] { from(desk, "/corvallet/record"); }, other},
        {"the product acts on the desk's Record", [&] { m->recordActedOn(desk); }, desk},
        {"another Record before the take starts", [&] { from(other, "/corvallet/record"); }, desk},
        {"the product acts on another's Record, the same take's", [&] { m->recordActedOn(other); }, desk},
        {"a Stop before it starts", [&] { from(other, "/corvallet/stop"); }, desk},
        {"the take starts", [&] { m->startTakeCueShare(); }, desk},
        {"a Record during the take", [&] { from(other, "/corvallet/record"); }, desk},
        {"the take ends", [&] { m->endTakeCueShare(); }, QString()},
        {"a Record during no take, from another", [&] { from(other, "/corvallet/record"); }, other},
        {"a Stop calls it off", [&] { from(other, "/corvallet/stop"); }, QString()},
        {"the desk's Record again", [&] { from(desk, "/corvallet/record"); }, desk},
        {"its take starts", [&] { m->startTakeCueShare(); }, desk},
        {"the take's Stop", [&] { from(desk, "/corvallet/stop"); }, desk},
        {"a Record waiting for that Stop", [&] { from(other, "/corvallet/record"); }, desk},
        {"the take ends: the next is the waiting Record's", [&] { m->endTakeCueShare(); }, other},
        {"its take starts", [&] { m->startTakeCueShare(); }, other},
        {"it ends", [&] { m->endTakeCueShare(); }, QString()},
        {"a Stop with no take and none waiting", [&] { from(desk, "/corvallet/stop"); }, QString()},
        {"the desk's Record once more", [&] { from(desk, "/corvallet/record"); }, desk},
        {"its take starts again", [&] { m->startTakeCueShare(); }, desk},
        {"the take's Stop again", [&] { from(desk, "/corvallet/stop"); }, desk},
        {"a Record that waits", [&] { from(other, "/corvallet/record"); }, desk},
        {"a Stop calls the waiting Record off", [&] { from(other, "/corvallet/stop"); }, desk},
        {"the take ends: none waits", [&] { m->endTakeCueShare(); }, QString()},
        {"a take no Record started", [&] { m->startTakeCueShare(); }, QString()},
        {"a Record in it lends nothing", [&] { from(other, "/corvallet/record"); }, QString()},
        {"nor after its end", [&] { m->endTakeCueShare(); }, QString()},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(m->takeDesk(), step.desk) << step.what;
    }
    ASSERT_EQ(commands.size(), 17);
}


// Each credited Record has its own serial, and only that serial's turn marks
// it carried out: a Record that moved nothing (serial 0) or an earlier
// credit's turn leaves it still to be carried out, so no Record routed
// meanwhile takes the credit; once its own turn came and its start ended
// with no take, the next Record is credited, with a new serial.
TEST_F(DispatchFixture, OnlyTheCreditedRecordsOwnTurnMarksItCarriedOut)
{
    const QString stranger = s("10.77.1.5");
    const QString desk = s("10.77.9.1");
    const QString third = s("10.77.1.6");
    const quint64 first = m->recordActedOn(stranger);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(m->recordActedOn(desk), 0u);  // still to be carried out
    m->recordCarriedOut(first);
    EXPECT_EQ(m->recordActedOn(desk, true), 0u);  // its start on its way
    const quint64 second = m->recordActedOn(desk);  // that start ended
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    struct Turn {
        const char* what;
        quint64 serial;
    };
    for (const Turn& t : {Turn{"a Record that moved nothing", 0}, Turn{"the earlier credit's", first}}) {
        m->recordCarriedOut(t.serial);
        EXPECT_FALSE(m->creditedRecordCarriedOut()) << t.what;
        EXPECT_EQ(m->recordActedOn(third), 0u) << t.what;
        EXPECT_EQ(m->takeDesk(), desk) << t.what;
        EXPECT_EQ(m->creditedRecord(), second) << t.what;
    }
    m->recordCarriedOut(second);
    EXPECT_TRUE(m->creditedRecordCarriedOut());
    const quint64 next = m->recordActedOn(third);
    EXPECT_NE(next, 0u);
    EXPECT_NE(next, second);
    EXPECT_EQ(m->takeDesk(), third);
}

}  // namespace MessageDispatchTest_cpp
