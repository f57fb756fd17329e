// The programme frames waiting on the writer queue: admitted up to the bound
// in frames and in bytes (one always, when none waits), the refused ones
// handed over in order with one step asked for per run of refusals.

#include "recorder/VideoBacklog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VideoBacklogTest_cpp {

using namespace corvallet;

TEST(VideoBacklog, AdmitsUpToItsBoundsAndAlwaysOneWhenNoneWaits)
{
    struct Case {
        std::string name;
        int maxFrames;
        std::int64_t maxBytes;
        std::vector<std::int64_t> frames;
        std::vector<bool> admitted;
    };
    const std::vector<Case> cases = {
        {"by frames", 3, 1000, {10, 10, 10, 10, 10}, {true, true, true, false, false}},
        {"by bytes", 10, 100, {40, 40, 40, 10}, {true, true, false, true}},
        {"one frame larger than the bound", 10, 100, {500, 10}, {true, false}},
        {"exactly the bound in bytes", 10, 100, {50, 50, 1}, {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoBacklog backlog(c.maxFrames, c.maxBytes);
        std::vector<bool> admitted;
        for (std::int64_t bytes : c.frames)
            admitted.push_back(backlog.admit(bytes));
        EXPECT_EQ(admitted, c.admitted);
    }

    // A frame leaving makes room, its bytes too; when none waits any frame
    // is taken, and its bytes count against the next.
    VideoBacklog backlog(2, 100);
    ASSERT_TRUE(backlog.admit(60));
    EXPECT_FALSE(backlog.admit(60));
    backlog.left(60);
    EXPECT_TRUE(backlog.admit(90));
    backlog.left(90);
    EXPECT_TRUE(backlog.admit(400));
    EXPECT_FALSE(backlog.admit(1));
    backlog.left(400);
    EXPECT_TRUE(backlog.admit(100));
}

TEST(VideoBacklog, RefusalsAskForOneStepUntilTakenAndComeInOrder)
{
    VideoBacklog backlog(1, 100);
    EXPECT_TRUE(backlog.refused(MediaTime{1, 25}));
    EXPECT_FALSE(backlog.refused(MediaTime{2, 25}));
    EXPECT_FALSE(backlog.refused(MediaTime{3, 25}));
    const std::vector<MediaTime> first = backlog.takeRefused();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].value, 1);
    EXPECT_EQ(first[2].value, 3);
    EXPECT_TRUE(backlog.takeRefused().empty());
    // After a take the next refusal asks again.
    EXPECT_TRUE(backlog.refused(MediaTime{9, 25}));
    EXPECT_EQ(backlog.takeRefused().size(), 1u);
}

}  // namespace VideoBacklogTest_cpp
