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

}  // namespace MainThreadTest_cpp
