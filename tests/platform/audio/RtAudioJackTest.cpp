#include "platform/audio/RtAudioSystem.h"

#include "support/JackClientOutput.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace RtAudioJackTest_cpp {

using namespace corvallet;

namespace {

class RtAudioJackTest : public test::JackServerSuite {};

TEST_F(RtAudioJackTest, ListsTheServersPorts)
{
    auto system = RtAudioSystem::create(AudioBackend::jack);
    ASSERT_TRUE(system->isAvailable());
    EXPECT_EQ(system->backendName(), QStringLiteral("JACK"));
    auto device = system->device(QStringLiteral("JACK:system"));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->name, QStringLiteral("system"));
    EXPECT_EQ(device->outputChannels, 2);
    EXPECT_EQ(device->inputChannels, 2);
    ASSERT_TRUE(system->defaultOutputDevice());
    EXPECT_EQ(system->openOutput(AudioOutputConfig{QStringLiteral("JACK:nothing")}).error().code,
              AudioSystem::noSuchDevice);
}

// What our output stream plays on its second channel comes back, sample for
// sample, through an input stream connected to the output's own ports.
TEST_F(RtAudioJackTest, AnOutputStreamPlaysItsQueueThroughJack)
{
    auto system = RtAudioSystem::create(AudioBackend::jack);
    ASSERT_TRUE(system->isAvailable());
    auto jack = test::openJackClientOutput(*system, QStringLiteral("cvout"));
    auto& output = jack.stream;
    ASSERT_TRUE(output) << output.error().message.toStdString();
    ASSERT_TRUE((*output)->start());
    EXPECT_TRUE((*output)->isRunning());

    std::mutex lock;
    std::vector<float> captured;
    std::vector<MediaTime> times;
    AudioInputConfig inputConfig;
    inputConfig.deviceUid = jack.deviceUid();
    inputConfig.clientName = QStringLiteral("cvin");
    auto input = system->openInput(inputConfig, [&](const AudioBuffer& buffer) {
        std::lock_guard guard(lock);
        const auto second = buffer.channel(1);
        captured.insert(captured.end(), second.begin(), second.end());
        times.push_back(buffer.presentationTime());
    });
    ASSERT_TRUE(input) << input.error().message.toStdString();
    EXPECT_EQ((*input)->channelCount(), 2);
    ASSERT_TRUE((*input)->start());

    // The input's connection to the output's ports takes effect at a cycle
    // of the server's choosing, so what is played at once may pass before it
    // listens: a primer (a level the ramp never has) plays until the input
    // hears it, and the ramp queued behind it then arrives whole.
    constexpr float kPrimer = 0.9f;
    const std::vector<float> primer(480, kPrimer);
    const auto isRamp = [](float v) { return v != 0.0f && v != kPrimer; };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            {
                std::lock_guard guard(lock);
                if (std::find(captured.begin(), captured.end(), kPrimer) != captured.end())
                    return true;
            }
            if ((*output)->queuedFrames() == 0)
                (*output)->enqueue(primer, 1);
            return false;
        },
        std::chrono::seconds(20)));

    std::vector<float> ramp(4800);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.25f + float(i % 100) / 400.0f;
    const std::int64_t playedBefore = (*output)->framesPlayed() + (*output)->queuedFrames();
    ASSERT_TRUE((*output)->enqueue(ramp, 1));
    ASSERT_TRUE(test::waitUntil([&] { return (*output)->framesPlayed() >= playedBefore + 4800; }));
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return std::count_if(captured.begin(), captured.end(), isRamp) >= 4800;
    }));
    (*input)->stop();
    (*output)->stop();
    EXPECT_FALSE((*output)->isRunning());

    std::lock_guard guard(lock);
    const auto first = std::find_if(captured.begin(), captured.end(), isRamp);
    ASSERT_GE(std::distance(first, captured.end()), 4800);
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), first));
    ASSERT_GE(times.size(), 2u);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GT(times[i], times[i - 1]);
}

// The server stalls (stopped, as one that hangs) under a playing stream:
// the stream's stop and its close return all the same, whichever comes
// first, though libjack waits on the server's socket for each; once the
// server goes on, the client leaves it (its ports are no longer listed).
TEST_F(RtAudioJackTest, AStreamStopsAndClosesWhileItsServerIsStalled)
{
    auto system = RtAudioSystem::create(AudioBackend::jack);
    ASSERT_TRUE(system->isAvailable());
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stopped, then closed" : "closed while running");
        auto jack = test::openJackClientOutput(*system, QStringLiteral("cvstall"));
        ASSERT_TRUE(jack.stream) << jack.stream.error().message.toStdString();
        std::shared_ptr<AudioOutputStream> output = std::move(*jack.stream);
        ASSERT_TRUE(output->start());
        ASSERT_TRUE(test::waitUntil([&] { return system->device(jack.deviceUid()).has_value(); }));

        // Before the calls were bounded this never returned while the
        // server stayed stopped.
        const bool left = s_server->returnsWhilePaused([&] {
            if (stopFirst)
                output->stop();
            output.reset();
        });
        EXPECT_TRUE(left) << "the stream waited for its stalled server";
        EXPECT_TRUE(test::waitUntil([&] { return !system->device(jack.deviceUid()).has_value(); },
                                    std::chrono::seconds(60)))
            << "the client stayed on the server once it went on";
    }
}

// libjack writes to the server's socket from its own threads; once the
// server has gone, such a write raises SIGPIPE, which by default ends the
// process. A JACK audio system of a process that left SIGPIPE at its default
// ignores it from then on.
TEST_F(RtAudioJackTest, AJackAudioSystemKeepsABrokenServerSocketFromEndingTheProcess)
{
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &saved), 0);
    std::signal(SIGPIPE, SIG_DFL);
    auto system = RtAudioSystem::create(AudioBackend::jack);
    ASSERT_TRUE(system->isAvailable());
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGPIPE, &saved, nullptr);
}

// The server goes away while the input stream's callback is still at work, as
// when it drops a client that overran its cycle: the stream reads as stopped,
// closing it waits for that call to return before anything the callback
// writes to may go, and no call reaches it once it is closed.
TEST(RtAudioJackServerGone, ClosingAStreamWaitsForTheCallbackItsGoneServerLeftInside)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    auto system = RtAudioSystem::create(AudioBackend::jack);
    ASSERT_TRUE(system->isAvailable());

    struct Callbacks {
        std::mutex lock;
        std::condition_variable changed;
        int calls = 0;
        bool hold = false;
        bool held = false;
        bool released = false;
        bool closed = false;
        bool returned = false;
        bool closedWhileInside = false;
        int callsAfterClose = 0;
    } callbacks;
    AudioInputConfig config;
    config.deviceUid = QStringLiteral("JACK:system");
    config.clientName = QStringLiteral("cvgone");
    config.realtimeHandler = [shared = &callbacks](std::span<const float>, int, std::int64_t, MediaTime) {
        // Kept on this call's own stack: the handler may outlive its stream.
        Callbacks* c = shared;
        std::unique_lock guard(c->lock);
        if (c->closed) {
            ++c->callsAfterClose;
            return;
        }
        ++c->calls;
        c->changed.notify_all();
        if (c->hold && !c->held) {
            c->held = true;
            c->changed.notify_all();
            c->changed.wait(guard, [c] { return c->released; });
            c->closedWhileInside = c->closed;
            c->returned = true;
        }
    };
    auto opened = system->openInput(config, {});
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    std::shared_ptr<AudioInputStream> stream = std::move(*opened);
    ASSERT_TRUE(stream->start());
    {
        std::unique_lock guard(callbacks.lock);
        ASSERT_TRUE(callbacks.changed.wait_for(guard, std::chrono::seconds(30), [&] { return callbacks.calls >= 4; }));
        callbacks.hold = true;
        ASSERT_TRUE(callbacks.changed.wait_for(guard, std::chrono::seconds(30), [&] { return callbacks.held; }));
    }

    server.stopServer();
    ASSERT_TRUE(test::waitUntil([&] { return !stream->isRunning(); }, std::chrono::seconds(30)));
    std::atomic<bool> closeReturned{false};
    std::thread closer([&] {
        stream.reset();
        std::lock_guard guard(callbacks.lock);
        callbacks.closed = true;
        closeReturned.store(true);
    });
    // A close that does not wait returns while the call is still held; the
    // one that waits cannot, so this wait runs out and the call goes on.
    (void)test::waitUntil([&] { return closeReturned.load(); }, std::chrono::seconds(2));
    {
        std::lock_guard guard(callbacks.lock);
        callbacks.released = true;
    }
    callbacks.changed.notify_all();
    closer.join();

    // The call returned (not cancelled inside by a close of the client
    // elsewhere), and before the close did.
    EXPECT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(callbacks.lock);
        return callbacks.returned;
    }));
    std::lock_guard guard(callbacks.lock);
    EXPECT_FALSE(callbacks.closedWhileInside);
    EXPECT_EQ(callbacks.callsAfterClose, 0);
}

}  // namespace

}  // namespace RtAudioJackTest_cpp
