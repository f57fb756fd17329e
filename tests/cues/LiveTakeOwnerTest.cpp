// Which movie the final save of the live take belongs in: the live take's own
// movie, also while a library recording is reviewed during capture, and no
// other; none once the manager holds no live take.
#include "CueTestSupport.h"

#include <gtest/gtest.h>

namespace corvallet::test {
namespace LiveTakeOwnerTest_cpp {

namespace {

TEST(LiveTakeOwner, TheFinalSaveBelongsOnlyInTheLiveTakesOwnMovie)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    const QString folder = makeTempDir();
    const QString take = folder + QStringLiteral("/Show_1.mp4");
    const QString reviewed = folder + QStringLiteral("/Rehearsal_3.mp4");
    EXPECT_FALSE(manager.holdsLiveTakeOf(take));  // no take yet

    manager.beginTake(takeRecord(), CueManager::recoveryURLForTake(take));
    EXPECT_FALSE(manager.holdsLiveTakeOf(take));  // the live screen has not named its movie
    manager.liveTakeURL = take;
    EXPECT_TRUE(manager.holdsLiveTakeOf(take));
    EXPECT_TRUE(manager.holdsLiveTakeOf(folder + QStringLiteral("/./Show_1.mp4")));
    EXPECT_FALSE(manager.holdsLiveTakeOf(reviewed));

    // A recording reviewed during capture: the live take waits in the stash.
    manager.stashLiveTake();
    manager.holdingLiveTake = false;
    manager.metadataVideoURL = reviewed;
    EXPECT_TRUE(manager.holdsLiveTakeOf(take));
    EXPECT_FALSE(manager.holdsLiveTakeOf(reviewed));
    manager.restoreStashedLiveTake();
    EXPECT_TRUE(manager.holdsLiveTakeOf(take));

    manager.clearMetadata();
    EXPECT_FALSE(manager.holdsLiveTakeOf(take));
}

}  // namespace

}  // namespace LiveTakeOwnerTest_cpp
}  // namespace corvallet::test
