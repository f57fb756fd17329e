/*
 * Runs a real OSCManager against UDP sockets on this computer and checks its stored settings,
 * ignore lists, binding and retrying, sender tracking and status texts. The fixture builds the
 * manager and hooks its callbacks to two lists, one of messages and one of analytics events, which
 * the tests then read. Two kinds of time run side by side: retries and the watchdog move when a
 * test advances the scheduler, while datagrams and log lines arrive in real time and have to be
 * awaited. A listener has to be started before its bound port can be asked for.
 */
#include "osc/OSCManager.h"

#include "OSCTestSupport.h"
#include "foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

namespace OSCManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using Kind = OSCManager::ListenerKind;

namespace {

using TestSocket = test::UdpTestSocket;

// Holds one handler call by value, so a test can look at it long after the handler has returned.
struct Received {
    Kind kind;
    OSCPacket message;
    QString sender;
};

// The manager gets plain pointers to the scheduler, the settings and the port registry, and its
// callbacks capture this fixture. A manager must therefore be destroyed before the fixture; the
// tests keep theirs in a local variable, which ends first.
struct ManagerFixture : ::testing::Test {
    ManualScheduler scheduler;
    // The settings test needs this store to be empty at first, as it begins by reading the values
    // used when a key is missing.
    UserDefaults defaults{test::makeTempDir() + QStringLiteral("/defaults.json")};
    PortRegistry ports;
    QList<QVariantMap> analytics;
    QList<Received> received;

    // May be called more than once in a test. The managers then share one store, so a later one
    // reads what was stored in between.
    std::unique_ptr<OSCManager> make()
    {
        OSCManager::Options options;
        options.scheduler = &scheduler;
        options.defaults = &defaults;
        options.ports = &ports;
        options.analytics = [this](const QString& event, const QVariantMap& properties) {
            // The event name goes into a copy of the properties, so that one map comparison covers
            // both. A property that is itself called "event" would be replaced.
            QVariantMap entry = properties;
            entry.insert(QStringLiteral("event"), event);
            analytics.append(entry);
        };
        auto manager = std::make_unique<OSCManager>(options);
        manager->setMessageHandler([this](Kind kind, const OSCPacket& message, const QString& sender) {
            received.append(Received{kind, message, sender});
        });
        return manager;
    }

    // Listens on a port the system picks, the remote control switched off.
    std::unique_ptr<OSCManager> makeCueListener()
    {
        auto m = make();
        // Were it left on, start() would also try the remote control's port, 8001 by default,
        // which some other program on the test machine may hold.
        m->setRemoteControlEnabled(false);
        // The setting stays 0 after the bind, so a test has to ask boundPort() for the real
        // number, and the watchdog's texts speak of port 0.
        m->setCueInputPort(0);
        // The inputs bind as start() runs, no time passing.
        m->start();
        return m;
    }
};

// Two managers use the store in turn: the first shows the built-in values, the second reads what
// was planted in between. The last checks read the store after the second manager is gone, which
// proves that its setters wrote their values through.
TEST_F(ManagerFixture, SettingsDefaultsAndStoredValues)
{
    {
        auto m = make();
        EXPECT_TRUE(m->cueInputEnabled());
        EXPECT_TRUE(m->remoteControlEnabled());
        EXPECT_EQ(m->cueInputPort(), 8000);
        EXPECT_EQ(m->remoteControlPort(), 8001);
        EXPECT_EQ(m->consoleOutHost(), QStringLiteral("192.168.1.100"));
        EXPECT_EQ(m->consoleOutPort(), 8000);
        EXPECT_EQ(m->consoleOutType(), ConsoleType::ma3);
        EXPECT_EQ(m->eosDefaultCueList(), 1);
        EXPECT_EQ(m->ma3SequenceNumber(), 1);
        EXPECT_FALSE(m->companionFeedbackEnabled());
        EXPECT_EQ(m->companionFeedbackHost(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(m->companionFeedbackPort(), 8002);
        EXPECT_TRUE(m->blockConsoleOutDuringShowRecording());
        // Enabled is a setting only; no port is bound before start().
        EXPECT_FALSE(m->isCueInputListening());
    }
    // A number out of range gives way to the default: -4 and 70000 are not UDP ports, so 8000 and
    // 8001 come back, and cue list 0 becomes 1. Sequence 7 is valid and kept.
    defaults.set(QStringLiteral("corvallet.osc.cue.port"), -4);
    defaults.set(QStringLiteral("corvallet.osc.control.port"), 70000);
    defaults.set(QStringLiteral("corvallet.osc.consoleOut.eosCueList"), 0);
    defaults.set(QStringLiteral("corvallet.osc.consoleOut.ma3Sequence"), 7);
    // The console type is stored as text, so these strings belong to the settings format: "ETC
    // Eos" is read as eos, and ma3 is written as "GrandMA3". Changing one would lose the users'
    // stored choice.
    defaults.set(QStringLiteral("corvallet.osc.consoleOut.type"), QStringLiteral("ETC Eos"));
    // The text "no" is not taken for false, so the cue input keeps its default of on. The real
    // false on the next line does switch the remote control off.
    defaults.set(QStringLiteral("corvallet.osc.cue.enabled"), QStringLiteral("no"));
    defaults.set(QStringLiteral("corvallet.osc.control.enabled"), false);
    {
        auto m = make();
        EXPECT_EQ(m->cueInputPort(), 8000);
        EXPECT_EQ(m->remoteControlPort(), 8001);
        EXPECT_EQ(m->eosDefaultCueList(), 1);
        EXPECT_EQ(m->ma3SequenceNumber(), 7);
        EXPECT_EQ(m->consoleOutType(), ConsoleType::eos);
        EXPECT_TRUE(m->cueInputEnabled());
        EXPECT_FALSE(m->remoteControlEnabled());
        // Detected values win only while their switch is on.
        m->setDetectedMA3SequenceNumber(3);
        // The detected 3 hides the stored 7 without replacing it: once the switch is off, 7 is
        // back.
        EXPECT_EQ(m->effectiveMA3Sequence(), 3);
        m->setMa3UseDetectedSequence(false);
        EXPECT_EQ(m->effectiveMA3Sequence(), 7);
        // No cue list has been detected here, so the effective one is the setting, 1.
        EXPECT_EQ(m->effectiveEosCueList(), 1);
        m->setConsoleOutType(ConsoleType::ma3);
        m->setConsoleOutHost(QStringLiteral("10.1.1.1"));
    }
    EXPECT_EQ(defaults.stringValue(QStringLiteral("corvallet.osc.consoleOut.type")), QStringLiteral("GrandMA3"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("corvallet.osc.consoleOut.host")), QStringLiteral("10.1.1.1"));
    EXPECT_EQ(defaults.boolValue(QStringLiteral("corvallet.osc.consoleOut.ma3UseDetectedSequence")), false);
}

TEST_F(ManagerFixture, IgnoredListsParseIntoRanges)
{
    using R = OSCManager::Range;
    EXPECT_EQ(OSCManager::parseIgnoredLists(QStringLiteral("1, 3-5; 9\u20137 x 2-3-4")), (QList<R>{{1, 1}, {3, 5}, {7, 9}}));
    // A leading dash is no minus sign: the entry is read as list 5 alone.
    EXPECT_EQ(OSCManager::parseIgnoredLists(QStringLiteral("-5")), (QList<R>{{5, 5}}));
    // A plus sign is accepted before a number, also before the upper end of a range, and tabs and
    // line breaks separate entries too.
    EXPECT_EQ(OSCManager::parseIgnoredLists(QStringLiteral("+2\t\n10-+12")), (QList<R>{{2, 2}, {10, 12}}));
    // A number too large for 32 bits, a fraction and a range of letters yield no entry, and the
    // caller sees no error.
    EXPECT_TRUE(OSCManager::parseIgnoredLists(QStringLiteral("99999999999 1.5 a-b")).isEmpty());
    auto m = make();
    m->setIgnoredLists(QStringLiteral("1, 3-5; 9\u20137 x 2-3-4"));
    EXPECT_TRUE(m->isListIgnored(4));
    EXPECT_TRUE(m->isListIgnored(8));
    EXPECT_FALSE(m->isListIgnored(2));
    // A cue without a list number has nothing to compare with the ranges, so it is not ignored.
    EXPECT_FALSE(m->isListIgnored(std::nullopt));
}

// Follows one listener through its whole cycle: failed binds, growing waits, success once the port
// is free, and switching off. The waits before the success add up to 18 s, but they pass on the
// scheduler and cost no real time.
TEST_F(ManagerFixture, BusyPortRetriesWithBackOffUntilItIsFree)
{
    test::LogCapture log(QStringLiteral("osc"));
    // Bound to every local address, so the port is taken whichever of them the manager tries.
    TestSocket holder("0.0.0.0");
    ASSERT_TRUE(holder.isBound());
    const std::uint16_t port = holder.port();
    auto m = make();
    m->setRemoteControlEnabled(false);
    m->setCueInputPort(port);
    // The first bind is tried as start() runs, and fails at once.
    m->start();
    const QString inUse = QStringLiteral("Port ") + QString::number(port) + QStringLiteral(" is already in use.");
    EXPECT_EQ(m->cueInputStatusMessage(), inUse);
    // Counts the failed binds in a row: 1 here, 5 after the loop, and 0 again after the first
    // success.
    EXPECT_EQ(m->rebindAttempt(Kind::cue), 1);

    // The next binds follow 1 s, 2 s, 5 s and 5 s after each failure.
    for (const auto& [wait, attempts] : std::initializer_list<std::pair<std::chrono::milliseconds, int>>{
             {1000ms, 2}, {2000ms, 3}, {5000ms, 4}, {5000ms, 5}}) {
        // Stopping 1 ms short shows that the retry does not come early. In the first round the
        // count is still 1 after 999 ms and becomes 2 at 1000 ms.
        scheduler.advance(wait - 1ms);
        EXPECT_EQ(m->rebindAttempt(Kind::cue), attempts - 1);
        scheduler.advance(1ms);
        EXPECT_EQ(m->rebindAttempt(Kind::cue), attempts);
        EXPECT_EQ(m->cueInputStatusMessage(), inUse);
    }
    // A failed bind leaves no claim, or the registry would name an owner that is not listening.
    EXPECT_TRUE(ports.claims().empty());

    holder.close();
    // The fifth failure was followed by another wait of 5 s, and the bind that succeeds comes at
    // its end.
    scheduler.advance(5000ms);
    EXPECT_TRUE(m->isCueInputListening());
    EXPECT_TRUE(m->cueInputStatusMessage().isEmpty());
    EXPECT_EQ(m->rebindAttempt(Kind::cue), 0);
    EXPECT_EQ(ports.claims().at(PortRegistry::Owner::oscCueInput), (PortRegistry::Claim{PortRegistry::Proto::udp, port}));

    const QString failed = QStringLiteral("ERROR cue listener FAILED on ") + QString::number(port)
                           + QStringLiteral(": bind() failed: Address already in use, cancelling and rebinding");
    // Log lines can arrive later than the call that caused them, so the counting starts only after
    // this one is there.
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO cue listener ready on ") + QString::number(port)));
    // Said once while the port stays held, and once when it is free again.
    EXPECT_EQ(log.lines().count(failed), 1);
    EXPECT_EQ(log.lines().count(QStringLiteral("INFO cue listener: port ") + QString::number(port)
                                + QStringLiteral(" is free again")),
              1);
    // The log tells of the trouble once, but analytics gets an event for each of the five failed
    // binds: one from start() and four from the loop. The success adds none.
    ASSERT_EQ(analytics.size(), 5);
    EXPECT_EQ(analytics[0], (QVariantMap{{QStringLiteral("event"), QStringLiteral("listener_failed")},
                                         {QStringLiteral("kind"), QStringLiteral("cue")},
                                         {QStringLiteral("port"), int(port)},
                                         {QStringLiteral("in_use"), true}}));

    // Disabled: stopped, port released, and the watchdog leaves it alone.
    m->setCueInputEnabled(false);
    // The stop closes the listener, and the setting keeps it closed: the watchdog would bring back
    // an input that is stopped but still enabled.
    m->stopCueInput();
    EXPECT_FALSE(m->isCueInputListening());
    EXPECT_TRUE(ports.claims().empty());
    scheduler.advance(30s);
    EXPECT_FALSE(m->isCueInputListening());
    EXPECT_FALSE(m->isRebindPending(Kind::cue));
}

// A program that holds the port and lets others share it (a second
// instance of this application does) would take the cues sent to this
// computer: the port is a conflict, shown and logged, never shared.
TEST_F(ManagerFixture, APortAnotherProgramSharesIsAConflictAndNeverShared)
{
    // Each round enables just the input under test, so the other one's default port plays no part.
    for (const Kind kind : {Kind::cue, Kind::control}) {
        SCOPED_TRACE(kind == Kind::cue ? "cue input" : "remote control");
        test::LogCapture log(QStringLiteral("ports"));
        // The last argument lets others share the port. A manager that asked for sharing as well
        // could bind here without an error, and the clash would go unnoticed.
        TestSocket holder("127.0.0.1", 0, true);
        ASSERT_TRUE(holder.isBound());
        const std::uint16_t port = holder.port();
        auto m = make();
        m->setCueInputEnabled(kind == Kind::cue);
        m->setRemoteControlEnabled(kind == Kind::control);
        if (kind == Kind::cue)
            m->setCueInputPort(port);
        else
            m->setRemoteControlPort(port);
        m->start();
        // Less than the first retry wait of 1 s, so the state read below comes from the first
        // failed bind.
        scheduler.advance(350ms);

        const auto listening = [&] { return kind == Kind::cue ? m->isCueInputListening() : m->isRemoteControlListening(); };
        const auto status = [&] { return kind == Kind::cue ? m->cueInputStatusMessage() : m->remoteControlStatusMessage(); };
        EXPECT_FALSE(listening());
        EXPECT_EQ(status(), QStringLiteral("Port ") + QString::number(port) + QStringLiteral(" is already in use."));
        // Ports lost to other programs are kept apart from the manager's own claims, and the entry
        // goes once the bind succeeds.
        EXPECT_EQ(ports.heldElsewhere(), (QSet<std::uint16_t>{port}));
        const QString owner = kind == Kind::cue ? QStringLiteral("OSC Cue Input") : QStringLiteral("OSC Remote Control");
        const QString warning = QStringLiteral("WARN port ") + QString::number(port)
                                + QStringLiteral(" is held by another program: ") + owner
                                + QStringLiteral(" cannot listen on it");
        ASSERT_TRUE(log.waitForLine(warning));
        // The retries say it once.
        scheduler.advance(1000ms);
        scheduler.advance(2000ms);
        // A repeated warning could still be on its way to the log, and counting too early would
        // miss it.
        log.settle();
        EXPECT_EQ(log.count(warning), 1);

        // Once the other program lets go, the port is this one's alone.
        holder.close();
        // Counted from start(), binds failed at 0, 1 and 3 s, so the next is due at 8 s. This step
        // moves the time from 3.35 s to 8.35 s.
        scheduler.advance(5000ms);
        EXPECT_TRUE(listening());
        EXPECT_TRUE(ports.heldElsewhere().isEmpty());
        TestSocket late("127.0.0.1", port, true);
        // Even a socket that is willing to share gets refused, so the manager's own bind is
        // exclusive.
        EXPECT_FALSE(late.isBound());
        m->stopCueInput();
        m.reset();
        EXPECT_TRUE(ports.heldElsewhere().isEmpty());
    }
}

TEST_F(ManagerFixture, WatchdogRebindsAStoppedInputAndARestartReplacesThePendingBind)
{
    test::LogCapture log(QStringLiteral("osc"));
    auto m = makeCueListener();
    ASSERT_TRUE(m->isCueInputListening());

    // Stopped from outside while still enabled.
    m->stopCueInput();
    // The first watchdog tick comes 10 s after start.
    scheduler.advance(10000ms);
    // The watchdog does not bind on the spot: it sets this status and leaves a rebind pending,
    // which the restarts below then replace.
    EXPECT_EQ(m->cueInputStatusMessage(), QStringLiteral("OSC-in port 0 unavailable, retrying\u2026"));
    EXPECT_TRUE(m->isRebindPending(Kind::cue));
    ASSERT_TRUE(log.waitForLine(QStringLiteral("WARN Cue input not listening on 0, watchdog rebinding")));

    m->restartCueListener(true);
    m->restartCueListener(true);
    // The return value is the number of tasks that ran. One means that the second restart replaced
    // the first and both replaced the watchdog's rebind; otherwise the socket would be opened and
    // closed several times over.
    EXPECT_EQ(scheduler.advance(350ms), 1);
    EXPECT_TRUE(m->isCueInputListening());
    EXPECT_TRUE(m->cueInputStatusMessage().isEmpty());
}

TEST_F(ManagerFixture, DatagramsReachTheRoutingAndSendersAreTracked)
{
    test::LogCapture log(QStringLiteral("osc"));
    auto m = makeCueListener();
    const std::uint16_t port = m->boundPort(Kind::cue);
    ASSERT_NE(port, 0);

    TestSocket local("127.0.0.1");
    local.sendTo(OSCPacket{QStringLiteral("/eos/out/event/cue/1/5/fire"), {}}.encoded(), port);
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].message.address, QStringLiteral("/eos/out/event/cue/1/5/fire"));
    EXPECT_FALSE(m->detectedConsoleHost());

    TestSocket console("127.0.0.2");
    ASSERT_TRUE(console.isBound());
    console.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/corvallet/ma3/cue"), {QStringLiteral("Go 3")}), port);
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(m->detectedConsoleHost(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(received[1].sender, QStringLiteral("127.0.0.2"));
    // UDP has no connections, so a sender's address and port together count as one; the two
    // sockets make two.
    EXPECT_EQ(m->connectionCount(Kind::cue), 2);

    // Garbage: dropped with one clear line, the input keeps working.
    local.sendTo(QByteArray("\xff\xfe\xfd", 3), port);
    // These two bytes are an overlong form of the zero character, which UTF-8 forbids, so this
    // datagram is unreadable as well but adds no second log line.
    local.sendTo(QByteArray("\xc0\x80", 2), port);
    // Sent last from the same socket, so its arrival shows that the input has got past both bad
    // datagrams.
    local.sendTo(OSCPacket{QStringLiteral("/after"), {}}.encoded(), port);
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 3; }));
    ASSERT_TRUE(log.waitForLine(QStringLiteral("WARN cue input dropped a datagram of 3 bytes from 127.0.0.1: "
                                               "not an OSC message (address unreadable)")));
    EXPECT_EQ(log.lines().filter(QStringLiteral("dropped a datagram")).size(), 1);
}

TEST_F(ManagerFixture, IdleAndSurplusSendersAreReaped)
{
    test::LogCapture log(QStringLiteral("osc"));
    auto m = makeCueListener();
    const std::uint16_t port = m->boundPort(Kind::cue);
    const QByteArray ping = OSCPacket{QStringLiteral("/ping"), {}}.encoded();

    // The sockets stay open to the end. A closed one could pass its port on to a later one, and
    // the two would count as a single sender.
    std::vector<std::unique_ptr<TestSocket>> senders;
    // One more than the 64 senders that are kept, so the last newcomer pushes out senders[0], the
    // one silent for longest.
    for (int i = 0; i < 65; ++i) {
        senders.push_back(std::make_unique<TestSocket>());
        senders.back()->sendTo(ping, port);
        // One at a time, so each is seen later than the one before.
        ASSERT_TRUE(test::waitUntil([&] { return received.size() == qsizetype(i + 1); }));
        scheduler.manualClock().advance(1ms);
    }
    // The limit concerns the tracking alone: all 65 messages have been delivered.
    EXPECT_EQ(m->connectionCount(Kind::cue), 64);
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO Reaped 1 idle cue connection(s); 64 open")));
    // The oldest one's own line may reach the log after the count's.
    EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO cue connection from 127.0.0.1:")
                                + QString::number(senders[0]->port()) + QStringLiteral(" closed")));

    // Two minutes of silence, then a newcomer: the idle ones go.
    scheduler.manualClock().advance(121s);
    TestSocket late;
    late.sendTo(ping, port);
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 66; }));
    // The newcomer has just been seen and is spared, so 64 go and 1 stays.
    EXPECT_EQ(m->connectionCount(Kind::cue), 1);
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO Reaped 64 idle cue connection(s); 1 open")));
}

TEST_F(ManagerFixture, StatusTextsNameTheProblem)
{
    // The text depends on the errno value in the error. A taken port is named as such, while
    // EACCES, usual for ports below 1024 without special rights, gets the general wording.
    EXPECT_EQ(OSCManager::listenerStatusText(8000, Error{QStringLiteral("net"), EADDRINUSE, {}}),
              QStringLiteral("Port 8000 is already in use."));
    EXPECT_EQ(OSCManager::listenerStatusText(80, Error{QStringLiteral("net"), EACCES, {}}),
              QStringLiteral("Couldn't listen on port 80."));
}

}  // namespace

}  // namespace OSCManagerTest_cpp
