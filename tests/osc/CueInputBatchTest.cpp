// The cue input's hand-over to the main thread: datagrams are read on the
// input's queue and reach the main thread together, in the order they
// arrived, each with its own arrival.

#include "osc/OSCManager.h"

#include "OSCTestSupport.h"
#include "platform/net/UdpPortHub.h"
#include "support/LogCapture.h"
#include "support/UdpTestSocket.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <semaphore>
#include <vector>

namespace CueInputBatchTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using Kind = OSCManager::ListenerKind;

namespace {

struct CueInputBatchSeen {
    QString address;
    std::optional<std::chrono::nanoseconds> arrivedAt;
    bool onMainThread = false;
};

// Eos cues 1 to `count` to 127.0.0.1:port.
void sendEosCues(int count, std::uint16_t port)
{
    test::UdpTestSocket sender;
    for (int n = 1; n <= count; ++n)
        sender.sendTo(OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n),
                                {OSCArgument::string(QStringLiteral("Scene %1").arg(n))}}
                          .encoded(),
                      port);
}

}  // namespace

TEST(CueInputBatch, DatagramsReadWhileTheMainThreadIsBusyArriveInOrderWithTheirArrivals)
{
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    manager->setCueInputPort(0);
    manager->setRemoteControlEnabled(false);
    std::vector<CueInputBatchSeen> seen;
    OSCManager* raw = manager.get();
    manager->setMessageHandler([&seen, raw](Kind, const OSCPacket& message, const QString&) {
        seen.push_back({message.address, raw->messageArrival(), QThread::currentThread() == QCoreApplication::instance()->thread()});
    });
    std::vector<LXCue> cues;
    QObject::connect(manager.get(), &OSCManager::cueReceived, [&cues](const LXCue& cue) { cues.push_back(cue); });
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());

    // Sent while this thread runs no events: the input's queue reads them
    // all before the main thread takes any.
    constexpr int count = 40;
    sendEosCues(count, manager->boundPort(Kind::cue));
    ASSERT_TRUE(test::waitUntil([&] { return int(seen.size()) == count; })) << seen.size();

    std::optional<std::chrono::nanoseconds> previous;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(seen[size_t(i)].address, QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(i + 1));
        EXPECT_TRUE(seen[size_t(i)].onMainThread);
        ASSERT_TRUE(seen[size_t(i)].arrivedAt) << i;
        EXPECT_GT(seen[size_t(i)].arrivedAt->count(), 0) << i;
        if (previous) {
            EXPECT_GE(*seen[size_t(i)].arrivedAt, *previous) << i;
        }
        previous = seen[size_t(i)].arrivedAt;
    }
    ASSERT_EQ(int(cues.size()), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(cues[size_t(i)].cueNumber, i + 1);
}

// The cue input says when the cues of a batch it handed over are all out,
// in the same turn, after the last of them: the intake takes them in then,
// without waiting for another turn of the main thread.
TEST(CueInputBatch, TheEndOfEachBatchIsSaidAfterItsCuesInTheSameTurn)
{
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    manager->setCueInputPort(0);
    manager->setRemoteControlEnabled(false);
    std::vector<int> events;  // cue numbers, 0 for the end of a batch
    QObject::connect(manager.get(), &OSCManager::cueReceived,
                     [&events](const LXCue& cue) { events.push_back(int(cue.cueNumber)); });
    QObject::connect(manager.get(), &OSCManager::cueBatchEnded, [&events] { events.push_back(0); });
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());

    constexpr int count = 40;
    sendEosCues(count, manager->boundPort(Kind::cue));
    const auto cues = [&] { return std::count_if(events.begin(), events.end(), [](int e) { return e > 0; }); };
    ASSERT_TRUE(test::waitUntil([&] { return cues() == count && events.back() == 0; })) << events.size();
    int next = 1;
    for (const int event : events) {
        if (event > 0) {
            EXPECT_EQ(event, next++);
        }
    }
}

// With a bound on how long a cue may wait for the main thread, the cues the
// reader stamped go over together: each is taken on the reader as it
// arrives, the first after a quiet spell is shown at once, and those that
// come after it wait for one look of the main thread, due that bound after
// the last (by the input's scheduler's clock), where all of them are shown
// in order, none lost.
TEST(CueInputBatch, CuesTakenOnTheReaderAreShownTogetherWithinTheBound)
{
    constexpr std::chrono::nanoseconds bound = 16ms;
    test::OSCManagerParts parts;
    OSCManager::Options options;
    options.scheduler = &parts.scheduler;
    options.defaults = &parts.defaults;
    options.ports = &parts.ports;
    options.audit = &parts.audit;
    options.cueShownWithin = bound;
    auto manager = std::make_unique<OSCManager>(options);
    manager->setCueInputPort(0);
    manager->setRemoteControlEnabled(false);
    std::atomic<int> taken{0};
    manager->setCueTaker([&taken](const LXCue&, std::optional<std::chrono::nanoseconds>, std::any&) { ++taken; });
    struct Shown {
        int number = 0;
        std::chrono::nanoseconds at{0};
    };
    std::vector<Shown> shown;
    QObject::connect(manager.get(), &OSCManager::cueReceived, [&](const LXCue& cue) {
        shown.push_back({int(cue.cueNumber), parts.scheduler.clock().now()});
    });
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());
    const std::uint16_t port = manager->boundPort(Kind::cue);
    test::UdpTestSocket sender;
    const auto send = [&](int from, int to) {
        for (int n = from; n <= to; ++n)
            sender.sendTo(OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n),
                                    {OSCArgument::string(QStringLiteral("Scene %1").arg(n))}}
                              .encoded(),
                          port);
    };

    constexpr int burst = 300;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int first = round * (burst + 1) + 1;
        // After a quiet spell (the last look found nothing): at once.
        send(first, first);
        ASSERT_TRUE(test::waitUntil([&] { return !shown.empty() && shown.back().number == first; }));
        const std::chrono::nanoseconds firstShown = parts.scheduler.clock().now();
        EXPECT_EQ(shown.back().at, firstShown);
        const std::size_t before = shown.size();

        send(first + 1, first + burst);
        ASSERT_TRUE(test::waitUntil([&] { return taken.load() == first + burst; })) << taken.load();
        // Read and taken on the reader, not shown while the clock stands
        // (the limit only ends the look: nothing shows them before it moves).
        EXPECT_FALSE(test::waitUntil([&] { return shown.size() > before; }, 200ms)) << shown.size() - before;
        parts.scheduler.advance(bound - 1ns);
        test::processEvents();
        EXPECT_EQ(shown.size(), before);
        parts.scheduler.advance(1ns);
        ASSERT_TRUE(test::waitUntil([&] { return shown.size() == before + burst; })) << shown.size() - before;
        for (int i = 0; i < burst; ++i) {
            EXPECT_EQ(shown[before + std::size_t(i)].number, first + 1 + i);
            EXPECT_EQ(shown[before + std::size_t(i)].at, firstShown + bound);
        }
        // The next look finds nothing: the input is quiet again.
        parts.scheduler.advance(bound);
        test::processEvents();
    }
    EXPECT_EQ(taken.load(), 2 * (burst + 1));
    EXPECT_EQ(manager->droppedDatagrams(Kind::cue) + manager->floodDroppedDatagrams(Kind::cue), 0u);
}

// A burst the system cannot queue while this process falls behind (the port
// hub's reader held up, as on a loaded machine): what the system dropped is
// counted, and the log says it at once as a warning. Further losses within
// the next two seconds are gathered into one line at the end of them.
TEST(CueInputBatch, DatagramsTheSystemDroppedAreCountedAndSaidAtOnceThenGathered)
{
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    manager->setCueInputPort(0);
    manager->setRemoteControlEnabled(false);
    int seen = 0;
    manager->setMessageHandler([&seen](Kind, const OSCPacket& message, const QString&) {
        if (message.address == QStringLiteral("/burst"))
            ++seen;
    });
    test::LogCapture log(QStringLiteral("osc"));
    QSignalSpy dropsChanged(manager.get(), &OSCManager::droppedDatagramsChanged);
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());
    const std::uint16_t port = manager->boundPort(Kind::cue);

    // Each datagram is charged some 32 KB: a few hundred overflow the queue.
    const QByteArray datagram = OSCPacket{QStringLiteral("/burst"), {OSCArgument::blob(QByteArray(32000, 'x'))}}.encoded();
    constexpr int burst = 400;
    test::UdpTestSocket sender;
    const auto burstWhileHeld = [&] {
        // Shared with the hub's queue, which may still be leaving the wait
        // when this returns.
        const auto held = std::make_shared<std::binary_semaphore>(0);
        const auto proceed = std::make_shared<std::binary_semaphore>(0);
        UdpPortHub::shared().holdingReaders([held, proceed] {
            held->release();
            (void)proceed->try_acquire_for(std::chrono::seconds(60));
        });
        ASSERT_TRUE(held->try_acquire_for(std::chrono::seconds(30)));
        for (int n = 0; n < burst; ++n)
            sender.sendTo(datagram, port);
        proceed->release();
    };
    const auto warnings = [&] {
        QStringList lines;
        for (const QString& line : log.lines())
            if (line.startsWith(QStringLiteral("WARN cue input: the system dropped ")))
                lines.append(line);
        return lines;
    };

    burstWhileHeld();
    ASSERT_TRUE(test::waitUntil([&] { return seen + int(manager->droppedDatagrams(Kind::cue)) == burst; }))
        << seen << " read, " << manager->droppedDatagrams(Kind::cue) << " dropped\n"
        << log.lines().join(u'\n').toStdString();
    const quint64 first = manager->droppedDatagrams(Kind::cue);
    ASSERT_GT(first, 0u);
    EXPECT_GE(dropsChanged.count(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !warnings().isEmpty(); }));
    EXPECT_EQ(warnings().size(), 1) << warnings().join(u'\n').toStdString();
    EXPECT_TRUE(warnings().first().contains(QStringLiteral(" at port %1 ").arg(port))) << warnings().first().toStdString();
    EXPECT_TRUE(warnings().first().endsWith(QStringLiteral("; %1 lost since launch").arg(first)))
        << warnings().first().toStdString();

    // A second loss within the interval waits for its end.
    seen = 0;
    burstWhileHeld();
    ASSERT_TRUE(test::waitUntil(
        [&] { return seen + int(manager->droppedDatagrams(Kind::cue) - first) == burst; }))
        << seen << " read, " << manager->droppedDatagrams(Kind::cue) - first << " dropped";
    const quint64 total = manager->droppedDatagrams(Kind::cue);
    ASSERT_GT(total, first);
    log.settle();
    EXPECT_EQ(warnings().size(), 1);
    parts.scheduler.advance(OSCInput::lossLogInterval);
    ASSERT_TRUE(test::waitUntil([&] { return warnings().size() == 2; }));
    EXPECT_TRUE(warnings().last().startsWith(QStringLiteral("WARN cue input: the system dropped %1 datagrams").arg(total - first)))
        << warnings().last().toStdString();
    EXPECT_TRUE(warnings().last().endsWith(QStringLiteral("; %1 lost since launch").arg(total)));
}

// While the main thread looks away, a sender's commands fill its share of
// the hand-over (those past it find no room, and their slots are free
// again), then the console's cues come, each taken into the take on the
// reader: every cue reaches the main thread as itself, in order, in
// whichever slot it was read into, and no command arrives more often than
// it was sent.
TEST(CueInputBatch, ACueReadIntoASlotWhoseLastDatagramFoundNoRoomArrivesAsItself)
{
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    manager->setCueInputPort(0);
    manager->setRemoteControlEnabled(false);
    std::atomic<int> taken{0};
    manager->setCueTaker([&taken](const LXCue&, std::optional<std::chrono::nanoseconds>, std::any&) { ++taken; });
    std::vector<int> cues;
    QObject::connect(manager.get(), &OSCManager::cueReceived,
                     [&cues](const LXCue& cue) { cues.push_back(int(cue.cueNumber)); });
    int commands = 0;
    QObject::connect(manager.get(), &OSCManager::commandReceived, [&commands](const OSCControlCommand&) { ++commands; });
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());
    const std::uint16_t port = manager->boundPort(Kind::cue);

    // Sent while this thread runs no events: the reader fills the slots.
    constexpr int rounds = 4;
    constexpr int sentCommands = 2000;
    constexpr int sentCues = 64;
    test::UdpTestSocket sender;
    const QByteArray command = OSCPacket{QStringLiteral("/corvallet/live"), {}}.encoded();
    std::vector<int> expected;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < sentCommands; ++i)
            sender.sendTo(command, port);
        for (int n = 1; n <= sentCues; ++n) {
            const int number = round * 100 + n;
            expected.push_back(number);
            sender.sendTo(OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(number),
                                    {OSCArgument::string(QStringLiteral("Scene %1").arg(number))}}
                              .encoded(),
                          port);
        }
        ASSERT_TRUE(test::waitUntil([&] { return taken.load() == int(expected.size()); })) << taken.load();
        ASSERT_TRUE(test::waitUntil([&] { return cues.size() >= expected.size(); }))
            << cues.size() << " of " << expected.size() << " cues, " << commands << " commands";
    }
    EXPECT_EQ(cues, expected);
    EXPECT_LE(commands, rounds * sentCommands);
}

}  // namespace CueInputBatchTest_cpp
