// Console output and state feedback, received and printed by liblo's
// oscdump; the output safety gate in front of the console; console names
// looked up off the cue queue.

#include "osc/CompanionStateText.h"
#include "osc/ConsoleCommandText.h"
#include "osc/ConsoleCueReader.h"
#include "osc/ConsoleOutput.h"
#include "osc/OSCManager.h"
#include "log/OutputAuditLog.h"
#include "osc/OutputSafetyGate.h"

#include "OSCTestSupport.h"
#include "OscDumpPeer.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace ConsoleOutputTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds a recorded cue. When numberText is given and not empty, commands take their number from
// it and not from number.
CueEvent cue(CueSource source, double number, std::optional<QString> numberText = {})
{
    CueEvent c;
    c.source = source;
    c.cueNumber = number;
    c.cueNumberText = std::move(numberText);
    return c;
}

// Checks the pure decision first, then a gate over an absent state, whose refusals go to the audit
// log.
TEST(OutputSafetyGate, ReasonsInOrder)
{
    using Cond = OutputSafetyGate::Conditions;
    const auto armed = [](Cond c) {
        c.outputsArmed = true;
        return c;
    };
    // The positional values are Monitor Only, scrub, armed, recording, show session and lock
    // setting. In the blocked rows that spell them out, the lower-ranking reasons hold as well, so
    // each row shows which one wins: Monitor Only, then scrub, then disarmed, then the recording
    // lock. The lock needs its last three values together, and the final rows switch off one at a
    // time.
    const QList<std::pair<Cond, std::optional<QString>>> cases{
        {Cond{}, s("outputs disarmed")},
        {armed({}), std::nullopt},
        {Cond{true, true, false, true, true, true}, s("Monitor Only")},
        {Cond{false, true, false, true, true, true}, s("TimeWarp scrub")},
        {Cond{false, false, false, true, true, true}, s("outputs disarmed")},
        {Cond{false, false, true, true, true, true}, s("show-recording lock")},
        {Cond{false, false, true, true, true, false}, std::nullopt},   // lock setting off
        {Cond{false, false, true, true, false, true}, std::nullopt},   // not a show
        {Cond{false, false, true, false, true, true}, std::nullopt},   // not recording
    };
    for (const auto& [conditions, reason] : cases)
        EXPECT_EQ(OutputSafetyGate::blockReason(conditions), reason);

    ManualClock clock;
    OutputAuditLog audit(clock);
    audit.setLogHandler([](const QString&, const QString&) {});
    // A provider without a state stands for an application that is gone. The gate then refuses
    // instead of assuming anything about the outputs.
    OutputSafetyGate gone([] { return std::nullopt; }, audit);
    EXPECT_EQ(gone.blockReason(), s("no app state"));
    EXPECT_FALSE(gone.allows(s("OSC console")));
    EXPECT_FALSE(gone.allows(s("OSC console")));  // a repeat within a second adds nothing
    ASSERT_EQ(audit.entries().size(), 1);
    EXPECT_EQ(audit.entries()[0].detail, s("blocked, no app state"));
    // Exactly one second later the same refusal counts as new and gives the second entry.
    clock.advance(1s);
    EXPECT_FALSE(gone.allows(s("OSC console")));
    EXPECT_EQ(audit.entries().size(), 2);
}

TEST(ConsoleCommandText, OnlyPlainNumbersReachACommandLine)
{
    // A text must be ASCII digits with at most one point and digits on both sides of it; blanks
    // around it are cut. A text that fails gives no command at all, even though the number beside
    // it, 1, would be valid. What passes is written anew from its value, so "5.10" becomes "5.1".
    // Without a text, negative, non-finite and very large numbers such as 2e9 are refused. 1234567
    // is there because formatting with six significant digits would turn it into 1.23457e+06.
    const QList<std::pair<CueEvent, std::optional<QString>>> cases{
        {cue(CueSource::eos, 12.5), s("12.5")},
        {cue(CueSource::eos, 3), s("3")},
        {cue(CueSource::eos, 0, s(" 5.1 ")), s("5.1")},
        {cue(CueSource::eos, 0, s("5.10")), s("5.1")},
        {cue(CueSource::eos, 1234567), s("1234567")},
        {cue(CueSource::eos, 7, s("")), s("7")},
        {cue(CueSource::eos, 1, s("5; Off Sequence 1")), std::nullopt},
        {cue(CueSource::eos, 1, s("5 Enter Go_To_Cue 9")), std::nullopt},
        {cue(CueSource::eos, 1, s("*")), std::nullopt},
        {cue(CueSource::eos, 1, s("1/2")), std::nullopt},
        {cue(CueSource::eos, 1, s("5.")), std::nullopt},
        {cue(CueSource::eos, 1, s(".5")), std::nullopt},
        {cue(CueSource::eos, 1, s("1.2.3")), std::nullopt},
        {cue(CueSource::eos, 1, s("-5")), std::nullopt},
        {cue(CueSource::eos, 1, s("1e3")), std::nullopt},
        {cue(CueSource::eos, 1, s("\u0665")), std::nullopt},  // a non-ASCII digit
        {cue(CueSource::eos, -1), std::nullopt},
        {cue(CueSource::eos, std::numeric_limits<double>::infinity()), std::nullopt},
        {cue(CueSource::eos, std::nan("")), std::nullopt},
        {cue(CueSource::eos, 2e9), std::nullopt},
    };
    for (const auto& [c, text] : cases)
        EXPECT_EQ(ConsoleCommandText::cueNumber(c), text) << c.cueNumberText.value_or(QString()).toStdString();
}

// Sends through a real manager to a running oscdump and compares what that prints with the audit
// lines. Tests steer the gate by changing conditions.
struct ConsoleFixture : ::testing::Test, test::OSCManagerParts {
    std::unique_ptr<OSCManager> m;
    std::unique_ptr<test::OscDump> dump;
    // Copied anew whenever the gate is asked, so a change applies from the next command on.
    OutputSafetyGate::Conditions conditions;
    std::unique_ptr<OutputSafetyGate> gate;
    QStringList auditLines;

    void SetUp() override
    {
        if (!test::haveOscTools())
            CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
        dump = std::make_unique<test::OscDump>();
        // A datagram sent before oscdump listens would be lost, so nothing is sent until it is
        // ready.
        ASSERT_TRUE(dump->waitReady());
        m = makeManager();
        audit.setLogHandler([this](const QString&, const QString& line) { auditLines.append(line); });
        gate = std::make_unique<OutputSafetyGate>([this] { return std::optional(conditions); }, audit);
        // The name given here is the one that appears in the audit lines of refused commands.
        m->setCanSendConsoleCommands([this] { return gate->allows(s("OSC console")); });
        m->setConsoleOutEnabled(true);
        m->setConsoleOutHost(s("127.0.0.1"));
        m->setConsoleOutPort(dump->port());
        // Armed from the start, so tests that are not about the gate get their commands out.
        conditions.outputsArmed = true;
    }

    // A marker sent after everything else: once oscdump printed it, all that
    // was sent before it has been printed too (one queue, one socket path).
    void flush(const char* marker)
    {
        // sendDatagram works with console output switched off, which the gate test relies on. Each
        // flush in a test needs a marker of its own: the printed text accumulates, and a marker
        // already in it would end the wait at once.
        m->sendDatagram(OSCPacket{s(marker), {}}.encoded(), s("127.0.0.1"), dump->port());
        ASSERT_TRUE(dump->waitFor(s(marker)));
    }
};

TEST_F(ConsoleFixture, GoToCueCommandsPerConsoleFamily)
{
    // The first cue brings no sequence of its own, so its command uses this detected one.
    m->setDetectedMA3SequenceNumber(4);
    m->goToCue(cue(CueSource::grandMA3, 12.5));
    // The number is 0 and the text "5.1" decides, as the command for list 2 shows.
    CueEvent eos = cue(CueSource::eos, 0, s("5.1"));
    eos.eosCueList = 2;
    m->goToCue(eos);
    // The first two commands followed the source of their cue. A media server cue belongs to
    // neither console family, so here the output type decides, and the default list 3 stands in
    // for the list the cue lacks.
    m->setConsoleOutType(ConsoleType::eos);
    m->setEosDefaultCueList(3);
    m->goToCue(cue(CueSource::mediaServer, 7));
    flush("/end");

    const QString text = dump->text();
    // The leading blank separates the address from the time oscdump prints before it. Without it
    // this check would also be met by the /gma3/cmd line, which ends in the same words.
    EXPECT_TRUE(text.contains(s(" /cmd s \"Goto Sequence 4 Cue 12.5\"\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(s(" /gma3/cmd s \"Goto Sequence 4 Cue 12.5\"\n")));
    EXPECT_TRUE(text.contains(s(" /eos/newcmd s \"Go_To_Cue 2 / 5.1 Enter\"\n")));
    EXPECT_TRUE(text.contains(s(" /eos/newcmd s \"Go_To_Cue 3 / 7 Enter\"\n")));
    const QString target = s(" \u2192 127.0.0.1:") + QString::number(dump->port());
    // A grandMA3 command goes to two addresses but is one entry in the audit trail.
    EXPECT_EQ(auditLines, (QStringList{s("SENT OSC console: GrandMA3 GOTO Goto Sequence 4 Cue 12.5") + target,
                                       s("SENT OSC console: ETC Eos GOTO Go_To_Cue 2 / 5.1 Enter") + target,
                                       s("SENT OSC console: ETC Eos GOTO Go_To_Cue 3 / 7 Enter") + target}));
}

// Nothing leaves while outputs are disarmed or a show recording is locked;
// each refusal and each send is in the audit trail.
TEST_F(ConsoleFixture, SafetyGateBlocksAndAudits)
{
    struct Case {
        const char* name;
        OutputSafetyGate::Conditions conditions;
        // Passed to the manager's own setting. The gate of this fixture decides from conditions
        // alone.
        bool blockSetting;
        std::optional<QString> blocked;
    };
    OutputSafetyGate::Conditions disarmed;
    OutputSafetyGate::Conditions showLocked{false, false, true, true, true, true};
    OutputSafetyGate::Conditions armed{false, false, true, false, false, true};
    const QList<Case> cases{
        {"disarmed", disarmed, true, s("outputs disarmed")},
        {"show-locked", showLocked, true, s("show-recording lock")},
        {"monitor", OutputSafetyGate::Conditions{true, false, true, false, false, true}, true, s("Monitor Only")},
        {"armed", armed, true, std::nullopt},
        {"show-unlocked", OutputSafetyGate::Conditions{false, false, true, true, true, false}, false, std::nullopt},
    };
    // Raised before each case, so the five commands carry cues 101 to 105 and a blocked one can be
    // searched for by its own text.
    double number = 100;
    QStringList expectedAudit;
    QStringList mustNotAppear;
    QStringList mustAppear;
    for (const Case& c : cases) {
        conditions = c.conditions;
        m->setBlockConsoleOutDuringShowRecording(c.blockSetting);
        number += 1;
        // The answer is whether the command went out.
        EXPECT_EQ(m->goToCue(cue(CueSource::grandMA3, number)), !c.blocked) << c.name;
        // No sequence has been detected or set here, so the commands name sequence 1.
        const QString command = s("Goto Sequence 1 Cue ") + QString::number(number);
        if (c.blocked) {
            // The three refusals follow directly on each other, but their reasons differ, so none
            // is left out as a repeat.
            expectedAudit.append(s("BLOCKED OSC console: blocked, ") + *c.blocked);
            mustNotAppear.append(command);
        } else {
            expectedAudit.append(s("SENT OSC console: GrandMA3 GOTO ") + command + s(" \u2192 127.0.0.1:")
                                 + QString::number(dump->port()));
            mustAppear.append(s(" /gma3/cmd s \"") + command + s("\"\n"));
        }
    }
    // A test GO does not ask the gate.
    conditions = disarmed;
    // Sent while disarmed, and yet expected both in the output and in the audit trail.
    m->sendTestGo(3);
    expectedAudit.append(s("SENT OSC console: GrandMA3 TEST GO Go Sequence 1 Cue 3 \u2192 127.0.0.1:")
                         + QString::number(dump->port()));
    mustAppear.append(s(" /cmd s \"Go Sequence 1 Cue 3\"\n"));
    // Console output off: nothing, and no audit entry.
    m->setConsoleOutEnabled(false);
    conditions = armed;
    EXPECT_FALSE(m->goToCue(cue(CueSource::grandMA3, 999)));
    m->sendTestGo(998);
    // Covers both commands given with the output off, cues 999 and 998. No other command contains
    // "Cue 99".
    mustNotAppear.append(s("Cue 99"));
    // That a command is absent can only be claimed once the marker, sent last, has been printed.
    flush("/end");

    const QString text = dump->text();
    for (const QString& line : mustAppear)
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    for (const QString& command : mustNotAppear)
        EXPECT_FALSE(text.contains(command)) << command.toStdString();
    EXPECT_EQ(auditLines, expectedAudit);
    ASSERT_EQ(audit.entries().size(), expectedAudit.size());
    EXPECT_FALSE(audit.entries()[0].sent);
    EXPECT_EQ(audit.entries()[0].target, s("OSC console"));
}

TEST_F(ConsoleFixture, RecordedTextNeverBecomesACommand)
{
    m->setConsoleOutType(ConsoleType::eos);
    for (const char* hostile : {"5; Off Sequence 1", "1 Enter Go_To_Cue 9", "*", "1/2/fire", "{1,2}"}) {
        // The number 5 would be valid by itself. The refusal shows that a bad text is not passed
        // over in favour of the number.
        CueEvent c = cue(CueSource::eos, 5, s(hostile));
        EXPECT_FALSE(m->goToCue(c)) << hostile;
    }
    CueEvent badList = cue(CueSource::eos, 5);
    // A negative list stops the command although the cue number is fine.
    badList.eosCueList = -3;
    EXPECT_FALSE(m->goToCue(badList));
    m->sendTestGo(std::numeric_limits<double>::quiet_NaN());
    m->sendTestGo(-1);
    flush("/end");
    const QString text = dump->text();
    // Two forms are looked for because a GO to a cue travels as text to /eos/newcmd, while a test
    // GO puts the number into the address.
    EXPECT_FALSE(text.contains(s("/eos/newcmd")));
    EXPECT_FALSE(text.contains(s("/eos/cue/")));
    // A command that cannot be formed leaves no entry, neither sent nor blocked, although the gate
    // is open.
    EXPECT_TRUE(auditLines.isEmpty());

    // A plain number text is rewritten from its value.
    m->sendTestGo(4.25);
    flush("/end2");
    // The message has no arguments, so oscdump ends the line right after the blank that follows
    // the address.
    EXPECT_TRUE(dump->text().contains(s(" /eos/cue/1/4.25/fire \n")));
}

TEST_F(ConsoleFixture, DetectedListText)
{
    m->setConsoleOutType(ConsoleType::eos);
    EXPECT_EQ(m->detectedListText(), std::nullopt);
    m->setDetectedEosCueList(2);
    EXPECT_EQ(m->detectedListText(), s("List 2"));
    m->setConsoleOutType(ConsoleType::ma3);
    // The output type chooses which detected value is shown. Eos list 2 is still known but says
    // nothing about a grandMA3 console.
    EXPECT_EQ(m->detectedListText(), std::nullopt);
    m->setDetectedMA3SequenceNumber(4);
    EXPECT_EQ(m->detectedListText(), s("Seq 4"));
}

TEST_F(ConsoleFixture, StateFeedbackIsPrintedByOscdump)
{
    m->setCompanionFeedbackHost(s("127.0.0.1"));
    m->setCompanionFeedbackPort(dump->port());
    m->sendCompanionState(s("recording"), s("1"));  // feedback off: nothing
    EXPECT_TRUE(m->lastCompanionState().isEmpty());
    // The value given while feedback was off was not remembered, so the same value counts as new
    // below and is sent.
    m->setCompanionFeedbackEnabled(true);
    m->sendCompanionState(s("recording"), s("1"));
    m->sendCompanionState(s("recording"), s("1"));  // same value: no second message
    m->sendCompanionState(s("cue_label"), s("Blackout \u2013 \"slow\""));
    m->sendCompanionState(s("bad/*key"), s("x"));  // a key never carries a path or wildcard
    // A capital letter is refused as well. The two keys that pass are lower case, one with an
    // underscore.
    m->sendCompanionState(s("Cue"), s("x"));
    flush("/first");
    QString text = dump->text();
    EXPECT_EQ(text.count(s(" /corvallet/state/recording s \"1\"\n")), 1) << text.toStdString();
    // oscdump prints the inner quotes as they are, so the line ends in two quote marks.
    EXPECT_TRUE(text.contains(s(" /corvallet/state/cue_label s \"Blackout \u2013 \"slow\"\"\n")));
    // (Only this sender's addresses count: on a busy machine another test
    // may send to a port it found free a moment before oscdump took it.)
    EXPECT_FALSE(text.contains(s("/corvallet/state/bad"))) << text.toStdString();
    EXPECT_FALSE(text.contains(s("/corvallet/state/Cue"))) << text.toStdString();

    m->repeatCompanionState();  // the one-second refresh: every value again
    flush("/second");
    text = dump->text();
    // The text holds everything printed since the start, so the count grows from 1 to 2 with the
    // repeat and to 3 with the resend.
    EXPECT_EQ(text.count(s(" /corvallet/state/recording s \"1\"\n")), 2);
    m->resendCompanionState();
    flush("/third");
    EXPECT_EQ(dump->text().count(s(" /corvallet/state/recording s \"1\"\n")), 3);
    // Only "recording" and "cue_label" are kept; the refused keys left nothing behind.
    EXPECT_EQ(m->lastCompanionState().size(), 2);
}

}  // namespace

namespace {

TEST(CompanionStateText, ValueTexts)
{
    using namespace CompanionStateText;
    // The countdown is in seconds, positive before the curtain and negative after it. Fractions
    // are cut, not rounded: 3725.9 is one hour, two minutes and five seconds. Zero still counts as
    // before, while -0.5 already shows a plus. After the curtain the text lasts for less than an
    // hour: -3599 gives 59:59 and -3600 an empty text.
    const QList<std::pair<QString, QString>> cases{
        {curtainCountdown(true, 1800), s("\u2212 30:00")},
        {curtainCountdown(true, -90), s("+ 1:30")},
        {curtainCountdown(true, 3725.9), s("\u2212 1:02:05")},
        {curtainCountdown(true, -3600), s("")},
        {curtainCountdown(true, -3599), s("+ 59:59")},
        {curtainCountdown(true, 0), s("\u2212 0:00")},
        {curtainCountdown(true, -0.5), s("+ 0:00")},
        {curtainCountdown(false, 1800), s("")},
        {curtainCountdown(true, std::nullopt), s("")},
        {timecode(s("01:02:03:04")), s("01:02:03")},
        {timecode(std::nullopt), s("--:--:--")},
        {fps(29.97002997), s("29.97")},
        {timeSinceCue(12.9), s("12")},
        {timeSinceCue(std::nullopt), s("")},
        {flag(true), s("1")},
        {mainList(std::nullopt), s("auto")},
        {mainList(s("eos:3")), s("eos:3")},
        {mainListName(s("ma3:9"), {}), s("Auto")},
    };
    for (const auto& [got, expected] : cases)
        EXPECT_EQ(got, expected);
    // Counted in units of 10^9 bytes with one decimal, so 1234567890123 becomes 1234.6. An unknown
    // size gives no value at all, where most texts above have a placeholder or an empty string.
    EXPECT_EQ(diskFree(1234567890123), s("1234.6"));
    EXPECT_EQ(diskFree(std::nullopt), std::nullopt);
    // Thirty lists, six more than are sent. Only the second has a name, so the texts with and
    // without one can both be checked.
    QList<SeenLXTrack> tracks;
    for (int i = 0; i < 30; ++i)
        tracks.append(SeenLXTrack{QStringLiteral("ma3:") + QString::number(i), s("Seq ") + QString::number(i),
                                  i == 1 ? s("Main") : QString(), CueSource::grandMA3});
    EXPECT_EQ(mainListName(s("ma3:1"), tracks), s("Seq 1 Main"));
    EXPECT_EQ(mainListName(s("ma3:2"), tracks), s("Seq 2"));
    // Lists after the first 24 are never sent, so they are never named.
    EXPECT_EQ(mainListName(s("ma3:27"), tracks), s("Auto"));
    // The slash is written as \/ inside the JSON text, and a list without a name still has its
    // field, left empty.
    EXPECT_EQ(lxLists({SeenLXTrack{s("eos:1"), s("A/B"), QString(), CueSource::eos}}),
              s("[{\"k\":\"eos:1\",\"l\":\"A\\/B\",\"n\":\"\"}]"));
    const QString json = lxLists(tracks);
    EXPECT_TRUE(json.startsWith(s("[{\"k\":\"ma3:0\",\"l\":\"Seq 0\",\"n\":\"\"},{\"k\":\"ma3:1\",\"l\":\"Seq 1\",\"n\":\"Main\"}")));
    // Each list contributes one "k", so this counts the lists that were sent.
    EXPECT_EQ(json.count(s("\"k\"")), 24);
}

}  // namespace

}  // namespace ConsoleOutputTest_cpp

#include "appstate/AppState.h"

namespace ConsoleOutputTest_cpp {

namespace {

// The gate over the real application state and OSC manager, both held weakly.
TEST(OutputSafetyGate, ReadsTheApplicationState)
{
    // What the state and the manager point to is declared before them and so outlives them. Those
    // two are held by unique_ptr because the test destroys each while the gate is still in use.
    ManualScheduler scheduler;
    UserDefaults defaults{test::makeTempDir() + QStringLiteral("/defaults.json")};
    PortRegistry ports;
    ManualClock clock;
    OutputAuditLog audit(clock);
    audit.setLogHandler([](const QString&, const QString&) {});
    auto state = std::make_unique<AppState>(defaults, scheduler);
    OSCManager::Options options;
    options.scheduler = &scheduler;
    options.defaults = &defaults;
    options.ports = &ports;
    options.audit = &audit;
    auto osc = std::make_unique<OSCManager>(options);
    const OutputSafetyGate gate = OutputSafetyGate::forApplication(state.get(), osc.get(), audit);

    // From here on conditions are added mostly without taking earlier ones back, so each new
    // answer also shows that its reason outranks those still in force.
    state->setOutputsArmed(false);
    EXPECT_EQ(gate.blockReason(), s("outputs disarmed"));
    state->setOutputsArmed(true);
    EXPECT_EQ(gate.blockReason(), std::nullopt);
    state->setSessionType(SessionType::show);
    state->setRecording(true);
    EXPECT_EQ(gate.blockReason(), s("show-recording lock"));
    osc->setBlockConsoleOutDuringShowRecording(false);
    EXPECT_EQ(gate.blockReason(), std::nullopt);
    // The lock had just been switched off in the manager. Once the manager is gone the gate cannot
    // read the setting and treats the lock as on.
    osc.reset();
    EXPECT_EQ(gate.blockReason(), s("show-recording lock"));
    // The recording is still running, so the scrub wins over the lock. Monitor Only then wins over
    // the scrub in the same way.
    state->setTimeshiftScrubbing(true);
    EXPECT_EQ(gate.blockReason(), s("TimeWarp scrub"));
    state->setMonitorOnly(true);
    EXPECT_EQ(gate.blockReason(), s("Monitor Only"));
    // Without the state the gate refuses everything, whatever was set before.
    state.reset();
    EXPECT_EQ(gate.blockReason(), s("no app state"));
    EXPECT_FALSE(gate.allows(s("OSC console")));
    EXPECT_EQ(audit.entries().constLast().detail, s("blocked, no app state"));
}

}  // namespace

namespace {

// A name server that answers for "console.test" only when the test says so,
// and notes every name it is asked for.
struct SlowNames {
    // Guards asked, which the lookup appends to while the test thread counts.
    std::mutex mutex;
    QStringList asked;
    std::promise<void> release;
    // A shared future, so that one set_value lets through the waiting lookup and all later ones.
    // It is built from release and must be declared after it.
    std::shared_future<void> released = release.get_future().share();

    qsizetype askedCount()
    {
        std::lock_guard lock(mutex);
        return asked.size();
    }
};

OSCPacket eosCommand(const char* text)
{
    return OSCPacket{s("/eos/newcmd"), {OSCArgument::string(s(text))}};
}

// Commands to a console named by a slow name: cues the console sends
// meanwhile reach the application at once (the lookup never holds up the cue
// queue), and the commands go out in the order given once the name resolves.
TEST(ConsoleOutputLookup, CuesArriveWhileTheConsoleNameIsLookedUp)
{
    // Shared with the lookup function, which may still be using it when the test body has
    // finished.
    auto names = std::make_shared<SlowNames>();
    test::OSCManagerParts parts;
    auto m = parts.makeManager([names](const QString& host) -> std::optional<QString> {
        {
            // The lock is let go before the wait below. Held any longer, it would block
            // askedCount() for as long as the lookup hangs.
            std::lock_guard lock(names->mutex);
            names->asked.append(host);
        }
        if (host != s("console.test"))
            return std::nullopt;
        names->released.wait();
        return s("127.0.0.1");
    });
    QList<LXCue> cues;
    QObject::connect(m.get(), &OSCManager::cueReceived, [&](const LXCue& cue) { cues.append(cue); });
    m->setRemoteControlEnabled(false);
    // Port 0 lets the system choose a free port, which boundPort() tells afterwards.
    m->setCueInputPort(0);
    m->start();
    // What the manager schedules for later runs on the manual scheduler, so time is moved by hand
    // before the bound port is read.
    parts.scheduler.advance(350ms);
    const std::uint16_t cuePort = m->boundPort(OSCManager::ListenerKind::cue);
    ASSERT_NE(cuePort, 0);

    test::UdpTestSocket console("127.0.0.1");
    ASSERT_TRUE(console.isBound());
    m->setConsoleOutEnabled(true);
    m->setConsoleOutType(ConsoleType::eos);
    // The blanks are cut before the lookup: the name asked for below is "console.test".
    m->setConsoleOutHost(s(" console.test "));
    m->setConsoleOutPort(console.port());
    // Three commands given in a row share one lookup, as the list of asked names confirms.
    for (double number : {1.0, 2.0, 3.0})
        m->goToCue(cue(CueSource::eos, number));
    // The lookup is now known to be hanging, so a cue that arrives after this point proves that it
    // does not hold up the cue queue.
    ASSERT_TRUE(test::waitUntil([&] { return names->askedCount() == 1; }));

    console.sendTo(OSCPacket{s("/corvallet/ma3/cue"), {OSCArgument::int32(5), OSCArgument::string(s("Main")),
                                                        OSCArgument::string(s("Intro"))}}
                       .encoded(),
                   cuePort);
    ASSERT_TRUE(test::waitUntil([&] { return cues.size() == 1; }));
    EXPECT_EQ(cues[0].cueNumber, 5);
    EXPECT_TRUE(console.take().empty());  // the commands wait for the name

    names->release.set_value();
    QList<OSCPacket> received;
    // take() empties the socket, so the packets are gathered in received across all calls. count
    // is therefore the total since the start, not the number still to come.
    const auto receiveUntil = [&](qsizetype count) {
        return test::waitUntil([&] {
            for (const QByteArray& d : console.take())
                received += OSCPacket::decode(d);
            return received.size() >= count;
        });
    };
    ASSERT_TRUE(receiveUntil(3));
    // The cues name no list, so the commands use list 1.
    EXPECT_EQ(received, (QList<OSCPacket>{eosCommand("Go_To_Cue 1 / 1 Enter"), eosCommand("Go_To_Cue 1 / 2 Enter"),
                                          eosCommand("Go_To_Cue 1 / 3 Enter")}));
    EXPECT_EQ(names->asked, QStringList{s("console.test")});

    // The answer is kept: the next command goes without asking again.
    m->goToCue(cue(CueSource::eos, 4));
    ASSERT_TRUE(receiveUntil(4));
    EXPECT_EQ(received[3], eosCommand("Go_To_Cue 1 / 4 Enter"));
    EXPECT_EQ(names->askedCount(), 1);

    // Setting the host again forgets it; an address is never looked up.
    m->setConsoleOutHost(s("console.test"));
    // The same name as before, but it is asked for a second time. The lookup no longer hangs,
    // since release stays set.
    m->goToCue(cue(CueSource::eos, 5));
    ASSERT_TRUE(receiveUntil(5));
    EXPECT_EQ(names->askedCount(), 2);
    m->setConsoleOutHost(s("127.0.0.1"));
    m->goToCue(cue(CueSource::eos, 6));
    ASSERT_TRUE(receiveUntil(6));
    EXPECT_EQ(received[5], eosCommand("Go_To_Cue 1 / 6 Enter"));
    EXPECT_EQ(names->askedCount(), 2);

    // A name without an address sends nothing and holds nothing else up.
    m->setConsoleOutHost(s("nowhere.test"));
    // The target is fixed when the command is given: cue 7 stays with the name that fails and is
    // not redirected by the change of host right after it.
    m->goToCue(cue(CueSource::eos, 7));
    m->setConsoleOutHost(s("127.0.0.1"));
    m->goToCue(cue(CueSource::eos, 8));
    // Seven packets in all, cues 1 to 6 and 8.
    ASSERT_TRUE(receiveUntil(7));
    EXPECT_EQ(received.last(), eosCommand("Go_To_Cue 1 / 8 Enter"));
    // Waited for, because cue 8 needs no lookup and may arrive before the name of cue 7 has been
    // asked for.
    EXPECT_TRUE(test::waitUntil([&] { return names->askedCount() == 3; }));
    // The manager goes first, so nothing can still be sent after the socket is checked for the
    // last time.
    m.reset();
    EXPECT_TRUE(console.take().empty());
}

// The manager goes while a lookup hangs: nothing waits for the lookup, and
// the datagram that waited for it is dropped.
TEST(ConsoleOutputLookup, DestroyedDuringALookup)
{
    auto names = std::make_shared<SlowNames>();
    auto outcome = std::make_shared<std::promise<bool>>();  // released in time
    test::OSCManagerParts parts;
    // Declared outside the inner block, so the socket is still open after the manager is gone and
    // could receive a datagram sent late.
    test::UdpTestSocket console("127.0.0.1");
    {
        auto m = parts.makeManager([names, outcome](const QString& host) -> std::optional<QString> {
            {
                std::lock_guard lock(names->mutex);
                names->asked.append(host);
            }
            // Had the manager waited for this lookup, it would still be
            // waiting here when this gives up.
            outcome->set_value(names->released.wait_for(30s) == std::future_status::ready);
            return s("127.0.0.1");
        });
        m->sendDatagram(OSCPacket{s("/held"), {}}.encoded(), s("console.test"), console.port());
        // The lookup must have begun before the block ends, or the manager would be destroyed with
        // none under way.
        ASSERT_TRUE(test::waitUntil([&] { return names->askedCount() == 1; }));
    }
    // Reached only once the destructor has returned. Had that waited for the lookup, this would
    // come after the 30 seconds and the outcome would be false.
    names->release.set_value();
    // get() waits until the lookup has stopped hanging, so the socket is checked after its
    // release.
    EXPECT_TRUE(outcome->get_future().get());
    EXPECT_TRUE(console.take().empty());
}

// The grandMA3 sequence of a command: the number the console gave for the
// cue's sequence name wins over the cue's own number, which wins over the
// settings. Without sockets: the datagrams are caught where they would leave.
TEST(ConsoleOutput, GrandMA3SequenceByLearnedName)
{
    ManualScheduler scheduler;
    ManualClock auditClock;
    OutputAuditLog audit{auditClock};
    ConsoleCueReader reader(scheduler, {20, 10s}, {});
    // "Main" is sequence 7 on the console.
    reader.read(s("/gma3/seq"), {OSCArgument::string(s("Go+")), OSCArgument::int32(7),
                                 OSCArgument::string(s("Main ; 1 - A"))});
    // The names are filed in lower case, which is how " MAIN " finds its number below.
    ASSERT_EQ(reader.sequenceNumbersByName().value(s("main")), 7);

    QList<std::pair<QString, std::uint16_t>> sent;
    ConsoleOutput output(
        reader, [] { return ConsoleOutput::Target{true, s("127.0.0.1"), 9, ConsoleType::ma3, 1, 2}; }, {},
        [&](const QByteArray&, const QString& host, std::uint16_t port) { sent.append({host, port}); }, audit);

    struct Case {
        std::optional<QString> name;
        std::optional<int> number;
        const char* command;
    };
    // "Other" was never learned, so its rows fall back to the number of the cue, and without one
    // to 2 from the settings. That holds although the reader has detected sequence 7: for a
    // recorded cue the detected number is no substitute.
    const QList<Case> cases{
        {s(" MAIN "), 3, "Goto Sequence 7 Cue 5"},
        {s("main"), std::nullopt, "Goto Sequence 7 Cue 5"},
        {s("Other"), 3, "Goto Sequence 3 Cue 5"},
        {std::nullopt, 3, "Goto Sequence 3 Cue 5"},
        {s("Other"), std::nullopt, "Goto Sequence 2 Cue 5"},
        {std::nullopt, std::nullopt, "Goto Sequence 2 Cue 5"},
    };
    for (const Case& c : cases) {
        CueEvent event = cue(CueSource::grandMA3, 5);
        event.ma3SequenceName = c.name;
        event.ma3SequenceNumber = c.number;
        output.goToCue(event);
        ASSERT_FALSE(audit.entries().isEmpty());
        EXPECT_EQ(audit.entries().last().detail, s("GrandMA3 GOTO ") + s(c.command) + s(" \u2192 127.0.0.1:9"))
            << c.name.value_or(s("-")).toStdString();
    }
    // The test GO and the list text follow the detected sequence's name.
    output.sendTestGo(3);
    EXPECT_EQ(audit.entries().last().detail, s("GrandMA3 TEST GO Go Sequence 7 Cue 3 \u2192 127.0.0.1:9"));
    EXPECT_EQ(output.detectedListText(), s("Seq 7 \u201cMain\u201d"));
    // Two datagrams (/cmd and /gma3/cmd) per command, all to the target.
    EXPECT_EQ(sent.size(), 2 * (cases.size() + 1));
    EXPECT_EQ(sent.count({s("127.0.0.1"), 9}), sent.size());
}

}  // namespace

}  // namespace ConsoleOutputTest_cpp
