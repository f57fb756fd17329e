#include "foundation/Clock.h"
#include "foundation/RealtimeThreadPriority.h"
#include "foundation/SerialQueue.h"
#include "platform/net/UdpPortHub.h"
#include "platform/net/UdpPortHubInbox.h"
#include "platform/net/UdpSender.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <algorithm>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace UdpPortHubTest_cpp {

using namespace corvallet;
using corvallet::test::waitUntil;

namespace {

// A reader's work on a datagram: this much of the calling thread's own
// processor time.
void spendThreadTime(long nanoseconds)
{
    timespec start{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (timespec now = start; (now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < nanoseconds;)
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
}

// Collects what a subscriber receives, on its own queue.
struct Inbox {
    explicit Inbox(const char* label) : queue(QString::fromLatin1(label)) {}

    UdpPortHub::Handler handler()
    {
        return [this](const UdpDatagram& datagram) {
            std::lock_guard lock(mutex);
            received.push_back(datagram);
        };
    }
    std::vector<UdpDatagram> snapshot()
    {
        std::lock_guard lock(mutex);
        return received;
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return received.size();
    }
    bool has(const QByteArray& payload)
    {
        std::lock_guard lock(mutex);
        for (const auto& datagram : received) {
            if (datagram.payload == payload)
                return true;
        }
        return false;
    }

    std::mutex mutex;
    std::vector<UdpDatagram> received;
    // Declared last so it is destroyed first: cancel() does not wait for a
    // handler call already running on this queue, so the queue has to finish
    // that call before the list it appends to goes.
    SerialQueue queue;
};

// A subscription to a port of its own whose losses are kept as reported.
struct LossWatch {
    LossWatch(UdpPortHub& hub, Inbox& inbox, quint16 port)
    {
        request.port = port;
        request.lost = [this](const UdpReceiveLoss& loss) {
            std::lock_guard guard(lock);
            losses.push_back(loss);
        };
        subscription = hub.subscribe(request, inbox.queue, inbox.handler());
    }

    UdpSubscriptionRequest request;
    std::mutex lock;
    std::vector<UdpReceiveLoss> losses;
    Expected<UdpSubscription> subscription = makeError(QStringLiteral("test"), 0, QStringLiteral("not subscribed"));
};

// Bound on every address without address or port reuse: it keeps the port to itself.
struct PortBlocker : test::UdpTestSocket {
    PortBlocker() : UdpTestSocket("0.0.0.0") {}
};

// A port that was free a moment ago.
quint16 freePort()
{
    PortBlocker blocker;
    return blocker.port();
}

// What a subscription on the port's reader handled and was told it lost.
struct ReaderRecord {
    std::mutex lock;
    std::vector<QByteArray> handled;
    std::vector<UdpReceiveLoss> losses;
    // What the reader has taken off the socket's queue and is done with:
    // handled, or said lost.
    std::atomic<quint64> drained{0};
};

// Subscribes `record` on a free port's reader, each datagram's reading
// costing `work` nanoseconds of the reader's own processor time.
auto subscribeTimedReader(UdpPortHub& hub, SerialQueue& queue, UdpSubscriptionRequest& request, ReaderRecord& record,
                          long work)
{
    request.port = freePort();
    request.exclusive = true;
    request.onReader = true;
    request.lost = [&record](const UdpReceiveLoss& loss) {
        std::lock_guard guard(record.lock);
        record.losses.push_back(loss);
        if (!loss.host.isEmpty())
            record.drained += loss.newlyDropped;
    };
    return hub.subscribe(request, queue, [&record, work](const UdpDatagram& datagram) {
        spendThreadTime(work);
        std::lock_guard guard(record.lock);
        record.handled.emplace_back(datagram.payload.constData(), datagram.payload.size());
        ++record.drained;
    });
}

// Sends datagrams to 127.0.0.1:port flat out from its own queue until it is
// destroyed. One work item loops, so nothing of the flood is still queued
// once the destructor has closed the sender behind it.
struct Flood {
    explicit Flood(quint16 port) : sender(queue)
    {
        queue.async([this, port] {
            while (running.load())
                (void)sender.sendTo(QByteArray(64, 'x'), QStringLiteral("127.0.0.1"), port);
        });
    }
    ~Flood()
    {
        running.store(false);
        queue.sync([this] { sender.close(); });
    }

    SerialQueue queue{QStringLiteral("com.corvallet.test.flood")};
    UdpSender sender;
    std::atomic<bool> running{true};
};

// Sends from a sender on its own queue; returns the sender's local port.
quint16 sendDatagrams(SerialQueue& queue, UdpSender& sender, const std::vector<QByteArray>& payloads, const QString& address,
                      quint16 port)
{
    return queue.sync([&] {
        for (const QByteArray& payload : payloads)
            EXPECT_TRUE(sender.sendTo(payload, address, port).hasValue());
        return sender.localPort();
    });
}

}  // namespace

TEST(UdpPortHub, SubscribersOfOnePortShareOneSocketAndBothReceive)
{
    UdpPortHub hub;
    Inbox dmx("com.corvallet.test.dmx");
    Inbox timecode("com.corvallet.test.tc");
    const quint16 port = freePort();

    auto first = hub.subscribe({port, {}, {}}, dmx.queue, dmx.handler());
    ASSERT_TRUE(first.hasValue()) << first.error().message.toStdString();
    auto second = hub.subscribe({port, {}, {}}, timecode.queue, timecode.handler());
    ASSERT_TRUE(second.hasValue()) << second.error().message.toStdString();
    EXPECT_EQ(hub.socketCount(), 1);
    EXPECT_EQ(first->port(), port);
    EXPECT_EQ(second->port(), port);

    SerialQueue senderQueue(QStringLiteral("com.corvallet.test.send"));
    UdpSender sender(senderQueue);
    const QByteArray payload = QByteArray::fromHex("417274 2d4e6574 00 0097");
    const quint16 senderPort = sendDatagrams(senderQueue, sender, {payload}, QStringLiteral("127.0.0.1"), port);

    ASSERT_TRUE(waitUntil([&] { return dmx.count() == 1 && timecode.count() == 1; }));
    for (Inbox* inbox : {&dmx, &timecode}) {
        const UdpDatagram datagram = inbox->snapshot().front();
        EXPECT_EQ(datagram.payload, payload);
        EXPECT_EQ(datagram.senderAddress, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(datagram.senderPort, senderPort);
        EXPECT_EQ(datagram.destinationAddress, QStringLiteral("127.0.0.1"));
        EXPECT_FALSE(datagram.truncated);
    }

    // The one left keeps receiving; the cancelled one hears nothing more.
    first->cancel();
    EXPECT_FALSE(first->isActive());
    sendDatagrams(senderQueue, sender, {QByteArray("second")}, QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(waitUntil([&] { return timecode.has("second"); }));
    EXPECT_EQ(dmx.count(), 1u);
    EXPECT_EQ(hub.socketCount(), 1);

    // The socket closes with its last subscriber, and the port can be bound again.
    second->cancel();
    ASSERT_TRUE(waitUntil([&] { return hub.socketCount() == 0; }));
    auto again = hub.subscribe({port, {}, {}}, dmx.queue, dmx.handler());
    EXPECT_TRUE(again.hasValue());
    senderQueue.sync([&] { sender.close(); });
}

TEST(UdpPortHub, ReportsABindConflictAndLeavesTheRetryToTheCaller)
{
    UdpPortHub hub;
    Inbox inbox("com.corvallet.test.bind");
    PortBlocker blocker;

    auto refused = hub.subscribe({blocker.port(), {}, {}}, inbox.queue, inbox.handler());
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.error().code, EADDRINUSE);
    EXPECT_TRUE(refused.error().message.startsWith(QStringLiteral("bind() failed: "))) << refused.error().message.toStdString();
    EXPECT_EQ(hub.socketCount(), 0);

    blocker.close();
    auto retried = hub.subscribe({blocker.port(), {}, {}}, inbox.queue, inbox.handler());
    EXPECT_TRUE(retried.hasValue());
    EXPECT_EQ(hub.socketCount(), 1);
}

// An exclusive port is never shared with another program, whichever binds
// first and even when the other one allows sharing (a second instance of
// this application does): the second bind fails with EADDRINUSE.
TEST(UdpPortHub, AnExclusivePortIsNeverSharedWithAnotherProgram)
{
    UdpPortHub hub;
    Inbox inbox("com.corvallet.test.exclusive");
    for (const char* address : {"127.0.0.1", "0.0.0.0"}) {
        SCOPED_TRACE(address);
        test::UdpTestSocket sharing(address, 0, true);
        ASSERT_TRUE(sharing.isBound());
        UdpSubscriptionRequest request{sharing.port(), {}, {}};
        request.exclusive = true;
        auto refused = hub.subscribe(request, inbox.queue, inbox.handler());
        ASSERT_FALSE(refused.hasValue());
        EXPECT_EQ(refused.error().code, EADDRINUSE);
        EXPECT_EQ(hub.socketCount(), 0);
    }

    UdpSubscriptionRequest request{freePort(), {}, {}};
    request.exclusive = true;
    auto held = hub.subscribe(request, inbox.queue, inbox.handler());
    ASSERT_TRUE(held.hasValue()) << held.error().message.toStdString();
    for (const char* address : {"127.0.0.1", "0.0.0.0"}) {
        SCOPED_TRACE(address);
        test::UdpTestSocket late(address, request.port, true);
        EXPECT_FALSE(late.isBound());
    }
    // Subscribers of this process still share the one socket.
    Inbox second("com.corvallet.test.exclusive.second");
    auto shared = hub.subscribe(request, second.queue, second.handler());
    ASSERT_TRUE(shared.hasValue());
    EXPECT_EQ(hub.socketCount(), 1);
}

TEST(UdpPortHub, DestroyingTheHubEndsEverySubscription)
{
    Inbox inbox("com.corvallet.test.end");
    std::optional<Expected<UdpSubscription>> subscription;
    {
        UdpPortHub hub;
        subscription.emplace(hub.subscribe({0, {}, {}}, inbox.queue, inbox.handler()));
        ASSERT_TRUE(subscription->hasValue());
        EXPECT_NE((*subscription)->port(), 0);
    }
    EXPECT_FALSE((*subscription)->isActive());
    (*subscription)->cancel();  // after the hub is gone: nothing to do, no crash
}

// Group traffic reaches only the subscribers that joined the group; unicast
// reaches all of them; a group stays joined until its last subscriber leaves.
TEST(UdpPortHubMulticast, GroupsAreJoinedPerSubscriberAndCounted)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    UdpPortHub hub;
    Inbox universe1("com.corvallet.test.u1");
    Inbox universe1Again("com.corvallet.test.u1b");
    Inbox universe2("com.corvallet.test.u2");
    const quint16 port = 5568;
    auto a = hub.subscribe({port, {QStringLiteral("239.255.0.1")}, QStringLiteral("127.0.0.1")}, universe1.queue, universe1.handler());
    auto b = hub.subscribe({port, {QStringLiteral("239.255.0.1")}, QStringLiteral("127.0.0.1")}, universe1Again.queue, universe1Again.handler());
    auto c = hub.subscribe({port, {QStringLiteral("239.255.0.2")}, QStringLiteral("127.0.0.1")}, universe2.queue, universe2.handler());
    ASSERT_TRUE(a.hasValue() && b.hasValue() && c.hasValue());
    EXPECT_TRUE(a->joinError().isEmpty()) << a->joinError().toStdString();
    EXPECT_EQ(hub.socketCount(), 1);

    SerialQueue senderQueue(QStringLiteral("com.corvallet.test.msend"));
    UdpSender sender(senderQueue);
    senderQueue.sync([&] {
        EXPECT_TRUE(sender.setMulticastInterface(QStringLiteral("127.0.0.1")).hasValue());
        EXPECT_TRUE(sender.setMulticastLoopback(true).hasValue());
    });
    sendDatagrams(senderQueue, sender, {QByteArray("to-u1")}, QStringLiteral("239.255.0.1"), port);
    sendDatagrams(senderQueue, sender, {QByteArray("to-u2")}, QStringLiteral("239.255.0.2"), port);
    sendDatagrams(senderQueue, sender, {QByteArray("unicast")}, QStringLiteral("127.0.0.1"), port);

    ASSERT_TRUE(waitUntil([&] { return universe1.has("unicast") && universe1Again.has("unicast") && universe2.has("unicast"); }));
    EXPECT_TRUE(universe1.has("to-u1"));
    EXPECT_TRUE(universe1Again.has("to-u1"));
    EXPECT_FALSE(universe1.has("to-u2"));
    EXPECT_TRUE(universe2.has("to-u2"));
    EXPECT_FALSE(universe2.has("to-u1"));
    const auto groupDatagram = universe1.snapshot().front();
    EXPECT_EQ(groupDatagram.destinationAddress, QStringLiteral("239.255.0.1"));

    // One of two subscribers of the group leaves: the group stays joined.
    a->cancel();
    sendDatagrams(senderQueue, sender, {QByteArray("to-u1-again")}, QStringLiteral("239.255.0.1"), port);
    sendDatagrams(senderQueue, sender, {QByteArray("fence")}, QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(waitUntil([&] { return universe1Again.has("fence"); }));
    EXPECT_TRUE(universe1Again.has("to-u1-again"));
    EXPECT_FALSE(universe1.has("to-u1-again"));
    senderQueue.sync([&] { sender.close(); });
}

// Subscribing and cancelling from the main thread while datagrams pour in: no
// handler runs after cancel() has returned and the subscriber's queue has
// finished what was running at that moment.
TEST(UdpPortHub, CancelWhileDatagramsArriveNeverCallsLate)
{
    UdpPortHub hub;
    // Ahead of the queue their handlers run on, so they outlive its last call.
    std::atomic<int> lateCalls{0};
    std::atomic<int> calls{0};
    SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.churn"));
    Inbox keeper("com.corvallet.test.keep");
    const quint16 port = freePort();
    auto kept = hub.subscribe({port, {}, {}}, keeper.queue, keeper.handler());
    ASSERT_TRUE(kept.hasValue());

    {
        Flood flood(port);
        ASSERT_TRUE(waitUntil([&] { return keeper.count() > 0; }));
        for (int round = 0; round < 100; ++round) {
            auto cancelled = std::make_shared<std::atomic<bool>>(false);
            const int before = calls.load();
            auto subscription = hub.subscribe({port, {}, {}}, subscriberQueue, [&, cancelled](const UdpDatagram&) {
                ++calls;
                if (cancelled->load())
                    ++lateCalls;
            });
            ASSERT_TRUE(subscription.hasValue());
            // Cancelled only once its deliveries are flowing.
            ASSERT_TRUE(waitUntil([&] { return calls.load() > before; }));
            subscription->cancel();
            subscriberQueue.sync([] {});
            cancelled->store(true);
        }
    }
    subscriberQueue.sync([] {});
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_EQ(hub.socketCount(), 1);
}

// cancel() from another thread does not wait for a handler call that is
// running at that moment; that call is the last one: deliveries already
// queued behind it are dropped.
TEST(UdpPortHub, CancelDropsQueuedDeliveriesAndLetsTheRunningCallFinish)
{
    UdpPortHub hub;
    std::binary_semaphore entered(0);
    std::binary_semaphore proceed(0);
    std::atomic<int> calls{0};
    SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.held"));
    const quint16 port = freePort();
    auto held = hub.subscribe({port, {}, {}}, subscriberQueue, [&](const UdpDatagram&) {
        if (++calls == 1) {
            entered.release();
            // The limit only frees the queue when the test has already failed.
            (void)proceed.try_acquire_for(std::chrono::seconds(10));
        }
    });
    ASSERT_TRUE(held.hasValue());
    // Subscribed after `held`, so the hub has queued a datagram for `held`
    // by the time this one has it.
    Inbox witness("com.corvallet.test.witness");
    auto watching = hub.subscribe({port, {}, {}}, witness.queue, witness.handler());
    ASSERT_TRUE(watching.hasValue());

    SerialQueue senderQueue(QStringLiteral("com.corvallet.test.held-send"));
    UdpSender sender(senderQueue);
    sendDatagrams(senderQueue, sender, {QByteArray("one"), QByteArray("two"), QByteArray("three")}, QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(waitUntil([&] { return witness.has("three"); }));
    // The limit only bounds a hung test.
    ASSERT_TRUE(entered.try_acquire_for(std::chrono::seconds(10)));

    held->cancel();
    EXPECT_FALSE(held->isActive());
    EXPECT_EQ(calls.load(), 1);
    proceed.release();
    subscriberQueue.sync([] {});
    EXPECT_EQ(calls.load(), 1);
    senderQueue.sync([&] { sender.close(); });
}

TEST(UdpPortHub, ADatagramCarriesTheMomentItArrivedNotTheMomentItIsHandedOn)
{
    UdpPortHub hub;
    SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.arrival"));
    std::mutex lock;
    std::vector<UdpDatagram> received;
    const quint16 port = freePort();
    auto subscription = hub.subscribe({port, {}, {}}, subscriberQueue, [&](const UdpDatagram& datagram) {
        std::lock_guard guard(lock);
        received.push_back(datagram);
    });
    ASSERT_TRUE(subscription.hasValue());

    // The subscriber's queue is busy while the datagram arrives.
    std::binary_semaphore proceed(0);
    subscriberQueue.async([&] { (void)proceed.try_acquire_for(std::chrono::seconds(30)); });
    SerialQueue senderQueue(QStringLiteral("com.corvallet.test.arrival-send"));
    UdpSender sender(senderQueue);
    const std::chrono::nanoseconds before = monotonicNow();
    sendDatagrams(senderQueue, sender, {QByteArray("cue")}, QStringLiteral("127.0.0.1"), port);
    const std::chrono::nanoseconds after = monotonicNow();
    ASSERT_TRUE(waitUntil([&] { return monotonicNow() - after > std::chrono::milliseconds(200); }));
    proceed.release();

    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard guard(lock);
        return received.size() == 1;
    }));
    const UdpDatagram datagram = received.front();
    EXPECT_GE(datagram.arrivedAt, before);
    EXPECT_LE(datagram.arrivedAt, after);
    subscription->cancel();
    senderQueue.sync([&] { sender.close(); });
}

// Each socket asks for a receive queue that holds a second of the fastest
// desk (1,000 datagrams) while its reader is held up, and gets it here (the
// process may pass the system's limit). A longer burst overflows the queue:
// the datagrams the kernel dropped are counted and reported to the
// subscriber, and with those it received they make up all that were sent.
TEST(UdpPortHub, AHeldUpReaderLosesNothingOfASecondsBurstAndCountsWhatTheKernelDrops)
{
    UdpPortHub hub;
    Inbox inbox("com.corvallet.test.burst");
    LossWatch watch(hub, inbox, freePort());
    std::mutex& lock = watch.lock;
    std::vector<UdpReceiveLoss>& losses = watch.losses;
    const UdpSubscriptionRequest& request = watch.request;
    auto& subscription = watch.subscription;
    ASSERT_TRUE(subscription.hasValue());
    const UdpReceiveBuffer buffer = subscription->receiveBuffer();
    EXPECT_EQ(buffer.asked, UdpPortHub::socketReceiveBufferBytes);
    if (::geteuid() == 0) {
        EXPECT_TRUE(buffer.forced);
    }
    if (buffer.forced)
        EXPECT_GE(buffer.granted, buffer.asked);
    else
        EXPECT_GT(buffer.granted, 0);

    SerialQueue senderQueue(QStringLiteral("com.corvallet.test.burst-send"));
    UdpSender sender(senderQueue);
    const auto burstWhileHeld = [&](int count, int first) {
        // Shared with the hub's queue, which may still be leaving the wait
        // when this returns.
        const auto held = std::make_shared<std::binary_semaphore>(0);
        const auto proceed = std::make_shared<std::binary_semaphore>(0);
        hub.holdingReaders([held, proceed] {
            held->release();
            (void)proceed->try_acquire_for(std::chrono::seconds(60));
        });
        ASSERT_TRUE(held->try_acquire_for(std::chrono::seconds(30)));
        std::vector<QByteArray> payloads;
        for (int n = first; n < first + count; ++n)
            payloads.push_back(QByteArray::number(n).leftJustified(64, ' '));
        sendDatagrams(senderQueue, sender, payloads, QStringLiteral("127.0.0.1"), request.port);
        proceed->release();
    };

    // A second of the fastest desk while the reader is held up: all of it
    // waits in the socket's queue.
    if (buffer.granted >= buffer.asked) {
        burstWhileHeld(1000, 0);
        ASSERT_TRUE(waitUntil([&] { return inbox.count() == 1000; })) << inbox.count();
        EXPECT_EQ(subscription->droppedCount(), 0u);
    }

    // Far more than the queue holds: the rest is dropped and counted.
    const std::size_t before = inbox.count();
    constexpr int flood = 40000;
    burstWhileHeld(flood, 1000);
    ASSERT_TRUE(waitUntil([&] { return inbox.count() - before + subscription->droppedCount() == flood; },
                          std::chrono::seconds(60)))
        << inbox.count() - before << " received, " << subscription->droppedCount() << " dropped";
    const quint64 dropped = subscription->droppedCount();
    EXPECT_GT(dropped, 0u);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard guard(lock);
        return !losses.empty() && losses.back().dropped == dropped;
    }));
    std::lock_guard guard(lock);
    quint64 reported = 0;
    for (const UdpReceiveLoss& loss : losses) {
        EXPECT_EQ(loss.port, request.port);
        EXPECT_GT(loss.newlyDropped, 0u);
        reported += loss.newlyDropped;
        EXPECT_EQ(loss.dropped, reported);
    }
    EXPECT_EQ(reported, dropped);
    subscription->cancel();
    senderQueue.sync([&] { sender.close(); });
}

// A host that sends far faster than a subscriber takes them in (its queue
// held up) fills its own share of what waits, and loses its own datagrams,
// counted and named; another host's datagrams sent meanwhile all arrive, and
// in turn with the flood's, not behind all of it.
TEST(UdpPortHub, AFloodingHostFillsOnlyItsOwnShareAndAnotherHostsDatagramsArriveInTurn)
{
    UdpPortHub hub;
    Inbox inbox("com.corvallet.test.shares");
    LossWatch watch(hub, inbox, freePort());
    auto& subscription = watch.subscription;
    ASSERT_TRUE(subscription.hasValue());
    const quint16 port = watch.request.port;
    const auto lost = [&](const QString& host) {
        std::lock_guard guard(watch.lock);
        quint64 total = 0;
        for (const UdpReceiveLoss& loss : watch.losses)
            if (loss.host == host)
                total += loss.newlyDropped;
        return total;
    };

    // The subscriber's queue is busy throughout.
    std::binary_semaphore proceed(0);
    inbox.queue.async([&] { (void)proceed.try_acquire_for(std::chrono::seconds(120)); });

    constexpr int flood = 10000;
    constexpr int length = 1000;
    const std::size_t kept = UdpPortHubInbox::defaultHostBytes / (length + UdpPortHubInbox::datagramCharge);
    test::UdpTestSocket flooder("127.0.0.1");
    const auto send = [&](int n) {
        flooder.sendTo(QByteArray("A") + QByteArray::number(n).leftJustified(length - 1, ' '), port);
    };
    // The flood comes in runs the socket's queue holds whole, each read by the
    // port's reader before the next is sent: how much of one flat-out burst
    // the kernel drops depends on when the reader gets a processor, and only
    // what it read fills the share (and a full kernel queue would drop the
    // other host's datagrams too). A second subscriber of the port, its
    // queue free, counts what the reader has read.
    Inbox reader("com.corvallet.test.reader");
    UdpSubscriptionRequest counting;
    counting.port = port;
    Expected<UdpSubscription> counter = hub.subscribe(counting, reader.queue, reader.handler());
    ASSERT_TRUE(counter.hasValue());
    constexpr int run = 50;
    for (int sent = 0; sent < flood;) {
        for (const int end = std::min(flood, sent + run); sent < end; ++sent)
            send(sent);
        ASSERT_TRUE(waitUntil([&] { return reader.count() + subscription->droppedCount() == std::size_t(sent); },
                              std::chrono::seconds(60)))
            << reader.count() << " read of " << sent << " sent, " << subscription->droppedCount()
            << " dropped by the kernel";
    }
    counter->cancel();
    ASSERT_TRUE(waitUntil([&] { return subscription->waitingCount() == kept; }, std::chrono::seconds(60)))
        << subscription->waitingCount() << " waiting, " << subscription->droppedCount() << " dropped by the kernel";
    constexpr int quiet = 100;
    test::UdpTestSocket other("127.0.0.2");
    ASSERT_TRUE(other.isBound());
    for (int n = 0; n < quiet; ++n)
        other.sendTo(QByteArray("B") + QByteArray::number(n), port);
    ASSERT_TRUE(waitUntil([&] { return subscription->waitingCount() == kept + quiet; }, std::chrono::seconds(60)))
        << subscription->waitingCount() << " waiting";
    proceed.release();
    // Whatever the share did not keep was dropped, by the share or the kernel.
    ASSERT_TRUE(waitUntil([&] { return lost(QStringLiteral("127.0.0.1")) + subscription->droppedCount() == flood - kept; },
                          std::chrono::seconds(60)))
        << lost(QStringLiteral("127.0.0.1")) << " dropped by the share, " << subscription->droppedCount()
        << " by the kernel";

    ASSERT_TRUE(waitUntil([&] { return inbox.count() == kept + quiet; }, std::chrono::seconds(60)))
        << inbox.count() << " of " << kept + quiet;
    const std::vector<UdpDatagram> received = inbox.snapshot();
    std::size_t lastOther = 0;
    int others = 0;
    int nextFlood = -1;
    for (std::size_t i = 0; i < received.size(); ++i) {
        const UdpDatagram& datagram = received[i];
        if (datagram.senderAddress == QStringLiteral("127.0.0.2")) {
            EXPECT_EQ(datagram.payload, QByteArray("B") + QByteArray::number(others)) << i;
            ++others;
            lastOther = i;
        } else {
            EXPECT_EQ(datagram.senderAddress, QStringLiteral("127.0.0.1"));
            const int n = datagram.payload.mid(1).trimmed().toInt();
            EXPECT_GT(n, nextFlood) << i;
            nextFlood = n;
        }
    }
    EXPECT_EQ(others, quiet);
    // One of each host in turn.
    EXPECT_LE(lastOther, std::size_t(2 * quiet));
    EXPECT_EQ(lost(QStringLiteral("127.0.0.2")), 0u);
    subscription->cancel();
}

// A port's reader runs at the show-control input's real-time priority; a
// flood that keeps it busy past its budget puts it at normal scheduling, so
// the flood cannot take a processor from the computer's other work, and a
// datagram after the flood finds it at its priority again.
TEST(UdpPortHub, AFloodPutsThePortsReaderAtNormalSchedulingUntilItEases)
{
    UdpPortHub hub;
    Inbox inbox("com.corvallet.test.budget");
    UdpSubscriptionRequest request;
    request.port = freePort();
    Expected<UdpSubscription> subscription = hub.subscribe(request, inbox.queue, inbox.handler());
    ASSERT_TRUE(subscription.hasValue());
    test::UdpTestSocket sender("127.0.0.1");
    sender.sendTo("first", request.port);
    ASSERT_TRUE(waitUntil([&] { return inbox.has("first"); }, std::chrono::seconds(30)));
    const std::set<pid_t> readers = test::threadIdsNamed(QStringLiteral("udp-%1").arg(request.port));
    ASSERT_EQ(readers.size(), 1u) << "no reader thread for port " << request.port;
    const pid_t reader = *readers.begin();
    const auto policy = [reader] { return ::sched_getscheduler(reader) & ~SCHED_RESET_ON_FORK; };
    sched_param parameter{};
    ASSERT_EQ(::sched_getparam(reader, &parameter), 0);
    ASSERT_EQ(policy(), SCHED_RR) << "this computer grants the test no real-time scheduling (RLIMIT_RTPRIO "
                                     "and CAP_SYS_NICE), which the reader's budget needs to be shown";
    EXPECT_EQ(parameter.sched_priority, RealtimeThreadPriority::shared().priorityFor(RealtimeThreadPriority::Role::input));

    {
        // Three senders flat out: however little of a processor each gets,
        // the reader has more than its budget to read.
        Flood a(request.port), b(request.port), c(request.port);
        ASSERT_TRUE(waitUntil([&] { return policy() == SCHED_OTHER; }, std::chrono::seconds(60)))
            << "the reader kept real-time scheduling through the flood";
    }
    int sent = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            sender.sendTo(QByteArray("after ") + QByteArray::number(++sent), request.port);
            return policy() == SCHED_RR;
        },
        std::chrono::seconds(60)))
        << "the reader stayed at normal scheduling after the flood";
    subscription->cancel();
}

// A subscriber that works as it reads gets each datagram on the port's
// reader itself: its own queue, busy throughout, holds none of them back.
// Each payload is whole and in order, and the end of each batch is said
// after the datagrams read in it.
TEST(UdpPortHub, ASubscriberOnTheReaderGetsEachDatagramThereWhileItsQueueIsBusy)
{
    UdpPortHub hub;
    SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.on-reader"));
    std::mutex lock;
    std::vector<QByteArray> received;
    std::vector<std::size_t> batchEnds;  // how many had arrived at each end
    int onSubscriberQueue = 0;
    UdpSubscriptionRequest request;
    request.port = freePort();
    request.exclusive = true;
    request.onReader = true;
    request.readerBatchEnded = [&] {
        std::lock_guard guard(lock);
        batchEnds.push_back(received.size());
    };
    auto subscription = hub.subscribe(request, subscriberQueue, [&](const UdpDatagram& datagram) {
        std::lock_guard guard(lock);
        received.emplace_back(datagram.payload.constData(), datagram.payload.size());
        onSubscriberQueue += subscriberQueue.isCurrent() ? 1 : 0;
    });
    ASSERT_TRUE(subscription.hasValue());
    const auto proceed = std::make_shared<std::binary_semaphore>(0);
    subscriberQueue.async([proceed] { (void)proceed->try_acquire_for(std::chrono::seconds(60)); });

    constexpr int count = 40;
    std::vector<QByteArray> payloads;
    for (int n = 1; n <= count; ++n)
        payloads.push_back(QByteArray("cue ") + QByteArray::number(n));
    SerialQueue senderQueue(QStringLiteral("com.corvallet.test.on-reader-send"));
    UdpSender sender(senderQueue);
    sendDatagrams(senderQueue, sender, payloads, QStringLiteral("127.0.0.1"), request.port);
    const bool all = waitUntil([&] {
        std::lock_guard guard(lock);
        return received.size() == std::size_t(count) && !batchEnds.empty() && batchEnds.back() == std::size_t(count);
    });
    proceed->release();
    ASSERT_TRUE(all) << received.size() << " received while the subscriber's queue was busy";
    std::lock_guard guard(lock);
    EXPECT_EQ(received, payloads);
    EXPECT_EQ(onSubscriberQueue, 0);
    EXPECT_TRUE(std::is_sorted(batchEnds.begin(), batchEnds.end()));
    subscription->cancel();
    senderQueue.sync([&] { sender.close(); });
}

}  // namespace UdpPortHubTest_cpp

namespace UdpPortHubTest_cpp {

namespace {

// Sockets bound on `count` source addresses, `address(a)` the a-th; none
// when one cannot be bound.
std::vector<std::unique_ptr<test::UdpTestSocket>> socketsOn(int count,
                                                          const std::function<QByteArray(int)>& address)
{
    std::vector<std::unique_ptr<test::UdpTestSocket>> sockets;
    for (int a = 0; a < count; ++a) {
        const QByteArray bound = address(a);
        sockets.push_back(std::make_unique<test::UdpTestSocket>(bound.constData()));
        if (!sockets.back()->isBound()) {
            ADD_FAILURE() << "could not bind " << bound.constData();
            return {};
        }
    }
    return sockets;
}

// The 127.0.0.x addresses from 127.0.0.10 on.
QByteArray crowdAddress(int a)
{
    return "127.0.0." + QByteArray::number(10 + a);
}

// A subscriber on a port's reader whose reading of a datagram takes 0.3 ms
// of the reader's processor time and which must see every datagram whose
// payload starts with R (a Record, a Stop), and a desk on 127.0.0.3 that
// nobody expects (no console set).
class UdpPortHubUrgentReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        request.urgent = [](const UdpDatagram& datagram) { return datagram.payload.startsWith('R'); };
        subscription = subscribeTimedReader(hub, subscriberQueue, request, record, 300000L);
        ASSERT_TRUE(subscription.hasValue());
        ASSERT_TRUE(desk.isBound());
    }
    void TearDown() override
    {
        if (subscription.hasValue())
            subscription->cancel();
    }

    // The datagrams handled whose payload starts with `prefix`.
    qsizetype count(const QByteArray& prefix)
    {
        std::lock_guard guard(record.lock);
        return std::count_if(record.handled.begin(), record.handled.end(),
                             [&](const QByteArray& p) { return p.startsWith(prefix); });
    }
    // What was reported lost of every host but the desk's.
    quint64 lost()
    {
        std::lock_guard guard(record.lock);
        quint64 total = 0;
        for (const UdpReceiveLoss& loss : record.losses)
            total += loss.host == QStringLiteral("127.0.0.3") ? 0 : loss.newlyDropped;
        return total;
    }

    UdpPortHub hub;
    SerialQueue subscriberQueue{QStringLiteral("com.corvallet.test.reader-urgent")};
    ReaderRecord record;
    UdpSubscriptionRequest request;
    Expected<UdpSubscription> subscription = makeError(QStringLiteral("test"), 0, QStringLiteral("not subscribed"));
    test::UdpTestSocket desk{"127.0.0.3"};
};

}  // namespace

// A subscriber on the reader whose handler takes a while (as reading a cue
// does) shares the reader's time among the sending hosts: a host flooding
// the port, or a flood from many addresses, while the reader is behind has
// the rest of its datagrams dropped unread once it used its share, counted
// to its own addresses, and a host heard before the flood gets every one of
// its datagrams, with a fraction of the flood handled ahead of them. The
// flood waits whole in the socket's queue (the reader held while it is sent),
// as it does when a host sends faster than the reader reads.
TEST(UdpPortHub, OnTheReaderAFloodingHostUsesOnlyItsShareOfTheReadersTimeAndAnotherHostsDatagramsAllArrive)
{
    struct Case {
        const char* what;
        int addresses;  // the flood's source addresses, 127.0.0.10 onwards
    };
    for (const Case& c : {Case{"one host", 1}, Case{"a flood of source addresses", 120}}) {
        SCOPED_TRACE(c.what);
        UdpPortHub hub;
        SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.reader-shares"));
        ReaderRecord record;
        std::mutex& lock = record.lock;
        std::vector<QByteArray>& handled = record.handled;
        std::vector<UdpReceiveLoss>& losses = record.losses;
        UdpSubscriptionRequest request;
        // The reading work: 0.3 ms of the reader's processor time.
        auto subscription = subscribeTimedReader(hub, subscriberQueue, request, record, 300000L);
        ASSERT_TRUE(subscription.hasValue());
        const auto count = [&](char kind) {
            std::lock_guard guard(lock);
            return std::count_if(handled.begin(), handled.end(), [&](const QByteArray& p) { return p.startsWith(kind); });
        };
        const auto lostFrom = [&](const std::function<bool(const QString&)>& which) {
            std::lock_guard guard(lock);
            quint64 total = 0;
            for (const UdpReceiveLoss& loss : losses)
                total += which(loss.host) ? loss.newlyDropped : 0;
            return total;
        };

        // The console is heard while the port is quiet.
        test::UdpTestSocket console("127.0.0.2");
        ASSERT_TRUE(console.isBound());
        console.sendTo("V0", request.port);
        ASSERT_TRUE(waitUntil([&] { return count('V') == 1; }, std::chrono::seconds(60)));

        const auto flooders = socketsOn(c.addresses, crowdAddress);
        ASSERT_EQ(flooders.size(), std::size_t(c.addresses));
        constexpr int flood = 240;
        constexpr int cues = 4;
        std::binary_semaphore sent(0);
        hub.holdingReaders([&] {
            for (int n = 0; n < flood; ++n) {
                flooders[std::size_t(n % c.addresses)]->sendTo("F" + QByteArray::number(n), request.port);
                if (n % (flood / cues) == flood / cues - 1)
                    console.sendTo("V" + QByteArray::number(n / (flood / cues) + 1), request.port);
            }
            sent.release();
        });
        ASSERT_TRUE(sent.try_acquire_for(std::chrono::seconds(60)));
        const auto fromFlood = [](const QString& host) { return host != QStringLiteral("127.0.0.2") && !host.isEmpty(); };
        const bool settled = waitUntil(
            [&] { return count('V') == 1 + cues && quint64(count('F')) + lostFrom(fromFlood) == quint64(flood); },
            std::chrono::seconds(120));
        ASSERT_EQ(subscription->droppedCount(), 0u) << "the socket's queue could not hold the flood";
        ASSERT_TRUE(settled) << count('V') << " of the console's " << 1 + cues << " handled, " << count('F')
                             << " of the flood handled and " << lostFrom(fromFlood) << " reported lost";
        std::lock_guard guard(lock);
        std::vector<QByteArray> expected;
        for (int n = 0; n <= cues; ++n)
            expected.push_back("V" + QByteArray::number(n));
        std::vector<QByteArray> console_;
        std::copy_if(handled.begin(), handled.end(), std::back_inserter(console_), [](const QByteArray& p) { return p.startsWith('V'); });
        EXPECT_EQ(console_, expected);
        // Ahead of the console's last cue, sent after the whole flood: a
        // fraction of the flood, not all of it.
        const auto last = std::find(handled.begin(), handled.end(), expected.back());
        EXPECT_LT(std::count_if(handled.begin(), last, [](const QByteArray& p) { return p.startsWith('F'); }), flood / 2);
        for (const UdpReceiveLoss& loss : losses)
            EXPECT_NE(loss.host, QStringLiteral("127.0.0.2"));
        subscription->cancel();
    }
}

// A host that had a place of its own before the subscriber expected it (a
// desk heard before its Record lent it a desk's place) is expected from its
// next datagram on: its burst, sent amid a flood of 120 source addresses
// while the reader is behind, all arrives. And a datagram the subscriber
// must see (a Record) from a host first heard in that flood passes the
// strangers' spent share. Whether a host is expected is asked again only
// as the subscriber's generation of answers changes.
TEST(UdpPortHub, OnTheReaderAHostExpectedLateKeepsItsBurstAndARecordPassesASpentShare)
{
    UdpPortHub hub;
    SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.reader-expected"));
    ReaderRecord record;
    UdpSubscriptionRequest request;
    std::atomic<bool> deskExpected{false};
    // What the subscriber expects changes with its generation: the flood's
    // hosts are asked once each, not datagram by datagram.
    std::atomic<quint64> generation{1};
    std::atomic<int> asked{0};
    request.expected = [&deskExpected, &asked](const UdpDatagram& datagram) {
        ++asked;
        return deskExpected.load() && datagram.senderAddress == QStringLiteral("127.0.0.2");
    };
    request.expectedGeneration = [&generation] { return generation.load(); };
    request.urgent = [](const UdpDatagram& datagram) { return datagram.payload.startsWith('R'); };
    auto subscription = subscribeTimedReader(hub, subscriberQueue, request, record, 300000L);
    ASSERT_TRUE(subscription.hasValue());
    const auto count = [&](char kind) {
        std::lock_guard guard(record.lock);
        return std::count_if(record.handled.begin(), record.handled.end(),
                             [&](const QByteArray& p) { return p.startsWith(kind); });
    };
    // Heard while the port is quiet: a place of its own, not expected.
    test::UdpTestSocket desk("127.0.0.2");
    ASSERT_TRUE(desk.isBound());
    desk.sendTo("D0", request.port);
    ASSERT_TRUE(waitUntil([&] { return count('D') == 1; }, std::chrono::seconds(60)));
    deskExpected = true;
    ++generation;
    test::UdpTestSocket recorder("127.0.0.3");
    ASSERT_TRUE(recorder.isBound());
    const auto flooders = socketsOn(120, crowdAddress);
    ASSERT_EQ(flooders.size(), std::size_t(120));
    constexpr int flood = 480;
    constexpr int burst = 40;
    std::binary_semaphore sent(0);
    hub.holdingReaders([&] {
        for (int n = 0; n < flood; ++n) {
            flooders[std::size_t(n % 120)]->sendTo("F" + QByteArray::number(n), request.port);
            if (n == flood / 2)
                recorder.sendTo("R", request.port);
            if (n >= flood / 4 && n < flood / 4 + burst)
                desk.sendTo("D" + QByteArray::number(n - flood / 4 + 1), request.port);
        }
        sent.release();
    });
    ASSERT_TRUE(sent.try_acquire_for(std::chrono::seconds(60)));
    const bool settled = waitUntil([&] { return count('D') == 1 + burst && count('R') == 1; }, std::chrono::seconds(60));
    ASSERT_EQ(subscription->droppedCount(), 0u) << "the socket's queue could not hold the flood";
    EXPECT_TRUE(settled) << count('D') << " of the desk's " << 1 + burst << " handled, the Record " << count('R')
                         << " times, " << count('F') << " of the flood's " << flood;
    EXPECT_LT(count('F'), flood);
    EXPECT_LE(asked.load(), 2 * (120 + 2)) << "asked whether expected for " << flood + burst + 1 << " datagrams";
    subscription->cancel();
}

// A crowd of 120 source addresses (24 of them heard before, while the port
// was quiet, the rest first in the flood while the reader is behind) sends
// nothing but datagrams the subscriber must see (a
// Record, a Stop) past its spent share, and a host nobody expects (a desk
// nobody set as the console's) sends its one Record amid them: each host
// spends only its own passes, so the desk's Record is handled, while the
// crowd's are still dropped past theirs.
TEST_F(UdpPortHubUrgentReader, OnTheReaderACrowdsUrgentFloodNeverSpendsAnotherHostsPass)
{
    const auto crowd = socketsOn(120, crowdAddress);
    ASSERT_EQ(crowd.size(), std::size_t(120));
    // A part of the crowd was heard while the port was quiet: places of
    // their own; the rest and the desk share the strangers' place.
    constexpr int placed = 24;
    for (int a = 0; a < placed; ++a)
        crowd[std::size_t(a)]->sendTo("Q" + QByteArray::number(a), request.port);
    ASSERT_TRUE(waitUntil([&] { return count("Q") == placed; }, std::chrono::seconds(60)));
    constexpr int flood = 720;
    std::binary_semaphore sent(0);
    hub.holdingReaders([&] {
        for (int n = 0; n < flood; ++n) {
            crowd[std::size_t(n % 120)]->sendTo("RC" + QByteArray::number(n), request.port);
            if (n == flood * 2 / 3)
                desk.sendTo("RD", request.port);
        }
        sent.release();
    });
    ASSERT_TRUE(sent.try_acquire_for(std::chrono::seconds(60)));
    const bool settled = waitUntil([&] { return quint64(count("RC")) + lost() == quint64(flood); },
                                   std::chrono::seconds(120));
    ASSERT_EQ(subscription->droppedCount(), 0u) << "the socket's queue could not hold the flood";
    ASSERT_TRUE(settled) << count("RC") << " of the crowd's " << flood << " handled, " << lost() << " reported lost";
    EXPECT_EQ(count("RD"), 1) << "the desk's Record, amid " << count("RC") << " of the crowd's handled";
    EXPECT_LT(count("RC"), flood);
}


// More hosts than the passes were once followed for (300 addresses, past
// their shares, all spending their passes), then the last 24 of them keep
// sending their urgent datagrams, and a desk nobody expects, heard after
// all of them, sends its one Record amid them: every host has passes of its own, so
// the desk's Record is handled however many hosts came before it.
TEST_F(UdpPortHubUrgentReader, OnTheReaderADeskHeardAfterManyUrgentFloodersKeepsItsOwnPass)
{
    constexpr int kCrowd = 300;
    const auto crowd = socketsOn(
        kCrowd, [](int a) { return "127.1." + QByteArray::number(a / 200) + "." + QByteArray::number(10 + a % 200); });
    ASSERT_EQ(crowd.size(), std::size_t(kCrowd));
    constexpr int placed = 24;
    for (int a = 0; a < placed; ++a)
        crowd[std::size_t(a)]->sendTo("Q" + QByteArray::number(a), request.port);
    ASSERT_TRUE(waitUntil([&] { return count("Q") == placed; }, std::chrono::seconds(60)));
    constexpr int kTail = 24;
    constexpr int kTailEach = 8;
    // The placed hosts keep sending beside the crowd (one in every eight),
    // so the crowd's place is one of many sharing the reader.
    int others = 0;
    const auto sendFrom = [&](int a, const QByteArray& payload) {
        crowd[std::size_t(a)]->sendTo(payload, request.port);
        if (a % 8 == 0)
            crowd[std::size_t(others++ % placed)]->sendTo("P", request.port);
    };
    std::binary_semaphore sent(0);
    hub.holdingReaders([&] {
        for (int round = 0; round < 2; ++round)
            for (int a = placed; a < kCrowd; ++a)
                sendFrom(a, "RC" + QByteArray::number(round * kCrowd + a));
        for (int n = 0; n < kTailEach; ++n) {
            for (int a = kCrowd - kTail; a < kCrowd; ++a)
                sendFrom(a, "RT" + QByteArray::number(n));
            if (n == kTailEach / 2)
                desk.sendTo("RD", request.port);
        }
        sent.release();
    });
    ASSERT_TRUE(sent.try_acquire_for(std::chrono::seconds(60)));
    const int flood = 2 * (kCrowd - placed) + kTail * kTailEach + others;
    const bool settled = waitUntil(
        [&] { return quint64(count("RC") + count("RT") + count("P")) + lost() == quint64(flood); },
        std::chrono::seconds(120));
    ASSERT_EQ(subscription->droppedCount(), 0u) << "the socket's queue could not hold the flood";
    ASSERT_TRUE(settled) << count("RC") + count("RT") + count("P") << " of the crowd's " << flood << " handled, "
                         << lost() << " reported lost";
    EXPECT_EQ(count("RD"), 1) << "the desk's Record, amid " << count("RC") << " and " << count("RT")
                              << " of the crowd's handled";
    EXPECT_LT(count("RT"), kTail * kTailEach);
}

// A host of another network whose address ends in a desk's last 16 bits
// (127.1.0.3 beside the desk's 127.0.0.3), spending its passes, and a crowd
// of such pairs (127.1.0.x and 127.2.0.x) whose second hosts spend the few
// passes the hosts without a place of their own share: the desk, which
// nobody expects (no console set), sends its one Record right after them,
// the reader behind, and it is handled, for its place is found by its whole address.
TEST_F(UdpPortHubUrgentReader, OnTheReaderAHostWithADesksLastBitsNeverTakesTheDesksPass)
{
    test::UdpTestSocket twin("127.1.0.3");
    ASSERT_TRUE(twin.isBound());
    constexpr int kPairs = 100;
    std::vector<std::unique_ptr<test::UdpTestSocket>> first;
    std::vector<std::unique_ptr<test::UdpTestSocket>> second;
    for (int a = 0; a < kPairs; ++a) {
        const QByteArray last = QByteArray::number(10 + a);
        first.push_back(std::make_unique<test::UdpTestSocket>(("127.1.0." + last).constData()));
        second.push_back(std::make_unique<test::UdpTestSocket>(("127.2.0." + last).constData()));
        ASSERT_TRUE(first.back()->isBound() && second.back()->isBound()) << last.constData();
    }
    // Places of their own for a part of the first hosts, heard while the
    // port is quiet, so the crowd shares the reader with others.
    constexpr int placed = 24;
    for (int a = 0; a < placed; ++a)
        first[std::size_t(a)]->sendTo("Q" + QByteArray::number(a), request.port);
    ASSERT_TRUE(waitUntil([&] { return count("Q") == placed; }, std::chrono::seconds(60)));
    int sentCount = 0;
    std::binary_semaphore sent(0);
    hub.holdingReaders([&] {
        for (int round = 0; round < 3; ++round)
            for (int a = 0; a < kPairs; ++a) {
                first[std::size_t(a)]->sendTo("RC", request.port);
                second[std::size_t(a)]->sendTo("RC", request.port);
                twin.sendTo("RT", request.port);
                sentCount += 3;
            }
        // The twin's passes spent, and the shared ones, right before the
        // desk's Record.
        for (int a = 0; a < 40; ++a) {
            twin.sendTo("RT", request.port);
            second[std::size_t(a)]->sendTo("RC", request.port);
            sentCount += 2;
        }
        desk.sendTo("RD", request.port);
        // And more after it, so the read that brings it is a full one (the
        // reader behind).
        for (int n = 0; n < 4 * kPairs; ++n) {
            second[std::size_t(n % kPairs)]->sendTo("F", request.port);
            ++sentCount;
        }
        sent.release();
    });
    ASSERT_TRUE(sent.try_acquire_for(std::chrono::seconds(60)));
    const bool settled = waitUntil(
        [&] { return quint64(count("RC") + count("RT") + count("F")) + lost() == quint64(sentCount); }, std::chrono::seconds(120));
    ASSERT_EQ(subscription->droppedCount(), 0u) << "the socket's queue could not hold the flood";
    ASSERT_TRUE(settled) << count("RC") + count("RT") << " of the crowd's " << sentCount << " handled, " << lost()
                         << " reported lost";
    EXPECT_LT(count("RT"), 3 * kPairs + 40) << "the twin's Records all passed: its share was never spent";
    EXPECT_EQ(count("RD"), 1) << "the desk's Record, amid " << count("RT") << " of its twin's and " << count("RC")
                              << " of the crowd's handled";
}

// A crowd of 200 addresses first heard while the reader is behind (beside
// 24 hosts with places of their own that keep sending), each sending twice,
// and a source first heard amid them (a tracking system, a timecode source)
// that sends one ordinary datagram, none the subscriber must see: each
// address has one of its own a moment past the strangers' spent place, so
// the source's datagram is handled, between the crowd's rounds and after
// both, where a crowd passing all it sent would have spent what the
// strangers' place lets past.
TEST(UdpPortHub, OnTheReaderASourceFirstHeardBehindACrowdSendingTwiceIsHeard)
{
    constexpr int kCrowd = 200;
    constexpr int kPlaced = 24;
    for (const int sourceAfterRound : {0, 1}) {
        SCOPED_TRACE(sourceAfterRound == 0 ? "the source between the crowd's rounds" : "the source after both");
        UdpPortHub hub;
        SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.reader-rare"));
        ReaderRecord record;
        UdpSubscriptionRequest request;
        auto subscription = subscribeTimedReader(hub, subscriberQueue, request, record, 10000L);
        ASSERT_TRUE(subscription.hasValue());
        const auto count = [&](const QByteArray& prefix) {
            std::lock_guard guard(record.lock);
            return std::count_if(record.handled.begin(), record.handled.end(),
                                 [&](const QByteArray& p) { return p.startsWith(prefix); });
        };
        const auto lost = [&](const std::function<bool(const QString&)>& which) {
            std::lock_guard guard(record.lock);
            quint64 total = 0;
            for (const UdpReceiveLoss& loss : record.losses)
                total += which(loss.host) ? loss.newlyDropped : 0;
            return total;
        };
        const auto placed = socketsOn(kPlaced, [](int a) { return "127.0.1." + QByteArray::number(10 + a); });
        const auto crowd = socketsOn(kCrowd, crowdAddress);
        ASSERT_EQ(placed.size(), std::size_t(kPlaced));
        ASSERT_EQ(crowd.size(), std::size_t(kCrowd));
        test::UdpTestSocket source("127.0.2.1");
        ASSERT_TRUE(source.isBound());
        for (int a = 0; a < kPlaced; ++a)
            placed[std::size_t(a)]->sendTo("Q", request.port);
        ASSERT_TRUE(waitUntil([&] { return count("Q") == kPlaced; }, std::chrono::seconds(60)));
        int sent = 0;
        std::binary_semaphore held(0);
        hub.holdingReaders([&] {
            for (int round = 0; round < 2; ++round) {
                for (int a = 0; a < kCrowd; ++a) {
                    crowd[std::size_t(a)]->sendTo("C" + QByteArray::number(round), request.port);
                    // The placed hosts keep sending, so the strangers' place
                    // is one of many sharing the reader.
                    if (a % 8 == 0)
                        placed[std::size_t((sent + a) % kPlaced)]->sendTo("P", request.port);
                    sent += a % 8 == 0 ? 2 : 1;
                }
                if (round == sourceAfterRound)
                    source.sendTo("S", request.port);
            }
            held.release();
        });
        ASSERT_TRUE(held.try_acquire_for(std::chrono::seconds(60)));
        const auto any = [](const QString& host) { return !host.isEmpty(); };
        const bool settled = waitUntil(
            [&] { return quint64(count("C") + count("P") + count("S")) + lost(any) == quint64(sent + 1); },
            std::chrono::seconds(120));
        ASSERT_EQ(subscription->droppedCount(), 0u) << "the socket's queue could not hold the flood";
        ASSERT_TRUE(settled) << count("C") << " of the crowd's, " << count("S") << " of the source's handled, "
                             << lost(any) << " reported lost of " << sent + 1;
        ASSERT_GT(lost([](const QString& host) { return host.startsWith(QStringLiteral("127.0.0.")); }), 0u)
            << "nothing of the crowd was dropped: the strangers' place was never spent";
        EXPECT_EQ(count("S"), 1) << "the source's datagram, amid " << count("C0") << " and " << count("C1")
                                 << " of the crowd's two rounds handled";
        subscription->cancel();
    }
}

// Sends each datagram from a fresh source address of 127.0.0.0/8 (chosen
// through IP_PKTINFO), as one sender forging its source on every datagram.
class ForgingSender {
public:
    ForgingSender() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~ForgingSender() { ::close(m_fd); }
    ForgingSender(const ForgingSender&) = delete;
    ForgingSender& operator=(const ForgingSender&) = delete;

    // From 127.10.0.1 on, never the same address twice (13 million of them).
    bool sendFresh(const QByteArray& payload, quint16 port) { return sendFrom(m_next, payload, port); }
    // From the `n`th of those addresses.
    bool sendFrom(quint32 n, const QByteArray& payload, quint16 port)
    {
        ++m_next;
        const quint32 source = (127u << 24) | ((10u + (n / 254 / 256) % 200) << 16) | (((n / 254) % 256) << 8) | (n % 254 + 1);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        iovec data{const_cast<char*>(payload.constData()), std::size_t(payload.size())};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr message{};
        message.msg_name = &to;
        message.msg_namelen = sizeof to;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = htonl(source);
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
        return ::sendmsg(m_fd, &message, 0) == payload.size();
    }
    quint32 sent() const { return m_next.load(); }

private:
    int m_fd;
    std::atomic<quint32> m_next{0};
};

// Forged datagrams the reader has not taken off the socket's queue yet (at
// most: `others` datagrams of other senders counted as if waiting too).
// The forgers send no more while this many wait: however busy the machine
// keeps the reader, the socket's queue (about 2,000 of them) holds what was
// sent, so no datagram of the desk is lost before the reader sees it, and
// the reader stays behind.
constexpr quint64 kQueuedAtMost = 1000;
quint64 queuedForTheReader(const ForgingSender& forger, const ReaderRecord& record, int others)
{
    const quint64 sent = quint64(forger.sent()) + quint64(others);
    const quint64 drained = record.drained.load();
    return sent > drained ? sent - drained : 0;
}

// A desk (127.0.2.1) heard once while the port is quiet, then every other
// moment (100 ms) while one sender forges a fresh source address on every
// datagram, 1,000 and 5,000 of them a moment, every place of a host's own
// held (32 hosts heard before), so the desk and the forged sources share
// the strangers' place and each reading takes 0.1 ms of the reader: the
// forged sources are each heard once and take only the passes of those
// heard once, and the desk, heard again, keeps its place and its passes:
// every datagram of the desk is handled, in order.
TEST(UdpPortHub, OnTheReaderADeskHeardAgainIsHeardWhileASenderForgesAFreshSourceOnEveryDatagram)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();
    constexpr int kPlaced = 32;
    constexpr int kDeskDatagrams = 20;
    for (const int forgedPerMoment : {1000, 5000}) {
        SCOPED_TRACE(QByteArray::number(forgedPerMoment).toStdString() + " forged sources a moment");
        UdpPortHub hub;
        SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.reader-forged"));
        ReaderRecord record;
        UdpSubscriptionRequest request;
        auto subscription = subscribeTimedReader(hub, subscriberQueue, request, record, 100000L);
        ASSERT_TRUE(subscription.hasValue());
        const auto handled = [&](const QByteArray& prefix) {
            std::lock_guard guard(record.lock);
            std::vector<QByteArray> found;
            for (const QByteArray& payload : record.handled)
                if (payload.startsWith(prefix))
                    found.push_back(payload);
            return found;
        };
        const auto lost = [&](const std::function<bool(const QString&)>& which) {
            std::lock_guard guard(record.lock);
            quint64 total = 0;
            for (const UdpReceiveLoss& loss : record.losses)
                total += which(loss.host) ? loss.newlyDropped : 0;
            return total;
        };
        const auto placed = socketsOn(kPlaced, [](int a) { return "127.0.1." + QByteArray::number(10 + a); });
        ASSERT_EQ(placed.size(), std::size_t(kPlaced));
        for (int a = 0; a < kPlaced; ++a)
            placed[std::size_t(a)]->sendTo("Q", request.port);
        ASSERT_TRUE(waitUntil([&] { return handled("Q").size() == std::size_t(kPlaced); }, std::chrono::seconds(60)));
        test::UdpTestSocket desk("127.0.2.1");
        ASSERT_TRUE(desk.isBound());
        desk.sendTo("D0", request.port);
        ASSERT_TRUE(waitUntil([&] { return handled("D").size() == 1; }, std::chrono::seconds(60)));
        const auto heardFirst = std::chrono::steady_clock::now();

        // The forger, 1/50 of a moment's datagrams each millisecond; a
        // millisecond it is late for is left out, never sent in a burst.
        std::atomic<bool> forging{true};
        ForgingSender forger;
        std::thread forgerThread([&] {
            const int each = forgedPerMoment / 50;
            auto due = std::chrono::steady_clock::now();
            while (forging.load()) {
                for (int n = 0; n < each && queuedForTheReader(forger, record, kPlaced + 1 + kDeskDatagrams) < kQueuedAtMost; ++n)
                    (void)forger.sendFresh("F", request.port);
                due = std::max(due + std::chrono::milliseconds(1), std::chrono::steady_clock::now());
                std::this_thread::sleep_until(due);
            }
        });
        // The desk's datagrams every other moment from its first on, once
        // the flood has begun.
        while (forger.sent() < quint32(forgedPerMoment / 5))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int n = 1; n <= kDeskDatagrams; ++n) {
            std::this_thread::sleep_until(heardFirst + n * std::chrono::milliseconds(100));
            desk.sendTo("D" + QByteArray::number(n), request.port);
        }
        forging.store(false);
        forgerThread.join();
        const quint64 forged = forger.sent();
        // The forged sources past the first few of a report are told as
        // other senders.
        const auto forgedHost = [](const QString& host) {
            return host == UdpPortHub::kOtherSenders
                || (host.startsWith(QStringLiteral("127.")) && !host.startsWith(QStringLiteral("127.0.")));
        };
        const auto deskHost = [](const QString& host) { return host == QStringLiteral("127.0.2.1"); };
        // Every datagram handled or said lost, by the shares or the kernel.
        const bool settled = waitUntil(
            [&] {
                return quint64(handled("F").size() + handled("D").size()) + lost(forgedHost) + lost(deskHost)
                    + subscription->droppedCount() >= forged + quint64(1 + kDeskDatagrams);
            },
            std::chrono::seconds(120));
        ASSERT_EQ(subscription->droppedCount(), 0u) << "the socket's queue could not hold the flood";
        ASSERT_TRUE(settled) << handled("F").size() << " of " << forged << " forged handled, " << lost(forgedHost)
                             << " reported lost; " << handled("D").size() << " of the desk's";
        ASSERT_GT(lost(forgedHost), forged / 4) << "the forged sources were hardly dropped: the reader was never behind";
        std::vector<QByteArray> expected;
        for (int n = 0; n <= kDeskDatagrams; ++n)
            expected.push_back("D" + QByteArray::number(n));
        EXPECT_EQ(handled("D"), expected) << lost(deskHost) << " of the desk's reported lost, " << handled("F").size()
                                          << " of " << forged << " forged handled";
        subscription->cancel();
    }
}

// A desk (127.0.2.1) heard every other moment (100 ms) for a second, then
// a crowd of the same 300 or 5,000 forged addresses, 5,000 datagrams a
// moment, each address every moment and heard again from its second
// moment on, every place of a host's own held
// (32 hosts heard before), so the desk and the crowd share the strangers'
// place and each reading takes 0.1 ms of the reader: the passes of those
// heard again go first to those heard longest, and the desk, heard since
// long before the crowd began, is heard at every datagram, in order.
TEST(UdpPortHub, OnTheReaderADeskHeardSinceBeforeACrowdOfTheSameAddressesEveryMomentIsHeard)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();
    constexpr int kPlaced = 32;
    constexpr int kDeskBefore = 10;
    constexpr int kDeskDatagrams = 20;
    for (const int crowdSize : {300, 5000}) {
        SCOPED_TRACE(QByteArray::number(crowdSize).toStdString() + " addresses every moment");
        UdpPortHub hub;
        SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.reader-same-crowd"));
        ReaderRecord record;
        UdpSubscriptionRequest request;
        auto subscription = subscribeTimedReader(hub, subscriberQueue, request, record, 100000L);
        ASSERT_TRUE(subscription.hasValue());
        const auto handled = [&](const QByteArray& prefix) {
            std::lock_guard guard(record.lock);
            std::vector<QByteArray> found;
            for (const QByteArray& payload : record.handled)
                if (payload.startsWith(prefix))
                    found.push_back(payload);
            return found;
        };
        const auto lost = [&](const std::function<bool(const QString&)>& which) {
            std::lock_guard guard(record.lock);
            quint64 total = 0;
            for (const UdpReceiveLoss& loss : record.losses)
                total += which(loss.host) ? loss.newlyDropped : 0;
            return total;
        };
        const auto placed = socketsOn(kPlaced, [](int a) { return "127.0.1." + QByteArray::number(10 + a); });
        ASSERT_EQ(placed.size(), std::size_t(kPlaced));
        for (int a = 0; a < kPlaced; ++a)
            placed[std::size_t(a)]->sendTo("Q", request.port);
        ASSERT_TRUE(waitUntil([&] { return handled("Q").size() == std::size_t(kPlaced); }, std::chrono::seconds(60)));
        test::UdpTestSocket desk("127.0.2.1");
        ASSERT_TRUE(desk.isBound());
        const auto heardFirst = std::chrono::steady_clock::now();
        for (int n = 0; n < kDeskBefore; ++n) {
            std::this_thread::sleep_until(heardFirst + n * std::chrono::milliseconds(100));
            desk.sendTo("B" + QByteArray::number(n), request.port);
        }
        ASSERT_TRUE(waitUntil([&] { return handled("B").size() == std::size_t(kDeskBefore); }, std::chrono::seconds(60)));

        // The crowd, 100 datagrams each millisecond (5,000 a moment), its
        // addresses in turn, so each is heard every moment; a millisecond
        // it is late for is left out.
        std::atomic<bool> crowding{true};
        ForgingSender forger;
        std::thread crowdThread([&] {
            quint32 next = 0;
            auto due = std::chrono::steady_clock::now();
            while (crowding.load()) {
                for (int n = 0; n < 100 && queuedForTheReader(forger, record, kPlaced + kDeskBefore + kDeskDatagrams) < kQueuedAtMost; ++n)
                    (void)forger.sendFrom(next++ % quint32(crowdSize), "F", request.port);
                due = std::max(due + std::chrono::milliseconds(1), std::chrono::steady_clock::now());
                std::this_thread::sleep_until(due);
            }
        });
        // Three rounds of the crowd first: each of its addresses heard again.
        while (forger.sent() < quint32(3 * crowdSize))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto deskAgain = std::chrono::steady_clock::now();
        for (int n = 1; n <= kDeskDatagrams; ++n) {
            std::this_thread::sleep_until(deskAgain + n * std::chrono::milliseconds(100));
            desk.sendTo("D" + QByteArray::number(n), request.port);
        }
        crowding.store(false);
        crowdThread.join();
        const quint64 forged = forger.sent();
        const auto forgedHost = [](const QString& host) { return host != QStringLiteral("127.0.2.1"); };
        const auto deskHost = [](const QString& host) { return host == QStringLiteral("127.0.2.1"); };
        const bool settled = waitUntil(
            [&] {
                return quint64(handled("F").size() + handled("D").size()) + lost(forgedHost) + lost(deskHost)
                    + subscription->droppedCount() >= forged + quint64(kDeskDatagrams);
            },
            std::chrono::seconds(120));
        ASSERT_EQ(subscription->droppedCount(), 0u) << "the socket's queue could not hold the crowd";
        ASSERT_TRUE(settled) << handled("F").size() << " of " << forged << " of the crowd handled, " << lost(forgedHost)
                             << " reported lost; " << handled("D").size() << " of the desk's";
        ASSERT_GT(lost(forgedHost), forged / 4) << "the crowd was hardly dropped: the reader was never behind";
        std::vector<QByteArray> expected;
        for (int n = 1; n <= kDeskDatagrams; ++n)
            expected.push_back("D" + QByteArray::number(n));
        EXPECT_EQ(handled("D"), expected) << lost(deskHost) << " of the desk's reported lost, " << handled("F").size()
                                          << " of " << forged << " of the crowd handled";
        subscription->cancel();
    }
}

// A sender forging a fresh source on every datagram while the subscriber's
// queue is busy: the reader drops most of them unread, each of another
// host, and their losses wait for the queue joined, one piece of its work
// for all of them (the first hosts each, the rest as other senders), every
// datagram handled or counted lost.
TEST(UdpPortHub, OnTheReaderTheLossesOfEveryForgedSourceWaitForABusyQueueJoined)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();
    constexpr int kForged = 1000;
    UdpPortHub hub;
    SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.reader-joined-losses"));
    ReaderRecord record;
    // Asked of every datagram of a host without a place: each one read.
    std::atomic<int> read{0};
    UdpSubscriptionRequest request;
    request.expected = [&read](const UdpDatagram&) {
        ++read;
        return false;
    };
    auto subscription = subscribeTimedReader(hub, subscriberQueue, request, record, 100000L);
    ASSERT_TRUE(subscription.hasValue());
    std::binary_semaphore queueFree(0);
    std::binary_semaphore queueBusy(0);
    subscriberQueue.async([&] {
        queueBusy.release();
        queueFree.acquire();
    });
    // The queue is let go however the case ends.
    bool freed = false;
    const auto freeQueue = [&] {
        if (!std::exchange(freed, true))
            queueFree.release();
    };
    const std::shared_ptr<void> freeAtEnd(nullptr, [&](void*) { freeQueue(); });
    ASSERT_TRUE(queueBusy.try_acquire_for(std::chrono::seconds(60)));
    ForgingSender forger;
    std::binary_semaphore sent(0);
    hub.holdingReaders([&] {
        for (int n = 0; n < kForged; ++n)
            EXPECT_TRUE(forger.sendFresh("F", request.port));
        sent.release();
    });
    ASSERT_TRUE(sent.try_acquire_for(std::chrono::seconds(60)));
    const auto handledCount = [&] {
        std::lock_guard guard(record.lock);
        return record.handled.size();
    };
    ASSERT_TRUE(waitUntil([&] { return read.load() >= kForged; }, std::chrono::seconds(120)))
        << read.load() << " of " << kForged << " read";
    {
        std::lock_guard guard(record.lock);
        EXPECT_TRUE(record.losses.empty()) << "told while its queue was busy";
    }
    freeQueue();
    const auto lostCount = [&] {
        std::lock_guard guard(record.lock);
        quint64 total = 0;
        for (const UdpReceiveLoss& loss : record.losses)
            total += loss.newlyDropped;
        return total;
    };
    ASSERT_TRUE(waitUntil([&] { return handledCount() + lostCount() >= std::size_t(kForged); }, std::chrono::seconds(60)))
        << handledCount() << " handled, " << lostCount() << " told lost of " << kForged;
    subscriberQueue.sync([] {});
    const std::size_t handled = handledCount();
    const quint64 told = lostCount();
    ASSERT_EQ(subscription->droppedCount(), 0u) << "the socket's queue could not hold the forged datagrams";
    std::lock_guard guard(record.lock);
    EXPECT_GT(kForged - handled, std::size_t(100)) << "the forged sources were hardly dropped";
    EXPECT_EQ(handled + told, std::size_t(kForged));
    EXPECT_LE(record.losses.size(), std::size_t(33)) << "a report for each of " << kForged - handled << " forged sources";
    std::set<QString> hosts;
    for (const UdpReceiveLoss& loss : record.losses)
        EXPECT_TRUE(hosts.insert(loss.host).second) << loss.host.toStdString() << " told twice";
    EXPECT_EQ(hosts.count(UdpPortHub::kOtherSenders), 1u);
    subscription->cancel();
}

TEST(UdpPortHub, OnTheReaderALoneHostsBacklogAllArrivesHoweverLongItsReadingTakes)
{
    // One console and nobody else: the reader held up while its cues queue,
    // then their reading takes more of the reader's time than any share (40
    // ms of a thread's processor for 120 cues). With no other host to keep
    // room for, none of them is dropped.
    UdpPortHub hub;
    SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.lone-host"));
    ReaderRecord record;
    std::mutex& lock = record.lock;
    std::vector<QByteArray>& handled = record.handled;
    std::vector<UdpReceiveLoss>& losses = record.losses;
    UdpSubscriptionRequest request;
    auto subscription = subscribeTimedReader(hub, subscriberQueue, request, record, 1000000L / 3);
    ASSERT_TRUE(subscription.hasValue());
    const auto handledCount = [&] {
        std::lock_guard guard(lock);
        return handled.size();
    };
    test::UdpTestSocket console("127.0.0.2");
    ASSERT_TRUE(console.isBound());
    console.sendTo("C0", request.port);
    ASSERT_TRUE(waitUntil([&] { return handledCount() == 1; }, std::chrono::seconds(60)));

    constexpr int cues = 120;
    std::binary_semaphore sent(0);
    hub.holdingReaders([&] {
        for (int n = 1; n <= cues; ++n)
            console.sendTo("C" + QByteArray::number(n), request.port);
        sent.release();
    });
    ASSERT_TRUE(sent.try_acquire_for(std::chrono::seconds(60)));
    const auto lostCount = [&] {
        std::lock_guard guard(lock);
        quint64 total = 0;
        for (const UdpReceiveLoss& loss : losses)
            total += loss.newlyDropped;
        return total;
    };
    const bool settled = waitUntil([&] { return handledCount() + lostCount() == std::size_t(1 + cues); },
                                   std::chrono::seconds(120));
    ASSERT_EQ(subscription->droppedCount(), 0u) << "the socket's queue could not hold the cues";
    ASSERT_TRUE(settled) << handledCount() << " handled, " << lostCount() << " reported lost";
    std::lock_guard guard(lock);
    std::vector<QByteArray> expected;
    for (int n = 0; n <= cues; ++n)
        expected.push_back("C" + QByteArray::number(n));
    EXPECT_EQ(handled, expected);
    EXPECT_TRUE(losses.empty()) << losses.size() << " losses reported, the first of " << losses.front().newlyDropped
                                << " from " << losses.front().host.toStdString();
    subscription->cancel();
}

// Whether thread `tid` of this process waits in the system for a lock (a
// futex, as a contended std::mutex does).
bool waitsForALock(pid_t tid)
{
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray first = file.readAll().split(' ').value(0).trimmed();
    bool number = false;
    const long call = first.toLong(&number);
    return number && call == SYS_futex;
}

// A handler on the reader uses what its owner holds, as one on the owner's
// queue does: the owner's cancel returns only once the call under way has
// returned, so the owner may go (with what the handler uses) right after.
// So it is from another port's reader (a handler there ending this
// subscription); only a cancel on its own port's reader (from its own
// handler) does not wait. The handler is let go only once the cancel waits
// for it.
TEST(UdpPortHub, ACancelOfASubscriberOnTheReaderReturnsOnceItsHandlersCallUnderWayHasReturned)
{
    for (const bool fromAnotherReader : {false, true}) {
        SCOPED_TRACE(fromAnotherReader ? "cancelled on another port's reader" : "cancelled on the owner's thread");
        UdpPortHub hub;
        SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.on-reader-cancel"));
        std::binary_semaphore entered(0);
        std::binary_semaphore release(0);
        std::atomic<bool> returned{false};
        std::atomic<int> calls{0};
        UdpSubscriptionRequest request;
        request.port = freePort();
        request.exclusive = true;
        request.onReader = true;
        auto subscription = hub.subscribe(request, subscriberQueue, [&](const UdpDatagram&) {
            if (calls.fetch_add(1) > 0)
                return;
            entered.release();
            (void)release.try_acquire_for(std::chrono::seconds(60));
            returned = true;
        });
        ASSERT_TRUE(subscription.hasValue());
        std::atomic<pid_t> canceller{0};
        std::atomic<bool> cancelReturned{false};
        std::atomic<bool> returnedBeforeTheCancelDid{false};
        const auto cancel = [&] {
            canceller = pid_t(::syscall(SYS_gettid));
            subscription->cancel();
            returnedBeforeTheCancelDid = returned.load();
            cancelReturned = true;
        };
        // The other port's subscriber ends the first subscription from its
        // handler, on its own reader.
        UdpSubscriptionRequest otherRequest;
        otherRequest.port = freePort();
        otherRequest.exclusive = true;
        otherRequest.onReader = true;
        std::atomic<int> otherCalls{0};
        auto other = hub.subscribe(otherRequest, subscriberQueue, [&](const UdpDatagram&) {
            if (otherCalls.fetch_add(1) == 0)
                cancel();
        });
        ASSERT_TRUE(other.hasValue());
        const test::UdpTestSocket peer;
        peer.sendTo(QByteArray("cue 1"), request.port);
        ASSERT_TRUE(entered.try_acquire_for(std::chrono::seconds(60))) << "the datagram never reached the handler";
        std::thread owner;
        if (fromAnotherReader)
            peer.sendTo(QByteArray("end it"), otherRequest.port);
        else
            owner = std::thread(cancel);
        // The cancel is under way and waits for the handler's call (or,
        // wrongly, returned without).
        const bool waiting = waitUntil([&] {
            const pid_t tid = canceller.load();
            return cancelReturned.load() || (tid != 0 && waitsForALock(tid));
        }, std::chrono::seconds(60));
        release.release();
        if (owner.joinable())
            owner.join();
        ASSERT_TRUE(waiting) << "the cancel never began";
        ASSERT_TRUE(waitUntil([&] { return cancelReturned.load(); }, std::chrono::seconds(60))) << "the cancel never returned";
        EXPECT_TRUE(returnedBeforeTheCancelDid.load()) << "the cancel returned while the handler's call was still under way";
        other->cancel();
    }
}

// How often thread `tid` of this process gave up the processor of its own
// accord (a wait, a sleep, a contended lock); none when it cannot be read.
std::optional<long> voluntarySwitches(pid_t tid)
{
    QFile file(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(int(std::strlen("voluntary_ctxt_switches:"))).trimmed().toLong();
    return std::nullopt;
}

// A handler on one port's reader whose call is slow (held) while another
// port's reader waits in a cancel of its subscription: a third port's 1,000
// datagrams are all handled meanwhile, its reader never stopping for the
// wait (no lock shared with it) and the waiting reader never woken by its
// calls, only by the end of the call it waits for.
TEST(UdpPortHub, AWaitInACancelForOnePortsSlowHandlerHoldsNoOtherPortsHandler)
{
    constexpr int kDatagrams = 1000;
    UdpPortHub hub;
    SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.reader-wait-apart"));
    const auto onReader = [] {
        UdpSubscriptionRequest request;
        request.port = freePort();
        request.exclusive = true;
        request.onReader = true;
        return request;
    };
    std::binary_semaphore entered(0);
    std::binary_semaphore release(0);
    const UdpSubscriptionRequest slowRequest = onReader();
    auto slow = hub.subscribe(slowRequest, subscriberQueue, [&](const UdpDatagram&) {
        entered.release();
        (void)release.try_acquire_for(std::chrono::seconds(120));
    });
    ASSERT_TRUE(slow.hasValue());
    std::atomic<pid_t> canceller{0};
    std::atomic<bool> cancelReturned{false};
    const UdpSubscriptionRequest cancellingRequest = onReader();
    auto cancelling = hub.subscribe(cancellingRequest, subscriberQueue, [&](const UdpDatagram&) {
        canceller = pid_t(::syscall(SYS_gettid));
        slow->cancel();
        cancelReturned = true;
    });
    ASSERT_TRUE(cancelling.hasValue());
    std::atomic<pid_t> busyReader{0};
    std::atomic<int> busyHandled{0};
    const UdpSubscriptionRequest busyRequest = onReader();
    auto busy = hub.subscribe(busyRequest, subscriberQueue, [&](const UdpDatagram&) {
        busyReader = pid_t(::syscall(SYS_gettid));
        spendThreadTime(20000L);
        busyHandled.fetch_add(1);
    });
    ASSERT_TRUE(busy.hasValue());
    const test::UdpTestSocket peer;
    // The busy port's reader is known before the wait.
    peer.sendTo("B", busyRequest.port);
    ASSERT_TRUE(waitUntil([&] { return busyHandled.load() == 1; }, std::chrono::seconds(60)));
    peer.sendTo("slow", slowRequest.port);
    ASSERT_TRUE(entered.try_acquire_for(std::chrono::seconds(60))) << "the slow handler was never called";
    peer.sendTo("end it", cancellingRequest.port);
    const bool waiting = waitUntil([&] {
        const pid_t tid = canceller.load();
        return cancelReturned.load() || (tid != 0 && waitsForALock(tid));
    }, std::chrono::seconds(60));
    ASSERT_TRUE(waiting) << "the cancel never began";
    ASSERT_FALSE(cancelReturned.load()) << "the cancel returned while the slow call was under way";
    const auto watchedFrom = std::chrono::steady_clock::now();
    const std::optional<long> waiterBefore = voluntarySwitches(canceller.load());
    const std::optional<long> busyBefore = voluntarySwitches(busyReader.load());
    ASSERT_TRUE(waiterBefore && busyBefore) << "the readers' figures cannot be read";
    // The busy port's datagrams queue while its reader is held, then are
    // handled in one run of full batches.
    std::binary_semaphore sent(0);
    hub.holdingReaders([&] {
        for (int n = 0; n < kDatagrams; ++n)
            peer.sendTo("B", busyRequest.port);
        sent.release();
    });
    ASSERT_TRUE(sent.try_acquire_for(std::chrono::seconds(60)));
    const bool handled = waitUntil([&] { return busyHandled.load() == 1 + kDatagrams; }, std::chrono::seconds(120));
    const std::optional<long> waiterAfter = voluntarySwitches(canceller.load());
    const std::optional<long> busyAfter = voluntarySwitches(busyReader.load());
    const auto watched = std::chrono::steady_clock::now() - watchedFrom;
    const bool stillWaiting = !cancelReturned.load();
    release.release();
    ASSERT_TRUE(waitUntil([&] { return cancelReturned.load(); }, std::chrono::seconds(60))) << "the cancel never returned";
    ASSERT_EQ(busy->droppedCount(), 0u) << "the socket's queue could not hold the datagrams";
    ASSERT_TRUE(handled) << busyHandled.load() - 1 << " of " << kDatagrams << " handled while the cancel waited";
    ASSERT_TRUE(stillWaiting) << "the cancel returned while the slow call was under way";
    ASSERT_TRUE(waiterAfter && busyAfter);
    // Waking at its own bound now and then (50 ms, however long a loaded
    // machine takes over the calls), never for each of the other port's
    // calls; the busy reader stops only to wait for datagrams.
    const long ownWakes = long(watched / std::chrono::milliseconds(50)) + 1;
    EXPECT_LT(*waiterAfter - *waiterBefore, ownWakes + kDatagrams / 10)
        << "the waiting reader was woken by the busy port's calls";
    EXPECT_LT(*busyAfter - *busyBefore, kDatagrams / 10) << "the busy port's reader stopped for a lock of the wait's";
    busy->cancel();
    cancelling->cancel();
}

// Handlers on the readers of two ports (and of three, in a ring) that end
// each other's subscriptions at the same moment: every cancel returns and
// none of the readers waits for good.
TEST(UdpPortHub, HandlersOnSeveralReadersEndingEachOthersSubscriptionsAtOnceAllReturn)
{
    for (const int ring : {2, 3}) {
        SCOPED_TRACE(std::to_string(ring) + " readers");
        UdpPortHub hub;
        SerialQueue subscriberQueue(QStringLiteral("com.corvallet.test.reader-ring"));
        std::vector<std::optional<UdpSubscription>> subscriptions(static_cast<std::size_t>(ring));
        std::vector<quint16> ports;
        std::atomic<int> entered{0};
        std::atomic<int> returned{0};
        for (int n = 0; n < ring; ++n) {
            UdpSubscriptionRequest request;
            request.port = freePort();
            request.exclusive = true;
            request.onReader = true;
            auto calls = std::make_shared<std::atomic<int>>(0);
            auto subscription = hub.subscribe(request, subscriberQueue, [&, n, ring, calls](const UdpDatagram&) {
                if (calls->fetch_add(1) > 0)
                    return;
                // Each in its call before any ends the next one's.
                ++entered;
                (void)waitUntil([&] { return entered.load() == ring; }, std::chrono::seconds(60));
                subscriptions[std::size_t((n + 1) % ring)]->cancel();
                ++returned;
            });
            ASSERT_TRUE(subscription.hasValue());
            ports.push_back(request.port);
            subscriptions[std::size_t(n)].emplace(std::move(*subscription));
        }
        const test::UdpTestSocket peer;
        for (const quint16 port : ports)
            peer.sendTo(QByteArray("end the next"), port);
        ASSERT_TRUE(waitUntil([&] { return entered.load() == ring; }, std::chrono::seconds(60)))
            << entered.load() << " of " << ring << " handlers were called";
        ASSERT_TRUE(waitUntil([&] { return returned.load() == ring; }, std::chrono::seconds(60)))
            << returned.load() << " of " << ring << " cancels returned: the readers wait for each other";
        for (const auto& subscription : subscriptions)
            EXPECT_FALSE(subscription->isActive());
    }
}

}  // namespace UdpPortHubTest_cpp
