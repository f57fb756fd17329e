#include "trainer/TrainerPlayer.h"

#include "platform/audio/MemoryAudioSystem.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MoviePlayer.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace TrainerPlayerTest_cpp {

using namespace corvallet;
using corvallet::test::waitUntil;

TEST(TrainerPlayer, LoadSeekPlayAndPause)
{
    const QString folder = test::makeTempDir();
    const QString take = folder + QStringLiteral("/Run.mov");
    test::TestTakeOptions options;
    options.seconds = 6;
    ASSERT_TRUE(test::makeTestTake(take, options));
    const QUrl url = QUrl::fromLocalFile(take);

    TrainerPlayer player;
    EXPECT_EQ(player.currentTime(), 0);
    EXPECT_FALSE(player.loadedURL());
    player.load(url);
    EXPECT_EQ(player.loadedURL(), std::optional<QUrl>(url));
    EXPECT_EQ(player.duration(), 0);  // known once read
    ASSERT_TRUE(waitUntil([&] { return player.duration() > 5.5; }, std::chrono::seconds(30)));
    EXPECT_LT(player.duration(), 6.5);

    // A seek below 0 goes to 0; the playhead shows the target at once.
    player.seek(3.0);
    EXPECT_EQ(player.currentTime(), 3.0);
    player.seek(-2);
    EXPECT_EQ(player.currentTime(), 0);

    // Loading the same file changes nothing.
    player.seek(2.0);
    const double duration = player.duration();
    player.load(url);
    EXPECT_EQ(player.currentTime(), 2.0);
    EXPECT_EQ(player.duration(), duration);

    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.isPlaying() && player.currentTime() > 2.2; }, std::chrono::seconds(30)));
    player.togglePlayback();
    ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }, std::chrono::seconds(30)));

    // None empties the player and resets the playhead and duration.
    player.load(std::nullopt);
    EXPECT_FALSE(player.loadedURL());
    EXPECT_EQ(player.currentTime(), 0);
    EXPECT_EQ(player.duration(), 0);
    EXPECT_FALSE(player.player().hasItem());
}

// The take's programme audio plays on both channels of the chosen output:
// the default output first, the chosen device once applied (at once while
// playing), and nothing is queued while paused.
TEST(TrainerPlayer, ProgrammeAudioPlaysOnTheChosenOutput)
{
    const QString take = test::makeTempDir() + QStringLiteral("/Sound.mov");
    test::TestTakeOptions options;
    options.seconds = 6;
    ASSERT_TRUE(test::makeTestTake(take, options));
    AudioDeviceInfo desk;
    desk.uid = QStringLiteral("desk-8");
    desk.name = QStringLiteral("Desk");
    desk.outputChannels = 8;
    QList<AudioDeviceInfo> devices = MemoryAudioSystem::defaultDevices();
    devices.append(desk);
    auto system = std::make_shared<MemoryAudioSystem>(devices);

    TrainerPlayer player(system);
    ASSERT_TRUE(player.hasSound());
    player.load(QUrl::fromLocalFile(take));
    ASSERT_TRUE(waitUntil([&] { return player.duration() > 5.5; }, std::chrono::seconds(30)));
    EXPECT_FALSE(player.soundDeviceForTest());
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.soundDeviceForTest() == QString(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return system->lastOutput() && system->lastOutput()->queuedFrames() > 4800; },
                          std::chrono::seconds(30)));
    const AudioBuffer heard = system->lastOutput()->pull(4800);
    EXPECT_EQ(heard.channelCount(), 2);
    EXPECT_EQ(heard.channel(0), heard.channel(1));
    float peak = 0;
    for (float sample : heard.channel(0))
        peak = std::max(peak, std::abs(sample));
    EXPECT_GT(peak, 0.1f);  // the 440 Hz programme, not silence

    player.setAudioDeviceUID(QStringLiteral("desk-8"));
    player.applyAudioDevice();
    ASSERT_TRUE(waitUntil([&] { return player.soundDeviceForTest() == QStringLiteral("desk-8"); },
                          std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return system->lastOutput() && system->lastOutput()->queuedFrames() > 0; },
                          std::chrono::seconds(30)));
    EXPECT_EQ(system->lastOutput()->deviceUid(), QStringLiteral("desk-8"));
    // An empty choice is the default output again; the choice outlives a load.
    player.setAudioDeviceUID(QString());
    EXPECT_FALSE(player.audioDeviceUID());
    player.setAudioDeviceUID(QStringLiteral("desk-8"));
    player.pause();
    // Paused: the output plays silence (what was queued is dropped).
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<float> left = system->lastOutput()->pull(480).channel(0);
        return std::all_of(left.begin(), left.end(), [](float sample) { return sample == 0.0f; });
    }, std::chrono::seconds(30)));
    player.load(std::nullopt);
    EXPECT_EQ(player.audioDeviceUID(), std::optional<QString>(QStringLiteral("desk-8")));
}

}  // namespace TrainerPlayerTest_cpp
