// The programme frames waiting on the writer queue: admitted up to the bound
// in frames and in bytes (one always, when none waits).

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

}  // namespace VideoBacklogTest_cpp
