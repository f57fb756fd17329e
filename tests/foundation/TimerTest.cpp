/*
 * Checks one-shot and repeating timers on three kinds of scheduler: a manual one whose clock moves
 * when told to, a serial queue with its own thread, and the main thread. The manual clock makes
 * the deadline tests exact, while the others wait for real fires. Handlers capture the test's
 * locals by reference, so the timer is declared where it is destroyed before its scheduler.
 */
#include "foundation/Timer.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <vector>

#include <sys/prctl.h>

namespace TimerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// One run of a 100 ms timer. `busy` is keyed by the fire's index from 0, so {1, 150ms} makes the
// second handler take 150 ms.
struct ScheduleCase {
    const char* name;
    // Handler run time (the clock moves while it runs), by fire index.
    std::map<int, std::chrono::milliseconds> busy;
    std::chrono::milliseconds advance;
    std::vector<std::chrono::milliseconds> fires;  // relative to the start
};

class TimerSchedule : public ::testing::TestWithParam<ScheduleCase> {};

}  // namespace

TEST_P(TimerSchedule, KeepsFixedRateDeadlines)
{
    const ScheduleCase& c = GetParam();
    ManualScheduler scheduler;
    const auto start = scheduler.clock().now();
    std::vector<std::chrono::milliseconds> fires;
    Timer timer(scheduler);
    timer.scheduleRepeating(100ms, [&] {
        fires.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.clock().now() - start));
        // The fire was pushed just above, so size minus one is its index. Moving the clock inside
        // the handler stands for time spent working.
        if (const auto it = c.busy.find(int(fires.size()) - 1); it != c.busy.end())
            scheduler.manualClock().advance(it->second);
    });
    scheduler.advance(c.advance);
    EXPECT_EQ(fires, c.fires);
    EXPECT_TRUE(timer.isActive());
}

// Traced: in shortStall the second fire starts at 200 and ends at 350, so the 300 deadline fires
// at 350 and the next at 400. In longStall it ends at 550, past 300, 400 and 500; these give one
// fire at 550, then 600. The last argument names the cases, and gtest accepts only letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Timer, TimerSchedule,
    ::testing::Values(
        ScheduleCase{"idle", {}, 500ms, {100ms, 200ms, 300ms, 400ms, 500ms}},
        // Handler time must not push later deadlines back.
        ScheduleCase{"slowHandlers", {{0, 30ms}, {1, 60ms}, {2, 99ms}}, 500ms, {100ms, 200ms, 300ms, 400ms, 500ms}},
        // Missed by less than a period: fires late once, then back on the grid.
        ScheduleCase{"shortStall", {{1, 150ms}}, 500ms, {100ms, 200ms, 350ms, 400ms, 500ms}},
        // Missed by more than a period: skips to the latest missed deadline, no burst.
        ScheduleCase{"longStall", {{1, 350ms}}, 700ms, {100ms, 200ms, 550ms, 600ms, 700ms}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Timer, OneShotRestartCancelAndDestroy)
{
    ManualScheduler scheduler;
    // Each handler adds its own power of ten, so the sum tells which of them ran.
    int fired = 0;
    {
        Timer timer(scheduler);
        timer.scheduleOnce(50ms, [&] { fired += 1; });
        timer.scheduleOnce(80ms, [&] { fired += 10; });  // replaces the first
        // At 60 ms the replaced timer would have fired at 50, while the new one is due at 80.
        scheduler.advance(60ms);
        EXPECT_EQ(fired, 0);
        scheduler.advance(40ms);
        EXPECT_EQ(fired, 10);
        EXPECT_FALSE(timer.isActive());

        timer.scheduleOnce(10ms, [&] { fired += 100; });
        timer.cancel();
        EXPECT_FALSE(timer.isActive());

        // Still active when the block ends, so the advance below shows that destruction stops it.
        timer.scheduleRepeating(10ms, [&] { fired += 1000; });
    }
    scheduler.advance(1s);
    EXPECT_EQ(fired, 10) << "cancelled and destroyed timers must not fire";
}

TEST(Timer, HandlerCanCancelItsOwnTimerAndHoldsItsOwnerWeakly)
{
    ManualScheduler scheduler;
    Timer timer(scheduler);
    int fired = 0;
    timer.scheduleRepeating(10ms, [&] {
        if (++fired == 3)
            timer.cancel();
    });
    // Leaves time for ten fires; the cancel inside the third handler holds the count at 3.
    scheduler.advance(100ms);
    EXPECT_EQ(fired, 3);

    struct Owner {
        int ticks = 0;
    };
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> watch = owner;
    // The same timer can be scheduled again after a cancel. bindWeak keeps a weak reference, so
    // the handler does not hold `owner`.
    timer.scheduleRepeating(10ms, bindWeak(owner, [](Owner& o) { ++o.ticks; }));
    scheduler.advance(20ms);
    EXPECT_EQ(owner->ticks, 2);
    owner.reset();
    EXPECT_TRUE(watch.expired()) << "the timer must not keep its owner alive";
    // Advances past further deadlines with the owner gone: the handler must do nothing then.
    scheduler.advance(50ms);
}

TEST(Timer, CancelFromAnotherThreadDoesNotWaitForARunningHandler)
{
    SerialQueue queue(QStringLiteral("com.corvallet.test.timer"));
    Timer timer(queue);
    std::atomic<int> fired{0};
    std::promise<void> entered;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    timer.scheduleRepeating(1ms, [&] {
        // Exactly the third fire enters here; a second set_value on the same promise would throw.
        if (++fired == 3) {
            entered.set_value();
            opened.wait();
        }
    });
    // Makes sure the handler is running and blocked before the cancel is tried.
    entered.get_future().wait();
    timer.cancel();  // the handler is still blocked: this must return
    EXPECT_FALSE(timer.isActive());
    gate.set_value();

    // Anything still due was scheduled before the cancel: a later marker
    // flushes it, and no fire may follow.
    std::atomic<bool> marker{false};
    queue.asyncAfter(20ms, [&] { marker = true; });
    ASSERT_TRUE(test::waitUntil([&] { return marker.load(); }));
    EXPECT_EQ(fired.load(), 3);
}

TEST(Timer, StrictTimersLowerTheSlackOfTheirThread)
{
    SerialQueue queue(QStringLiteral("com.corvallet.test.strict"));
    // Timer slack belongs to a thread, so it is read on the queue's thread through sync.
    const long before = queue.sync([] { return long(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)); });
    // A slack already at 1 ns would make the final check pass without the timer doing anything.
    ASSERT_GT(before, 1);
    std::atomic<bool> fired{false};
    // The second argument asks for a strict timer.
    Timer timer(queue, true);
    timer.scheduleOnce(1ms, [&] { fired = true; });
    ASSERT_TRUE(test::waitUntil([&] { return fired.load(); }));
    EXPECT_EQ(queue.sync([] { return long(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)); }), 1);
}

// Handler and test share the main thread, so plain variables are enough; the timer fires while the
// test waits in waitUntil.
TEST(Timer, RunsOnTheMainThread)
{
    Timer timer(mainThreadScheduler());
    int fired = 0;
    bool onMain = false;
    timer.scheduleRepeating(1ms, [&] {
        onMain = isMainThread();
        if (++fired == 2)
            timer.cancel();
    });
    ASSERT_TRUE(test::waitUntil([&] { return fired == 2; }));
    EXPECT_TRUE(onMain);
}

}  // namespace TimerTest_cpp
