#include "foundation/RealtimeThreadPriority.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace RealtimeThreadPriorityTest_cpp {

using namespace corvallet;
using Role = RealtimeThreadPriority::Role;

namespace {

// A system with the given limit that grants up to `grantsUpTo` (0: refuses
// everything with `refusal`), remembering what was asked.
struct FakeSystem {
    rlim_t limit = 0;
    int grantsUpTo = 0;
    int refusal = EPERM;
    std::mutex lock;
    std::vector<int> asked;

    RealtimeThreadPriority::System system()
    {
        RealtimeThreadPriority::System s;
        s.priorityLimit = [this] { return limit; };
        s.setCurrentThread = [this](int priority) {
            std::lock_guard guard(lock);
            asked.push_back(priority);
            return priority <= grantsUpTo ? 0 : refusal;
        };
        return s;
    }
};

}  // namespace

TEST(RealtimeThreadPriority, AsksForAModestPriorityWithinTheLimit)
{
    struct Case {
        const char* name;
        rlim_t limit;
        int grantsUpTo;
        Role role;
        int asked;
        std::optional<int> granted;
    };
    const Case cases[] = {
        {"no limit", RLIM_INFINITY, 99, Role::capture, RealtimeThreadPriority::capturePriority, RealtimeThreadPriority::capturePriority},
        {"writer below capture", RLIM_INFINITY, 99, Role::writer, RealtimeThreadPriority::writerPriority, RealtimeThreadPriority::writerPriority},
        {"capped at a low limit", 5, 5, Role::capture, 5, 5},
        {"a high limit is not used up", 50, 99, Role::capture, RealtimeThreadPriority::capturePriority, RealtimeThreadPriority::capturePriority},
        {"limit 0, privileged", 0, 99, Role::capture, RealtimeThreadPriority::capturePriority, RealtimeThreadPriority::capturePriority},
        {"limit 0, refused", 0, 0, Role::writer, RealtimeThreadPriority::writerPriority, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeSystem fake;
        fake.limit = c.limit;
        fake.grantsUpTo = c.grantsUpTo;
        RealtimeThreadPriority priority(fake.system());
        QStringList lines;
        priority.setLogSink([&](const QString& line) { lines.append(line); });
        EXPECT_EQ(priority.applyToCurrentThread(c.role), c.granted) << c.name;
        EXPECT_EQ(fake.asked, std::vector<int>{c.asked}) << c.name;
        EXPECT_EQ(lines.size(), c.granted ? 0 : 1) << c.name;
    }
}

// A refusal is said once per process, however many threads ask, in words
// that name the limit; a line said before the log is there reaches it.
TEST(RealtimeThreadPriority, SaysOnceWhenItIsNotGranted)
{
    FakeSystem fake;
    RealtimeThreadPriority priority(fake.system());
    EXPECT_FALSE(priority.applyToCurrentThread(Role::capture));
    EXPECT_FALSE(priority.applyToCurrentThread(Role::writer));
    QStringList lines;
    priority.setLogSink([&](const QString& line) { lines.append(line); });
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Real-time scheduling was not granted for the capture thread")))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("RLIMIT_RTPRIO is 0"))) << lines.first().toStdString();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { (void)priority.applyToCurrentThread(Role::capture); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(lines.size(), 1);
    EXPECT_EQ(fake.asked.size(), 6u);

    FakeSystem other;
    other.limit = 20;
    other.refusal = EINVAL;
    RealtimeThreadPriority refused(other.system());
    QStringList otherLines;
    refused.setLogSink([&](const QString& line) { otherLines.append(line); });
    EXPECT_FALSE(refused.applyToCurrentThread(Role::writer));
    ASSERT_EQ(otherLines.size(), 1);
    EXPECT_TRUE(otherLines.first().contains(QStringLiteral("writer thread"))) << otherLines.first().toStdString();
}

// On this computer: a thread that is granted runs round robin at the asked
// priority; one that is not keeps normal scheduling. Threads it starts get
// normal scheduling either way.
TEST(RealtimeThreadPriority, TheRealSystemGrantsOrLeavesTheThreadAsItWas)
{
    std::optional<int> granted;
    int policy = -1;
    int childPolicy = -1;
    std::thread thread([&] {
        RealtimeThreadPriority priority;
        priority.setLogSink([](const QString&) {});
        granted = priority.applyToCurrentThread(Role::capture);
        policy = sched_getscheduler(0);
        std::thread child([&] { childPolicy = sched_getscheduler(0); });
        child.join();
    });
    thread.join();
    if (granted) {
        EXPECT_EQ(policy, SCHED_RR | SCHED_RESET_ON_FORK);
        EXPECT_EQ(*granted, RealtimeThreadPriority::capturePriority);
    } else {
        EXPECT_EQ(policy, SCHED_OTHER);
    }
    EXPECT_EQ(childPolicy, SCHED_OTHER);
}

// The processors the calling thread may run on.
int processorCount()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : -1;
}

// The threads a step starts (an encoder's workers) get the role's real-time
// scheduling where the system grants it, on all processors but one (left to
// the rest of the program); the calling thread gets its own scheduling and
// processors back afterwards, and a thread it starts later gets normal
// scheduling again.
TEST(RealtimeThreadPriority, ThreadsStartedForTheRoleRunAsItAsksAndTheCallerIsPutBack)
{
    std::optional<int> granted;
    int before = -1;
    int after = -1;
    int startedPolicy = -1;
    int startedPriority = -1;
    int laterPolicy = -1;
    int processorsBefore = -1;
    int processorsAfter = -1;
    int startedProcessors = -1;
    std::thread thread([&] {
        RealtimeThreadPriority priority;
        priority.setLogSink([](const QString&) {});
        before = sched_getscheduler(0);
        processorsBefore = processorCount();
        granted = priority.startThreadsAtPriority(Role::writer, [&] {
            std::thread started([&] {
                startedProcessors = processorCount();
                startedPolicy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
                sched_param parameter{};
                sched_getparam(0, &parameter);
                startedPriority = parameter.sched_priority;
            });
            started.join();
        });
        after = sched_getscheduler(0);
        processorsAfter = processorCount();
        std::thread later([&] { laterPolicy = sched_getscheduler(0); });
        later.join();
    });
    thread.join();
    EXPECT_EQ(after, before);
    EXPECT_EQ(processorsAfter, processorsBefore);
    EXPECT_EQ(laterPolicy, SCHED_OTHER);
    if (granted) {
        EXPECT_EQ(*granted, RealtimeThreadPriority::writerPriority);
        EXPECT_EQ(startedPolicy, SCHED_RR);
        EXPECT_EQ(startedPriority, RealtimeThreadPriority::writerPriority);
        EXPECT_EQ(startedProcessors, processorsBefore >= 2 ? processorsBefore - 1 : processorsBefore);
    } else {
        EXPECT_EQ(startedPolicy, SCHED_OTHER);
        EXPECT_EQ(startedProcessors, processorsBefore);
    }
}

// The main thread during a take runs above the writer's threads and below
// the capture's where the system grants real-time scheduling, with "reset on
// fork", so a thread it starts while raised runs at normal scheduling; it
// gets its own scheduling and processors back from the step. Where the
// system refuses there is no step and nothing changed.
TEST(RealtimeThreadPriority, ARaisedThreadRunsAboveTheWriterUntilItsStepPutsItBack)
{
    EXPECT_GT(RealtimeThreadPriority::mainThreadPriority, RealtimeThreadPriority::writerPriority);
    EXPECT_LT(RealtimeThreadPriority::mainThreadPriority, RealtimeThreadPriority::capturePriority);
    int before = -1;
    int raisedPolicy = -1;
    int raisedPriority = -1;
    int startedPolicy = -1;
    int startedPriority = -1;
    int after = -1;
    int processorsBefore = -1;
    int processorsAfter = -1;
    bool stepped = false;
    std::thread thread([&] {
        RealtimeThreadPriority priority;
        priority.setLogSink([](const QString&) {});
        before = sched_getscheduler(0);
        processorsBefore = processorCount();
        const std::function<void()> putBack = priority.raiseCurrentThread(Role::mainThread);
        stepped = bool(putBack);
        raisedPolicy = sched_getscheduler(0);
        sched_param parameter{};
        sched_getparam(0, &parameter);
        raisedPriority = parameter.sched_priority;
        std::thread started([&] {
            startedPolicy = sched_getscheduler(0);
            sched_param own{};
            sched_getparam(0, &own);
            startedPriority = own.sched_priority;
        });
        started.join();
        if (putBack)
            putBack();
        after = sched_getscheduler(0);
        processorsAfter = processorCount();
    });
    thread.join();
    EXPECT_EQ(after, before);
    EXPECT_EQ(processorsAfter, processorsBefore);
    EXPECT_EQ(startedPolicy, SCHED_OTHER);
    EXPECT_EQ(startedPriority, 0);
    if (stepped) {
        EXPECT_EQ(raisedPolicy, SCHED_RR | SCHED_RESET_ON_FORK);
        EXPECT_EQ(raisedPriority, RealtimeThreadPriority::mainThreadPriority);
    } else {
        EXPECT_EQ(raisedPolicy, before);
    }
}

}  // namespace RealtimeThreadPriorityTest_cpp
