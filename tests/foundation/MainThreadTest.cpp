#include "foundation/MainThread.h"

#include "support/TestSupport.h"

#include <QObject>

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

}  // namespace MainThreadTest_cpp
