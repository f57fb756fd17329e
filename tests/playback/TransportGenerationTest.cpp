// The player's transport generation, which a deferred auto-play compares:
// every transport action of the operator moves it, the engine's own return
// to a saved resume position after a load does not.
#include "foundation/UserDefaults.h"
#include "playback/PlayerManager.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <gtest/gtest.h>

namespace TransportGenerationTest_cpp {

using namespace corvallet;

TEST(TransportGeneration, OperatorActionsMoveItAndTheResumeReturnDoesNot)
{
    const QString folder = test::makeTempDir(QStringLiteral("generation"));
    const QString take = folder + QStringLiteral("/Resume.mov");
    test::TestTakeOptions options;
    options.seconds = 16;
    options.width = 160;
    options.height = 90;
    options.tracks.clear();
    if (!test::makeTestTake(take, options))
        CORVALLET_MISSING() << "the ffmpeg tool could not make the test take";
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    PlayerManager player(defaults);
    const QUrl url = QUrl::fromLocalFile(take);
    // A resume position inside the take: the load returns there by itself.
    player.saveResumePosition(url, 6, 16);
    player.load(url);
    const int loaded = player.transportGeneration();
    ASSERT_TRUE(test::waitUntil([&] { return !player.isLoadingMetadata() && player.currentTime() == 6; }));
    EXPECT_EQ(player.transportGeneration(), loaded);

    const struct {
        const char* action;
        std::function<void()> run;
    } actions[] = {{"play", [&] { player.play(false); }},
                   {"pause", [&] { player.pause(); }},
                   {"seek", [&] { player.seek(2, true); }},
                   {"skip", [&] { player.skip(1); }},
                   {"step", [&] { player.stepFrames(1); }},
                   {"shuttle", [&] { player.shuttle(true); }}};
    for (const auto& row : actions) {
        const int before = player.transportGeneration();
        row.run();
        EXPECT_GT(player.transportGeneration(), before) << row.action;
    }
    player.pause();
    player.unload();
}

}  // namespace TransportGenerationTest_cpp
