#include "trainer/TrainerPlayer.h"

#include "platform/media/MoviePlayer.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <gtest/gtest.h>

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

}  // namespace TrainerPlayerTest_cpp
