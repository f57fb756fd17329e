#include "foundation/MainThread.h"

#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace MainThreadTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

TEST(MainThread, WorkFromOtherThreadsRunsOnMainInOrder)
{
    EXPECT_TRUE(isMainThread());
    std::vector<int> order;
    bool allOnMain = true;
    bool workerIsMain = true;
    std::thread worker([&] {
        workerIsMain = isMainThread();
        for (int i = 0; i < 200; ++i) {
            runOnMain([&, i] {
                allOnMain = allOnMain && isMainThread();
                order.push_back(i);
            });
        }
    });
    worker.join();
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 200; }));
    EXPECT_FALSE(workerIsMain);
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(order[i], i);
}

TEST(MainThread, RunOnMainNeverRunsInsideItsCaller)
{
    bool ran = false;
    runOnMain([&] { ran = true; });
    EXPECT_FALSE(ran);
    test::processEvents();
    EXPECT_TRUE(ran);
}

TEST(MainThread, WorkBoundToADestroyedContextIsDropped)
{
    auto context = std::make_unique<QObject>();
    bool ran = false;
    bool delayedRan = false;
    runOnMain(context.get(), [&] { ran = true; });
    runOnMainAfter(context.get(), 1ms, [&] { delayedRan = true; });
    context.reset();

    bool marker = false;
    runOnMainAfter(20ms, [&] { marker = true; });
    ASSERT_TRUE(test::waitUntil([&] { return marker; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(delayedRan);
}

TEST(MainThread, DelayedWorkFromAWorkerRunsOnMainUnlessCancelled)
{
    std::atomic<bool> ran{false};
    std::atomic<bool> cancelledRan{false};
    bool onMain = false;
    std::thread worker([&] {
        runOnMainAfter(2, [&] {
            onMain = isMainThread();
            ran = true;
        });
        DelayedWork cancelled = runOnMainAfter(1ms, [&] { cancelledRan = true; });
        EXPECT_TRUE(cancelled.cancel());
    });
    worker.join();
    ASSERT_TRUE(test::waitUntil([&] { return ran.load(); }));
    test::processEvents();
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(cancelledRan.load());
}

TEST(MainThread, DelayedWorkRunsByDeadlineAndWorkOfOneDeadlineInTheOrderScheduled)
{
    Scheduler& scheduler = mainThreadScheduler();
    const std::chrono::nanoseconds now = scheduler.clock().now();
    std::vector<QString> order;
    auto note = [&order](const char* name) { return [&order, name] { order.push_back(QString::fromLatin1(name)); }; };
    scheduler.scheduleAt(now + 30ms, note("30"));
    scheduler.scheduleAt(now + 10ms, note("10 first"));
    DelayedWork cancelled = scheduler.scheduleAt(now + 5ms, note("cancelled"));
    scheduler.scheduleAt(now + 20ms, note("20"));
    scheduler.scheduleAt(now + 10ms, note("10 second"));
    scheduler.scheduleAt(now - 1ms, note("due"));
    std::thread worker([&] { scheduler.scheduleAt(now + 15ms, note("15 from a worker")); });
    worker.join();
    EXPECT_TRUE(cancelled.cancel());
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 6; }));
    test::processEvents();
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("due"), QStringLiteral("10 first"), QStringLiteral("10 second"),
                                           QStringLiteral("15 from a worker"), QStringLiteral("20"), QStringLiteral("30")}));
}

// All of it overdue by the time the main thread turns to it (the thread held
// past every deadline, the worker's work and the already-due work scheduled
// meanwhile): still run by deadline, then by order scheduled, wherever it was
// scheduled from; and the work a worker posted before it runs first.
TEST(MainThread, OverdueDelayedWorkRunsByDeadlineWhereverItWasScheduledFrom)
{
    Scheduler& scheduler = mainThreadScheduler();
    const std::chrono::nanoseconds now = scheduler.clock().now();
    std::vector<QString> order;
    std::mutex orderLock;
    auto note = [&](const char* name) {
        return [&, name] {
            const std::lock_guard hold(orderLock);
            order.push_back(QString::fromLatin1(name));
        };
    };
    scheduler.scheduleAt(now + 30ms, note("30"));
    scheduler.scheduleAt(now + 10ms, note("10 first"));
    scheduler.scheduleAt(now + 20ms, note("20"));
    scheduler.scheduleAt(now + 10ms, note("10 second"));
    // Held past every deadline before anything more is scheduled.
    while (scheduler.clock().now() < now + 40ms)
        std::this_thread::sleep_for(1ms);
    scheduler.scheduleAt(now + 25ms, note("25 due when scheduled"));
    std::thread worker([&] {
        runOnMain(note("posted by the worker"));
        scheduler.scheduleAt(now + 15ms, note("15 from a worker"));
        scheduler.scheduleAt(now + 35ms, note("35 from a worker"));
    });
    worker.join();
    scheduler.scheduleAt(now + 1ms, note("1 due when scheduled"));
    ASSERT_TRUE(test::waitUntil([&] {
        const std::lock_guard hold(orderLock);
        return order.size() == 9;
    }));
    test::processEvents();
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("posted by the worker"), QStringLiteral("1 due when scheduled"),
                                           QStringLiteral("10 first"), QStringLiteral("10 second"),
                                           QStringLiteral("15 from a worker"), QStringLiteral("20"),
                                           QStringLiteral("25 due when scheduled"), QStringLiteral("30"),
                                           QStringLiteral("35 from a worker")}));
}

// Work that waits in an event loop of its own (a modal dialog, a nested
// wait) lets the work due after it run meanwhile.
TEST(MainThread, DelayedWorkWaitingInAnEventLoopOfItsOwnLetsLaterDelayedWorkRun)
{
    bool laterRan = false;
    bool sawLater = false;
    bool waitingEnded = false;
    runOnMainAfter(1ms, [&] {
        sawLater = test::waitUntil([&] { return laterRan; });
        waitingEnded = true;
    });
    runOnMainAfter(5ms, [&] { laterRan = true; });
    ASSERT_TRUE(test::waitUntil([&] { return waitingEnded; }));
    EXPECT_TRUE(sawLater);
}

// The child of the test below: leaves work on the main thread's queue whose
// destruction posts again (a promise whose future a watcher still follows,
// as a coroutine waiting on it does), then returns, so the application
// object goes with the work still queued. It runs only when that test asks
// for it by name.
TEST(MainThreadExitChild, DISABLED_LeavesWorkQueuedWhoseDestructionPostsAgain)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("CORVALLET_MAIN_EXIT_CHILD"))
        << "runs only as the child of MainThreadExit.TheProcessEndsThoughWorkThatPostsAgainIsStillQueued";
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Never deleted, as the watcher of a coroutine left waiting is not.
    auto* watcher = new QFutureWatcher<void>;
    watcher->setFuture(promise->future());
    runOnMain([promise] { promise->finish(); });
    SUCCEED();
}

// A process whose application object goes while such work is still queued
// ends: before, it waited for ever on the event list Qt held locked.
TEST(MainThreadExit, TheProcessEndsThoughWorkThatPostsAgainIsStillQueued)
{
    // Generous: the child needs well under a second; a hang never ends.
    const test::TestProgramRun child =
        test::rerunTestProgram(QStringLiteral("MainThreadExitChild.DISABLED_LeavesWorkQueuedWhoseDestructionPostsAgain"),
                               QStringLiteral("CORVALLET_MAIN_EXIT_CHILD"), QStringLiteral("1"));
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.ended) << "the child hung at exit:\n" << child.output.toStdString();
    EXPECT_EQ(child.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
}

// A hand-back lives as long as its owner: what a worker hands back while the
// owner lives runs on the main thread; what it hands back once the owner is
// gone, and what was still queued as the owner went, does not run.
TEST(MainThread, AHandBackEndsWithItsOwner)
{
    auto owner = std::make_unique<MainHandBack>();
    const MainHandBack::Way way = owner->way();
    int ran = 0;
    std::thread([way, &ran] { way.post([&ran] { ++ran; }); }).join();
    ASSERT_TRUE(test::waitUntil([&] { return ran == 1; }));
    way.post([&ran] { ++ran; });  // queued, not run yet
    owner.reset();
    std::thread([way, &ran] { way.post([&ran] { ++ran; }); }).join();
    bool later = false;
    runOnMain([&later] { later = true; });
    ASSERT_TRUE(test::waitUntil([&] { return later; }));
    EXPECT_EQ(ran, 1);
}

// The child of the test below: a worker of an owner that went (a sheet
// closed) hands back only as the process ends, after the application
// object went.
TEST(MainHandBackExitChild, DISABLED_HandsBackAfterTheApplicationWent)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("CORVALLET_HAND_BACK_EXIT_CHILD"))
        << "runs only as the child of MainHandBackExit.AHandBackOfAnOwnerGoneReachesNoMainThread";
    struct AtEnd {
        std::thread worker;
        std::atomic<bool> go{false};
        ~AtEnd()
        {
            go = true;
            if (worker.joinable())
                worker.join();
        }
    };
    static AtEnd atEnd;
    auto owner = std::make_unique<MainHandBack>();
    atEnd.worker = std::thread([way = owner->way()] {
        while (!atEnd.go)
            std::this_thread::sleep_for(1ms);
        way.post([] {});
    });
    owner.reset();
    SUCCEED();
}

// Its hand-back is dropped by the owner's end, so nothing is said of work
// dropped for want of an application object.
TEST(MainHandBackExit, AHandBackOfAnOwnerGoneReachesNoMainThread)
{
    const test::TestProgramRun child =
        test::rerunTestProgram(QStringLiteral("MainHandBackExitChild.DISABLED_HandsBackAfterTheApplicationWent"),
                               QStringLiteral("CORVALLET_HAND_BACK_EXIT_CHILD"), QStringLiteral("1"));
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.ended) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
    EXPECT_FALSE(child.output.contains(QStringLiteral("no application object"))) << child.output.toStdString();
}

}  // namespace MainThreadTest_cpp
