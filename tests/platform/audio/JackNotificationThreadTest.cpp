#include "platform/media/JackNotificationThread.h"

#include "support/JackDummyServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <pthread.h>

#include <atomic>

namespace JackNotificationThreadTest_cpp {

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

class JackNotificationThreadJack : public test::JackServerSuite {};

// A client closed while its notification thread handles a notice must not
// end that thread inside libjack's shared lock: with the call, the thread
// takes a cancel only where it waits; the process thread keeps libjack's
// asynchronous one (its futex wait is no cancellation point). Without the
// call both are asynchronous, as libjack makes them.
TEST_F(JackNotificationThreadJack, TheNotificationThreadTakesACancelOnlyWhereItWaitsAndTheProcessThreadAnywhere)
{
    for (const bool deferred : {true, false}) {
        SCOPED_TRACE(deferred ? "deferred" : "as libjack leaves it");
        ProbedClient probed;
        probed.client = jack_client_open("corvallet-test-cancel", JackNoStartServer, nullptr);
        ASSERT_NE(probed.client, nullptr);
        ASSERT_NE(jack_port_register(probed.client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0), nullptr);
        jack_set_process_callback(probed.client, &ProbedClient::process, &probed);
        jack_set_client_registration_callback(probed.client, &ProbedClient::registered, &probed);
        if (deferred)
            letJackNotificationThreadEndAtItsWait(probed.client);
        ASSERT_EQ(jack_activate(probed.client), 0);

        jack_client_t* other = jack_client_open("corvallet-test-other", JackNoStartServer, nullptr);
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(test::waitUntil([&] { return probed.noticeType.load() >= 0 && probed.processType.load() >= 0; }));
        EXPECT_EQ(probed.noticeType.load(), deferred ? PTHREAD_CANCEL_DEFERRED : PTHREAD_CANCEL_ASYNCHRONOUS);
        EXPECT_EQ(probed.processType.load(), PTHREAD_CANCEL_ASYNCHRONOUS);

        jack_client_close(other);
        EXPECT_EQ(jack_client_close(probed.client), 0);
    }
}

}  // namespace

}  // namespace JackNotificationThreadTest_cpp
