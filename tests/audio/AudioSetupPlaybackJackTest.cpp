#include "audio/AudioOutputRouter.h"
#include "audio/AudioSetupManager.h"
#include "audio/AudioSetupRig.h"
#include "audio/FakePlaybackPlayer.h"
#include "audio/JackPortRecorder.h"
#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/RtAudioSystem.h"
#include "platform/media/SoundServerCalls.h"
#include "timecode/LTCOutputPlayer.h"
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

// The LTC output asked for during playback while the JACK server stands
// (stopped, as one that hangs), ticked on from silence and moved from a
// channel where it plays (whose output stops first): the main thread turns
// on while the server stands (work posted to it before the tick is handled
// before anything is said) and says at the calls' bound that the server has
// not answered, claiming no LTC; once the server goes on the LTC plays on
// its JACK port and the message clears.
TEST(AudioSetupPlaybackJack, LTCAskedForWhileTheServerStandsSaysSoAndPlaysOnceItGoesOn)
{
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved from a playing channel" : "ticked on");
        test::JackDummyServer server;
        if (!server.isRunning())
            CORVALLET_MISSING() << server.failure();
        test::AudioSetupRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.useJack());
        rig.start();
        AudioSetupManager& audio = *rig.manager;
        ManualScheduler& scheduler = rig.scheduler;
        const auto pumpUntil = [&](const std::function<bool()>& done) {
            return test::waitUntil(
                [&] {
                    scheduler.runDue();
                    if (audio.outputRouter().isReconfiguring())
                        scheduler.advance(100ms);
                    return done();
                },
                60s);
        };
        test::FakePlaybackPlayer player;
        audio.wirePlayer(player);
        audio.setLtcOutDeviceUID(QStringLiteral("JACK:system"));
        audio.setLTCOutChannelIndex(moved ? 0 : 1);
        audio.setLtcOutEnabled(moved);
        audio.setPlaybackMode(true);
        player.setPlaying(true);
        ASSERT_TRUE(pumpUntil([&] {
            return audio.playbackIsRunning() && !audio.outputRouter().isReconfiguring() &&
                   audio.outputRouter().busEngines().size() == 2 &&
                   audio.ltcOutputPlayer().isRunning() == moved;
        })) << audio.ltcOutStatusMessage().toStdString();

        server.pauseServer();
        QString said;
        bool claimed = true;
        bool turned = false;
        bool turnedBeforeAWord = false;
        EXPECT_TRUE(server.returnsHereWhilePaused([&] {
            runOnMain([&] {
                turned = true;
                turnedBeforeAWord = audio.ltcOutStatusMessage().isEmpty();
            });
            if (moved)
                audio.setLTCOutChannelIndex(1);
            else
                audio.setLtcOutEnabled(true);
            test::waitUntil([&] {
                scheduler.runDue();
                return turned && !audio.ltcOutStatusMessage().isEmpty();
            }, 60s);
            said = audio.ltcOutStatusMessage();
            claimed = audio.ltcOutputPlayer().isRunning();
        })) << "the LTC output's start waited for the stalled server";
        EXPECT_TRUE(turnedBeforeAWord) << "the main thread waited for the stalled server";
        EXPECT_EQ(said, LTCOutputPlayer::serverNotAnsweringText());
        EXPECT_FALSE(claimed);

        ASSERT_TRUE(pumpUntil([&] { return audio.ltcOutputPlayer().isRunning(); }))
            << audio.ltcOutStatusMessage().toStdString();
        EXPECT_EQ(audio.ltcOutStatusMessage(), QString());
        EXPECT_EQ(audio.ltcOutputPlayer().outputChannelIndex(), 1);
        if (moved)
            continue;  // the earlier output's client may still be closing under the name listened to

        // The LTC row of what the player plays goes out on the second port.
        test::PortRecorder recorder(*rig.soundSystem, QStringLiteral("Corvallet LTC Out"), QStringLiteral("record-ltc"));
        ASSERT_TRUE(recorder.failure().isEmpty()) << recorder.failure().toStdString();
        const PlaybackAudioSource::Chunk chunk{std::vector<float>(480, 0.0f), {}, {}, std::vector<float>(480, 0.125f)};
        EXPECT_TRUE(test::waitUntil([&] {
            player.feed({chunk});
            player.join();
            const auto frames = recorder.frames();
            return std::count_if(frames.begin(), frames.end(), [](const std::vector<float>& frame) {
                       return frame.size() == 2 && frame[0] == 0.0f && frame[1] == 0.125f;
                   }) >= 4800;
        }, 20s));
    }
}

// The LTC output asked for again and again while its JACK server stands
// (its channel moved back and forth, each move a start of its own that
// gives up the one before): that the server has not answered is said at
// the calls' bound counted from the first ask, however often it is asked
// again meanwhile, and a move after that keeps saying it; once the server
// goes on the LTC plays on the channel last asked for.
TEST(AudioSetupPlaybackJack, LTCAskedAgainAndAgainWhileTheServerStandsIsSaidAtTheBoundOfTheFirstAsk)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    test::AudioSetupRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.useJack());
    rig.start();
    AudioSetupManager& audio = *rig.manager;
    ManualScheduler& scheduler = rig.scheduler;
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        return test::waitUntil(
            [&] {
                scheduler.runDue();
                if (audio.outputRouter().isReconfiguring())
                    scheduler.advance(100ms);
                return done();
            },
            60s);
    };
    test::FakePlaybackPlayer player;
    audio.wirePlayer(player);
    audio.setLtcOutDeviceUID(QStringLiteral("JACK:system"));
    audio.setLTCOutChannelIndex(0);
    audio.setLtcOutEnabled(true);
    audio.setPlaybackMode(true);
    player.setPlaying(true);
    ASSERT_TRUE(pumpUntil([&] {
        return audio.playbackIsRunning() && !audio.outputRouter().isReconfiguring() &&
               audio.outputRouter().busEngines().size() == 2 && audio.ltcOutputPlayer().isRunning();
    })) << audio.ltcOutStatusMessage().toStdString();

    QString saidAtTheBound;
    QString saidAfterAnotherMove;
    EXPECT_TRUE(server.returnsHereWhilePaused([&] {
        // Asks half a bound apart on the manager's clock: the bound of the
        // first has passed after the second.
        for (int ask = 0; ask < 2; ++ask) {
            audio.setLTCOutChannelIndex(ask % 2 == 0 ? 1 : 0);
            scheduler.advance(SoundServerCalls::kLimit / 2);
        }
        saidAtTheBound = audio.ltcOutStatusMessage();
        audio.setLTCOutChannelIndex(1);
        scheduler.advance(SoundServerCalls::kLimit / 2);
        saidAfterAnotherMove = audio.ltcOutStatusMessage();
    })) << "the LTC output's start waited for the stalled server";
    EXPECT_EQ(saidAtTheBound, LTCOutputPlayer::serverNotAnsweringText())
        << "not said at the bound of the first ask";
    EXPECT_EQ(saidAfterAnotherMove, LTCOutputPlayer::serverNotAnsweringText());

    ASSERT_TRUE(pumpUntil([&] { return audio.ltcOutputPlayer().isRunning(); }))
        << audio.ltcOutStatusMessage().toStdString();
    EXPECT_EQ(audio.ltcOutStatusMessage(), QString());
    EXPECT_EQ(audio.ltcOutputPlayer().outputChannelIndex(), 1);
}

}  // namespace

}  // namespace AudioSetupPlaybackJackTest_cpp
