/*
 * Checks how a capture format and a frame rate are picked for a camera, on CaptureDevice objects
 * built in memory from a description. Each test makes a device with camera() and sized(), calls
 * one or more CameraFormatChoice functions on it, then compares what they return with what the
 * device holds afterwards, since the two can differ when the device refuses a change. Where log
 * lines matter they are collected by FormatLog and mostly compared in full, so a changed wording
 * fails here too.
 */
#include "video/CameraFormatChoice.h"

#include <gtest/gtest.h>

#include <vector>

namespace CameraFormatChoiceTest_cpp {

using namespace corvallet;

namespace {

struct LogLine {
    QString level;
    QString message;
};

struct FormatLog {
    std::vector<LogLine> lines;
    // The returned handler keeps a pointer to this object and appends to its lines, so the
    // FormatLog has to stay in place for as long as the handler can be called. The last argument
    // is dropped.
    CameraFormatChoice::LogHandler handler()
    {
        return [this](const QString& level, const QString& message, bool) { lines.push_back({level, message}); };
    }
};

CaptureFormat sized(int width, int height, std::vector<FrameRateRange> ranges = {{1, 30}}, const char* pixels = "yuyv422")
{
    return CaptureFormat{width, height, QString::fromUtf8(pixels), std::move(ranges)};
}

std::shared_ptr<CaptureDevice> camera(std::vector<CaptureFormat> formats, int active = 0)
{
    CaptureDevice::Description description;
    description.uniqueID = QStringLiteral("cam");
    description.localizedName = QStringLiteral("Desk Cam");
    description.inputFormat = QStringLiteral("v4l2");
    description.formats = std::move(formats);
    // An index into the formats above. With an empty list the default 0 has no format behind it,
    // which is how the test of a camera without formats is set up.
    description.activeFormatIndex = active;
    return std::make_shared<CaptureDevice>(description);
}

struct FormatCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
    // only letters and digits.
    const char* name;
    std::vector<CaptureFormat> formats;
    int active;
    int maxWidth;
    int maxHeight;
    int chosenIndex;  // the device's active format afterwards
    const char* line;
};

class BestFormat : public ::testing::TestWithParam<FormatCase> {};

}  // namespace

TEST_P(BestFormat, ChoosesTheLargestFittingFormatOrKeepsTheActiveOne)
{
    const FormatCase& c = GetParam();
    // camera() takes the list by value, so the table's own copy stays as it was and can be
    // compared with the device below.
    auto device = camera(c.formats, c.active);
    FormatLog log;
    const std::optional<QSize> size = CameraFormatChoice::applyBestFormat(*device, c.maxWidth, c.maxHeight, log.handler());
    const CaptureFormat& chosen = c.formats[std::size_t(c.chosenIndex)];
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, QSize(chosen.width, chosen.height));
    // Compares the whole format and not just its size. In FirstOfEqualSize two entries are
    // 1920x1080, and only the pixel format shows that index 1 (mjpeg) won over index 2 (yuyv422).
    EXPECT_EQ(*device->activeFormat(), chosen);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].message, QString::fromUtf8(c.line));
    EXPECT_TRUE(device->lockForConfiguration()) << "the device is left unlocked";
}

// A format fits when it is within the chosen size, and the largest fitting one wins. When none
// fits the largest of all is taken: in NoneFits both 3840x2160 and 2560x1440 exceed 1920x1080, so
// the device moves from index 1 to index 0.
INSTANTIATE_TEST_SUITE_P(
    CameraFormatChoiceTest, BestFormat,
    ::testing::Values(
        FormatCase{"HD", {sized(1280, 720), sized(1920, 1080), sized(3840, 2160)}, 0, 1920, 1080, 1,
                   "Picked format 1920x1080 for Desk Cam, the largest it gives within the chosen picture size 1920x1080"},
        FormatCase{"AlreadyBest", {sized(1280, 720), sized(1920, 1080), sized(3840, 2160)}, 1, 1920, 1080, 1,
                   "Keeping Desk Cam's current format 1920x1080, already its best resolution"},
        FormatCase{"UHD", {sized(1280, 720), sized(1920, 1080), sized(3840, 2160)}, 0, 3840, 2160, 2,
                   "Picked format 3840x2160 for Desk Cam, the largest it gives within the chosen picture size 3840x2160"},
        FormatCase{"FirstOfEqualSize", {sized(640, 480), sized(1920, 1080, {{1, 30}}, "mjpeg"), sized(1920, 1080)}, 0, 1920,
                   1080, 1, "Picked format 1920x1080 for Desk Cam, the largest it gives within the chosen picture size 1920x1080"},
        FormatCase{"NoneFits", {sized(3840, 2160), sized(2560, 1440)}, 1, 1920, 1080, 0,
                   "Picked format 3840x2160 for Desk Cam: the camera cannot give the chosen picture size 1920x1080"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraFormatChoiceTest, ADeviceThatCannotBeLockedKeepsItsFormatAndPublishesTheChoice)
{
    auto device = camera({sized(1280, 720), sized(1920, 1080)});
    // A disconnected device refuses the configuration lock. The size returned is still the chosen
    // 1920x1080, while the device itself stays at 1280x720.
    device->setConnected(false);
    FormatLog log;
    EXPECT_EQ(CameraFormatChoice::applyBestFormat(*device, 1920, 1080, log.handler()), QSize(1920, 1080));
    EXPECT_EQ(device->activeFormat()->width, 1280);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, QStringLiteral("ERROR"));
    EXPECT_TRUE(log.lines[0].message.startsWith(QStringLiteral("Could not lock the camera to set its format: ")));

    auto empty = camera({});
    // Without formats there is no size to publish, so the result is empty and not a zero size.
    EXPECT_EQ(CameraFormatChoice::applyBestFormat(*empty, 1920, 1080, log.handler()), std::nullopt);
}

TEST(CameraFormatChoiceTest, FrameRateFollowsBroadcastRatesElseNearestTo25)
{
    struct Row {
        std::vector<FrameRateRange> ranges;
        std::optional<double> rate;
    };
    // 25 is used when a range contains it, else the range end closest to it: for 1-15 and 30-60,
    // 15 is 10 away and 30 only 5, so 30. For 20-24 and 26-30 both ends are 1 away and the first
    // is kept. A fractional broadcast rate such as 29.97 gives no rate at all, even though 1-29.97
    // contains 25.
    const std::vector<Row> rows{
        {{{5, 30}}, 25.0},
        {{{30, 60}}, 30.0},
        {{{1, 15}, {30, 60}}, 30.0},
        {{{20, 24}, {26, 30}}, 24.0},
        {{{1, 29.97}}, std::nullopt},
        {{{30, 30}, {59.94, 59.94}}, std::nullopt},
        {{{23.976, 23.976}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Row& row : rows) {
        auto device = camera({sized(1920, 1080, row.ranges)});
        FormatLog log;
        EXPECT_EQ(CameraFormatChoice::chooseFrameRate(*device, log.handler()), row.rate)
            << row.ranges.size() << " ranges, first max " << (row.ranges.empty() ? 0 : row.ranges[0].maxFrameRate);
        // A device without ranges also gives no rate, but not because of broadcast rates, so that
        // row is left out of the message check.
        if (!row.rate && !row.ranges.empty()) {
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0].message,
                      QStringLiteral("Leaving Desk Cam at its own frame rate, it offers broadcast rates so it follows its input signal"));
        }
    }
}

TEST(CameraFormatChoiceTest, SettingARateSetsAWholeFrameDurationOrSkipsAnUnsupportedOne)
{
    auto device = camera({sized(1280, 720, {{5, 30}})});
    FormatLog log;
    CameraFormatChoice::setFrameRate(*device, 25, log.handler());
    EXPECT_EQ(device->activeFrameDuration(), (MediaTime{1, 25}));
    EXPECT_TRUE(log.lines.empty());

    // 50 lies outside 5-30, so the call changes nothing and the 1/25 set just before is still
    // there.
    CameraFormatChoice::setFrameRate(*device, 50, log.handler());
    EXPECT_EQ(device->activeFrameDuration(), (MediaTime{1, 25}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].message,
              QStringLiteral("Skipping frame-rate set, Desk Cam active format doesn't support 50.0 fps; leaving device default"));
}

TEST(CameraFormatChoiceTest, FourKSupportMeansAFormatBeyond1080p)
{
    EXPECT_FALSE(CameraFormatChoice::hasFormatAbove1080p(*camera({sized(1280, 720), sized(1920, 1080)})));
    // One dimension over the limit is enough: 1920x1200 exceeds 1080p only in height, 2048x1080
    // only in width, while exactly 1920x1080 does not count.
    EXPECT_TRUE(CameraFormatChoice::hasFormatAbove1080p(*camera({sized(1920, 1200)})));
    EXPECT_TRUE(CameraFormatChoice::hasFormatAbove1080p(*camera({sized(2048, 1080)})));
}

}  // namespace CameraFormatChoiceTest_cpp
