// A crowd of 200 addresses floods an OSC input while a desk at another
// address sends Record, cues and Stop: each of the desk's reaches the main
// thread behind none of the crowd's other datagrams, the crowd's notes stay
// within their budget, what waits for the main thread stays within the
// hand-over's bound, and the flood is said once as it begins and once when
// it is over. Real datagrams from addresses of a private network namespace
// (10.77.x.y on its loopback) to the inputs on 127.0.0.1.

#include "foundation/Clock.h"
#include "osc/OSCManager.h"

#include "OSCTestSupport.h"
#include "support/LogCapture.h"
#include "support/DatagramCrowd.h"
#include "support/LoopbackAliases.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace InputCrowdTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using Kind = OSCManager::ListenerKind;
using A = OSCArgument;

namespace {

QByteArray message(const QString& address, const QList<OSCArgument>& arguments = {})
{
    return OSCPacket{address, arguments}.encoded();
}

QByteArray note(int host, int i)
{
    (void)i;
    return message(QStringLiteral("/corvallet/note"), {A::string(QStringLiteral("stranger %1").arg(host))});
}

// A note of about 4 KB: it takes four small ones' worth of the notes'
// budget.
QByteArray largeNote(int host, int i)
{
    (void)i;
    return message(QStringLiteral("/corvallet/note"),
                   {A::string(QStringLiteral("stranger %1 ").arg(host) + QString(4000, u'x'))});
}

// What the links and the consoles send, and what the remote control
// understands, one after another.
QByteArray mixed(int host, int i)
{
    switch (i % 6) {
    case 0:
        return note(host, i);
    case 1:
        return message(QStringLiteral("/corvallet/live/message"), {A::string(QStringLiteral("hello"))});
    case 2:
        return message(QStringLiteral("/d3/showcontrol/trackposition"), {A::float32(1.5f)});
    case 3:
        return message(QStringLiteral("/millumin/layer/media/time"), {A::float32(2.5f), A::float32(10)});
    case 4:
        return message(QStringLiteral("/pixera/timeline/1/position"), {A::int32(i)});
    default:
        return message(QStringLiteral("/eos/out/ping"));
    }
}

struct CrowdCase {
    const char* name;
    Kind kind;
    QByteArray (*flood)(int host, int i);
    // Datagrams the crowd sends a second, all its addresses together.
    int perSecond;
    // The desk's cues (the cue input).
    int deskCues;
};

void PrintTo(const CrowdCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr int kHosts = 200;
const QString kDeskAddress = QStringLiteral("10.77.9.1");

bool isStranger(const QString& host)
{
    return host.startsWith(QStringLiteral("10.77.1."));
}

struct InputCrowd : ::testing::TestWithParam<CrowdCase> {};

}  // namespace

TEST_P(InputCrowd, TheDesksRecordCuesAndStopPassTheCrowdWhichKeepsToItsShares)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    const CrowdCase& c = GetParam();
    test::LogCapture log(QStringLiteral("osc"));
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    manager->setCueInputPort(0);
    manager->setRemoteControlPort(0);
    manager->setControlLog([](const QString&) {});

    struct Seen {
        long long strangers = 0;
        long long strangerNotes = 0;
        // What they took of the notes' budget (by their size).
        long long strangerNotesCost = 0;
        bool record = false;
        bool stop = false;
        std::vector<double> cues;
    } seen;
    // The main thread's work for each stranger's message, as the
    // application's: a note makes a still, anything else changes what is
    // shown.
    manager->setMessageHandler([&seen](Kind, const OSCPacket& packet, const QString& host) {
        if (isStranger(host)) {
            ++seen.strangers;
            const bool isNote = packet.address == QStringLiteral("/corvallet/note");
            if (isNote) {
                ++seen.strangerNotes;
                seen.strangerNotesCost += OSCInput::datagramCost(packet.encoded().size());
            }
            std::this_thread::sleep_for(isNote ? 200us : 20us);
            return;
        }
        if (host != kDeskAddress)
            return;
        if (packet.address == QStringLiteral("/corvallet/record"))
            seen.record = true;
        if (packet.address == QStringLiteral("/corvallet/stop"))
            seen.stop = true;
    });
    QObject::connect(manager.get(), &OSCManager::cueReceived, [&seen](const LXCue& cue) { seen.cues.push_back(cue.cueNumber); });
    // Cues go into the take on the input's reader, as the application's do.
    std::atomic<int> taken{0};
    manager->setCueTaker([&taken](const LXCue&, std::optional<std::chrono::nanoseconds>, std::any&) { ++taken; });
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());
    ASSERT_TRUE(manager->isRemoteControlListening());
    const std::uint16_t port = manager->boundPort(c.kind);

    // What waits for the main thread, looked at every few milliseconds.
    std::size_t mostWaiting = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { mostWaiting = std::max(mostWaiting, manager->waitingDatagrams(c.kind)); });
    watch.start(5);

    QElapsedTimer flooding;
    flooding.start();
    test::DatagramCrowd crowd(1, kHosts, c.perSecond, port, c.flood);
    ASSERT_TRUE(crowd.allBound());
    // Under way: the crowd's first datagrams on the main thread, and more
    // than it is given dropped.
    ASSERT_TRUE(test::waitUntil([&] { return seen.strangers > 0 && manager->floodDroppedDatagrams(c.kind) > 0; }, 60s))
        << seen.strangers << " of " << crowd.sent();

    const test::UdpTestSocket desk(kDeskAddress.toLatin1().constData());
    ASSERT_TRUE(desk.isBound());
    // Each of the desk's datagrams reaches the main thread behind at most
    // one look's worth of the crowd's rest (the look under way when it
    // came, and the next), never behind what waits.
    const auto sendAndCount = [&](const QByteArray& datagram, const std::function<bool()>& arrived) {
        const long long before = seen.strangers;
        desk.sendTo(datagram, port);
        EXPECT_TRUE(test::waitUntil(arrived, 60s));
        return seen.strangers - before;
    };
    std::vector<long long> behind;
    behind.push_back(sendAndCount(message(QStringLiteral("/corvallet/record")), [&] { return seen.record; }));
    for (int n = 1; n <= c.deskCues; ++n)
        behind.push_back(sendAndCount(message(QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n), {A::string(QStringLiteral("Scene %1").arg(n))}),
                                      [&] { return int(seen.cues.size()) >= n; }));
    // The crowd keeps on for a while before the Stop: a second of it.
    const long long sentNow = crowd.sent();
    ASSERT_TRUE(test::waitUntil([&] { return crowd.sent() > sentNow + c.perSecond; }, 60s));
    behind.push_back(sendAndCount(message(QStringLiteral("/corvallet/stop")), [&] { return seen.stop; }));
    const double seconds = double(flooding.elapsed()) / 1000.0;
    crowd.stop();
    watch.stop();

    ASSERT_TRUE(seen.record);
    ASSERT_TRUE(seen.stop);
    std::vector<double> expected;
    for (int n = 1; n <= c.deskCues; ++n)
        expected.push_back(n);
    EXPECT_EQ(seen.cues, expected);
    EXPECT_EQ(taken.load(), c.deskCues);
    const long long bound = 2 * OSCInput::kRestBurst;
    for (std::size_t i = 0; i < behind.size(); ++i)
        EXPECT_LE(behind[i], bound) << "datagram " << i << " of the desk waited behind the crowd's";
    // The crowd's notes within their budget, by their size: each window of
    // the notes' budget the total and the newcomers' room, over the windows
    // the flood touched.
    const auto windows = (long long)(seconds / 10.0) + 2;
    EXPECT_LE(seen.strangerNotesCost, windows * (OSCManager::noteBudget.total + OSCManager::noteBudget.newcomers))
        << seen.strangerNotes << " notes costing " << seen.strangerNotesCost << " of " << crowd.sent() << " in "
        << seconds << " s";
    EXPECT_LE(mostWaiting, std::size_t(2 * 2048 + 512 + 1));
    EXPECT_GT(manager->floodDroppedDatagrams(c.kind), 0u);

    // Said once as it began; once more when it is over, with the count.
    const QString name = c.kind == Kind::cue ? QStringLiteral("cue input") : QStringLiteral("control input");
    log.settle();
    const auto saying = [&](const QString& words) {
        return std::count_if(log.lines().begin(), log.lines().end(),
                             [&](const QString& line) { return line.startsWith(QStringLiteral("WARN ") + name) && line.contains(words); });
    };
    EXPECT_EQ(saying(QStringLiteral("sends more than it is taken in: dropped")), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(test::waitUntil([&] {
        parts.scheduler.advance(1s);
        AppLogManager::shared().flush();
        return saying(QStringLiteral("is over: dropped")) == 1;
    })) << log.lines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Floods, InputCrowd,
    ::testing::Values(CrowdCase{"notesToTheCueInput", Kind::cue, note, 1000, 8},
                      CrowdCase{"mixedToTheCueInput", Kind::cue, mixed, 10000, 8},
                      CrowdCase{"largeNotesToTheCueInput", Kind::cue, largeNote, 1000, 8},
                      CrowdCase{"notesToTheControlInput", Kind::control, note, 1000, 0},
                      CrowdCase{"mixedToTheControlInput", Kind::control, mixed, 10000, 0}),
    [](const ::testing::TestParamInfo<CrowdCase>& info) { return std::string(info.param.name); });


// 525 addresses fill the cue input's first lane with Record commands while
// the main thread is held; the desk (the console's address as set) sends 40
// cues meanwhile, one after another, more than its share of that lane: every
// one is taken into the take on the reader while the main thread is still
// held, and reaches the main thread, in order, once it runs again.
TEST(InputCrowdHeld, EveryDeskCueIsTakenWhileTheFirstLaneIsFullAndTheMainThreadHeld)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    manager->setCueInputPort(0);
    manager->setRemoteControlPort(0);
    manager->setControlLog([](const QString&) {});
    manager->setConsoleOutHost(kDeskAddress);
    std::vector<double> received;
    QObject::connect(manager.get(), &OSCManager::cueReceived, [&](const LXCue& cue) { received.push_back(cue.cueNumber); });
    std::atomic<int> taken{0};
    manager->setCueTaker([&taken](const LXCue&, std::optional<std::chrono::nanoseconds>, std::any&) { ++taken; });
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());
    const std::uint16_t port = manager->boundPort(Kind::cue);
    // The desk is on the network before the crowd comes: its console's
    // ping.
    const test::UdpTestSocket desk(kDeskAddress.toLatin1().constData());
    ASSERT_TRUE(desk.isBound());
    desk.sendTo(message(QStringLiteral("/eos/out/ping")), port);
    ASSERT_TRUE(test::waitUntil([&] { return manager->detectedConsoleHost() == kDeskAddress; }, 60s));

    constexpr int kBlocks = 3;
    constexpr int kPerBlock = 175;
    std::vector<std::unique_ptr<test::DatagramCrowd>> crowds;
    for (int b = 1; b <= kBlocks; ++b)
        crowds.push_back(std::make_unique<test::DatagramCrowd>(
            b, kPerBlock, 1500, port, [](int, int) { return message(QStringLiteral("/corvallet/record")); }));
    const auto sent = [&] {
        long long all = 0;
        for (const auto& crowd : crowds)
            all += crowd->allBound() ? crowd->sent() : 0;
        return all;
    };
    ASSERT_TRUE(test::waitUntil([&] { return sent() > 3000; }, 60s));

    // Held from here: no event runs until the desk's cues are all taken.
    const long long heldFrom = sent();
    while (sent() < heldFrom + 20LL * kBlocks * kPerBlock)
        std::this_thread::sleep_for(5ms);
    constexpr int kDeskCues = 40;
    for (int n = 1; n <= kDeskCues; ++n) {
        desk.sendTo(message(QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n)), port);
        const std::chrono::nanoseconds sentAt = monotonicNow();
        while (taken.load() < n && monotonicNow() - sentAt < 60s)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(taken.load(), n) << "desk cue " << n << " not taken while the main thread was held, of "
                                   << manager->waitingDatagrams(Kind::cue) << " waiting";
    }

    ASSERT_TRUE(test::waitUntil([&] { return int(received.size()) >= kDeskCues; }, 60s)) << received.size();
    for (const auto& crowd : crowds)
        crowd->stop();
    std::vector<double> expected;
    for (int n = 1; n <= kDeskCues; ++n)
        expected.push_back(n);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(taken.load(), kDeskCues);
}

// Whether the desk is known by its address as set, or by the place it
// earned by its pace (nobody set it); whether the stranger earned a place
// by its pace before (beside the desk as set).
struct KnownDeskCase {
    const char* name;
    bool set;
    bool strangerEarns = false;
    // The stranger sends the first Record while no desk is set (the take
    // it starts is its) before its console messages.
    bool strangerRecords = false;
};

struct InputCrowdKnownDesk : ::testing::TestWithParam<KnownDeskCase> {};

// A desk is known; a stranger sends grandMA3 and Eos cues of its own
// between the desk's Eos cues, and an Eos active cue text naming one of the
// desk's cues (a label and a time of its own making): they are read as the
// stranger's cues, and say nothing of what the desk's are read as (its
// console family, its Eos list, no grandMA3 sequence, the label and time
// its next cue takes, and that cue is no repeat), on the reader as the
// desk's next cue is taken. A stranger whose Record started the take while
// no desk was set, after the desk earned its place, is lent a place for its
// cues beside it, but says nothing of what the desk's are read as.
TEST_P(InputCrowdKnownDesk, AStrangersConsoleMessagesChangeNothingOfWhatTheDesksCuesAreReadAs)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    const KnownDeskCase& c = GetParam();
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    manager->setCueInputPort(0);
    manager->setRemoteControlEnabled(false);
    if (c.set)
        manager->setConsoleOutHost(kDeskAddress);
    struct Taken {
        double number = 0;
        bool isEos = false;
        int ma3Sequence = 0;
        QString label;
        std::optional<double> duration;
    };
    // Written on the reader, read here once its count says so.
    std::array<Taken, 32> takenCues{};
    std::atomic<int> taken{0};
    OSCManager* raw = manager.get();
    manager->setCueTaker([&, raw](const LXCue& cue, std::optional<std::chrono::nanoseconds>, std::any&) {
        const int index = taken.load();
        if (index < int(takenCues.size()))
            takenCues[size_t(index)] = {cue.cueNumber, raw->detectedConsole() == ConsoleType::eos,
                                        raw->effectiveMA3Sequence(), cue.label, cue.cueDuration};
        taken.store(index + 1);
    });
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());
    const std::uint16_t port = manager->boundPort(Kind::cue);
    const int sequenceBefore = manager->effectiveMA3Sequence();

    const test::UdpTestSocket desk(kDeskAddress.toLatin1().constData());
    const test::UdpTestSocket stranger("10.77.1.7");
    ASSERT_TRUE(desk.isBound());
    ASSERT_TRUE(stranger.isBound());
    const auto deskCue = [&](int n) {
        desk.sendTo(OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n),
                              {OSCArgument::string(QStringLiteral("Scene %1").arg(n))}}
                        .encoded(),
                    port);
    };
    // Unset, the desk earns its place by its cues at a console's pace
    // (within a stranger's share until then) for longer than a place takes;
    // a stranger that earns one sends its own cues so beside it.
    const int paced = c.set && !c.strangerEarns ? 1 : 3;
    int sent = 0;
    for (int n = 1; n <= paced; ++n) {
        if (n > 1)
            std::this_thread::sleep_for(OSCManager::takeCueBudget.earnAfter / 2 + 500ms);
        deskCue(n);
        ++sent;
        ASSERT_TRUE(test::waitUntil([&] { return taken.load() == sent; }, 60s)) << taken.load();
        if (c.strangerEarns) {
            stranger.sendTo(OSCPacket{QStringLiteral("/eos/out/event/cue/7/%1/fire").arg(100 + n),
                                      {OSCArgument::string(QStringLiteral("y"))}}
                                .encoded(),
                            port);
            ++sent;
            ASSERT_TRUE(test::waitUntil([&] { return taken.load() == sent; }, 60s)) << taken.load();
        }
    }
    if (c.strangerRecords) {
        stranger.sendTo(OSCPacket{QStringLiteral("/corvallet/record"), {}}.encoded(), port);
        ASSERT_TRUE(test::waitUntil([&] { return manager->takeDesk() == QStringLiteral("10.77.1.7"); }, 60s));
    }
    stranger.sendTo(OSCPacket{QStringLiteral("/gma3/seq"),
                              {OSCArgument::string(QStringLiteral("Go+")), OSCArgument::int32(9),
                               OSCArgument::string(QStringLiteral("stranger ; 1 - A"))}}
                        .encoded(),
                    port);
    stranger.sendTo(OSCPacket{QStringLiteral("/eos/out/event/cue/7/33/fire"), {OSCArgument::string(QStringLiteral("x"))}}
                        .encoded(),
                    port);
    stranger.sendTo(OSCPacket{QStringLiteral("/eos/out/active/cue/text"),
                              {OSCArgument::string(QStringLiteral("1/40 Planted 7.0 100%"))}}
                        .encoded(),
                    port);
    // The stranger's cues, read as its own (its grandMA3 line before them).
    const auto takenAs = [&](double number) {
        const int count = std::min(taken.load(), int(takenCues.size()));
        return std::any_of(takenCues.begin(), takenCues.begin() + count,
                           [&](const Taken& each) { return each.number == number; });
    };
    ASSERT_TRUE(test::waitUntil([&] { return takenAs(33) && takenAs(40); }, 60s)) << taken.load();
    const int before = taken.load();
    ASSERT_LT(before + 1, int(takenCues.size()));
    deskCue(paced + 1);
    ASSERT_TRUE(test::waitUntil([&] { return taken.load() == before + 1; }, 60s)) << taken.load();
    // The desk's Eos active cue 40, as the console says it (no text).
    desk.sendTo(OSCPacket{QStringLiteral("/eos/out/active/cue/1/40"), {}}.encoded(), port);
    ASSERT_TRUE(test::waitUntil([&] { return taken.load() == before + 2; }, 60s))
        << "the desk's cue 40 was not taken: " << taken.load();

    // The desk's next cues, as the reader took them.
    const Taken& next = takenCues[size_t(before)];
    EXPECT_EQ(next.number, paced + 1);
    EXPECT_TRUE(next.isEos);
    EXPECT_EQ(next.ma3Sequence, sequenceBefore);
    const Taken& active = takenCues[size_t(before + 1)];
    EXPECT_EQ(active.number, 40);
    EXPECT_EQ(active.label, QString()) << active.label.toStdString();
    EXPECT_EQ(active.duration, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return manager->detectedEosCueList() == 1; }));
    EXPECT_EQ(manager->detectedConsole(), ConsoleType::eos);
    EXPECT_EQ(manager->detectedMA3SequenceNumber(), std::nullopt);
    // The desk is listed as a console seen, the stranger only for a place
    // it earned.
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<KnownTarget>& seen = parts.known.targets();
        return std::any_of(seen.begin(), seen.end(), [](const KnownTarget& t) { return t.host == kDeskAddress; });
    }));
    for (const KnownTarget& target : parts.known.targets())
        EXPECT_TRUE(c.strangerEarns || target.host != QStringLiteral("10.77.1.7"));
}

INSTANTIATE_TEST_SUITE_P(Desks, InputCrowdKnownDesk,
                         ::testing::Values(KnownDeskCase{"set", true}, KnownDeskCase{"earned", false},
                                           KnownDeskCase{"setBesideAStrangerThatEarned", true, true},
                                           KnownDeskCase{"earnedAfterAStrangersRecord", false, false, true}),
                         [](const ::testing::TestParamInfo<KnownDeskCase>& info) {
                             return std::string(info.param.name);
                         });

// A stranger keeps to a console's pace on the cue port for longer than a
// place takes, and earns one, before a desk nobody set sends its Record and
// then its GO sequence at once, more cues than a stranger's share of a take:
// the Record lends the desk a place for its take beside the stranger's, and
// every one of its cues is taken into the take, said once on the log; the
// take's end ends the desk's place.
TEST(InputCrowdPacedStranger, AnUnsetDesksGoSequenceAfterItsRecordIsTakenWholeBesideAStrangersPacedPlace)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    test::LogCapture log(QStringLiteral("osc"));
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    manager->setCueInputPort(0);
    manager->setRemoteControlEnabled(false);
    std::atomic<int> deskTaken{0};
    std::atomic<int> strangerTaken{0};
    manager->setCueTaker([&](const LXCue& cue, std::optional<std::chrono::nanoseconds>, std::any&) {
        ++(cue.cueNumber >= 1000 ? strangerTaken : deskTaken);
    });
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());
    const std::uint16_t port = manager->boundPort(Kind::cue);
    const test::UdpTestSocket desk(kDeskAddress.toLatin1().constData());
    const test::UdpTestSocket stranger("10.77.1.7");
    ASSERT_TRUE(desk.isBound());
    ASSERT_TRUE(stranger.isBound());
    const auto cue = [&](const test::UdpTestSocket& from, int number) {
        from.sendTo(message(QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(number), {A::string(QStringLiteral("x"))}),
                    port);
    };
    // The stranger's cues at a console's pace, until it holds a place: its
    // cues past a stranger's share are taken again.
    const auto earnedBy = OSCManager::takeCueBudget.earnAfter + 2s;
    for (int n = 0; std::chrono::seconds(n) <= earnedBy; ++n) {
        cue(stranger, 1000 + n);
        std::this_thread::sleep_for(1s);
    }
    ASSERT_TRUE(test::waitUntil([&] { return strangerTaken.load() > OSCManager::takeCueBudget.perHost; }, 60s))
        << strangerTaken.load() << " of the stranger's cues taken: it earned no place";
    desk.sendTo(message(QStringLiteral("/corvallet/record")), port);
    ASSERT_TRUE(test::waitUntil([&] { return manager->takeDesk() == kDeskAddress; }, 60s));
    manager->startTakeCueShare();
    const int goSequence = 4 * OSCManager::takeCueBudget.perHost;
    for (int n = 1; n <= goSequence; ++n)
        cue(desk, n);
    const bool all = test::waitUntil([&] { return deskTaken.load() == goSequence; }, 60s);
    EXPECT_TRUE(all) << deskTaken.load() << " of the desk's " << goSequence << " cues taken";
    // Said by the next look at the budget's notices (a batch's end, else
    // the watchdog's tick).
    const auto lentLines = [&] {
        return std::count_if(log.lines().begin(), log.lines().end(), [](const QString& line) {
            return line.contains(kDeskAddress) && line.contains(QStringLiteral("sent the Record with no console set"));
        });
    };
    EXPECT_TRUE(test::waitUntil([&] {
        parts.scheduler.advance(1s);
        AppLogManager::shared().flush();
        return lentLines() > 0;
    })) << log.lines().join(u'\n').toStdString();
    log.settle();
    EXPECT_EQ(lentLines(), 1);
    manager->endTakeCueShare();
}

// A stranger nobody set sends Record once a second while no take starts,
// its lend still within its bound or past it; then the desk nobody set sends
// its Record and its GO sequence at once, more cues than a stranger's share
// of a take, while the stranger goes on sending Record. The desk's Record
// lends the desk its place as it is read, every one of its cues is taken,
// the stranger's further Records lend it nothing, and the take the desk's
// Record starts is the desk's, whatever Record another stranger sends
// between its Record and its start. Forged Records from many addresses hold
// one lend at most.
struct RepeatedRecordCase {
    const char* name;
    // The stranger's lend ran past its bound before the desk's Record.
    bool pastBound;
};

void PrintTo(const RepeatedRecordCase& c, std::ostream* os)
{
    *os << c.name;
}

struct InputCrowdRepeatedRecord : ::testing::TestWithParam<RepeatedRecordCase> {};

TEST_P(InputCrowdRepeatedRecord, TheDesksRecordIsLentItsPlaceWhileAStrangerRepeatsItsRecord)
{
    const RepeatedRecordCase c = GetParam();
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    manager->setCueInputPort(0);
    manager->setRemoteControlEnabled(false);
    std::atomic<int> deskTaken{0};
    manager->setCueTaker([&](const LXCue& cue, std::optional<std::chrono::nanoseconds>, std::any&) {
        if (cue.cueNumber < 1000)
            ++deskTaken;
    });
    std::map<QString, int> records;
    manager->setMessageHandler([&records](Kind, const OSCPacket& packet, const QString& host) {
        if (packet.address == QStringLiteral("/corvallet/record"))
            ++records[host];
    });
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());
    const std::uint16_t port = manager->boundPort(Kind::cue);
    const QString strangerAddress = QStringLiteral("10.77.1.7");
    const QString otherAddress = QStringLiteral("10.77.1.8");
    const test::UdpTestSocket desk(kDeskAddress.toLatin1().constData());
    const test::UdpTestSocket stranger(strangerAddress.toLatin1().constData());
    const test::UdpTestSocket other(otherAddress.toLatin1().constData());
    ASSERT_TRUE(desk.isBound());
    ASSERT_TRUE(stranger.isBound());
    ASSERT_TRUE(other.isBound());
    const QByteArray record = message(QStringLiteral("/corvallet/record"));
    const auto recordRouted = [&](const test::UdpTestSocket& from, const QString& host) {
        const int before = records[host];
        from.sendTo(record, port);
        return test::waitUntil([&] { return records[host] > before; }, 60s);
    };
    ASSERT_TRUE(recordRouted(stranger, strangerAddress));
    EXPECT_EQ(manager->takeDesk(), strangerAddress);
    ASSERT_TRUE(test::waitUntil([&] { return manager->takeCueBudgetState().lentTo() == strangerAddress; }, 60s));
    if (c.pastBound) {
        parts.scheduler.advance(OSCManager::kRecordTakeUpBound + 1s);
        EXPECT_TRUE(manager->takeDesk().isEmpty());
    }
    // Its Record again, once a (virtual) second: it keeps or retakes no lend
    // past its bound.
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(recordRouted(stranger, strangerAddress));
        parts.scheduler.advance(1s);
    }
    if (c.pastBound) {
        EXPECT_TRUE(manager->takeDesk().isEmpty());
        EXPECT_TRUE(test::waitUntil([&] { return manager->takeCueBudgetState().lentTo().isEmpty(); }, 60s));
    }
    const int goSequence = 4 * OSCManager::takeCueBudget.perHost;
    desk.sendTo(record, port);
    for (int n = 1; n <= goSequence; ++n)
        desk.sendTo(message(QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n), {A::string(QStringLiteral("x"))}),
                    port);
    ASSERT_TRUE(test::waitUntil([&] { return records[kDeskAddress] > 0; }, 60s));
    EXPECT_EQ(manager->takeDesk(), kDeskAddress);
    const bool all = test::waitUntil([&] { return deskTaken.load() == goSequence; }, 60s);
    EXPECT_TRUE(all) << deskTaken.load() << " of the desk's " << goSequence << " cues taken";
    // The stranger's Record lends it nothing back; the product acts on the
    // desk's Record, and another stranger's Record before the take starts
    // moves nothing.
    ASSERT_TRUE(recordRouted(stranger, strangerAddress));
    EXPECT_EQ(manager->takeDesk(), kDeskAddress);
    manager->recordActedOn(kDeskAddress);
    ASSERT_TRUE(recordRouted(other, otherAddress));
    EXPECT_EQ(manager->takeDesk(), kDeskAddress);
    manager->startTakeCueShare();
    EXPECT_EQ(manager->takeDesk(), kDeskAddress);
    EXPECT_TRUE(test::waitUntil([&] { return manager->takeCueBudgetState().lentTo() == kDeskAddress; }, 60s));
    manager->endTakeCueShare();
    // Forged Records from many addresses: one lend at a time, and each
    // address's lend, once another's Record moved it, is not lent again.
    std::vector<std::unique_ptr<test::UdpTestSocket>> forged;
    std::vector<QString> forgedAddresses;
    for (int h = 0; h < 16; ++h) {
        forgedAddresses.push_back(QStringLiteral("10.77.1.%1").arg(20 + h));
        forged.push_back(std::make_unique<test::UdpTestSocket>(forgedAddresses.back().toLatin1().constData()));
        ASSERT_TRUE(forged.back()->isBound());
    }
    const auto lentOnlyTo = [&](const QString& host) {
        const UdpHostBudget& budget = manager->takeCueBudgetState();
        if (budget.lentTo() != host)
            return false;
        return std::none_of(forgedAddresses.begin(), forgedAddresses.end(), [&](const QString& each) {
            return each != host && budget.standing(each).known;
        });
    };
    for (int round = 0; round < 2; ++round)
        for (std::size_t h = 0; h < forged.size(); ++h) {
            ASSERT_TRUE(recordRouted(*forged[h], forgedAddresses[h]));
            // The first round moves the lend to each in turn; the second
            // lends none of them again (the last keeps it).
            const QString holder = round == 0 ? forgedAddresses[h] : forgedAddresses.back();
            EXPECT_EQ(manager->takeDesk(), holder) << round << " " << h;
            EXPECT_TRUE(test::waitUntil([&] { return lentOnlyTo(holder); }, 60s)) << round << " " << h;
        }
}

INSTANTIATE_TEST_SUITE_P(Strangers, InputCrowdRepeatedRecord,
                         ::testing::Values(RepeatedRecordCase{"withinItsBound", false},
                                           RepeatedRecordCase{"pastItsBound", true}),
                         [](const ::testing::TestParamInfo<RepeatedRecordCase>& info) {
                             return std::string(info.param.name);
                         });

// A stranger floods the cue input with notes past its budget (dropped on the
// port's reader, in the hand-over's count of drops); the flood is said; then
// the main thread is kept from its looks while the stranger's notes are
// dropped again (no look has reported them) for longer than the quiet time:
// the flood is not said to be over. Once the looks report them and none come
// for the quiet time, it is said over once.
TEST(InputFloodLog, AFloodWhoseDropsWaitForTheMainThreadsLookIsNotSaidOver)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    test::LogCapture log(QStringLiteral("osc"));
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    manager->setCueInputPort(0);
    manager->setRemoteControlPort(0);
    manager->setControlLog([](const QString&) {});
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());
    const std::uint16_t port = manager->boundPort(Kind::cue);
    const auto saying = [&](const QString& words) {
        return std::count_if(log.lines().begin(), log.lines().end(), [&](const QString& line) {
            return line.startsWith(QStringLiteral("WARN cue input")) && line.contains(words);
        });
    };
    const test::UdpTestSocket stranger(test::aliasAddress(1, 5).toLatin1().constData());
    ASSERT_TRUE(stranger.isBound());
    // The notes, then another host's Record, which the reader lends a place
    // as it reads it: once lent, every note before it was judged.
    const auto burst = [&](int marker) {
        for (int i = 0; i < 120; ++i)
            stranger.sendTo(note(5, i), port);
        const QString from = test::aliasAddress(2, marker);
        const test::UdpTestSocket record(from.toLatin1().constData());
        record.sendTo(message(QStringLiteral("/corvallet/record")), port);
        while (manager->takeCueBudgetState().lentTo() != from)
            std::this_thread::sleep_for(2ms);
    };
    burst(1);
    ASSERT_TRUE(test::waitUntil([&] {
        parts.scheduler.advance(10ms);
        AppLogManager::shared().flush();
        return saying(QStringLiteral("sends more than it is taken in: dropped")) == 1
               && manager->waitingDatagrams(Kind::cue) == 0;
    }, 60s)) << log.lines().join(u'\n').toStdString();
    // The look after the last, which finds nothing and looks no more.
    parts.scheduler.advance(100ms);
    const quint64 reportedFirst = manager->floodDroppedDatagrams(Kind::cue);

    // The second, with the main thread kept from its looks until the quiet
    // time has passed twice over.
    burst(2);
    for (int i = 0; i < 5; ++i)
        parts.scheduler.advance(1s);
    log.settle();
    EXPECT_EQ(saying(QStringLiteral("is over")), 0) << log.lines().join(u'\n').toStdString();

    // Reported, and quiet: said over once.
    EXPECT_TRUE(test::waitUntil([&] {
        parts.scheduler.advance(500ms);
        AppLogManager::shared().flush();
        return saying(QStringLiteral("is over: dropped")) == 1;
    }, 60s)) << log.lines().join(u'\n').toStdString();
    EXPECT_GT(manager->floodDroppedDatagrams(Kind::cue), reportedFirst);
    log.settle();
    EXPECT_EQ(saying(QStringLiteral("is over")), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(saying(QStringLiteral("sends more than it is taken in")), 1) << log.lines().join(u'\n').toStdString();
}

}  // namespace InputCrowdTest_cpp
