#include "audio/AudioOutputRouter.h"
#include "audio/AudioSetupManager.h"
#include "audio/FakePlaybackPlayer.h"
#include "audio/JackPortRecorder.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace AudioSetupPlaybackJackTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// The whole playback path against a real sound server: the player's feeder
// thread hands chunks to the audio setup, whose router plays them on the
// first bus's JACK client; a recorder reads that client's ports.
TEST(AudioSetupPlaybackJack, AChunkInPlaybackModeIsPlayedOnTheBusPort)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    std::shared_ptr<AudioSystem> system = RtAudioSystem::create(AudioBackend::jack);
    ASSERT_TRUE(system->isAvailable());
    UserDefaults defaults(test::makeTempDir(QStringLiteral("playbackjack")) + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    AudioSetupManager::Options options;
    options.defaults = &defaults;
    options.mainScheduler = &scheduler;
    options.audioSystem = system;
    options.devicePollInterval = std::chrono::nanoseconds(0);
    options.log = [](const QString&, const QString&, const QString&) {};
    options.testToneSpeech = [](const QString&) { return std::vector<float>{}; };
    AudioSetupManager manager(options);
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        return test::waitUntil(
            [&] {
                scheduler.runDue();
                return done();
            },
            20s);
    };
    ASSERT_TRUE(pumpUntil([&] { return manager.hasRestoredSettings(); }));

    test::FakePlaybackPlayer player;
    manager.wirePlayer(player);
    manager.setPlaybackMode(true);
    // The default buses, both on the default output: "Out 1" on its first port.
    ASSERT_TRUE(pumpUntil([&] {
        if (manager.outputRouter().isReconfiguring())
            scheduler.advance(100ms);
        return !manager.outputRouter().isReconfiguring() && manager.outputRouter().busEngines().size() == 2;
    }));
    const auto engines = manager.outputRouter().busEngines();
    const auto first = std::find_if(engines.begin(), engines.end(), [](const OutputBusEngine& e) { return e.matrixIndex == 0; });
    ASSERT_NE(first, engines.end());

    test::PortRecorder recorder(*system, QStringLiteral("Corvallet Bus 1"), QStringLiteral("record-playback"));
    ASSERT_TRUE(recorder.failure().isEmpty()) << recorder.failure().toStdString();
    ASSERT_TRUE(test::primeUntilHeard(
        [&] { player.feed({{std::vector<float>(480, test::kPrimer)}}); },
        [&] {
            player.join();
            return first->engine->queuedFrames() == 0;
        },
        {&recorder}));

    std::vector<float> signal(4800);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.25f + float(i % 100) / 400.0f;
    std::vector<PlaybackAudioSource::Chunk> chunks;
    for (std::size_t start = 0; start < signal.size(); start += 480)
        chunks.push_back({std::vector<float>(signal.begin() + std::ptrdiff_t(start),
                                             signal.begin() + std::ptrdiff_t(start + 480)),
                          std::vector<float>(480, 0.1f)});
    player.feed(chunks);
    player.join();

    ASSERT_TRUE(test::waitUntil([&] { return test::afterPrimer(recorder.frames(), 0, test::kPrimer).size() >= 4800; },
                                20s));
    const auto heard = test::afterPrimer(recorder.frames(), 0, test::kPrimer);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        ASSERT_NEAR(heard[i][0], signal[i], 1e-6f) << i;
        ASSERT_EQ(heard[i][1], 0.0f) << i;  // the second track plays on "Out 2", not here
    }

    // Leaving playback mode stops the engines.
    manager.setPlaybackMode(false);
    EXPECT_TRUE(manager.outputRouter().busEngines().isEmpty());
}

}  // namespace

}  // namespace AudioSetupPlaybackJackTest_cpp
