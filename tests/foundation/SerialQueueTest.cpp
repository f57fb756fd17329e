/*
 * Exercises the queue with real threads and real delays: order of work, synchronous calls, delayed
 * work, shutdown and wakes. Results are mostly collected in locals that the queued items capture
 * by reference, so those locals must outlive the items. Two tools make the timing certain: a
 * promise that holds the queue inside an item until the test lets it go, and an empty sync, which
 * returns once the work queued before it is done.
 */
#include "foundation/SerialQueue.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <pthread.h>

namespace SerialQueueTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

// Eight threads queue 2000 items each. The order between producers is free, but the items of one
// producer must run in the order it queued them.
TEST(SerialQueue, KeepsEachProducersOrderAndRunsOnItsOwnThread)
{
    SerialQueue queue(QStringLiteral("com.corvallet.test.order"));
    constexpr int producers = 8;
    constexpr int perProducer = 2000;
    std::vector<std::pair<int, int>> seen;  // touched on the queue only
    std::atomic<int> offQueue{0};

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                // p and i are captured by value because the loops have moved on, or ended, by the
                // time the item runs.
                queue.async([&, p, i] {
                    if (!queue.isCurrent() || SerialQueue::current() != &queue)
                        ++offQueue;
                    seen.emplace_back(p, i);
                });
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The producers have been joined, so this call stands behind all 16000 items. Copying `seen`
    // on the queue keeps it free of a lock.
    const auto all = queue.sync([&] { return seen; });

    EXPECT_EQ(offQueue.load(), 0);
    ASSERT_EQ(all.size(), std::size_t(producers * perProducer));
    // Holds the index expected next from each producer: (0,0), (1,0), (0,1) passes, while (0,1)
    // ahead of (0,0) fails.
    std::vector<int> next(producers, 0);
    for (const auto& [p, i] : all) {
        ASSERT_EQ(i, next[p]) << "producer " << p << " reordered";
        ++next[p];
    }
    EXPECT_FALSE(queue.isCurrent());
    // The current queue belongs to the calling thread, and the test's thread runs none.
    EXPECT_EQ(SerialQueue::current(), nullptr);
}

TEST(SerialQueue, SyncRunsOnTheQueueReturnsTheValueAndRethrows)
{
    const QString label = QStringLiteral("com.corvallet.osc.cue.listener");
    SerialQueue queue(label);
    EXPECT_EQ(queue.label(), label);

    const auto [onQueue, threadId, name] = queue.sync([&] {
        char buffer[32] = {};
        // Linux limits a thread name to 15 characters and a closing zero, so the 30-character
        // label cannot fit whole.
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        return std::tuple(queue.isCurrent(), std::this_thread::get_id(), std::string(buffer));
    });
    EXPECT_TRUE(onQueue);
    EXPECT_NE(threadId, std::this_thread::get_id());
    EXPECT_EQ(name, "sc.cue.listener");  // the last 15 characters

    // A unique_ptr cannot be copied, so this compiles only if sync moves the result out to the
    // caller.
    auto owned = queue.sync([] { return std::make_unique<int>(41); });
    EXPECT_EQ(*owned, 41);
    // The stated return type keeps this on the path that returns a value; a body that just throws
    // would be deduced as void.
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);

    // A throwing async item neither kills the thread nor stalls later work.
    queue.async([] { throw std::runtime_error("ignored"); });
    // Queued behind the throwing item, so getting 3 back shows that the thread outlived it.
    EXPECT_EQ(queue.sync([] { return 3; }), 3);
}

// A queue that waited for itself would never come back, so a nested sync runs on the spot.
TEST(SerialQueue, SyncFromItsOwnThreadRunsInline)
{
    SerialQueue queue(QStringLiteral("com.corvallet.test.reentrant"));
    std::vector<int> order;
    const int value = queue.sync([&] {
        // This item has to wait for the outer sync to end, although it was queued before the inner
        // one ran: the inner call records 1 first, then this records 2.
        queue.async([&] { order.push_back(2); });
        const int inner = queue.sync([&] {
            order.push_back(1);
            return 7;
        });
        return inner * 6;
    });
    EXPECT_EQ(value, 42);
    // The outer sync may return before the item that pushes 2 has run; this empty call waits for
    // it.
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(SerialQueue, DelayedWorkRunsInDeadlineOrderAndCancelledWorkNever)
{
    SerialQueue queue(QStringLiteral("com.corvallet.test.delayed"));
    std::mutex mutex;
    std::vector<QString> ran;
    const auto note = [&](const QString& what) {
        return [&, what] {
            std::lock_guard lock(mutex);
            ran.push_back(what);
        };
    };

    // Stands for an object that cancels its delayed work when it goes.
    struct Owner {
        DelayedWork work;
        ~Owner() { work.cancel(); }
    };
    auto owner = std::make_unique<Owner>();
    owner->work = queue.asyncAfter(20ms, note(QStringLiteral("owned")));
    DelayedWork late = queue.asyncAfter(40ms, note(QStringLiteral("late")));
    // The returned handle is dropped at once, which must not cancel the work.
    queue.asyncAfter(10ms, note(QStringLiteral("early")));
    queue.asyncAfter(10ms, note(QStringLiteral("early2")));
    // A copy refers to the same piece of work, so it can still tell of the cancel after the owner
    // is gone.
    DelayedWork held = owner->work;
    owner.reset();
    EXPECT_TRUE(held.isCancelled());

    ASSERT_TRUE(test::waitUntil([&] { return !late.isPending(); }));
    // Work that is no longer pending may still be running; this lets it finish before `ran` is
    // read.
    queue.sync([] {});
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<QString>{"early", "early2", "late"}));
    EXPECT_FALSE(late.cancel()) << "cancel after the work ran must report that it did not stop it";
}

TEST(SerialQueue, DestructionRunsQueuedWorkAndDropsDelayedWork)
{
    std::atomic<int> ran{0};
    std::atomic<bool> chainedRan{false};
    std::atomic<bool> delayedRan{false};
    auto captured = std::make_shared<int>(0);
    std::promise<void> gate;
    DelayedWork delayed;
    std::thread opener;
    {
        SerialQueue queue(QStringLiteral("com.corvallet.test.shutdown"));
        std::shared_future<void> opened = gate.get_future().share();
        // Blocks the queue, so that everything queued below is still waiting when the destructor
        // begins.
        queue.async([opened] { opened.wait(); });
        for (int i = 0; i < 100; ++i)
            queue.async([&] { ++ran; });
        // The inner item is queued while the shutdown is draining the queue, and it must run as
        // well.
        queue.async([&] { queue.async([&] { chainedRan = true; }); });
        // Due in an hour: a destructor that waited for delayed work would hang here. `captured` is
        // held by value, so its count stays raised until the work is dropped.
        delayed = queue.asyncAfter(std::chrono::hours(1), [&, captured] { delayedRan = true; });
        // Opened while the destructor is already waiting, so the queued work is
        // still pending when shutdown begins.
        opener = std::thread([&] {
            std::this_thread::sleep_for(20ms);
            gate.set_value();
        });
    }
    opener.join();
    EXPECT_EQ(ran.load(), 100);
    EXPECT_TRUE(chainedRan.load());
    EXPECT_FALSE(delayedRan.load());
    EXPECT_TRUE(delayed.isCancelled());
    // `delayed` is still alive at this point, so the count of 1 shows that the closure was
    // released without waiting for its handle.
    EXPECT_EQ(captured.use_count(), 1) << "dropped work must release what it captured";
}

// A thread cannot join itself, so when the last owner is let go on the queue's own thread, that
// thread has to detach and finish the remaining work alone.
TEST(SerialQueue, DestroyedFromItsOwnThreadDetachesAndDrains)
{
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.test.detach"));
    std::weak_ptr<SerialQueue> weak = queue;
    std::promise<void> released;
    std::shared_future<void> releasedFuture = released.get_future().share();
    std::atomic<bool> tailRan{false};
    std::atomic<bool> tailSawQueue{true};

    // The item's copy of the pointer becomes the last owner, released on the queue thread.
    queue->async([keep = queue, releasedFuture] { releasedFuture.wait(); });
    // Runs after the queue object is gone, so it touches the test's locals and the static
    // current(), not the queue.
    queue->async([&] {
        tailSawQueue = SerialQueue::current() != nullptr;
        tailRan = true;
    });
    // The test lets go first and opens the gate second; in the other order the test could be the
    // last owner, and the destructor would run on the wrong thread.
    queue.reset();
    released.set_value();

    ASSERT_TRUE(test::waitUntil([&] { return tailRan.load() && weak.expired(); }));
    EXPECT_FALSE(tailSawQueue.load()) << "a detached thread must not report the destroyed queue as current";
}

// A wake rung while its queue's work stands (a folder that does not answer)
// runs its work once that work is done, and the queue still ends once the
// wake and then the queue go, from another thread, as a take's lane does.
TEST(SerialQueue, AWakeRungWhileItsQueueStandsRunsOnceAndLetsTheQueueEnd)
{
    auto queue = std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.test.wake"));
    std::atomic<int> woken{0};
    std::unique_ptr<SerialQueue::Wake> wake = queue->makeWake([&] { woken.fetch_add(1); });
    std::promise<void> folderBack;
    std::shared_future<void> back = folderBack.get_future().share();
    std::atomic<bool> standing{false};
    queue->async([&standing, back] {
        standing = true;
        back.wait();
    });
    // Waits until the blocking item is really running, so that the rings below meet a busy queue.
    ASSERT_TRUE(test::waitUntil([&] { return standing.load(); }));
    for (int i = 0; i < 100; ++i)
        wake->ring();
    folderBack.set_value();
    // Rings may be merged: 100 of them have to yield at least one run, not 100.
    ASSERT_TRUE(test::waitUntil([&] { return woken.load() >= 1; }));
    std::atomic<bool> ended{false};
    // Ended on a detached thread, so a destructor that does not return fails the wait below
    // instead of hanging the test. The wake goes before its queue.
    std::thread([&] {
        wake.reset();
        queue.reset();
        ended = true;
    }).detach();
    EXPECT_TRUE(test::waitUntil([&] { return ended.load(); }, std::chrono::seconds(60))) << "the queue's thread never ended";
}

}  // namespace SerialQueueTest_cpp
