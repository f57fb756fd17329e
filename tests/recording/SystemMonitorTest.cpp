#include "recording/SystemMonitor.h"

#include "foundation/Clock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>

namespace SystemMonitorTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

using Ticks = SystemMonitor::Ticks;

// Hands out queued readings one per sample; an empty queue reads as a failure.
// Notes whether any read ran on the main thread.
struct ScriptedTicks {
    std::deque<std::optional<Ticks>> readings;
    std::atomic<int> reads{0};
    std::atomic<bool> readOnMain{false};
    SystemMonitor::TickReader reader()
    {
        return [this]() -> std::optional<Ticks> {
            ++reads;
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                readOnMain = true;
            if (readings.empty())
                return std::nullopt;
            auto next = readings.front();
            readings.pop_front();
            return next;
        };
    }
};

struct IntervalCase {
    const char* name;
    Ticks first;
    Ticks second;
    double expected;
};

class SystemMonitorInterval : public ::testing::TestWithParam<IntervalCase> {};

// Samples once and waits until the reading is applied on the main thread.
void sampleAndWait(SystemMonitor& monitor)
{
    QSignalSpy applied(&monitor, &SystemMonitor::sampleApplied);
    monitor.sample();
    ASSERT_TRUE(test::waitUntil([&] { return applied.count() == 1; }));
}

}  // namespace

// Ticks are {user, system, idle, nice}.
INSTANTIATE_TEST_SUITE_P(
    Intervals, SystemMonitorInterval,
    ::testing::Values(IntervalCase{"quarterBusy", {100, 50, 1000, 0}, {110, 65, 1075, 0}, 25.0},
                      IntervalCase{"niceCountsAsBusy", {0, 0, 0, 0}, {10, 10, 20, 20}, 66.66666666666667},
                      IntervalCase{"allIdle", {5, 5, 5, 5}, {5, 5, 105, 5}, 0.0},
                      IntervalCase{"noneIdle", {5, 5, 5, 5}, {35, 25, 5, 15}, 100.0},
                      // user wrapped: it adds nothing, not 2^64 - 100
                      IntervalCase{"wrappedCounterCountsZero", {100, 0, 0, 0}, {0, 30, 70, 0}, 30.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SystemMonitorInterval, BusyShareOfTheTicksBetweenTwoSamples)
{
    ScriptedTicks ticks;
    ticks.readings = {GetParam().first, GetParam().second};
    SystemMonitor monitor(ticks.reader());
    sampleAndWait(monitor);
    EXPECT_EQ(monitor.cpuPercent(), 0.0);
    EXPECT_TRUE(monitor.hasBaseline());
    sampleAndWait(monitor);
    EXPECT_DOUBLE_EQ(monitor.cpuPercent(), GetParam().expected);
}

TEST(SystemMonitorTest, AnIntervalWithoutTicksOrAFailedReadChangesNothing)
{
    ScriptedTicks ticks;
    ticks.readings = {Ticks{0, 0, 0, 0}, Ticks{10, 10, 20, 0}, Ticks{10, 10, 20, 0}, std::nullopt,
                      Ticks{10, 10, 120, 0}};
    SystemMonitor monitor(ticks.reader());
    sampleAndWait(monitor);
    sampleAndWait(monitor);
    EXPECT_DOUBLE_EQ(monitor.cpuPercent(), 50.0);
    sampleAndWait(monitor);  // no ticks at all
    EXPECT_DOUBLE_EQ(monitor.cpuPercent(), 50.0);
    sampleAndWait(monitor);  // failed read: baseline kept
    EXPECT_DOUBLE_EQ(monitor.cpuPercent(), 50.0);
    sampleAndWait(monitor);
    EXPECT_DOUBLE_EQ(monitor.cpuPercent(), 0.0);
}

TEST(SystemMonitorTest, AFailedFirstReadLeavesNoBaseline)
{
    ScriptedTicks ticks;
    ticks.readings = {std::nullopt, Ticks{0, 0, 0, 0}, Ticks{1, 0, 3, 0}};
    SystemMonitor monitor(ticks.reader());
    sampleAndWait(monitor);
    EXPECT_FALSE(monitor.hasBaseline());
    sampleAndWait(monitor);
    EXPECT_EQ(monitor.cpuPercent(), 0.0);
    sampleAndWait(monitor);
    EXPECT_DOUBLE_EQ(monitor.cpuPercent(), 25.0);
}

TEST(SystemMonitorTest, StartSamplesAtOnceThenEveryTwoSeconds)
{
    ManualScheduler scheduler;
    ScriptedTicks ticks;
    ticks.readings = {Ticks{0, 0, 0, 0}, Ticks{50, 0, 50, 0}, Ticks{50, 0, 150, 0}, Ticks{150, 0, 150, 0}};
    SystemMonitor monitor(ticks.reader(), &scheduler);
    QSignalSpy applied(&monitor, &SystemMonitor::sampleApplied);
    monitor.start();
    ASSERT_TRUE(test::waitUntil([&] { return applied.count() == 1; }));
    EXPECT_EQ(ticks.reads, 1);
    EXPECT_TRUE(monitor.hasBaseline());
    EXPECT_EQ(monitor.cpuPercent(), 0.0);  // right after start
    scheduler.advance(1999ms);
    test::processEvents();
    EXPECT_EQ(ticks.reads, 1);
    scheduler.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return applied.count() == 2; }));
    EXPECT_EQ(ticks.reads, 2);
    EXPECT_DOUBLE_EQ(monitor.cpuPercent(), 50.0);

    // A second start samples at once, keeps the baseline and replaces the timer.
    scheduler.advance(1s);
    monitor.start();
    ASSERT_TRUE(test::waitUntil([&] { return applied.count() == 3; }));
    EXPECT_EQ(ticks.reads, 3);
    EXPECT_DOUBLE_EQ(monitor.cpuPercent(), 0.0);
    scheduler.advance(1s);
    test::processEvents();
    EXPECT_EQ(ticks.reads, 3);  // the old timer's tick is gone
    scheduler.advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return applied.count() == 4; }));
    EXPECT_EQ(ticks.reads, 4);
    EXPECT_DOUBLE_EQ(monitor.cpuPercent(), 100.0);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    EXPECT_FALSE(ticks.readOnMain);
}

// Samples asked for back to back are applied in the order read, so each
// interval still lies between two neighbouring readings.
TEST(SystemMonitorTest, ReadsOffTheMainThreadAndAppliesInOrder)
{
    ScriptedTicks ticks;
    ticks.readings = {Ticks{0, 0, 0, 0}, Ticks{10, 0, 30, 0}, Ticks{10, 0, 30, 0}, Ticks{40, 0, 40, 0}};
    SystemMonitor monitor(ticks.reader());
    QSignalSpy applied(&monitor, &SystemMonitor::sampleApplied);
    QList<double> published;
    QObject::connect(&monitor, &SystemMonitor::cpuPercentChanged, [&] { published.append(monitor.cpuPercent()); });
    for (int i = 0; i < 4; ++i)
        monitor.sample();
    EXPECT_FALSE(monitor.hasBaseline());  // nothing is applied inside the call
    ASSERT_TRUE(test::waitUntil([&] { return applied.count() == 4; }));
    EXPECT_FALSE(ticks.readOnMain);
    // 10 of 40, then an interval without ticks, then 30 of 40
    EXPECT_EQ(published, (QList<double>{25.0, 75.0}));
}

TEST(SystemMonitorTest, ParsesTheAggregateLineOfProcStat)
{
    struct Case {
        const char* text;
        std::optional<Ticks> expected;
    };
    const Case cases[] = {
        // user nice system idle iowait irq softirq steal guest guest_nice
        {"cpu  1000 20 300 5000 40 5 6 7 0 0\ncpu0 500 10 150 2500 20 2 3 3 0 0\n", Ticks{1000, 311, 5040, 20}},
        {"cpu 1 2 3 4\n", Ticks{1, 3, 4, 2}},  // old kernels: four fields
        {"cpu0 1 2 3 4 5 6 7\n", std::nullopt},
        {"cpu 1 2 3\n", std::nullopt},
        {"cpu 1 2 x 4 5\n", std::nullopt},
        {"cpu 1 2 -3 4 5\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = SystemMonitor::parseProcStat(QByteArray(c.text));
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->user, c.expected->user);
            EXPECT_EQ(parsed->system, c.expected->system);
            EXPECT_EQ(parsed->idle, c.expected->idle);
            EXPECT_EQ(parsed->nice, c.expected->nice);
        }
    }
    // This computer's own counters parse and only move forward.
    const auto first = SystemMonitor::readProcStat();
    ASSERT_TRUE(first.has_value());
    const auto second = SystemMonitor::readProcStat();
    ASSERT_TRUE(second.has_value());
    EXPECT_GE(second->idle + second->user + second->system + second->nice,
              first->idle + first->user + first->system + first->nice);
}

}  // namespace SystemMonitorTest_cpp
