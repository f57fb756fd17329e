// The take writer's pure rules: bitrate choice, the recorded crop, the
// container per codec and the take timing of programme frames.
#include "recorder/ProgrammeVideoPath.h"
#include "recorder/TakeTiming.h"
#include "recorder/TakeWriterConfiguration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvallet {
namespace TakeWriterRulesTest_cpp {

namespace {

TEST(TakeWriterConfiguration, BitrateByQualityAndPictureSize)
{
    struct Row {
        VideoQuality quality;
        int width;
        int height;
        int mbps;
    };
    const Row rows[] = {
        {VideoQuality::low, 1920, 1080, 8},       {VideoQuality::low, 3840, 2160, 15},
        {VideoQuality::medium, 3840, 2160, 28},   {VideoQuality::medium, 3839, 2160, 28},
        {VideoQuality::medium, 3840, 2159, 28},   {VideoQuality::medium, 3839, 2159, 12},
        {VideoQuality::high, 1920, 1080, 25},     {VideoQuality::high, 4096, 2160, 50},
        {VideoQuality::veryHigh, 1280, 720, 45},  {VideoQuality::veryHigh, 3840, 2160, 90},
        {VideoQuality::custom, 1920, 1080, 33},   {VideoQuality::custom, 3840, 2160, 33},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TakeWriterConfiguration::bitrateMbps(row.quality, 33, row.width, row.height), row.mbps)
            << int(row.quality) << " " << row.width << "x" << row.height;
}

TEST(TakeWriterConfiguration, ContainerAndAudioFormatsFollowTheCodec)
{
    using Format = MovieWriter::AudioSettings::Format;
    struct Row {
        VideoCodec codec;
        MovieFileType type;
        Format track;
        Format ltc;
        const char* label;
    };
    const Row rows[] = {
        {VideoCodec::proResLT, MovieFileType::quickTimeMovie, Format::linearPCM16, Format::linearPCM16, "proResLT"},
        {VideoCodec::h264, MovieFileType::mpeg4, Format::aac, Format::appleLossless, "h264"},
        {VideoCodec::hevc, MovieFileType::mpeg4, Format::aac, Format::appleLossless, "hevc"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TakeWriterConfiguration::fileType(row.codec), row.type);
        EXPECT_EQ(TakeWriterConfiguration::codecLabel(row.codec), QString::fromLatin1(row.label));
        const auto track = TakeWriterConfiguration::audioOutputSettings(row.codec);
        const auto ltc = TakeWriterConfiguration::ltcOutputSettings(row.codec);
        EXPECT_EQ(track.format, row.track);
        EXPECT_EQ(ltc.format, row.ltc);
        for (const auto& settings : {track, ltc}) {
            EXPECT_EQ(settings.sampleRate, 48000);
            EXPECT_EQ(settings.channelCount, 1);
        }
    }
    EXPECT_EQ(TakeWriterConfiguration::audioOutputSettings(VideoCodec::h264).bitRate, 96000);
}

TEST(TakeWriterConfiguration, VideoTimeScaleKeepsCaptureTimesExactWhereItCan)
{
    EXPECT_EQ(TakeWriterConfiguration::videoTimeScale(600), 600);
    EXPECT_EQ(TakeWriterConfiguration::videoTimeScale(1000), 3000);
    EXPECT_EQ(TakeWriterConfiguration::videoTimeScale(25), 600);
    EXPECT_EQ(TakeWriterConfiguration::videoTimeScale(1'000'000'000), 90000);
    EXPECT_EQ(TakeWriterConfiguration::videoTimeScale(0), 90000);
}

TEST(ProgrammeVideoPath, CropOfTheZoom)
{
    struct Row {
        int width;
        int height;
        double factor;
        QPointF center;
        QRect crop;
    };
    const Row rows[] = {
        {1920, 1080, 2.0, {0.5, 0.5}, QRect(480, 270, 960, 540)},
        {1920, 1080, 1.0001, {0.5, 0.5}, QRect(0, 0, 1920, 1080)},
        {1920, 1080, 1.0, {1.0, 1.0}, QRect(0, 0, 1920, 1080)},
        {1919, 1079, 3.0, {0.0, 0.0}, QRect(0, 0, 640, 360)},
        {1920, 1080, 8.0, {1.0, 0.0}, QRect(1680, 0, 240, 134)},
        {4, 4, 8.0, {0.5, 0.5}, QRect(0, 0, 2, 2)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ProgrammeVideoPath::cropRect(row.width, row.height, row.factor, row.center), row.crop)
            << row.width << "x" << row.height << " zoom " << row.factor;
}

TEST(ProgrammeVideoPath, ComposeCropsAndCopiesWithoutAnAdjustment)
{
    VideoFrame source = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c)
                source.mutableData(0)[y * source.bytesPerLine(0) + x * 4 + c] = std::uint8_t(y * 16 + x);
    source.setPresentationTime(MediaTime{7, 25});
    ProgrammeVideoPath path;
    const VideoFrame out = path.compose(source, QRect(2, 2, 4, 2), ImageAdjustment{});
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.width(), 4);
    EXPECT_EQ(out.height(), 2);
    EXPECT_EQ(out.presentationTime(), (MediaTime{7, 25}));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out.constData(0)[y * out.bytesPerLine(0) + x * 4], std::uint8_t((y + 2) * 16 + x + 2));
    // An adjustment renders instead of copying: a brighter picture.
    const VideoFrame brighter = path.compose(source, QRect(0, 0, 8, 4), ImageAdjustment{0.2, 1.0, 1.0});
    ASSERT_FALSE(brighter.isNull());
    EXPECT_GT(brighter.constData(0)[0], source.constData(0)[0]);
}

// The takes being finished may keep, within their budget's bytes, their
// held pictures each (the recorder's own bound of pictures, an encoder
// behind them at a stop) and those queued for their writers: small pictures
// (a zoomed crop) make many. However many they hold within their budget,
// the take recording still composes its own bound of pictures: the live take
// never loses pictures to those the finishing ones keep.
TEST(ProgrammeVideoPath, TheTakesBeingFinishedHoldingWithinTheirBudgetLeaveTheTakeRecordingItsBound)
{
    // A 1080p source zoomed 8 times: 240 x 134 pictures.
    const QRect crop = ProgrammeVideoPath::cropRect(1920, 1080, 8.0, QPointF(0.5, 0.5));
    const VideoFrame source = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 1920, 1080);
    ASSERT_FALSE(source.isNull());
    ProgrammeVideoPath path;
    constexpr int kFinishingTakes = 4;
    constexpr int kWriterQueue = 12;
    std::vector<VideoFrame> finishing;
    std::int64_t finishingBytes = 0;
    for (int i = 0; i < kFinishingTakes * (VideoBacklog::kMaxFrames + kWriterQueue); ++i) {
        finishing.push_back(path.compose(source, crop, ImageAdjustment{}));
        ASSERT_FALSE(finishing.back().isNull()) << "finishing picture " << i;
        finishingBytes += finishing.back().byteCount();
    }
    ASSERT_LE(finishingBytes, std::int64_t(TakeFinishing::kHeldBudgetBytes));
    std::vector<VideoFrame> live;
    for (int i = 0; i < VideoBacklog::kMaxFrames + kWriterQueue; ++i) {
        live.push_back(path.compose(source, crop, ImageAdjustment{}));
        EXPECT_FALSE(live.back().isNull())
            << "the take recording lost picture " << i << " of its bound with " << finishing.size()
            << " pictures (" << (finishingBytes >> 20) << " MB) kept by the takes being finished";
        if (live.back().isNull())
            break;
    }
    EXPECT_EQ(path.refused(), 0);
}

// Every composed picture counts while any copy of it lives, whoever holds it:
// at the bound no more is composed (refused, counted), and one let go makes
// room again. The count is the process's to read, beside the camera's shares.
TEST(ProgrammeVideoPath, ComposedPicturesStillHeldCountUpToTheirBoundAndNoneIsComposedPastIt)
{
    const VideoFrame source = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 8, 4);
    ASSERT_FALSE(source.isNull());
    ProgrammeVideoPath path;
    const auto countedOut = [] {
        for (const VideoFramePool::Share::Counted& share : VideoFramePool::Share::inProcess())
            if (std::string(share.name) == "the recorder's composed pictures")
                return share.held;
        return -1;
    };
    std::vector<VideoFrame> held;
    for (int i = 0; i < ProgrammeVideoPath::kMaxPicturesOut; ++i) {
        held.push_back(path.compose(source, QRect(0, 0, 8, 4), ImageAdjustment{}));
        ASSERT_FALSE(held.back().isNull()) << i;
    }
    EXPECT_EQ(countedOut(), ProgrammeVideoPath::kMaxPicturesOut);
    EXPECT_TRUE(path.compose(source, QRect(0, 0, 8, 4), ImageAdjustment{}).isNull());
    EXPECT_EQ(path.refused(), 1);
    // A copy kept elsewhere keeps its place; the last copy let go frees it.
    const VideoFrame kept = held.back();
    held.pop_back();
    EXPECT_TRUE(path.compose(source, QRect(0, 0, 8, 4), ImageAdjustment{}).isNull());
    held.pop_back();
    EXPECT_FALSE(path.compose(source, QRect(0, 0, 8, 4), ImageAdjustment{}).isNull());
    EXPECT_EQ(path.refused(), 2);
}

TEST(TakeTiming, FirstFrameIsZeroAndDifferencesStayExact)
{
    TakeTiming timing;
    const MediaTime first{5'000'000'123, 1'000'000'000};
    auto a = timing.stamp(first, 100.0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->output, (MediaTime{0, 1'000'000'000}));
    auto b = timing.stamp(MediaTime{5'040'000'123, 1'000'000'000}, 100.04);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->output, (MediaTime{40'000'000, 1'000'000'000}));
    EXPECT_EQ(b->seconds, 0.04);
    EXPECT_FALSE(b->changedRate);
}

TEST(TakeTiming, RefusedFramesAreReportedAtOnceThenEveryTenSeconds)
{
    TakeTiming timing;
    ASSERT_TRUE(timing.stamp(MediaTime{0, 600}, 0.0));
    ASSERT_TRUE(timing.stamp(MediaTime{24, 600}, 0.04));
    struct Step {
        double host;
        std::optional<int> report;
    };
    // Each step refuses one repeated frame, then asks for a report.
    const Step steps[] = {{1.0, 1}, {2.0, std::nullopt}, {5.0, std::nullopt}, {11.0, 3}, {12.0, std::nullopt}};
    for (const Step& step : steps) {
        EXPECT_FALSE(timing.stamp(MediaTime{24, 600}, step.host));
        EXPECT_EQ(timing.takeDropReport(step.host), step.report) << step.host;
    }
    EXPECT_EQ(timing.ptsGuard().droppedSinceReport, 1);
}

}  // namespace

}  // namespace TakeWriterRulesTest_cpp
}  // namespace corvallet
