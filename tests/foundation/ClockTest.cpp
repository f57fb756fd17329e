/*
 * Checks the system clocks, the handle of a delayed job, and a scheduler whose time moves only
 * when told to. A job is either begun or cancelled, whichever comes first, and copies of its
 * handle share that state. The scheduler test needs no sleeping: it queues jobs, advances the
 * clock by hand and compares the order and time at which each ran.
 */
#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace ClockTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

TEST(Clock, SystemClocksAreMonotonicAndBoottimeIsNotBehind)
{
    const auto first = SystemClock::shared().now();
    // The free function is read between two readings of the shared clock, so it fits in only if
    // both count from the same start.
    const double seconds = monotonicSeconds();
    const auto second = SystemClock::shared().now();
    EXPECT_LE(first, second);
    EXPECT_LE(Clock::toSeconds(first), seconds);
    EXPECT_LE(seconds, Clock::toSeconds(second));
    // CLOCK_BOOTTIME also counts suspended time, so it never trails CLOCK_MONOTONIC.
    EXPECT_GE(continuousSeconds(), monotonicSeconds() - 0.001);
}

TEST(Clock, DelayedWorkIsEitherCancelledOrStartedNeverBoth)
{
    DelayedWork work = DelayedWork::create();
    // The copy must see what happens through the original: after begin() on one, cancel() on the
    // other comes too late and returns false.
    DelayedWork copy = work;
    EXPECT_TRUE(copy.isPending());
    EXPECT_TRUE(work.begin());
    EXPECT_FALSE(copy.cancel());
    EXPECT_FALSE(work.isCancelled());

    DelayedWork other = DelayedWork::create();
    EXPECT_TRUE(other.cancel());
    EXPECT_FALSE(other.cancel());
    EXPECT_FALSE(other.begin());
    // A handle without a job has nothing to cancel.
    EXPECT_FALSE(DelayedWork().cancel());
}

TEST(ManualScheduler, RunsDueWorkInDeadlineOrderAtItsOwnDeadline)
{
    ManualScheduler scheduler;
    const auto start = scheduler.clock().now();
    std::vector<std::pair<char, std::chrono::nanoseconds>> ran;
    const auto record = [&](char name) {
        return [&, name] { ran.emplace_back(name, scheduler.clock().now() - start); };
    };

    // The jobs are queued out of order on purpose; a and b share a deadline and must run in the
    // order they were queued.
    scheduler.schedule(30ms, record('c'));
    scheduler.schedule(10ms, record('a'));
    scheduler.schedule(10ms, record('b'));
    DelayedWork cancelled = scheduler.schedule(20ms, record('x'));
    scheduler.schedule(20ms, [&] {
        record('d')();
        scheduler.schedule(5ms, record('e'));   // due within the same advance
        scheduler.schedule(50ms, record('f'));  // not due yet
    });
    cancelled.cancel();
    // Five jobs were queued and one cancelled, so four count.
    EXPECT_EQ(scheduler.pendingCount(), 4u);
    EXPECT_EQ(scheduler.nextDeadline(), start + 10ms);

    EXPECT_EQ(scheduler.runDue(), 0);
    // The clock stops at each deadline on the way to 40 ms. At 20 ms job d queues e for 25 ms,
    // which runs before c at 30 ms, making five in all.
    EXPECT_EQ(scheduler.advance(40ms), 5);
    EXPECT_EQ(scheduler.clock().now() - start, 40ms);
    const std::vector<std::pair<char, std::chrono::nanoseconds>> expected{
        {'a', 10ms}, {'b', 10ms}, {'d', 20ms}, {'e', 25ms}, {'c', 30ms}};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    // f was queued at 20 ms with a delay of 50 ms, so it is due at 70 ms, not at 40 + 50.
    EXPECT_EQ(scheduler.nextDeadline(), start + 70ms);
}

}  // namespace ClockTest_cpp
