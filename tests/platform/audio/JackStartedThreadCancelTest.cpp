#include "platform/media/JackProbeClient.h"

#include "support/JackDummyServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace JackStartedThreadCancelTest_cpp {

using namespace corvallet;

namespace {

// The calling thread's cancel type, left as it was.
int cancelType()
{
    int type = -1;
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type);
    pthread_setcanceltype(type, nullptr);
    return type;
}

// A client with one output port, and the cancel type its notification thread
// (a client registration notice) and its process thread (a cycle) have.
struct ProbedClient {
    jack_client_t* client = nullptr;
    std::atomic<int> noticeType{-1};
    std::atomic<int> processType{-1};

    static void registered(const char*, int, void* self) { static_cast<ProbedClient*>(self)->noticeType.store(cancelType()); }
    static int process(jack_nframes_t, void* self)
    {
        auto* probed = static_cast<ProbedClient*>(self);
        if (probed->processType.load() < 0)
            probed->processType.store(cancelType());
        return 0;
    }
};

class JackStartedThreadCancelJack : public test::JackServerSuite {};

// A client opened as every client of the application is takes a cancel on
// its notification thread only where that thread waits; its process thread
// keeps libjack's asynchronous one (its futex wait is no cancellation
// point). A client opened straight through libjack has both asynchronous.
TEST_F(JackStartedThreadCancelJack, TheNotificationThreadTakesACancelOnlyWhereItWaitsAndTheProcessThreadAnywhere)
{
    for (const bool throughOpenClient : {true, false}) {
        SCOPED_TRACE(throughOpenClient ? "JackProbeClient::openClient" : "jack_client_open");
        ProbedClient probed;
        probed.client = throughOpenClient
                            ? JackProbeClient::openClient("corvallet-test-cancel", JackNoStartServer, nullptr)
                            : jack_client_open("corvallet-test-cancel", JackNoStartServer, nullptr);
        ASSERT_NE(probed.client, nullptr);
        ASSERT_NE(jack_port_register(probed.client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0), nullptr);
        jack_set_process_callback(probed.client, &ProbedClient::process, &probed);
        jack_set_client_registration_callback(probed.client, &ProbedClient::registered, &probed);
        ASSERT_EQ(jack_activate(probed.client), 0);

        jack_client_t* other = jack_client_open("corvallet-test-other", JackNoStartServer, nullptr);
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(test::waitUntil([&] { return probed.noticeType.load() >= 0 && probed.processType.load() >= 0; }));
        EXPECT_EQ(probed.noticeType.load(), throughOpenClient ? PTHREAD_CANCEL_DEFERRED : PTHREAD_CANCEL_ASYNCHRONOUS);
        EXPECT_EQ(probed.processType.load(), PTHREAD_CANCEL_ASYNCHRONOUS);

        jack_client_close(other);
        EXPECT_EQ(jack_client_close(probed.client), 0);
    }
}

// What libjack's threads print once the server is gone, as the test's error
// function sees it: the first notification thread to report its failed read
// holds standard error's lock (as the C library does while it prints) until
// libjack's sweep has begun and a moment after; the sweep's notice is noted.
std::atomic<bool> g_holding{false};
std::atomic<bool> g_held{false};
std::atomic<bool> g_sweepBegan{false};

void holdStderrWhileSweeping(const char* message)
{
    if (!message)
        return;
    if (std::strstr(message, "Jack server was closed but clients are still allocated")) {
        g_sweepBegan.store(true);
        return;
    }
    if (!std::strstr(message, "read fail") || g_held.exchange(true))
        return;
    flockfile(stderr);
    g_holding.store(true);
    // Bounded holds, never a figure checked: the sweep's cancel lands on
    // this thread during the second one unless it waits for a cancellation
    // point.
    const auto began = std::chrono::steady_clock::now();
    while (!g_sweepBegan.load() && std::chrono::steady_clock::now() - began < std::chrono::seconds(60))
        sched_yield();
    const auto swept = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - swept < std::chrono::seconds(1))
        sched_yield();
    g_holding.store(false);
    funlockfile(stderr);
}

// The application's look at the server is a client it never activates.
// When that server goes, libjack's next open in the process (any owner's)
// closes every client still open and ends their notification threads. One
// still reporting the failure inside the C library, holding one of its locks,
// must not end there: the lock would stay taken, and the process hang on it
// at its next print or at exit.
TEST(JackSweptNotificationThreadJack, ANotificationThreadInsideTheCLibraryWhenLibjackSweepsItsClientEndsWithItsLocksLetGo)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    std::atomic<int> gone{0};
    const auto noteGone = [](jack_status_t, const char*, void* count) { static_cast<std::atomic<int>*>(count)->fetch_add(1); };
    jack_client_t* looking = JackProbeClient::openClient("corvallet-test-look", JackNoStartServer, nullptr);
    jack_client_t* watching = JackProbeClient::openClient("corvallet-test-watch", JackNoStartServer, nullptr);
    ASSERT_NE(looking, nullptr);
    ASSERT_NE(watching, nullptr);
    jack_on_info_shutdown(looking, noteGone, &gone);
    jack_on_info_shutdown(watching, noteGone, &gone);
    jack_set_error_function(&holdStderrWhileSweeping);

    server.stopServer();
    // One thread holds the lock; the other's notice says the server went.
    ASSERT_TRUE(test::waitUntil([&] { return g_holding.load() && gone.load() >= 1; }, std::chrono::seconds(60)));
    jack_client_t* next = JackProbeClient::openClient("corvallet-test-next", JackNoStartServer, nullptr);
    EXPECT_EQ(next, nullptr);
    EXPECT_TRUE(g_sweepBegan.load());

    const bool free = ftrylockfile(stderr) == 0;
    if (free)
        funlockfile(stderr);
    EXPECT_TRUE(free) << "standard error's lock was left taken by a thread libjack ended";
    JackProbeClient::watchLibjackSweeps();
}

}  // namespace

}  // namespace JackStartedThreadCancelTest_cpp
