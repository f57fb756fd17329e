/*
 * Checks cancel tokens, tasks spawned on the main thread, interruptible sleeps and the waiting
 * line of the async semaphore. Spawned work does not begin inside the spawning call; it advances
 * while the test waits in test::waitUntil, which is why plain locals can record its steps. The
 * lambdas capture those locals by reference, so a test waits for its tasks to end before it
 * returns.
 */
#include "foundation/Tasks.h"

#include "foundation/MainThread.h"

#include "support/TestSupport.h"

// Only the enum is used, to check the restated code; nothing is linked.
#include <QtNetwork/qnetworkreply.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace TasksTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

// Fails the build, not a test run, if the restated number ever differs from Qt's.
static_assert(kNetworkOperationCanceledCode == QNetworkReply::OperationCanceledError);

// Copies of a token share one state, while a child has its own: a cancel reaches children and
// grandchildren but not the parent.
TEST(CancelToken, RunsCallbacksOnceAndCancelsChildrenDownwardOnly)
{
    CancelToken token;
    CancelToken copy = token;
    int first = 0;
    int removed = 0;
    token.onCancel([&] { ++first; });
    const auto id = token.onCancel([&] { ++removed; });
    token.removeOnCancel(id);

    CancelToken child = token.child();
    CancelToken grandchild = child.child();
    CancelToken sibling = token.child();
    sibling.cancel();
    EXPECT_TRUE(sibling.isCancelled());
    EXPECT_FALSE(token.isCancelled()) << "cancelling a child must leave its parent";

    copy.cancel();
    // The second cancel finds the shared state already cancelled, so `first` stays at 1.
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_TRUE(grandchild.isCancelled());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(removed, 0);

    int late = 0;
    // The id 0 says that nothing was registered: the callback has already run and there is nothing
    // to remove.
    EXPECT_EQ(token.onCancel([&] { ++late; }), 0u);
    EXPECT_EQ(late, 1) << "a callback added after the cancel runs at once";
    EXPECT_TRUE(token.child().isCancelled());
}

TEST(Tasks, IsCancellationRecognisesCancelledWorkAndCancelledReplies)
{
    EXPECT_TRUE(isCancellation(cancellationError()));
    EXPECT_TRUE(isCancellation(makeError(networkErrorDomain(), QNetworkReply::OperationCanceledError, "cancelled")));
    EXPECT_FALSE(isCancellation(makeError(networkErrorDomain(), QNetworkReply::TimeoutError, "timed out")));
    // Domain and code must both match; the same number in another domain is an ordinary error.
    EXPECT_FALSE(isCancellation(makeError("other", kNetworkOperationCanceledCode, "unrelated")));
}

TEST(Tasks, SpawnOnMainStartsOnALaterTurnAndFinishes)
{
    std::vector<QString> steps;
    TaskHandle handle = spawnOnMain([&](CancelToken token) -> QCoro::Task<void> {
        steps.push_back(QStringLiteral("started"));
        const bool cut = co_await sleepFor(token, 1);
        steps.push_back(cut ? QStringLiteral("cut") : QStringLiteral("slept"));
    });
    // Recorded ahead of \"started\" because spawnOnMain merely schedules the body.
    steps.push_back(QStringLiteral("caller"));
    EXPECT_FALSE(handle.isStarted());

    bool callbackRan = false;
    handle.onFinished([&] { callbackRan = true; });
    ASSERT_TRUE(test::waitUntil([&] { return handle.isFinished(); }));
    EXPECT_EQ(steps, (std::vector<QString>{"caller", "started", "slept"}));
    EXPECT_TRUE(callbackRan);

    // Awaiting another task's end, and an exception ending a task.
    bool awaited = false;
    // The body may also take no token, as here.
    TaskHandle failing = spawnOnMain([]() -> QCoro::Task<void> {
        co_await sleepFor(CancelToken(), 1);
        // The exception ends the task and goes no further: finished() resumes its awaiter normally
        // instead of throwing there.
        throw std::runtime_error("task failure");
    });
    spawnOnMain([&]() -> QCoro::Task<void> {
        co_await failing.finished();
        awaited = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return awaited; }));
    EXPECT_TRUE(failing.isFinished());
}

TEST(Tasks, TaskCancelledBeforeItsTurnNeverStarts)
{
    bool started = false;
    TaskHandle handle = spawnOnMain([&]() -> QCoro::Task<void> {
        started = true;
        co_return;
    });
    handle.cancel();
    // A task cancelled before its turn still counts as finished, so whoever waits for it is not
    // left hanging.
    ASSERT_TRUE(test::waitUntil([&] { return handle.isFinished(); }));
    EXPECT_FALSE(started);
    EXPECT_FALSE(handle.isStarted());
}

TEST(Tasks, SleepForReportsWhetherItWasCutShort)
{
    std::optional<bool> preCancelled;
    std::optional<bool> cutFromWorker;
    std::optional<bool> full;

    CancelToken cancelledEarly;
    cancelledEarly.cancel();
    // The token is cancelled beforehand, so the 60 seconds must not be waited out.
    spawnOnMain([&]() -> QCoro::Task<void> { preCancelled = co_await sleepFor(cancelledEarly, 60'000); });

    CancelToken token;
    TaskHandle sleeper = spawnOnMain(
        [&](CancelToken t) -> QCoro::Task<void> {
            // The token passed as spawnOnMain's second argument arrives here as `t`, so cancelling
            // it from outside cuts this sleep.
            cutFromWorker = co_await sleepFor(t, 60'000);
            EXPECT_TRUE(isMainThread()) << "a sleep cut short from another thread resumes on its own";
        },
        token);
    spawnOnMain([&]() -> QCoro::Task<void> { full = co_await sleepFor(CancelToken(), 1ms); });

    // A cancel before the start would keep the body from running at all, and `cutFromWorker` would
    // stay empty.
    ASSERT_TRUE(test::waitUntil([&] { return sleeper.isStarted(); }));
    std::thread([token] { token.cancel(); }).join();

    ASSERT_TRUE(test::waitUntil([&] { return preCancelled && cutFromWorker && full; }));
    EXPECT_TRUE(*preCancelled);
    EXPECT_TRUE(*cutFromWorker);
    EXPECT_FALSE(*full);
}

TEST(AsyncSemaphore, GrantsInFifoOrderSkipsCancelledWaitersAndRefusesBarging)
{
    AsyncSemaphore semaphore(1);
    // Takes the one permit, so that all five tasks below have to queue up.
    ASSERT_TRUE(semaphore.tryAcquire());

    std::vector<int> order;
    std::vector<bool> results(5);
    CancelToken third;
    for (int i = 0; i < 5; ++i) {
        spawnOnMain([&, i]() -> QCoro::Task<void> {
            // Not a conditional inside the co_await: g++ 12 destroys such temporaries twice.
            const CancelToken token = i == 2 ? third : CancelToken();
            results[i] = co_await semaphore.acquire(token);
            // A refused waiter holds no permit. Releasing one here would add a permit that was
            // never taken, so it leaves first.
            if (!results[i])
                co_return;
            order.push_back(i);
            co_await sleepFor(CancelToken(), 1);
            semaphore.release();
        });
    }
    // All five must stand in line before the third is cancelled, so that the cancel removes a
    // waiter from the middle.
    ASSERT_TRUE(test::waitUntil([&] { return semaphore.waiting() == 5; }));
    third.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return semaphore.waiting() == 4; }));

    semaphore.release();
    // The released permit is already promised to task 0 even though that task has not resumed yet,
    // so a caller from outside cannot slip in.
    EXPECT_FALSE(semaphore.tryAcquire()) << "a free permit belongs to the first waiter";
    // Each task passes the permit on through its own release; after the last one it is back, and
    // available() is 1 again.
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 4 && semaphore.available() == 1; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_FALSE(results[2]);

    std::optional<bool> orphaned;
    {
        // Without permits the waiter cannot be served. Destroying the semaphore must resume it
        // with false rather than leave it suspended.
        AsyncSemaphore gone(0);
        spawnOnMain([&]() -> QCoro::Task<void> { orphaned = co_await gone.acquire(); });
        ASSERT_TRUE(test::waitUntil([&] { return gone.waiting() == 1; }));
    }
    ASSERT_TRUE(test::waitUntil([&] { return orphaned.has_value(); }));
    EXPECT_FALSE(*orphaned);
}

}  // namespace TasksTest_cpp
