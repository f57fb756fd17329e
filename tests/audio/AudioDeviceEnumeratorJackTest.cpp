// The device listing's end while a listing waits on a stalled JACK server.

#include "audio/AudioDeviceEnumerator.h"

#include "foundation/Clock.h"
#include "platform/audio/RtAudioSystem.h"
#include "platform/media/JackProbeClient.h"
#include "support/JackDummyServer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/ThreadReadingASocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace AudioDeviceEnumeratorJackTest_cpp {

using namespace corvallet;

namespace {

// A listing that has to open the process' probe client anew (its server was
// restarted) waits on the server, stopped as one that hangs: the enumerator's
// end does not hold the main thread, says at the sound server calls' bound
// that it left the listing behind, which ends once the server goes on and
// hands nothing over.
TEST(AudioDeviceEnumeratorJack, EndsWithinItsBoundWhileAListingWaitsOnAStalledServer)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << "JACK unavailable: " << server.failure();
    ManualScheduler scheduler;
    std::shared_ptr<AudioSystem> system = RtAudioSystem::create(AudioBackend::jack);
    ASSERT_TRUE(system->isAvailable());
    auto enumerator = std::make_unique<AudioDeviceEnumerator>(system);
    int delivered = 0;
    const auto deliver = [&](const AudioDeviceListing&, AudioDeviceEnumerator::Changes) { ++delivered; };
    enumerator->enumerate(scheduler, deliver);
    ASSERT_TRUE(test::waitUntil([&] {
        scheduler.runDue();
        return delivered == 1;
    }));

    // The probe client talked to the server before its restart: the next
    // listing opens another, on the probe queue's thread (the first of the
    // threads named after it).
    ASSERT_TRUE(server.restartServer()) << server.failure();
    const QByteArray probeThread = test::firstThreadNamed(test::threadName(JackProbeClient::queueLabel()));
    ASSERT_FALSE(probeThread.isEmpty());
    server.pauseServer();
    enumerator->enumerate(scheduler, deliver);
    const bool waiting =
        test::waitUntil([&] { return test::threadReadsASocket(probeThread); }, std::chrono::seconds(60));
    if (!waiting)
        server.resumeServer();
    ASSERT_TRUE(waiting) << "no listing came to wait on the stalled server";

    // Said at the calls' bound, with the server still stopped.
    test::LogCapture log(QStringLiteral("audio.devices"));
    bool said = false;
    EXPECT_TRUE(server.returnsHereWhilePaused([&] {
        enumerator.reset();
        said = test::waitUntil([&] { return log.lines().size() >= 1; }, std::chrono::seconds(60));
    })) << "the enumerator's end waited for the stalled server";
    EXPECT_TRUE(said);
    EXPECT_EQ(log.lines().filter(QStringLiteral("WARN ")).size(), 1) << log.lines().join(u'\n').toStdString();
    // The listing left behind ends once the server answers (its queue lets
    // the audio system go), and hands nothing to its gone enumerator's
    // scheduler.
    EXPECT_TRUE(test::waitUntil([&] { return system.use_count() == 1; }, std::chrono::seconds(60)));
    scheduler.runDue();
    EXPECT_EQ(delivered, 1);
}

}  // namespace

}  // namespace AudioDeviceEnumeratorJackTest_cpp
