/*
 * Drives the register of pending capture calls, first with a hand-moved clock and then from
 * several threads. registerCall hands out an id and notes the start time, queries compare ages
 * with a threshold in seconds, and complete removes the entry by its id.
 */
#include "recording/CaptureStallWatch.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace CaptureStallWatchTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

TEST(CaptureStallWatchTest, PendingCallsAreNamedByAgeUntilTheyComplete)
{
    ManualClock clock(100s);
    CaptureStallWatch watch(&clock);
    const QUuid start = watch.registerCall(QStringLiteral("capture session start"));
    clock.advance(2s);
    const QUuid stop = watch.registerCall(QStringLiteral("capture session stop"));
    EXPECT_TRUE(watch.isPending(start));
    // Entries hold the clock's reading at registration, here the 100 s the manual clock began
    // with.
    EXPECT_EQ(watch.entry(start)->started, 100.0);
    EXPECT_EQ(watch.pendingCount(), 2u);

    clock.advance(3s);  // start 5 s old, stop 3 s old
    EXPECT_EQ(watch.oldestPendingLabel(4), QStringLiteral("capture session start"));
    EXPECT_EQ(watch.oldestPendingLabel(1), QStringLiteral("capture session start"));  // the oldest, not the first found
    EXPECT_EQ(watch.oldestPendingLabel(5), QStringLiteral("capture session start"));  // as old as counts
    EXPECT_EQ(watch.oldestPendingLabel(5.5), std::nullopt);

    watch.complete(start);
    EXPECT_FALSE(watch.isPending(start));
    EXPECT_EQ(watch.oldestPendingLabel(4), std::nullopt);
    // With start gone, stop is the oldest at 3 s: too young for the threshold of 4 just above, old
    // enough for 2.
    EXPECT_EQ(watch.oldestStuck(2)->label, QStringLiteral("capture session stop"));
    watch.complete(stop);
    watch.complete(stop);  // completing twice is harmless
    EXPECT_EQ(watch.pendingCount(), 0u);
}

TEST(CaptureStallWatchTest, ManyThreadsRegisterAndCompleteAtOnce)
{
    CaptureStallWatch watch;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads make 500 register and complete pairs each, so 2000 in total; an entry
            // lost or left over by a race would show in the final count.
            for (int i = 0; i < 500; ++i)
                watch.complete(watch.registerCall(QStringLiteral("aux audio start")));
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(watch.pendingCount(), 0u);
    EXPECT_EQ(&CaptureStallWatch::shared(), &CaptureStallWatch::shared());
}

}  // namespace CaptureStallWatchTest_cpp
