// What a sender on the network can make the OSC inputs log and keep: real
// datagrams to 127.0.0.1 into running inputs, time on a manual clock.

#include "osc/OSCManager.h"
#include "osc/RemoteCommandHandler.h"

#include "OSCTestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace InputFloodTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using Kind = OSCManager::ListenerKind;
using A = OSCArgument;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QStringList startingWith(const QStringList& lines, const QString& prefix)
{
    QStringList found;
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            found.append(line);
    }
    return found;
}

QByteArray message(const QString& address, const QList<OSCArgument>& arguments = {})
{
    return OSCPacket{address, arguments}.encoded();
}

struct FloodFixture : ::testing::Test, test::OSCManagerParts {
    std::unique_ptr<OSCManager> m;
    int received = 0;
    QList<LXCue> cues;

    // Both inputs on ports the system picks.
    void listen()
    {
        m = makeManager();
        m->setCueInputPort(0);
        m->setRemoteControlPort(0);
        m->setMessageHandler([this](Kind, const OSCPacket&, const QString&) { ++received; });
        QObject::connect(m.get(), &OSCManager::cueReceived, [this](const LXCue& cue) { cues.append(cue); });
        m->start();
        scheduler.advance(350ms);
        ASSERT_TRUE(m->isCueInputListening());
        ASSERT_TRUE(m->isRemoteControlListening());
    }

    // Sent in small batches, each waited for, so the socket's buffer never
    // overflows and every datagram counts.
    void sendAll(const test::UdpTestSocket& from, Kind kind, const QList<QByteArray>& datagrams, bool decodable = true)
    {
        const std::uint16_t port = m->boundPort(kind);
        for (qsizetype i = 0; i < datagrams.size(); i += 20) {
            for (qsizetype j = i; j < std::min(datagrams.size(), i + 20); ++j)
                from.sendTo(datagrams[j], port);
            if (!decodable)
                from.sendTo(message(s("/sync")), port);
            const int expected = received + int(decodable ? std::min<qsizetype>(20, datagrams.size() - i) : 1);
            ASSERT_TRUE(test::waitUntil([&] { return received == expected; })) << received << " of " << expected;
        }
    }
};

struct FloodCase {
    const char* name;
    Kind kind;
    bool decodable;
    const char* linePrefix;
    int written;
    std::chrono::milliseconds window;
    const char* summary;
};

void PrintTo(const FloodCase& c, std::ostream* os)
{
    *os << c.name;
}

struct InputFlood : FloodFixture, ::testing::WithParamInterface<FloodCase> {};

// 300 datagrams in one window: the window's lines, then one summary when it
// ends, then a fresh window.
TEST_P(InputFlood, WritesTheWindowsLinesThenOneSummary)
{
    const FloodCase& c = GetParam();
    test::LogCapture log(s("osc"));
    listen();
    m->setControlLog({});
    QList<QByteArray> datagrams;
    for (int i = 0; i < 300; ++i) {
        datagrams.append(c.decodable ? message(s("/flood"), {A::int32(i)})
                                     : QByteArray("\xff\xfe", 2) + QByteArray::number(i));
    }
    test::UdpTestSocket sender;
    sendAll(sender, c.kind, datagrams, c.decodable);

    scheduler.advance(c.window);
    ASSERT_TRUE(log.waitForLine(s(c.summary))) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(startingWith(log.lines(), s(c.linePrefix)).size(), c.written);
    const QStringList summaries = log.lines().filter(s("more suppressed")) + log.lines().filter(s("were not logged"));
    EXPECT_EQ(summaries, QStringList{s(c.summary)});

    // The next window opens with its own allowance and no second summary.
    log.clear();
    sendAll(sender, c.kind, {c.decodable ? message(s("/flood"), {A::int32(300)}) : QByteArray("\xff\xfe", 2)},
            c.decodable);
    ASSERT_TRUE(log.waitForCount(1));
    scheduler.advance(c.window);
    AppLogManager::shared().flush();
    test::processEvents();
    EXPECT_EQ(startingWith(log.lines(), s(c.linePrefix)).size(), 1);
    EXPECT_TRUE(log.lines().filter(s("suppressed")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InputFlood,
    ::testing::Values(
        // 50 "IN" lines per 10 s on the cue input.
        FloodCase{"cueMessages", Kind::cue, true, "INFO IN /flood ", 50, 10000ms,
                  "INFO cue input: IN lines (250 more suppressed)"},
        // The remote control: 25 lines a second.
        FloodCase{"controlMessages", Kind::control, true, "INFO control: /flood ", 25, 1000ms,
                  "INFO control: 275 more messages in the last second were not logged (limit 25 a second)"},
        // Datagrams that are no OSC: one line per 10 s.
        FloodCase{"cueGarbage", Kind::cue, false, "WARN cue input dropped a datagram", 1, 10000ms,
                  "WARN cue input: datagrams that are not OSC messages (299 more suppressed)"},
        FloodCase{"controlGarbage", Kind::control, false, "WARN control input dropped a datagram", 1, 10000ms,
                  "WARN control input: datagrams that are not OSC messages (299 more suppressed)"}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

// One datagram with a 60,000-character name: the name is kept and recorded
// with 128 characters, and no log line it causes is longer than 1000.
TEST_F(FloodFixture, LongNamesAreCutInMemoryAndInTheLog)
{
    test::LogCapture oscLog(s("osc"));
    test::LogCapture cueLog(s("cue"));
    test::LogCapture ma3Log(s("cue.ma3"));
    listen();
    const QString huge(60000, QLatin1Char('N'));
    const QString kept(128, QLatin1Char('N'));
    test::UdpTestSocket sender;
    sendAll(sender, Kind::cue,
            {message(s("/eos/out/get/cuelist/7/list/0/1"), {A::string(s("1")), A::string(huge)}),
             message(s("/corvallet/ma3/cue"), {A::int32(5), A::string(huge), A::string(s("Intro"))})});

    EXPECT_EQ(m->lxTrackNames().value(s("eos:7")), kept);
    ASSERT_EQ(cues.size(), 1);
    EXPECT_EQ(cues[0].ma3SequenceName, kept);
    EXPECT_EQ(m->detectedMA3SequenceName(), kept);
    EXPECT_EQ(m->seenSequences(), QStringList{kept});
    ASSERT_TRUE(cueLog.waitForLine(s("INFO Eos cue list 7 is named \u201C") + kept + s("\u201D.")));

    // "INFO " and a message of exactly 1000 characters, the last "…".
    ASSERT_TRUE(test::waitUntil([&] { return startingWith(oscLog.lines(), s("INFO IN ")).size() == 2; }));
    const QStringList in = startingWith(oscLog.lines(), s("INFO IN "));
    for (const QString& line : in) {
        EXPECT_EQ(line.size(), 5 + 1000);
        EXPECT_TRUE(line.endsWith(QChar(0x2026)));
    }
    ASSERT_TRUE(ma3Log.waitForCount(1));
    ASSERT_EQ(ma3Log.lines().size(), 1);
    EXPECT_TRUE(ma3Log.lines()[0].startsWith(s("INFO raw /corvallet/ma3/cue  [0] 5  [1] NNN")));
    EXPECT_EQ(ma3Log.lines()[0].size(), 5 + 1000);
}

struct NameCase {
    const char* name;
    // The datagram that gives list `list` its name.
    QByteArray (*naming)(int list, const QString& name);
    const char* keyPrefix;
};

// Eos answering the name query of a cue list.
QByteArray eosListName(int list, const QString& name)
{
    return message(s("/eos/out/get/cuelist/") + QString::number(list) + s("/list/0/1"),
                   {A::string(s("1")), A::string(name)});
}

// A grandMA3 go with the sequence number and a label line naming it.
QByteArray ma3SequenceName(int list, const QString& name)
{
    return message(s("/gma3/seq"), {A::string(s("Go+")), A::int32(list), A::string(name + s(" ; 1 - A"))});
}

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

struct ListNames : FloodFixture, ::testing::WithParamInterface<NameCase> {};

// 1,000 lists named: the first 256 keep their names, later lists stay
// unnamed, a kept list may still change its name.
TEST_P(ListNames, AtMost256ListsKeepANameAndLaterOnesAreRefused)
{
    const NameCase& c = GetParam();
    test::LogCapture cueLog(s("cue"));
    listen();
    QList<QByteArray> datagrams;
    for (int i = 1; i <= 1000; ++i)
        datagrams.append(c.naming(i, s("List ") + QString::number(i)));
    test::UdpTestSocket sender;
    sendAll(sender, Kind::cue, datagrams);

    EXPECT_EQ(m->lxTrackNames().size(), 256);
    EXPECT_EQ(m->lxTrackNames().value(s(c.keyPrefix) + s("1")), s("List 1"));
    EXPECT_EQ(m->lxTrackNames().value(s(c.keyPrefix) + s("256")), s("List 256"));
    EXPECT_FALSE(m->lxTrackNames().contains(s(c.keyPrefix) + s("257")));
    EXPECT_FALSE(m->lxTrackNames().contains(s(c.keyPrefix) + s("1000")));
    if (QByteArray(c.keyPrefix) == "ma3:") {
        EXPECT_EQ(m->seenSequences().size(), 256);
        EXPECT_EQ(m->seenSequences().last(), s("List 256"));
        EXPECT_EQ(m->ma3SequenceNumbersByName().size(), 256);
        EXPECT_EQ(m->ma3SequenceNumbersByName().value(s("list 256")), 256);
        EXPECT_FALSE(m->ma3SequenceNumbersByName().contains(s("list 257")));
    }
    ASSERT_TRUE(cueLog.waitForLine(
        s("WARN Names of 256 cue lists or sequences are kept; further lists stay unnamed")));

    sendAll(sender, Kind::cue, {c.naming(1, s("Main"))});
    EXPECT_EQ(m->lxTrackNames().value(s(c.keyPrefix) + s("1")), s("Main"));
    EXPECT_EQ(m->lxTrackNames().size(), 256);

    if (QByteArray(c.keyPrefix) == "eos:") {
        // Each new name is said, 20 in the window, then the count of the rest.
        scheduler.advance(10s);
        ASSERT_TRUE(cueLog.waitForLine(s("INFO Eos cue list names (237 more suppressed)")));
        EXPECT_EQ(cueLog.lines().filter(s(" is named ")).size(), 20);
        EXPECT_EQ(cueLog.lines().filter(s("stay unnamed")).size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, ListNames,
    ::testing::Values(NameCase{"eos", eosListName, "eos:"}, NameCase{"ma3", ma3SequenceName, "ma3:"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// A sender that takes a new source port for every datagram: past 64 senders
// each datagram reaps one, and those lines share the remote control's limit
// of 25 a second.
TEST_F(FloodFixture, ASenderChangingPortsEveryDatagramIsLoggedWithinTheLimit)
{
    test::LogCapture log(s("osc"));
    listen();
    const std::uint16_t port = m->boundPort(Kind::cue);
    std::vector<std::unique_ptr<test::UdpTestSocket>> senders;
    for (int batch = 0; batch < 10; ++batch) {
        for (int i = 0; i < 20; ++i) {
            senders.push_back(std::make_unique<test::UdpTestSocket>());
            senders.back()->sendTo(message(s("/ping")), port);
        }
        ASSERT_TRUE(test::waitUntil([&] { return received == (batch + 1) * 20; }));
    }
    EXPECT_EQ(m->connectionCount(Kind::cue), 64);

    // 136 reaps of one sender each: 272 lines, 25 of them written.
    scheduler.advance(1s);
    ASSERT_TRUE(log.waitForLine(s("INFO cue input: connection lines (247 more suppressed)")));
    const auto connectionLines = [&] {
        return log.lines().filter(s(" connection from ")).size() + log.lines().filter(s("INFO Reaped ")).size();
    };
    EXPECT_EQ(connectionLines(), 25);
    // The count comes first in a reap.
    EXPECT_EQ(startingWith(log.lines(), s("INFO Reaped 1 idle cue connection(s); 64 open")).size(), 13);

    // Stopping closes all 64 in a new window.
    log.clear();
    m->stopCueInput();
    scheduler.advance(1s);
    ASSERT_TRUE(log.waitForLine(s("INFO cue input: connection lines (39 more suppressed)")));
    EXPECT_EQ(connectionLines(), 25);
}

// The refusals of remote commands during a take are caused by datagrams too.
TEST(RemoteCommandRefusals, ShareTheRemoteControlsLimit)
{
    ManualScheduler mainQueue;
    QStringList lines;
    RemoteCommandHandler::State recording;
    recording.isRecording = true;
    RemoteCommandHandler handler(
        mainQueue, [&] { return std::optional(recording); },
        [](RemoteCommandHandler::Route, const OSCControlCommand&, const RemoteCommandHandler::Line&) { return true; });
    handler.setLog([&](const QString&, const QString& line) { lines.append(line); });
    const RemoteCommandHandler copy = handler;
    for (int i = 0; i < 20; ++i) {
        handler(OSCControlCommand::make(OSCControlCommand::Case::play));
        copy(OSCControlCommand::setSessionType(QString(1000, QLatin1Char('x'))));
    }
    // Decided on their turns, not as they arrive.
    EXPECT_TRUE(lines.isEmpty());
    mainQueue.runDue();
    ASSERT_EQ(lines.size(), 25);
    EXPECT_EQ(lines[0], s("Ignored playback command while recording: play"));
    EXPECT_EQ(lines[1].size(), 300);
    EXPECT_TRUE(lines[1].startsWith(s("Ignored session command while recording: ")));
    mainQueue.advance(1s);
    ASSERT_EQ(lines.size(), 26);
    EXPECT_EQ(lines[25], s("remote commands refused (15 more suppressed)"));
    EXPECT_EQ(mainQueue.pendingCount(), 0u);
}

}  // namespace

}  // namespace InputFloodTest_cpp
