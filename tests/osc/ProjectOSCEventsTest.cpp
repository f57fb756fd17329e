// Project OSC event actions: message encoding, the send plan, the router
// (gate, debounce, delays, audit) and the suggestion catalogue.

#include "log/OutputAuditLog.h"
#include "osc/ProjectOSCEventRouter.h"
#include "osc/ProjectOSCPlan.h"
#include "osc/ProjectOSCSuggestion.h"
#include "support/TestSupport.h"

#include "OSCTestSupport.h"
#include "OscDumpPeer.h"
#include "osc/OSCPacket.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace ProjectOSCEventsTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using Kind = ProjectOSCArg::Kind;

namespace {

// Decodes as UTF-8, so the arrows and no-break spaces written as escapes in the literals reach the
// code under test as single characters.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The text stays unparsed here, so a case can hold a number that is not valid and leave the
// encoder to reject it.
ProjectOSCArg arg(Kind kind, const char* text)
{
    return ProjectOSCArg{QUuid::createUuid(), kind, s(text)};
}

// Label, host, port and delay are left at their defaults. A test that sets none of them therefore
// gets the plan's default target, no delay, and the address in place of a label.
ProjectOSCAction action(const char* address, QList<ProjectOSCArg> args = {}, ProjectOSCEvent event = ProjectOSCEvent::recordStart)
{
    ProjectOSCAction a;
    a.id = QUuid::createUuid();
    a.event = event;
    a.address = s(address);
    a.args = std::move(args);
    return a;
}

TEST(ProjectOSCPlan, ArgumentReadings)
{
    // Surrounding blanks are dropped, the no-break space included, but a blank between digits is
    // refused. The two long numbers sit at the edges of 32 bits: -2147483648 is the lowest value
    // that fits, and 2147483648 is one past the highest.
    const QList<std::pair<const char*, std::optional<std::int32_t>>> ints{
        {" 42 ", 42}, {"+7", 7}, {"-2147483648", std::numeric_limits<std::int32_t>::min()}, {"2147483648", {}},
        {"4.2", {}}, {"0x10", {}}, {"+", {}}, {"", {}}, {"1 2", {}}, {"--1", {}}, {"\u00a012\u00a0", 12}};
    for (const auto& [text, value] : ints)
        EXPECT_EQ(ProjectOSCPlan::readInt(s(text)), value) << text;
    // Unlike the integer reader, this one takes hexadecimal: 0x1p3 is 1 times 2 to the power 3, so
    // 8. 1e39 is a well-formed number but larger than a float can hold, so it gives no value
    // rather than infinity.
    const QList<std::pair<const char*, std::optional<float>>> floats{
        {"0.5", 0.5f}, {" -2e3 ", -2000.0f}, {".5", 0.5f}, {"1.", 1.0f}, {"0x1p3", 8.0f}, {"-0x1p-1", -0.5f},
        {"1e39", {}}, {"nan", {}}, {"inf", {}}, {"", {}}, {"1,5", {}}, {"+-1", {}}};
    for (const auto& [text, value] : floats)
        EXPECT_EQ(ProjectOSCPlan::readFloat(s(text)), value) << text;
}

TEST(ProjectOSCPlan, EncodesExactBytes)
{
    // A lone slash is refused just like an empty address, and a leading blank is not trimmed away.
    EXPECT_EQ(ProjectOSCPlan::encodeMessage(s("/"), {}), std::nullopt);
    EXPECT_EQ(ProjectOSCPlan::encodeMessage(s(""), {}), std::nullopt);
    EXPECT_EQ(ProjectOSCPlan::encodeMessage(s(" /go"), {}), std::nullopt);
    // One unreadable argument rejects the whole message; it is not sent with that argument
    // dropped.
    EXPECT_EQ(ProjectOSCPlan::encodeMessage(s("/go"), {arg(Kind::intValue, "x")}), std::nullopt);
    // Without arguments the type tag string is still written as a bare comma. Each string is ended
    // and padded to four bytes, giving 4 + 4 = 8. The length is passed explicitly because the
    // literal contains zero bytes.
    EXPECT_EQ(ProjectOSCPlan::encodeMessage(s("/go"), {}), QByteArray("/go\0,\0\0\0", 8));
    const auto message = ProjectOSCPlan::encodeMessage(
        s("/a"), {arg(Kind::intValue, "1"), arg(Kind::floatValue, "0.5"), arg(Kind::stringValue, "  hi  "),
                  arg(Kind::stringValue, "")});
    ASSERT_TRUE(message);
    // The 32 bytes are the address (4), the tags (8), the integer (4), the float 0.5 as 3f000000
    // (4), the six-character string with two bytes of padding (8) and the empty string as four
    // zeros (4). The blanks around "hi" are kept, since trimming applies to numbers and not to
    // strings.
    EXPECT_EQ(*message, QByteArray("/a\0\0,ifss\0\0\0\0\0\0\x01\x3f\0\0\0  hi  \0\0\0\0\0\0", 32));
    // The shared codec reads it back.
    const auto decoded = OSCPacket::decodeMessage(*message);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->arguments.size(), 4);
    EXPECT_EQ(decoded->arguments[2].stringValue(), s("  hi  "));
}

TEST(ProjectOSCPlan, BuildResolvesTargetsOrdersByDelayAndWarns)
{
    // Each of the five actions meets a different rule: its own target, a blank host, port zero, an
    // argument that is not finite, and a delay above the limit.
    ProjectOSCAction unlabelled = action("/go", {arg(Kind::intValue, "1")});
    unlabelled.host = s("10.0.0.5");
    unlabelled.port = 53000;
    unlabelled.delayMs = 200;
    ProjectOSCAction blankHost = action("/b");
    blankHost.label = s("Blank");
    blankHost.host = s("   ");
    blankHost.delayMs = -5;
    ProjectOSCAction zeroPort = action("/z");
    zeroPort.port = 0;
    ProjectOSCAction bad = action("/bad", {arg(Kind::floatValue, "inf")});
    bad.label = s("Bad");
    ProjectOSCAction late = action("/late");
    late.delayMs = 90000;

    // The default host is given with blanks around it to show that it is trimmed before use. A
    // blank host falls back to it, but an explicit port 0 does not fall back to 8000 and leaves
    // the action without a target.
    const auto plan = ProjectOSCPlan::build({unlabelled, blankHost, zeroPort, bad, late}, s(" 10.0.0.1 "), 8000);
    // Two of the five actions become warnings. The rest are sorted by their limited delays, 0, 200
    // and 60000, so the second action moves ahead of the first.
    ASSERT_EQ(plan.sends.size(), 3);
    EXPECT_EQ(plan.sends[0].summary, s("Blank /b \u2192 10.0.0.1:8000"));
    EXPECT_EQ(plan.sends[0].delayMs, 0);
    // With no label the address stands in for it, which is why it appears twice: once as the name
    // and once as the message.
    EXPECT_EQ(plan.sends[1].summary, s("/go /go 1 \u2192 10.0.0.5:53000"));
    EXPECT_EQ(plan.sends[1].actionID, unlabelled.id);
    EXPECT_EQ(plan.sends[2].delayMs, 60000);
    EXPECT_EQ(plan.warnings, (QStringList{s("/z: no target host/port"),
                                          s("Bad: address must start with / and numbers must be valid")}));
    // Equal delays keep the action order.
    const auto order = ProjectOSCPlan::build({action("/1"), action("/2"), action("/3")}, s("h"), 1);
    EXPECT_EQ(order.sends[2].summary, s("/3 /3 \u2192 h:1"));
    // A default port alone is not enough; with an empty default host the action is still reported
    // as having no target.
    EXPECT_EQ(ProjectOSCPlan::build({action("/x")}, s(""), 8000).warnings, QStringList{s("/x: no target host/port")});
}

TEST(ProjectOSCPlan, GateAndMatching)
{
    // The exemption depends on both the reason and the event. Under this lock recordStop passes,
    // but another reason such as disarmed outputs blocks recordStop too, and a send without an
    // event gets no exemption.
    const auto lock = std::optional<QString>(s("show-recording lock"));
    EXPECT_EQ(ProjectOSCPlan::blockReason(ProjectOSCEvent::recordStop, lock), std::nullopt);
    EXPECT_EQ(ProjectOSCPlan::blockReason(ProjectOSCEvent::recordStart, lock), lock);
    EXPECT_EQ(ProjectOSCPlan::blockReason(std::nullopt, lock), lock);
    EXPECT_EQ(ProjectOSCPlan::blockReason(ProjectOSCEvent::recordStop, s("outputs disarmed")), s("outputs disarmed"));
    EXPECT_EQ(ProjectOSCPlan::blockReason(ProjectOSCEvent::recordStart, std::nullopt), std::nullopt);

    ProjectOSCAction off = action("/off");
    off.enabled = false;
    const QList<ProjectOSCAction> all{action("/a"), off, action("/b", {}, ProjectOSCEvent::recordStop)};
    EXPECT_EQ(ProjectOSCPlan::matchingActions(ProjectOSCEvent::recordStart, all), QList<ProjectOSCAction>{all[0]});
    // Without an event nothing is filtered, so even the disabled action is returned.
    EXPECT_EQ(ProjectOSCPlan::matchingActions(std::nullopt, all), all);
}

// The router has its own manual clock, separate from the audit log's, so a test can move debounce
// time without moving audit time. Clocks and audit log are declared before the router because it
// is handed pointers to them; members are destroyed in reverse order, so they outlive it.
struct RouterFixture : ::testing::Test {
    ManualClock clock;
    ManualClock auditClock;
    OutputAuditLog audit{auditClock};
    std::unique_ptr<ProjectOSCEventRouter> router;
    QStringList auditLines;
    QList<ProjectOSCAction> actions;
    std::optional<QString> gate;

    void SetUp() override
    {
        audit.setLogHandler([this](const QString&, const QString& line) { auditLines.append(line); });
        ProjectOSCEventRouter::Options options;
        options.clock = &clock;
        options.audit = &audit;
        router = std::make_unique<ProjectOSCEventRouter>(options);
    }

    // The callbacks read actions and gate through the fixture when they are called, so a test can
    // change either after wiring. The port is captured by value and stays fixed.
    void wire(std::uint16_t port)
    {
        router->setActions([this] { return actions; });
        router->setDefaultTarget([port] { return ProjectOSCEventRouter::Target{s("127.0.0.1"), port}; });
        router->setOutputBlockReason([this] { return gate; });
    }
};

TEST_F(RouterFixture, UnwiredRouterRefusesEverything)
{
    // SetUp does not call wire, so this is the router's state before its callbacks are set. The
    // refusal is both returned and audited. An empty action list returns no reason and adds no
    // audit line, even here.
    EXPECT_EQ(router->send(ProjectOSCEvent::recordStart, {action("/go")}, s("Recording starts")), s("not wired"));
    EXPECT_EQ(auditLines, QStringList{s("BLOCKED OSC event: blocked, Recording starts, not wired")});
    EXPECT_EQ(router->send(ProjectOSCEvent::recordStart, {}, s("Recording starts")), std::nullopt);
    EXPECT_EQ(auditLines.size(), 1);
}

// oscdump prints what the router sends from its own queue, in deadline
// order, names looked up there too; the gate, debounce and audit trail work
// as the operator expects.
TEST_F(RouterFixture, SendsThroughTheGateWithDelaysAndAudit)
{
    if (!test::haveOscTools())
        CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
    test::OscDump dump;
    // oscdump has to be listening before anything is fired, because a UDP datagram sent to a port
    // nobody has bound is lost.
    ASSERT_TRUE(dump.waitReady());
    wire(dump.port());
    test::LogCapture log(s("osc.events"));

    // The slow action comes first in the list, so its arrival after the fast one can only come
    // from its delay.
    ProjectOSCAction slow = action("/slow", {arg(Kind::stringValue, "later")});
    slow.delayMs = 1500;
    ProjectOSCAction fast = action("/fast", {arg(Kind::intValue, "7"), arg(Kind::floatValue, "0.25")});
    ProjectOSCAction nowhere = action("/nowhere");
    // The .invalid domain is reserved and never resolves, so this look-up fails on any network.
    nowhere.host = s("no-such-host.invalid");
    ProjectOSCAction ipv6 = action("/v6");
    ipv6.host = s("fe80::1");
    ProjectOSCAction invalid = action("/bad", {arg(Kind::intValue, "one")});
    ProjectOSCAction stop = action("/stopped", {}, ProjectOSCEvent::recordStop);
    actions = {slow, fast, nowhere, ipv6, invalid, stop};

    router->fire(ProjectOSCEvent::recordStart);
    const QString port = QString::number(dump.port());
    // These lines are compared as soon as fire returns, without waiting. They record the sends
    // handed over in delay order, so the two hosts whose look-up fails later have SENT lines as
    // well. The invalid action has no line here, only a warning in the log.
    EXPECT_EQ(auditLines,
              (QStringList{s("SENT OSC event: Recording starts: /fast /fast 7 0.25 \u2192 127.0.0.1:") + port,
                           s("SENT OSC event: Recording starts: /nowhere /nowhere \u2192 no-such-host.invalid:") + port,
                           s("SENT OSC event: Recording starts: /v6 /v6 \u2192 fe80::1:") + port,
                           s("SENT OSC event: Recording starts: /slow /slow later \u2192 127.0.0.1:") + port
                               + s(" (after 1500 ms)")}));
    EXPECT_TRUE(log.waitForLine(
        s("WARN Recording starts: not sent, /bad: address must start with / and numbers must be valid")))
        << log.lines().join(u'\n').toStdString();

    // oscdump prints the type tags before the values and floats with six decimals, so 0.25 appears
    // as 0.250000.
    ASSERT_TRUE(dump.waitFor(s(" /fast if 7 0.250000\n")));
    EXPECT_TRUE(log.waitForLine(s("WARN OSC event not sent: cannot resolve no-such-host.invalid")));
    EXPECT_TRUE(log.waitForLine(s("WARN OSC event not sent: cannot resolve fe80::1")));
    ASSERT_TRUE(dump.waitFor(s(" /slow s \"later\"\n")));
    EXPECT_LT(dump.text().indexOf(s(" /fast ")), dump.text().indexOf(s(" /slow ")));

    // Debounced per event: 0.25 s from the last accepted call.
    auditLines.clear();
    // At 100 ms the call is dropped without an audit line. At 300 ms it is accepted, because the
    // 250 ms run from the first call; had the dropped call restarted them, only 200 ms would have
    // passed.
    clock.advance(100ms);
    router->fire(ProjectOSCEvent::recordStart);
    EXPECT_TRUE(auditLines.isEmpty());
    clock.advance(200ms);
    router->fire(ProjectOSCEvent::recordStart);
    EXPECT_EQ(auditLines.size(), 4);

    // The show-recording lock lets the end of the recording through only.
    auditLines.clear();
    gate = s("show-recording lock");
    // One second takes recordStart past its debounce window, so the refusal below comes from the
    // gate. A debounced call would leave no audit line at all.
    clock.advance(1s);
    router->fire(ProjectOSCEvent::recordStart);
    router->fire(ProjectOSCEvent::recordStop);
    // A direct send hands the block reason back to its caller and is audited under the text it was
    // given.
    EXPECT_EQ(router->send(std::nullopt, {fast}, s("Test")), s("show-recording lock"));
    EXPECT_EQ(auditLines, (QStringList{s("BLOCKED OSC event: blocked, Recording starts, show-recording lock"),
                                       s("SENT OSC event: Recording stops: /stopped /stopped \u2192 127.0.0.1:") + port,
                                       s("BLOCKED OSC event: blocked, Test, show-recording lock")}));
    EXPECT_TRUE(dump.waitFor(s(" /stopped \n")));
}

TEST(ProjectOSCSuggestion, CatalogueAndActions)
{
    EXPECT_EQ(ProjectOSCSuggestion::all().size(), 22);
    // The five product counts add up to the 22 entries, so no entry belongs to another product.
    // The lower-case name finds nothing because the match is case-sensitive.
    const QList<std::pair<const char*, qsizetype>> counts{
        {"grandMA3", 8}, {"ETC Eos", 3}, {"disguise", 4}, {"QLab", 5}, {"Companion", 2}, {"grandma3", 0}};
    for (const auto& [product, count] : counts)
        EXPECT_EQ(ProjectOSCSuggestion::suggestions(s(product)).size(), count) << product;
    QSet<QString> ids;
    for (const auto& entry : ProjectOSCSuggestion::all()) {
        ids.insert(entry.id);
        const ProjectOSCAction a = ProjectOSCSuggestion::makeAction(entry);
        // Just these three entries need the user to fill something in. The flag stored in the
        // catalogue and the check on the finished action must agree, so a new template entry has
        // to be added here.
        const bool placeholder = entry.id == u"ma3-tc-show-slot" || entry.id == u"ma3-timecode-go"
                                 || entry.id == u"ma3-timecode-top";
        EXPECT_EQ(a.hasPlaceholder(), placeholder) << entry.id.toStdString();
        EXPECT_EQ(entry.isTemplate, placeholder);
        EXPECT_EQ(a.event, ProjectOSCEvent::recordStart);
        EXPECT_TRUE(a.enabled);
        EXPECT_EQ(a.label, entry.title);
        // Every catalogue entry encodes.
        EXPECT_TRUE(ProjectOSCPlan::encodeMessage(a.address, a.args)) << entry.id.toStdString();
    }
    // The set drops duplicates, so a size of 22 means that no two entries share an id.
    EXPECT_EQ(ids.size(), 22);

    const auto d3cue = ProjectOSCSuggestion::suggestions(s("disguise")).at(3);
    const auto a = ProjectOSCSuggestion::makeAction(d3cue);
    EXPECT_EQ(a.host, s("127.0.0.1"));
    EXPECT_EQ(a.port, 7401);
    // The 19-character address and its ending zero fill 20 bytes; the tags and the integer 1 add 4
    // each, making 28.
    EXPECT_EQ(*ProjectOSCPlan::encodeMessage(a.address, a.args),
              QByteArray("/d3/showcontrol/cue\0,i\0\0\0\0\0\x01", 28));
    // Adding the same suggestion twice must give two separate actions, so the id is new each time
    // while the arguments stay equal.
    const auto again = ProjectOSCSuggestion::makeAction(d3cue);
    EXPECT_NE(again.id, a.id);
    EXPECT_EQ(again.args, a.args);

    const auto first = ProjectOSCSuggestion::all().first();
    // This entry brings no host of its own, so an empty default leaves it without a target. The
    // warning uses the title because makeAction copies it into the label.
    EXPECT_EQ(ProjectOSCPlan::build({ProjectOSCSuggestion::makeAction(first)}, s(""), 8000).warnings,
              QStringList{s("Go Sequence 1 Cue 1: no target host/port")});
    // The entries are picked by position, so inserting or reordering catalogue entries ahead of
    // them changes which texts are compared here and below.
    EXPECT_EQ(ProjectOSCSuggestion::all().at(4).menuTitle(),
              s("Pause timecode slot (Pause TimecodeSlot 1)  (check on your console)"));
    EXPECT_EQ(ProjectOSCSuggestion::all().at(17).hint(),
              s("Documented. Stops everything straight away. Source: QLab 5 OSC dictionary, /panic."));

    // A single opening bracket is ordinary text. A name enclosed in a pair of brackets counts as a
    // placeholder, and it is found in the address too.
    ProjectOSCAction lone = action("/x", {arg(Kind::stringValue, "a < b")});
    EXPECT_FALSE(lone.hasPlaceholder());
    EXPECT_TRUE(action("/cue/<n>/start").hasPlaceholder());
}

}  // namespace

}  // namespace ProjectOSCEventsTest_cpp
