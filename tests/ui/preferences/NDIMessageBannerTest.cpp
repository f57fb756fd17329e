// The stage-message banner of the NDI output with its text: drawing text
// needs the GUI application's fonts, which this program has.
#include "platform/media/VideoFrame.h"
#include "video/NDIMessageBanner.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace NDIMessageBannerTest_cpp {

namespace {

VideoFrame blackPicture(int width, int height)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = frame.mutableData(0) + std::size_t(y) * frame.bytesPerLine(0);
        for (int x = 0; x < width; ++x) {
            row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 0;
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

struct BannerRows {
    int top = -1;
    int bottom = -1;
    int whitePixels = 0;
};

// The rows the banner covers in the middle column, and its white (text) pixels.
BannerRows measure(const VideoFrame& frame)
{
    BannerRows rows;
    for (int y = 0; y < frame.height(); ++y) {
        const std::uint8_t* row = frame.constData(0) + std::size_t(y) * frame.bytesPerLine(0);
        const std::uint8_t* middle = row + (frame.width() / 2) * 4;
        if (middle[0] + middle[1] + middle[2] > 0) {
            if (rows.top < 0)
                rows.top = y;
            rows.bottom = y;
        }
        for (int x = 0; x < frame.width(); ++x)
            rows.whitePixels += (row[x * 4] > 230 && row[x * 4 + 1] > 230 && row[x * 4 + 2] > 230) ? 1 : 0;
    }
    return rows;
}

TEST(NDIMessageBanner, ColourTextIsSixHexDigitsElseTheStageRed)
{
    EXPECT_EQ(NDIMessageBanner::bannerColor(QStringLiteral("00FF00")), QColor(0, 255, 0));
    EXPECT_EQ(NDIMessageBanner::bannerColor(QStringLiteral("#3b6ef6")), QColor(59, 110, 246));
    for (const char* bad : {"", "#12345", "GGGGGG", "1234567", "red"})
        EXPECT_EQ(NDIMessageBanner::bannerColor(QString::fromLatin1(bad)), QColor::fromRgbF(1.0f, 0.27f, 0.27f)) << bad;
}

TEST(NDIMessageBanner, WhiteTextOnABannerAlongTheBottomKeptForItsKey)
{
    NDIMessageBanner banner;
    VideoFrame frame = blackPicture(640, 360);
    banner.draw(QStringLiteral("Places please"), QStringLiteral("0000FF"), frame);
    EXPECT_EQ(banner.cachedKey(), QStringLiteral("640x360|0000FF|Places please"));
    const BannerRows rows = measure(frame);
    // d = 0.03 x 640 = 19.2 from the bottom edge.
    EXPECT_NEAR(rows.bottom, 360 - 19.2, 2.0);
    EXPECT_GT(rows.top, 360 - 0.4 * 360 - 20);
    EXPECT_GT(rows.whitePixels, 50);

    // A long message shrinks its font until the banner is at most 0.4 H tall.
    VideoFrame second = blackPicture(640, 360);
    QString longText;
    for (int i = 0; i < 60; ++i)
        longText += QStringLiteral("Standby for the interval call ");
    banner.draw(longText, QStringLiteral("0000FF"), second);
    const BannerRows longRows = measure(second);
    EXPECT_LE(longRows.bottom - longRows.top + 1, int(0.4 * 360) + 2);
    EXPECT_GT(longRows.bottom - longRows.top, 60);
}

}  // namespace

}  // namespace NDIMessageBannerTest_cpp
}  // namespace corvallet
