// The audio routing following the mode: a real take loaded into the real
// player, its sound through the application's player adapter into the audio
// setup, and the output buses on an in-memory sound system.
#include "app/links/PlayerAudioSource.h"
#include "appstate/AppState.h"
#include "audio/AudioOutputRouter.h"
#include "audio/AudioSetupManager.h"
#include "audio/AudioSetupRig.h"
#include "cues/CueManager.h"
#include "foundation/MainThread.h"
#include "playback/PlayerManager.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "ui/mainwindow/PlaybackAudioSync.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace PlaybackAudioSyncTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// The take is encoded once for the suite and shared through the static members, while the rig,
// state, player and audio source are built anew for each test. The sync object is left to the test
// body, because the mode the application is in when it is created is part of what is tested.
class PlaybackAudioSyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QString(test::makeTempDir(QStringLiteral("playback-sync")));
        test::TestTakeOptions options;
        options.seconds = 6;
        // A failure is just noted here; SetUp reads the flag before it builds anything.
        s_ok = test::makeTestTake(*s_folder + QStringLiteral("/take.mov"), options);
    }
    static void TearDownTestSuite()
    {
        QDir(*s_folder).removeRecursively();
        delete s_folder;
    }

    void SetUp() override
    {
        if (!s_ok)
            CORVALLET_MISSING() << "the ffmpeg tool could not make the test take";
        m_rig.start();
        m_state = std::make_unique<AppState>(m_rig.defaults, mainThreadScheduler());
        m_player = std::make_unique<PlayerManager>(m_rig.defaults);
        m_player->setCueManager(PlaybackCueManager::of(&m_cues));
        // Counted before the audio setup's handler, which runs after it.
        m_player->setOnPlaybackAudioChunk([this](const PlaybackAudioSource::Chunk&) { m_chunks.fetch_add(1); });
        m_source = std::make_unique<PlayerAudioSource>(*m_player);
        m_rig.manager->wirePlayer(*m_source);
    }
    void TearDown() override
    {
        // Taken down from the outside in: the sync object was given references to the state, the
        // audio setup and the player, and the source was built on the player, so both go before
        // what they refer to. TearDown also runs when SetUp left early, hence the null check. The
        // last processEvents handles what is still queued while the rig exists.
        m_sync.reset();
        if (m_player)
            m_player->pause();
        m_source.reset();
        m_player.reset();
        m_state.reset();
        test::processEvents();
    }

    bool loadTake()
    {
        m_player->load(QUrl::fromLocalFile(*s_folder + QStringLiteral("/take.mov")));
        // Loading finishes after load() has returned. The duration is checked too, so a load that
        // ends without one times out and returns false instead of passing as ready.
        return test::waitUntil([&] { return !m_player->isLoadingMetadata() && m_player->duration() > 0; });
    }
    // Lets the router's configuration cooldowns pass until it has settled
    // with `engines` bus engines.
    bool settleRouter(qsizetype engines)
    {
        // The cooldowns run on the rig's own scheduler, so no real time is spent on them: at most
        // 20 steps of 100 ms, which is 2 s of its time. The engine count is then polled together
        // with the flag, since a settled router with the wrong number of buses must not pass.
        AudioOutputRouter& router = m_rig.manager->outputRouter();
        for (int i = 0; i < 20 && router.isReconfiguring(); ++i)
            m_rig.scheduler.advance(100ms);
        return m_rig.pumpUntil([&] { return !router.isReconfiguring() && router.busEngines().size() == engines; });
    }
    // Plays until `chunks` more chunks have been fed.
    bool playChunks(int chunks)
    {
        // Read before play() so that chunks from an earlier stretch do not count: with 7 already
        // fed and 5 asked for, it waits for 12.
        const int before = m_chunks.load();
        m_player->play();
        return m_rig.pumpUntil([&] { return m_chunks.load() >= before + chunks; });
    }
    void switchMode(AppMode mode)
    {
        // Queued events are handled first and the scheduler's due work after them, so work that an
        // event puts on the scheduler is still run before the caller checks the result.
        m_state->switchMode(mode);
        test::processEvents();
        m_rig.scheduler.runDue();
    }

    static inline QString* s_folder = nullptr;
    static inline bool s_ok = false;
    test::AudioSetupRig m_rig;
    std::unique_ptr<AppState> m_state;
    CueManager m_cues;
    std::unique_ptr<PlayerManager> m_player;
    std::unique_ptr<PlayerAudioSource> m_source;
    std::unique_ptr<PlaybackAudioSync> m_sync;
    std::atomic<int> m_chunks{0};
};

// Root mean square of one channel: samples 0.5 and -0.5 sum to 0.5 when squared, their mean is
// 0.25 and the result 0.5. An empty buffer gives 0 instead of dividing by zero.
double rmsOf(const AudioBuffer& buffer, int channel)
{
    double sum = 0;
    for (std::int64_t f = 0; f < buffer.frameCount(); ++f)
        sum += double(buffer.sample(channel, f)) * buffer.sample(channel, f);
    return buffer.frameCount() > 0 ? std::sqrt(sum / double(buffer.frameCount())) : 0.0;
}

TEST_F(PlaybackAudioSyncTest, InPlaybackTheTakesSoundReachesAnOutputBusAndInLiveItDoesNot)
{
    AudioSetupManager& audio = *m_rig.manager;
    m_sync = std::make_unique<PlaybackAudioSync>(*m_state, audio, *m_player);
    ASSERT_TRUE(loadTake());

    // Live: the player may play (a preview), but nothing reaches the buses.
    EXPECT_FALSE(audio.isPlaybackMode());
    // Compared with the count after playing, so an output opened and closed again in between would
    // show as well.
    const int opened = m_rig.system->outputsOpened();
    ASSERT_TRUE(playChunks(5));
    EXPECT_TRUE(audio.outputRouter().busEngines().isEmpty());
    EXPECT_EQ(m_rig.system->outputsOpened(), opened);
    m_player->pause();

    switchMode(AppMode::playback);
    EXPECT_TRUE(audio.isPlaybackMode());
    ASSERT_TRUE(settleRouter(2));
    ASSERT_TRUE(playChunks(10));
    const OutputBusEngine first = audio.outputRouter().busEngines().first();
    const auto output = std::dynamic_pointer_cast<MemoryAudioSystem::Output>(first.engine);
    ASSERT_TRUE(output);
    // Waiting for as many frames as are pulled below keeps a short queue from lowering the
    // measured level.
    ASSERT_TRUE(m_rig.pumpUntil([&] { return first.engine->queuedFrames() >= 4800; }));
    // The take's programme track is a sine of amplitude 1/8 (an RMS of
    // 0.0884) on the first bus's first channel.
    const AudioBuffer played = output->pull(4800);
    // The tolerance accepts about 0.073 to 0.103, so silence fails, and so does the sine at half
    // or double its level.
    EXPECT_NEAR(rmsOf(played, first.matrixIndex), 0.0884, 0.015);

    // Director keeps the routing; live ends it and pauses the player.
    switchMode(AppMode::director);
    EXPECT_TRUE(audio.isPlaybackMode());
    EXPECT_TRUE(m_player->isPlaying());
    switchMode(AppMode::live);
    EXPECT_FALSE(audio.isPlaybackMode());
    EXPECT_FALSE(m_player->isPlaying());
    EXPECT_TRUE(settleRouter(0));
}

TEST_F(PlaybackAudioSyncTest, OpeningInDirectorStartsWithoutPlaybackRoutingAndAPauseSilencesTheBusMeters)
{
    AudioSetupManager& audio = *m_rig.manager;
    // Set on the state directly, before the sync object exists. Director entered from playback
    // keeps the routing, as the test above shows; here there is none to keep, so it stays off.
    m_state->switchMode(AppMode::director);
    m_sync = std::make_unique<PlaybackAudioSync>(*m_state, audio, *m_player);
    EXPECT_FALSE(audio.isPlaybackMode());

    switchMode(AppMode::playback);
    EXPECT_TRUE(audio.isPlaybackMode());
    ASSERT_TRUE(settleRouter(2));
    ASSERT_TRUE(loadTake());
    ASSERT_TRUE(playChunks(10));
    // The meter has to rise first, or the zeros at the end would prove nothing about the pause.
    // value(0) gives 0 for a list that is still empty, so polling early does no harm.
    ASSERT_TRUE(m_rig.pumpUntil([&] { return audio.outputBusTargetLevels().value(0) > 0; }));
    m_player->pause();
    ASSERT_TRUE(m_rig.pumpUntil([&] { return !m_player->isPlaying(); }));
    test::processEvents();
    EXPECT_EQ(audio.outputBusTargetLevels(), (QList<float>{0, 0}));
}

}  // namespace

}  // namespace PlaybackAudioSyncTest_cpp
