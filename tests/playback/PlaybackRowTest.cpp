#include "playback/PlaybackRow.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace PlaybackRowTest_cpp {


TEST(PlaybackRowTest, OutputIndicesMapToTheFourNamedRows) {
    const char* names[] = {"PGM Audio", "Comms", "Aux", "LTC"};
    for (int i = 0; i < 4; ++i) {
        const auto row = playbackRowAt(i);
        ASSERT_TRUE(row.has_value()) << i;
        EXPECT_EQ(playbackRowName(*row), QString::fromLatin1(names[i]));
    }
    EXPECT_FALSE(playbackRowAt(-1).has_value());
    EXPECT_FALSE(playbackRowAt(4).has_value());
}


}  // namespace PlaybackRowTest_cpp
}  // namespace corvallet
