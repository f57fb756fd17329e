#include "foundation/PriorityInheritingMutex.h"

#include "foundation/RealtimeThreadPriority.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace PriorityInheritingMutexTest_cpp {

using namespace corvallet;

namespace {

// A thread's state letter and its priority as the kernel schedules it now
// (boosts included: -1 - the real-time priority, 20 + nice at normal
// scheduling), from /proc/self/task/<tid>/stat.
struct ThreadLook {
    char state = '?';
    int priority = 0;
};
std::optional<ThreadLook> lookAt(pid_t thread)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // "tid (name) S ...": the fields after the name's closing parenthesis,
    // the state first, the priority the 16th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 16 || fields[0].isEmpty())
        return std::nullopt;
    return ThreadLook{fields[0].at(0), fields[15].toInt()};
}

struct Case {
    const char* name;
    PriorityInheritingMutex::Recursion recursion;
};

class PriorityInheritingMutexTest : public ::testing::TestWithParam<Case> {};

}  // namespace

// The holder, at normal scheduling, runs at the priority of the real-time
// thread waiting for the mutex until it lets go (a recursive one: until it
// has let go as often as it took it).
TEST_P(PriorityInheritingMutexTest, HolderRunsAtTheWaitersPriorityUntilItLetsGo)
{
    PriorityInheritingMutex mutex(GetParam().recursion);
    EXPECT_EQ(mutex.protocol(), PTHREAD_PRIO_INHERIT);
    const bool recursive = GetParam().recursion == PriorityInheritingMutex::Recursion::yes;
    const pid_t holder = ::gettid();
    const std::optional<ThreadLook> before = lookAt(holder);
    ASSERT_TRUE(before);
    ASSERT_GE(before->priority, 0) << "the test's own thread runs at real-time priority already";

    const int waiterPriority = RealtimeThreadPriority::inputPriority;
    std::atomic<pid_t> waiter{0};
    std::atomic<int> refused{-1};
    std::atomic<bool> took{false};
    mutex.lock();
    if (recursive)
        mutex.lock();
    std::thread thread([&] {
        sched_param parameter{};
        parameter.sched_priority = waiterPriority;
        refused = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &parameter);
        if (refused != 0)
            return;
        waiter = ::gettid();
        mutex.lock();
        took = true;
        mutex.unlock();
    });
    ASSERT_TRUE(test::waitUntil([&] { return refused != -1; }));
    if (refused != 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_RTPRIO, &limit);
        mutex.unlock();
        if (recursive)
            mutex.unlock();
        thread.join();
        FAIL() << "this computer grants the test no real-time scheduling (RLIMIT_RTPRIO " << limit.rlim_cur
               << "): " << std::strerror(refused);
    }
    // The waiter sleeps in the lock: nothing else it does sleeps.
    EXPECT_TRUE(test::waitUntil([&] {
        const std::optional<ThreadLook> look = lookAt(waiter);
        return look && look->state == 'S';
    }));
    if (recursive)
        mutex.unlock();
    const std::optional<ThreadLook> boosted = lookAt(holder);
    ASSERT_TRUE(boosted);
    EXPECT_EQ(boosted->priority, -1 - waiterPriority) << "normal: " << before->priority;
    EXPECT_FALSE(took);

    mutex.unlock();
    thread.join();
    EXPECT_TRUE(took);
    const std::optional<ThreadLook> after = lookAt(holder);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->priority, before->priority);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PriorityInheritingMutexTest,
                         ::testing::Values(Case{"plain", PriorityInheritingMutex::Recursion::no},
                                           Case{"recursive", PriorityInheritingMutex::Recursion::yes}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace PriorityInheritingMutexTest_cpp
