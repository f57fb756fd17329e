#include "platform/media/SoundServerCalls.h"

#include "foundation/MainThread.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace SoundServerCallsTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// A call that does not return (a server that does not answer): the main
// thread only queues, hears of the late call at the bound and of one queued
// behind it on the next turn (the calls are stalled by then); a call that
// returned in time is never said late; another device's calls go on; and
// what waited behind the late call is made once it returns.
TEST(SoundServerCalls, TheMainThreadQueuesAndHearsOfALateCallAtTheBoundOnly)
{
    SoundServerCalls calls;
    std::atomic<int> made{0};
    bool quickSaidLate = false;
    calls.post([&] { ++made; }, [&] { quickSaidLate = true; });
    ASSERT_TRUE(test::waitUntil([&] { return made.load() == 1; }));

    std::promise<void> answer;
    bool lateSaid = false;
    calls.post([answered = answer.get_future().share(), &made] {
        answered.wait();
        ++made;
    }, [&] { lateSaid = true; });
    EXPECT_FALSE(calls.run([&] { ++made; }));  // queued only, on the main thread
    ASSERT_TRUE(test::waitUntil([&] { return lateSaid; }, 60s));
    EXPECT_FALSE(quickSaidLate);  // its bound came first
    EXPECT_TRUE(calls.stalled());
    EXPECT_EQ(made.load(), 1);

    // Said before work posted to the main thread after it, not at a bound.
    bool behindSaid = false;
    bool saidBeforeTheNextWork = false;
    bool turned = false;
    calls.post([] {}, [&] { behindSaid = true; });
    runOnMain([&] {
        saidBeforeTheNextWork = behindSaid;
        turned = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return turned; }));
    EXPECT_TRUE(saidBeforeTheNextWork);

    SoundServerCalls otherDevice;
    std::atomic<bool> otherMade{false};
    otherDevice.post([&] { otherMade.store(true); });
    EXPECT_TRUE(test::waitUntil([&] { return otherMade.load(); }));

    answer.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return calls.idle(); }, 60s));
    EXPECT_EQ(made.load(), 3);
    EXPECT_FALSE(calls.stalled());
}

// Off the main thread a caller waits for its call, on fresh calls too (their
// thread not yet taking it) and behind one that returns in time: true, with
// the call made when it returns.
TEST(SoundServerCalls, ACallerOffTheMainThreadWaitsForACallInTime)
{
    for (int round = 0; round < 20; ++round) {
        SoundServerCalls calls;
        bool first = false;
        bool second = false;
        bool made = false;
        std::thread caller([&] {
            first = calls.run([&] { made = true; });
            const bool madeByThen = made;
            second = calls.run([&] { made = false; }) && madeByThen;
        });
        caller.join();
        EXPECT_TRUE(first) << round;
        EXPECT_TRUE(second) << round;
        EXPECT_FALSE(made) << round;
    }
}


// A caller that waits only while its server runs: it stops waiting as soon as
// it is told the server no longer does, the call still under way (a server
// standing stopped), and the call, not back at its bound, reads as overrun
// as a call waited for would; told the server runs, it waits for the call
// and has it made.
TEST(SoundServerCalls, ACallerWaitsForItsCallOnlyWhileItIsToldToKeepWaiting)
{
    struct Row {
        const char* name;
        bool serverStops;
    };
    for (const Row& row : {Row{"the server stops", true}, Row{"the server runs", false}}) {
        SCOPED_TRACE(row.name);
        SoundServerCalls calls;
        std::promise<void> answer;
        const std::shared_future<void> answered = answer.get_future().share();
        std::atomic<bool> runs{true};
        std::atomic<bool> made{false};
        std::atomic<bool> returned{false};
        std::atomic<bool> waited{false};
        std::atomic<int> asked{0};
        std::thread caller([&] {
            waited = calls.run(
                [answered, &made] {
                    answered.wait();
                    made = true;
                },
                [&] {
                    ++asked;
                    return runs.load();
                });
            returned = true;
        });
        ASSERT_TRUE(test::waitUntil([&] { return asked.load() > 0; }));
        if (row.serverStops) {
            runs = false;
            ASSERT_TRUE(test::waitUntil([&] { return returned.load(); }, 60s)) << "the caller waited on a stopped server";
            EXPECT_FALSE(waited.load());
            EXPECT_FALSE(made.load());
            EXPECT_TRUE(test::waitUntil([&] { return calls.stalled(); }, 60s))
                << "a call left under way past its bound did not read as overrun";
            answer.set_value();
        } else {
            EXPECT_FALSE(returned.load());
            answer.set_value();
            ASSERT_TRUE(test::waitUntil([&] { return returned.load(); }, 60s));
            EXPECT_TRUE(waited.load());
            EXPECT_TRUE(made.load());
        }
        caller.join();
        EXPECT_TRUE(test::waitUntil([&] { return calls.idle(); }, 60s));
        EXPECT_FALSE(calls.stalled());
    }
}

}  // namespace

}  // namespace SoundServerCallsTest_cpp
