/*
 * Checks the bitrate chosen for each quality preset below and from UHD size, and that the custom
 * figure passes through unchanged.
 */
#include "model/VideoBitrate.h"

#include <gtest/gtest.h>

namespace VideoBitrateTest_cpp {

using namespace corvallet;

TEST(VideoBitrate, PresetsBelowAndAtUHDAndTheCustomFigureAtAnySize)
{
    // One side reaching 3840 or 2160 is enough for the UHD figures: medium gives 12 at 3839x2159
    // but 28 at 3840x1080 and at 1920x2160. The custom argument, 33, must not leak into the
    // presets.
    const struct {
        VideoQuality quality;
        int width, height, mbps;
    } rows[] = {
        {VideoQuality::low, 1920, 1080, 8},       {VideoQuality::medium, 1920, 1080, 12},
        {VideoQuality::high, 1920, 1080, 25},     {VideoQuality::veryHigh, 1920, 1080, 45},
        {VideoQuality::low, 3840, 2160, 15},      {VideoQuality::medium, 3840, 2160, 28},
        {VideoQuality::high, 3840, 2160, 50},     {VideoQuality::veryHigh, 3840, 2160, 90},
        {VideoQuality::medium, 3839, 2159, 12},   {VideoQuality::medium, 3840, 1080, 28},
        {VideoQuality::medium, 1920, 2160, 28},   {VideoQuality::custom, 1920, 1080, 33},
        {VideoQuality::custom, 7680, 4320, 33},
    };
    for (const auto& row : rows)
        EXPECT_EQ(VideoBitrate::megabitsPerSecond(row.quality, 33, row.width, row.height), row.mbps)
            << rawValue(row.quality).toStdString() << " " << row.width << "x" << row.height;
    // belowUHD takes no size, so veryHigh gives 45 here, not 90.
    EXPECT_EQ(VideoBitrate::belowUHD(VideoQuality::veryHigh, 33), 45);
    EXPECT_EQ(VideoBitrate::belowUHD(VideoQuality::custom, 33), 33);
}

}  // namespace VideoBitrateTest_cpp
