#include "foundation/RealtimeThreadPriority.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <string>
#include <unistd.h>
#include <functional>
#include <map>
#include <tuple>
#include <mutex>
#include <optional>
#include <cstring>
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
    // The threads' ids as the system knows them, and what other threads
    // were set to: {thread, priority}.
    std::vector<std::pair<pid_t, int>> moved;

    RealtimeThreadPriority::System system()
    {
        RealtimeThreadPriority::System s;
        s.priorityLimit = [this] { return limit; };
        s.setCurrentThread = [this](int priority) {
            std::lock_guard guard(lock);
            asked.push_back(priority);
            return priority <= grantsUpTo ? 0 : refusal;
        };
        s.currentThread = [] { return pid_t(gettid()); };
        s.setThread = [this](pid_t thread, int priority) {
            std::lock_guard guard(lock);
            moved.emplace_back(thread, priority);
            return 0;
        };
        return s;
    }
};

// The priorities the three roles get, in the order capture, main, writer
// (0: none granted).
std::vector<int> rolePriorities(RealtimeThreadPriority& priority)
{
    std::vector<int> granted;
    for (const Role role : {Role::capture, Role::mainThread, Role::writer})
        granted.push_back(priority.applyToCurrentThread(role).value_or(0));
    return granted;
}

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

// The roles keep their order (capture above the show-control inputs above
// the main thread above the writer) below the sound server's clients where one runs in real time and
// within the limit; today's priorities where neither lowers them. A ceiling
// that cannot keep the order is said once, naming what holds it, however
// many threads ask.
TEST(RealtimeThreadPriority, TheRolesKeepTheirOrderBelowTheSoundServersClientsAndWithinTheLimit)
{
    struct Case {
        std::string name;
        rlim_t limit;
        std::optional<int> server;
        std::vector<int> granted;
        int input;  // the show-control input threads' priority
        const char* said;  // in the one line, or null for none
    };
    std::vector<Case> cases = {
        {"no limit, no sound server", RLIM_INFINITY, std::nullopt, {10, 8, 7}, 9, nullptr},
        {"privileged, no sound server", 0, std::nullopt, {10, 8, 7}, 9, nullptr},
        {"JACK's default clients (5)", RLIM_INFINITY, 5, {4, 2, 1}, 3, nullptr},
        {"privileged under JACK's default clients", 0, 5, {4, 2, 1}, 3, nullptr},
        {"clients above today's priorities", RLIM_INFINITY, 70, {10, 8, 7}, 9, nullptr},
        {"clients at 11", RLIM_INFINITY, 11, {10, 8, 7}, 9, nullptr},
        {"clients at 4", RLIM_INFINITY, 4, {3, 1, 1}, 2, "the sound server's clients run at real-time priority 4"},
        {"clients at 3", RLIM_INFINITY, 3, {2, 1, 1}, 1, "the sound server's clients run at real-time priority 3"},
        {"clients at 1", RLIM_INFINITY, 1, {0, 0, 0}, 0, "run at normal priority"},
        {"a server whose clients run at normal scheduling", RLIM_INFINITY, 0, {0, 0, 0}, 0,
         "the sound server's clients run at normal scheduling"},
        {"privileged under a server at normal scheduling", 0, 0, {0, 0, 0}, 0, "run at normal priority"},
        {"a limit of 4 under clients at 5", 4, 5, {4, 2, 1}, 3, nullptr},
        {"a limit of 2 under clients at 5", 2, 5, {2, 1, 1}, 1, "RLIMIT_RTPRIO is 2"},
    };
    for (rlim_t limit = 1; limit <= 8; ++limit)
        cases.push_back({"RLIMIT_RTPRIO " + std::to_string(limit), limit, std::nullopt,
                         {int(limit), std::max(1, int(limit) - 2), std::max(1, int(limit) - 3)},
                         std::max(1, int(limit) - 1), limit < 4 ? "RLIMIT_RTPRIO is " : nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem fake;
        fake.limit = c.limit;
        fake.grantsUpTo = 99;
        RealtimeThreadPriority priority(fake.system());
        QStringList lines;
        std::mutex linesLock;
        priority.setLogSink([&](const QString& line) {
            std::lock_guard guard(linesLock);
            lines.append(line);
        });
        priority.setSoundServerClientPriority(c.server);
        EXPECT_EQ(priority.soundServerClientPriority(), c.server);
        EXPECT_EQ(rolePriorities(priority), c.granted);
        EXPECT_EQ(priority.priorityFor(Role::input), c.input);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] { EXPECT_EQ(rolePriorities(priority), c.granted); });
        for (std::thread& thread : threads)
            thread.join();
        if (c.said) {
            ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(lines.first().contains(QString::fromUtf8(c.said))) << lines.first().toStdString();
        } else {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
        }
        // Nothing is asked of the system where the ceiling leaves no
        // real-time priority.
        if (c.granted.front() == 0) {
            EXPECT_TRUE(fake.asked.empty());
        }
    }
}

// A server whose clients leave the take no real-time priority, known after
// one that only broke the roles' order (clients at 1 started beside clients
// at 2), is said too: the take records at normal scheduling, and the log
// says so. Each is said once however often the servers come and go.
TEST(RealtimeThreadPriority, ACeilingThatLeavesNoRealtimePriorityIsSaidAfterOneThatBrokeTheOrder)
{
    FakeSystem fake;
    fake.limit = RLIM_INFINITY;
    fake.grantsUpTo = 99;
    RealtimeThreadPriority priority(fake.system());
    QStringList lines;
    std::mutex linesLock;
    priority.setLogSink([&](const QString& line) {
        std::lock_guard guard(linesLock);
        lines.append(line);
    });
    for (int round = 0; round < 3; ++round) {
        priority.setSoundServerClientPriority(2, RealtimeThreadPriority::Reading::runningServers);
        EXPECT_EQ(rolePriorities(priority), (std::vector<int>{1, 1, 1}));
        priority.setSoundServerClientPriority(1, RealtimeThreadPriority::Reading::ownClient);
        EXPECT_EQ(rolePriorities(priority), (std::vector<int>{0, 0, 0}));
        priority.setSoundServerClientPriority(std::nullopt, RealtimeThreadPriority::Reading::ownClient);
    }
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("cannot keep their order"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("held to 0 at most"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("real-time priority 1"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("run at normal priority"))) << lines[1].toStdString();
}

// A sound server that starts or ends while the take's threads run moves
// them at once, each to its role's priority under the new ceiling; a thread
// that has ended is not reached, and neither is one whose raise was put back.
TEST(RealtimeThreadPriority, AChangeOfTheSoundServerMovesTheThreadsAlreadyRunning)
{
    FakeSystem fake;
    fake.limit = RLIM_INFINITY;
    fake.grantsUpTo = 99;
    RealtimeThreadPriority priority(fake.system());
    priority.setLogSink([](const QString&) {});
    std::mutex lock;
    std::condition_variable changed;
    bool applied = false;
    bool release = false;
    pid_t capture = 0;
    std::thread running([&] {
        ASSERT_EQ(priority.applyToCurrentThread(Role::capture), 10);
        std::unique_lock guard(lock);
        capture = pid_t(gettid());
        applied = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    pid_t ended = 0;
    std::thread([&] {
        ASSERT_EQ(priority.applyToCurrentThread(Role::writer), RealtimeThreadPriority::writerPriority);
        ended = pid_t(gettid());
    }).join();
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return applied; });
    }
    std::optional<pid_t> raised;
    std::thread([&] {
        const std::function<void()> putBack = priority.raiseCurrentThread(Role::mainThread);
        // No step to put back without the system's own thread state: raised
        // only where the system keeps it.
        raised = putBack ? std::optional<pid_t>(gettid()) : std::nullopt;
    }).join();
    priority.setSoundServerClientPriority(5);
    priority.setSoundServerClientPriority(5);
    priority.setSoundServerClientPriority(std::nullopt);
    // A server at normal scheduling, then none.
    priority.setSoundServerClientPriority(0);
    priority.setSoundServerClientPriority(std::nullopt);
    {
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    }
    running.join();
    priority.setSoundServerClientPriority(5);
    const std::vector<std::pair<pid_t, int>> expected{{capture, 4}, {capture, 10}, {capture, 0}, {capture, 10}};
    EXPECT_EQ(fake.moved, expected);
    EXPECT_NE(capture, ended);
    EXPECT_FALSE(raised);
}

// Each reading of the sound server's clients holds the roles below it on its
// own: the application's own JACK client's and the watch on the computer's
// running servers. The lowest counts; a reading withdrawn leaves the other's.
TEST(RealtimeThreadPriority, TheRolesStayBelowTheLowestReadingOfTheSoundServersClients)
{
    using Reading = RealtimeThreadPriority::Reading;
    struct Step {
        Reading from;
        std::optional<int> priority;
        std::optional<int> server;  // what the readings hold together
        int capture;                // the capture role's priority then
    };
    const std::vector<Step> steps = {
        {Reading::runningServers, 5, 5, 4},             // a JACK server the application does not use
        {Reading::ownClient, 7, 5, 4},                  // its own server's clients above it
        {Reading::runningServers, std::nullopt, 7, 6},  // the other server ends
        {Reading::runningServers, 3, 3, 2},             // one lower starts
        {Reading::ownClient, 0, 0, 0},                  // its own server at normal scheduling
        {Reading::ownClient, std::nullopt, 3, 2},
        {Reading::runningServers, std::nullopt, std::nullopt, 10},
    };
    FakeSystem fake;
    fake.limit = RLIM_INFINITY;
    fake.grantsUpTo = 99;
    RealtimeThreadPriority priority(fake.system());
    priority.setLogSink([](const QString&) {});
    pid_t capture = 0;
    std::thread([&] {
        ASSERT_EQ(priority.applyToCurrentThread(Role::capture), 10);
        capture = pid_t(gettid());
    }).join();
    // The thread ended: nothing reaches it. A running one is followed below.
    std::mutex lock;
    std::condition_variable changed;
    bool raised = false;
    bool release = false;
    std::thread running([&] {
        ASSERT_EQ(priority.applyToCurrentThread(Role::capture), 10);
        std::unique_lock guard(lock);
        capture = pid_t(gettid());
        raised = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return raised; });
    }
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "reading " << int(step.from) << " "
                                        << (step.priority ? std::to_string(*step.priority) : std::string("none")));
        fake.moved.clear();
        const std::optional<int> before = priority.soundServerClientPriority();
        priority.setSoundServerClientPriority(step.priority, step.from);
        EXPECT_EQ(priority.soundServerClientPriority(), step.server);
        EXPECT_EQ(priority.priorityFor(Role::capture), step.capture);
        // The running thread moves where what the readings hold changed.
        std::vector<std::pair<pid_t, int>> expected;
        if (before != step.server)
            expected.emplace_back(capture, step.capture);
        EXPECT_EQ(fake.moved, expected);
    }
    {
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    }
    running.join();
}

// The threads started for the writer (an encoder's workers) follow the sound
// server as long as they run, as they would have started under it: to normal
// scheduling ahead of other normal work (nice -10) once a real-time server
// is known, at normal scheduling under one whose clients run so, back at the
// writer's priority once none runs; also those that started while the
// server changed. A thread that has ended is not reached, nor a later thread
// given its id.
TEST(RealtimeThreadPriority, ThreadsStartedForARoleFollowTheSoundServerWhileTheyRun)
{
    using Reading = RealtimeThreadPriority::Reading;
    FakeSystem fake;
    fake.limit = RLIM_INFINITY;
    fake.grantsUpTo = 99;
    RealtimeThreadPriority::System system = fake.system();
    std::map<pid_t, unsigned long long> startTimes;
    std::vector<std::pair<pid_t, int>> nices;
    std::vector<pid_t> toStart;
    std::vector<std::optional<int>> keptAt;
    system.setCurrentThreadInherited = [](int) { return 0; };
    system.keepCurrentThread = []() -> std::function<void()> { return [] {}; };
    system.setCurrentThreadNormalInherited = [](int) -> std::function<void()> { return [] {}; };
    system.startKeepingProcessors = [&](const std::function<void()>& start, std::optional<int> nice) {
        start();
        keptAt.push_back(nice);
        for (const pid_t thread : toStart)
            startTimes[thread] = 1000 + unsigned(thread);
        return toStart;
    };
    system.threadStartTime = [&](pid_t thread) -> std::optional<unsigned long long> {
        std::lock_guard guard(fake.lock);
        const auto found = startTimes.find(thread);
        return found != startTimes.end() ? std::optional<unsigned long long>(found->second) : std::nullopt;
    };
    system.setThreadNice = [&](pid_t thread, int nice) {
        nices.emplace_back(thread, nice);
        return 0;
    };
    RealtimeThreadPriority priority(system);
    priority.setLogSink([](const QString&) {});
    const auto step = [&](std::optional<int> server, std::vector<std::pair<pid_t, int>> moved,
                          std::vector<std::pair<pid_t, int>> niced) {
        SCOPED_TRACE(testing::Message() << "server " << (server ? std::to_string(*server) : std::string("none")));
        fake.moved.clear();
        nices.clear();
        priority.setSoundServerClientPriority(server, Reading::runningServers);
        std::sort(fake.moved.begin(), fake.moved.end());
        std::sort(nices.begin(), nices.end());
        EXPECT_EQ(fake.moved, moved);
        EXPECT_EQ(nices, niced);
    };
    constexpr int writer = RealtimeThreadPriority::writerPriority;
    constexpr int nice = RealtimeThreadPriority::kStartedThreadsNice;

    // Started while no server is known: at the writer's priority.
    toStart = {101, 102};
    EXPECT_EQ(priority.startThreadsAtPriority(Role::writer, [] {}), writer);
    step(5, {{101, 0}, {102, 0}}, {{101, nice}, {102, nice}});
    step(std::nullopt, {{101, writer}, {102, writer}}, {});
    step(0, {{101, 0}, {102, 0}}, {});
    // 102 ends, and a later thread gets its id: neither is moved.
    startTimes[102] = 5;
    step(std::nullopt, {{101, writer}}, {});
    // Started beside a real-time server: at normal scheduling, then at the
    // writer's priority once the server has gone.
    step(5, {{101, 0}}, {{101, nice}});
    toStart = {103};
    EXPECT_EQ(priority.startThreadsAtPriority(Role::writer, [] {}), 0);
    step(std::nullopt, {{101, writer}, {103, writer}}, {});
    // A server found while they start: moved as soon as they are enrolled.
    toStart = {104};
    fake.moved.clear();
    nices.clear();
    EXPECT_EQ(priority.startThreadsAtPriority(
                  Role::writer, [&] { priority.setSoundServerClientPriority(5, Reading::runningServers); }),
              writer);
    EXPECT_TRUE(std::find(fake.moved.begin(), fake.moved.end(), std::make_pair(pid_t(104), 0)) != fake.moved.end());
    EXPECT_TRUE(std::find(nices.begin(), nices.end(), std::make_pair(pid_t(104), nice)) != nices.end());
    // Each start held its threads at the nice.
    EXPECT_EQ(keptAt, std::vector<std::optional<int>>(3, nice));
}

// On this computer, as root (the CI's): a thread started for the writer that
// adds 10 to its nice as it begins, as x265's workers do, runs at nice -10
// beside a real-time sound server all the same; one started while none was
// known runs at the writer's priority until one is, then at normal
// scheduling at that nice, and at the writer's priority again once the server
// has gone.
TEST(RealtimeThreadPriority, ThreadsStartedForTheWriterFollowTheSoundServerAtTheirNice)
{
    bool granted = false;
    std::thread([&] {
        sched_param parameter{};
        parameter.sched_priority = RealtimeThreadPriority::writerPriority;
        granted = sched_setscheduler(0, SCHED_RR, &parameter) == 0
                  && setpriority(PRIO_PROCESS, 0, RealtimeThreadPriority::kStartedThreadsNice) == 0;
    }).join();
    if (!granted)
        CORVALLET_MISSING() << "this process may not run threads at real-time priority "
                            << RealtimeThreadPriority::writerPriority << " or at nice "
                            << RealtimeThreadPriority::kStartedThreadsNice << " (not root, no CAP_SYS_NICE)";
    // policy, priority and nice of a thread.
    const auto schedulingOf = [](pid_t thread) {
        sched_param parameter{};
        (void)sched_getparam(thread, &parameter);
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(thread));
        return std::make_tuple(sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK, parameter.sched_priority, nice);
    };
    constexpr int nice = RealtimeThreadPriority::kStartedThreadsNice;
    const auto atNormal = std::make_tuple(SCHED_OTHER, 0, nice);
    for (const bool serverFirst : {true, false}) {
        SCOPED_TRACE(serverFirst ? "server known first" : "server known later");
        RealtimeThreadPriority priority;
        priority.setLogSink([](const QString&) {});
        if (serverFirst)
            priority.setSoundServerClientPriority(5);
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        std::atomic<pid_t> started = 0;
        std::thread worker;
        std::thread([&] {
            (void)priority.startThreadsAtPriority(Role::writer, [&] {
                worker = std::thread([&] {
                    started = pid_t(gettid());
                    (void)::nice(10);
                    std::unique_lock guard(lock);
                    changed.wait(guard, [&] { return done; });
                });
            });
        }).join();
        ASSERT_TRUE(test::waitUntil([&] { return started.load() != 0; }));
        const auto atWriter = [&] {
            const auto [policy, at, niceNow] = schedulingOf(started);
            return policy == SCHED_RR && at == RealtimeThreadPriority::writerPriority;
        };
        if (!serverFirst) {
            EXPECT_TRUE(atWriter());
            priority.setSoundServerClientPriority(5);
        }
        EXPECT_TRUE(test::waitUntil([&] { return schedulingOf(started) == atNormal; }))
            << "policy " << std::get<0>(schedulingOf(started)) << ", priority " << std::get<1>(schedulingOf(started))
            << ", nice " << std::get<2>(schedulingOf(started));
        priority.setSoundServerClientPriority(std::nullopt);
        EXPECT_TRUE(atWriter());
        {
            std::lock_guard guard(lock);
            done = true;
        }
        changed.notify_all();
        worker.join();
    }
}

// The processors the calling thread may run on.
int processorCount()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : -1;
}

// The processors a thread may run on, and whether the process' highest
// one is among them.
std::pair<int, bool> processorsOf(pid_t thread)
{
    cpu_set_t allowed;
    cpu_set_t process;
    CPU_ZERO(&allowed);
    CPU_ZERO(&process);
    if (sched_getaffinity(thread, sizeof allowed, &allowed) != 0 || sched_getaffinity(getpid(), sizeof process, &process) != 0)
        return {-1, false};
    int highest = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &process))
            highest = cpu;
    return {CPU_COUNT(&allowed), highest >= 0 && CPU_ISSET(highest, &allowed)};
}

// On this computer, where real-time scheduling is granted: the capture and
// writer threads run on all the process' processors but its highest, which
// is left to the main thread, the cue inputs and the servers, also a thread
// started by one of them that asks again; the main thread's role keeps every
// processor. A change of the sound server moves a running thread at once.
TEST(RealtimeThreadPriority, TheTakesThreadsLeaveOneProcessorAndFollowTheSoundServer)
{
    const int processors = processorsOf(0).first;
    ASSERT_GT(processors, 0);
    RealtimeThreadPriority priority;
    priority.setLogSink([](const QString&) {});
    std::optional<int> granted;
    std::pair<int, bool> capture;
    std::pair<int, bool> startedByCapture;
    std::pair<int, bool> main;
    int moved = -1;
    int movedBack = -1;
    std::thread([&] {
        granted = priority.applyToCurrentThread(Role::capture);
        capture = processorsOf(0);
        std::thread([&] {
            (void)priority.applyToCurrentThread(Role::writer);
            startedByCapture = processorsOf(0);
        }).join();
        priority.setSoundServerClientPriority(5);
        sched_param parameter{};
        sched_getparam(0, &parameter);
        moved = parameter.sched_priority;
        priority.setSoundServerClientPriority(std::nullopt);
        sched_getparam(0, &parameter);
        movedBack = parameter.sched_priority;
    }).join();
    std::thread([&] {
        (void)priority.applyToCurrentThread(Role::mainThread);
        main = processorsOf(0);
    }).join();
    if (!granted) {
        EXPECT_EQ(capture.first, processors);
        return;
    }
    const int left = processors >= 2 ? processors - 1 : processors;
    EXPECT_EQ(capture, std::make_pair(left, processors < 2));
    EXPECT_EQ(startedByCapture, std::make_pair(left, processors < 2));
    EXPECT_EQ(main, std::make_pair(processors, true));
    EXPECT_EQ(moved, 4);
    EXPECT_EQ(movedBack, RealtimeThreadPriority::capturePriority);
}

// A show-control input thread asks for the input role's real-time priority
// and the started threads' nice: raised where either is granted; where both
// are refused the nice's refusal is said once, with the reason. Under a
// server whose clients run at normal scheduling it asks for no real time.
TEST(RealtimeThreadPriority, AnInputThreadRunsBelowTheTakesThreadsOrAtANiceWhereRealTimeIsRefused)
{
    struct Case {
        const char* name;
        int grantsUpTo;
        int niceRefusal;
        std::optional<int> server;
        std::vector<int> asked;
        bool raised;
    };
    const Case cases[] = {
        {"both granted", 99, 0, std::nullopt, {RealtimeThreadPriority::inputPriority}, true},
        {"real time refused, nice granted", 0, 0, std::nullopt, {RealtimeThreadPriority::inputPriority}, true},
        {"real time granted, nice refused", 99, EACCES, std::nullopt, {RealtimeThreadPriority::inputPriority}, true},
        {"both refused", 0, EACCES, std::nullopt, {RealtimeThreadPriority::inputPriority}, false},
        {"under JACK's default clients (5)", 99, 0, 5, {3}, true},
        {"under a server at normal scheduling", 99, 0, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem fake;
        fake.grantsUpTo = c.grantsUpTo;
        std::vector<int> nices;
        RealtimeThreadPriority::System system = fake.system();
        system.setCurrentThreadNice = [&](int nice) {
            nices.push_back(nice);
            return c.niceRefusal;
        };
        RealtimeThreadPriority priority(system);
        priority.setSoundServerClientPriority(c.server);
        QStringList lines;
        priority.setLogSink([&](const QString& line) { lines.append(line); });
        EXPECT_EQ(priority.raiseCurrentInputThread(), c.raised);
        EXPECT_EQ(priority.raiseCurrentInputThread(), c.raised);
        std::vector<int> askedTwice = c.asked;
        askedTwice.insert(askedTwice.end(), c.asked.begin(), c.asked.end());
        EXPECT_EQ(fake.asked, askedTwice);
        EXPECT_EQ(nices, std::vector<int>(2, RealtimeThreadPriority::kStartedThreadsNice));
        const QStringList niceLines = lines.filter(QStringLiteral("nice -10"));
        if (c.raised) {
            EXPECT_TRUE(niceLines.isEmpty()) << niceLines.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(niceLines.size(), 1);
            EXPECT_TRUE(niceLines.first().contains(QStringLiteral("nice -10: ") + QString::fromLocal8Bit(std::strerror(EACCES))))
                << niceLines.first().toStdString();
        }
    }
    // On this computer: the input role's round robin where the system grants
    // it, else normal scheduling at the nice where it lets the thread have it.
    int nice = 1;
    int policy = -1;
    sched_param parameter{};
    bool raised = false;
    std::thread([&] {
        RealtimeThreadPriority priority;
        priority.setLogSink([](const QString&) {});
        raised = priority.raiseCurrentInputThread();
        nice = getpriority(PRIO_PROCESS, 0);
        policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        (void)sched_getparam(0, &parameter);
    }).join();
    if (policy == SCHED_RR) {
        EXPECT_EQ(parameter.sched_priority, RealtimeThreadPriority::inputPriority);
        EXPECT_TRUE(raised);
    } else {
        EXPECT_EQ(policy, SCHED_OTHER);
        EXPECT_EQ(nice, raised ? RealtimeThreadPriority::kStartedThreadsNice : 0);
    }
}

// An input thread at real time earns a quarter of a processor and may run
// ahead of it by its reserve: a burst, and a spell above its share (each cue
// dearer while another thread writes a large file), keep it at its priority;
// once the reserve is spent it runs at normal scheduling, uncharged, until it
// has earned its budget again. The lowering is said once, naming the thread.
// Its CPU time is read at most once a millisecond. A thread that got no real
// time is never moved.
TEST(RealtimeThreadPriority, AnInputThreadThatSpendsItsReserveRunsAtNormalSchedulingUntilItEarnsItsBudget)
{
    using std::chrono::milliseconds;
    struct Step {
        double nowMs;
        double usedMs;
        std::optional<int> movedTo;  // what the thread is set to at this work
    };
    const int input = RealtimeThreadPriority::inputPriority;
    const std::vector<Step> steps = {
        {0, 0, std::nullopt},
        {10, 20, std::nullopt},     // a burst: the reserve holds 32.5 ms after it
        {30, 24.5, std::nullopt},   // 33
        {30.5, 60, std::nullopt},   // not looked at: less than a millisecond since the last look
        {40, 70, 0},                // the reserve spent: normal scheduling
        {60, 80, std::nullopt},     // lowered; what it uses now is not charged
        {160, 90, std::nullopt},    // 20 ms earned back
        {180, 95, input},           // 25 ms: back at its priority
        {1180, 262, std::nullopt},  // a sixth of a processor for a second: the reserve full
        {1200, 268, std::nullopt},  // from here 30% for 280 ms: drawn on, not spent
        {1270, 289, std::nullopt},  // (27 ms of the 100 ms since 1180)
        {1480, 352, std::nullopt},  // 35 ms left
        {1500, 372, std::nullopt},  // a flood: all of a processor
        {1530, 402, 0},             // spent again
        {5000, 402, input},         // the next work after a quiet spell finds it raised again
    };
    int looks = 0;
    std::chrono::nanoseconds now{0};
    std::chrono::nanoseconds used{0};
    for (const bool realtime : {true, false}) {
        SCOPED_TRACE(realtime);
        FakeSystem fake;
        fake.grantsUpTo = realtime ? 99 : 0;
        RealtimeThreadPriority::System system = fake.system();
        system.setCurrentThreadNice = [](int) { return 0; };
        system.monotonicNow = [&] { return now; };
        system.currentThreadCpuTime = [&] {
            ++looks;
            return used;
        };
        RealtimeThreadPriority priority(system);
        QStringList lines;
        priority.setLogSink([&](const QString& line) { lines.append(line); });
        std::thread([&] {
            pthread_setname_np(pthread_self(), "udp-53000");
            ASSERT_TRUE(priority.raiseCurrentInputThread());
            looks = 0;
            for (const Step& step : steps) {
                SCOPED_TRACE(step.nowMs);
                now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::milli>(step.nowMs))
                      + milliseconds(1000);
                used = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::milli>(step.usedMs));
                fake.moved.clear();
                priority.noteInputWork();
                if (realtime && step.movedTo) {
                    ASSERT_EQ(fake.moved.size(), 1u);
                    EXPECT_EQ(fake.moved.front(), std::make_pair(pid_t(gettid()), *step.movedTo));
                } else {
                    EXPECT_TRUE(fake.moved.empty());
                }
            }
        }).join();
        if (realtime) {
            EXPECT_EQ(looks, int(steps.size()) - 1);
            ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(lines.first().contains(QStringLiteral("udp-53000"))) << lines.first().toStdString();
            EXPECT_TRUE(lines.first().contains(QStringLiteral("normal scheduling"))) << lines.first().toStdString();
        } else {
            EXPECT_EQ(looks, 0);
            EXPECT_TRUE(lines.isEmpty());
        }
    }
}

// The threads a step starts (an encoder's workers) get the role's real-time
// scheduling where the system grants it, on all processors but one (left to
// the rest of the program); the calling thread gets its own scheduling and
// processors back afterwards, and a thread it starts later gets normal
// scheduling again. While a real-time sound server runs (its clients at 5),
// the threads start at normal scheduling, still on all processors but one,
// also from a caller that runs at the writer's real-time priority itself.
// Under a server whose clients run at normal scheduling they start as the
// caller runs, at normal scheduling, on all its processors.
TEST(RealtimeThreadPriority, ThreadsStartedForTheRoleRunAsItAsksAndTheCallerIsPutBack)
{
    struct Case {
        std::optional<int> server;
        bool callerRaised;
    };
    for (const Case c : {Case{std::nullopt, false}, Case{5, false}, Case{5, true}, Case{0, false}, Case{0, true}}) {
        SCOPED_TRACE(testing::Message() << "server " << (c.server ? std::to_string(*c.server) : std::string("none")) << ", caller raised " << c.callerRaised);
        std::optional<int> granted;
        int before = -1;
        int after = -1;
        int startedPolicy = -1;
        int startedPriority = -1;
        int laterPolicy = -1;
        int processorsBefore = -1;
        int processorsAfter = -1;
        int startedProcessors = -1;
        int niceBefore = 1;
        int niceAfter = 2;
        int startedNice = 3;
        std::thread thread([&] {
            RealtimeThreadPriority priority;
            priority.setLogSink([](const QString&) {});
            priority.setSoundServerClientPriority(c.server);
            if (c.callerRaised)
                (void)priority.applyToCurrentThread(Role::writer);
            before = sched_getscheduler(0);
            niceBefore = getpriority(PRIO_PROCESS, 0);
            processorsBefore = processorCount();
            granted = priority.startThreadsAtPriority(Role::writer, [&] {
                std::thread started([&] {
                    startedProcessors = processorCount();
                    startedPolicy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
                    sched_param parameter{};
                    sched_getparam(0, &parameter);
                    startedPriority = parameter.sched_priority;
                    startedNice = getpriority(PRIO_PROCESS, 0);
                });
                started.join();
            });
            after = sched_getscheduler(0);
            niceAfter = getpriority(PRIO_PROCESS, 0);
            processorsAfter = processorCount();
            std::thread later([&] { laterPolicy = sched_getscheduler(0); });
            later.join();
        });
        thread.join();
        EXPECT_EQ(after, before);
        EXPECT_EQ(niceAfter, niceBefore);
        EXPECT_EQ(processorsAfter, processorsBefore);
        EXPECT_EQ(laterPolicy, SCHED_OTHER);
        if (c.server == 0) {
            // A server at normal scheduling: nothing raised, nothing narrowed.
            EXPECT_EQ(granted, std::nullopt);
            EXPECT_EQ(startedPolicy, SCHED_OTHER);
            EXPECT_EQ(startedNice, niceBefore);
            EXPECT_EQ(startedProcessors, processorsBefore);
        } else if (c.server) {
            const int processors = processorCount();
            // Ahead of other normal work where the system lets a thread
            // raise its nice.
            int mayRaise = 0;
            std::thread([&] { mayRaise = setpriority(PRIO_PROCESS, 0, RealtimeThreadPriority::kStartedThreadsNice) == 0; })
                .join();
            EXPECT_EQ(startedNice, mayRaise ? RealtimeThreadPriority::kStartedThreadsNice : 0);
            EXPECT_EQ(granted, std::optional<int>(0));
            EXPECT_EQ(startedPolicy, SCHED_OTHER);
            EXPECT_EQ(startedPriority, 0);
            EXPECT_EQ(startedProcessors, processors >= 2 ? processors - 1 : processors);
        } else if (granted) {
            EXPECT_EQ(*granted, RealtimeThreadPriority::writerPriority);
            EXPECT_EQ(startedPolicy, SCHED_RR);
            EXPECT_EQ(startedPriority, RealtimeThreadPriority::writerPriority);
            EXPECT_EQ(startedProcessors, processorsBefore >= 2 ? processorsBefore - 1 : processorsBefore);
        } else {
            EXPECT_EQ(startedPolicy, SCHED_OTHER);
            EXPECT_EQ(startedProcessors, processorsBefore);
        }
    }
}

// A started thread that asks for every processor once it has begun (as
// x265's workers ask for their NUMA node) is held to its caller's
// processors: when it asks at once, also where the caller runs on one
// processor already (a writer's thread) at real-time priority or beside a
// real-time sound server; when it asks only after the bound (a loaded
// computer let it begin late) or after it has waited on its way (as for the
// loader's lock). The caller is not held for it.
TEST(RealtimeThreadPriority, AStartedThreadThatAsksForOtherProcessorsIsHeldToItsCallers)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        CORVALLET_MISSING() << "the threads must be given fewer processors than the test may use: it may use one";
    // The first `count` of the test's processors.
    const auto firstOf = [&](int count) {
        cpu_set_t few;
        CPU_ZERO(&few);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &few);
                ++kept;
            }
        return few;
    };
    enum class Asks { atOnce, pastTheBound, afterWaiting };
    enum class Start { onCurrentProcessors, forTheWriter, forTheWriterBesideAServer };
    struct Case {
        const char* name;
        Asks asks;
        Start start;
        int callerProcessors;
    };
    const int half = CPU_COUNT(&all) / 2;
    for (const Case c : {Case{"past the bound", Asks::pastTheBound, Start::onCurrentProcessors, half},
                         Case{"after waiting", Asks::afterWaiting, Start::onCurrentProcessors, half},
                         Case{"writer on one", Asks::atOnce, Start::forTheWriter, 1},
                         Case{"writer on one beside a server", Asks::atOnce, Start::forTheWriterBesideAServer, 1}}) {
        SCOPED_TRACE(c.name);
        const cpu_set_t given = firstOf(c.callerProcessors);
        RealtimeThreadPriority priority;
        priority.setLogSink([](const QString&) {});
        if (c.start == Start::forTheWriterBesideAServer)
            priority.setSoundServerClientPriority(5);
        std::mutex lock;
        std::condition_variable changed;
        std::atomic<bool> mayAsk = c.asks == Asks::atOnce;
        std::atomic<bool> asked = false;
        bool done = false;
        std::atomic<pid_t> started = 0;
        std::thread startedThread;
        std::thread caller([&] {
            ASSERT_EQ(sched_setaffinity(0, sizeof given, &given), 0);
            const auto begin = [&] {
                startedThread = std::thread([&] {
                    started = pid_t(gettid());
                    // Runnable, never waiting, or waiting, until the caller
                    // has gone on.
                    while (!mayAsk)
                        if (c.asks == Asks::afterWaiting)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    asked = sched_setaffinity(0, sizeof all, &all) == 0;
                    std::unique_lock guard(lock);
                    changed.wait(guard, [&] { return done; });
                });
            };
            if (c.start == Start::onCurrentProcessors)
                priority.startThreadsOnCurrentProcessors(begin);
            else
                (void)priority.startThreadsAtPriority(Role::writer, begin);
            mayAsk = true;
        });
        caller.join();
        const auto held = [&] {
            cpu_set_t now;
            CPU_ZERO(&now);
            return asked && sched_getaffinity(started, sizeof now, &now) == 0 && CPU_EQUAL(&now, &given);
        };
        EXPECT_TRUE(test::waitUntil(held, std::chrono::seconds(30)));
        {
            std::lock_guard guard(lock);
            done = true;
        }
        changed.notify_all();
        startedThread.join();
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
    EXPECT_LT(RealtimeThreadPriority::mainThreadPriority, RealtimeThreadPriority::inputPriority);
    EXPECT_LT(RealtimeThreadPriority::inputPriority, RealtimeThreadPriority::capturePriority);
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
