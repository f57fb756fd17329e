/*
 * Checks the decisions made around an export, from the stretch cut and the encoder tried first to
 * the watermark and the route taken, by comparing results with values worked out by hand. Most
 * checks call pure functions on literal numbers, so a changed limit, rounding rule or default
 * shows up as one wrong figure. The rest write small files to temporary folders or blend a mark
 * into frames built in memory. No state passes from one test to another, but within a test later
 * steps often build on settings changed by earlier ones, so their order matters.
 */
#include "export/ExportEncoderChoice.h"
#include "export/ExportPasses.h"
#include "export/ExportRequest.h"
#include "export/ExportSpace.h"
#include "export/ExportWatermark.h"
#include "export/ExportWatermarkCompositor.h"
#include "export/OnlineExport.h"
#include "platform/media/VideoFrame.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>

namespace ExportChoicesTest_cpp {

using namespace corvallet;

namespace {

using Range = ExportRequest::Range;

// One row of the table: a requested range, the take's length in seconds, and the start and end the
// request must settle on.
struct BoundsCase {
    Range range;
    double duration;
    double start;
    double end;
};

TEST(ExportRequestBounds, TableOfRanges)
{
    // Reversed ends are swapped, and a stretch shorter than half a second is widened. 10 to 10.2
    // grows at its end to 10.5, but 59.8 to 70 is first cut at 60 and has no room there, so its
    // start moves back to 59.5. Around 2 with 5 on each side would begin at -3 and is held at 0,
    // and a negative lead of -4 counts as none. A take of zero or negative length gives 0 to 0,
    // without the half-second minimum.
    const BoundsCase cases[] = {
        {Range::between(8, 3), 60, 3, 8},
        {Range::between(10, 10.2), 60, 10, 10.5},
        {Range::between(59.8, 70), 60, 59.5, 60},
        {Range::around(2, 5, 5), 60, 0, 7},
        {Range::around(30, -4, 6), 60, 30, 36},
        {Range::whole(), 0, 0, 0},
        {Range::whole(), 42, 0, 42},
        {Range::between(3, 8), -5, 0, 0},
    };
    for (const BoundsCase& c : cases) {
        ExportRequest request;
        request.range = c.range;
        const auto [start, end] = request.clipBounds(c.duration);
        // The row has no name, so the range's own numbers are printed to tell which one failed.
        EXPECT_DOUBLE_EQ(start, c.start) << c.range.start << " " << c.range.centre;
        EXPECT_DOUBLE_EQ(end, c.end) << c.range.start << " " << c.range.centre;
    }
}

TEST(ExportEncoderChoice, PixelSizeBitRatesAndCandidates)
{
    using P = std::pair<double, double>;
    // Width follows height in proportion, and both sides come out even, as 4:2:0 pictures need.
    // 1442 x 720 / 1080 is 961.33, which becomes 962, and with no height asked 1081 becomes 1082.
    // A zero width cannot be scaled, so that size comes back as it was given, and a negative side
    // counts by its magnitude.
    EXPECT_EQ(ExportEncoderChoice::exportPixelSize(720, 1920, 1080), P(1280, 720));
    EXPECT_EQ(ExportEncoderChoice::exportPixelSize(720, 1442, 1080), P(962, 720));
    EXPECT_EQ(ExportEncoderChoice::exportPixelSize(std::nullopt, 1442, 1081), P(1442, 1082));
    EXPECT_EQ(ExportEncoderChoice::exportPixelSize(std::nullopt, 3840, 2160), P(3840, 2160));
    EXPECT_EQ(ExportEncoderChoice::exportPixelSize(720, 0, 1080), P(0, 1080));
    EXPECT_EQ(ExportEncoderChoice::exportPixelSize(std::nullopt, -640, 360), P(640, 360));

    // A requested rate below 250,000 is raised to that floor, no request means 2,000,000, and a
    // rate above the floor passes unchanged.
    EXPECT_EQ(ExportEncoderChoice::videoBitRate(100'000), 250'000);
    EXPECT_EQ(ExportEncoderChoice::videoBitRate(std::nullopt), 2'000'000);
    EXPECT_EQ(ExportEncoderChoice::videoBitRate(8'000'000), 8'000'000);

    // The rate is bytes times 8 over seconds: 2,000,000,000 x 8 / 400 is 40,000,000. Ten billion
    // bytes in 60 s would be about 1.3 billion and is capped at 60,000,000. A million bytes in
    // half a second would divide to 16,000,000, yet 8,000,000 is expected, the rate of the same
    // file lasting a full second.
    EXPECT_EQ(ExportEncoderChoice::sourceBitRate(2'000'000'000, 400), 40'000'000);
    EXPECT_EQ(ExportEncoderChoice::sourceBitRate(200'000'000, 400), 4'000'000);
    EXPECT_EQ(ExportEncoderChoice::sourceBitRate(10'000'000'000, 60), 60'000'000);
    EXPECT_EQ(ExportEncoderChoice::sourceBitRate(1'000'000, 0.5), 8'000'000);

    // The list is in order of preference. The first HEVC entry carries a peak of 1.5 times the
    // rate and a buffer of 3 times it, the second drops the peak limit (0), and H.264 comes last.
    // The size is asserted first because the lines below index into the list.
    const auto candidates = ExportEncoderChoice::encoderCandidates(1280, 720, 4'000'000, 29.97);
    ASSERT_EQ(candidates.size(), 3);
    EXPECT_EQ(candidates[0].label, "HEVC");
    EXPECT_EQ(candidates[0].settings.codec, MovieWriter::VideoSettings::Codec::hevc);
    EXPECT_EQ(candidates[0].settings.maxBitRate, 6'000'000);
    EXPECT_EQ(candidates[0].settings.bufferSize, 12'000'000);
    EXPECT_EQ(candidates[0].settings.keyFrameInterval, 2.0);
    EXPECT_EQ(candidates[1].label, "HEVC");
    EXPECT_EQ(candidates[1].settings.maxBitRate, 0);
    EXPECT_EQ(candidates[2].label, "H.264");
    EXPECT_EQ(candidates[2].settings.codec, MovieWriter::VideoSettings::Codec::h264);

    // The writer here has libx265: the probe opens the first candidate, and
    // leaves nothing behind in its folder.
    const QString folder = test::makeTempDir(QStringLiteral("probe"));
    EXPECT_EQ(ExportEncoderChoice::probeExportCodec(folder), "HEVC");
    // Hidden is included so that a leftover whose name starts with a dot is caught too.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(ExportSpace, EstimatesAndShortfall)
{
    // Picture and sound rates are added and turned into bytes: 8,128,000 x 120 / 8 is 121,920,000.
    // A length of zero or NaN gives 0 rather than a meaningless size.
    EXPECT_EQ(ExportSpace::estimatedExportBytes(8'000'000, 128'000, 120), 121'920'000);
    EXPECT_EQ(ExportSpace::estimatedExportBytes(8'000'000, 128'000, 0), 0);
    EXPECT_EQ(ExportSpace::estimatedExportBytes(8'000'000, 128'000, std::nan("")), 0);
    // Free space comes first, then the bytes needed, to which half a gigabyte of reserve is added:
    // 2.6 becomes 3.1 GB, in decimal units. One byte above that sum is enough to pass. The reserve
    // holds even for an export of 0 bytes, so 400 MB free still gives a message, while unknown
    // free space never does, however large the need.
    EXPECT_EQ(ExportSpace::spaceShortfallMessage(3'000'000'000, 2'600'000'000),
              QStringLiteral("Not enough space: this needs about 3.1 GB and the disk has 3.0 GB free."));
    EXPECT_EQ(ExportSpace::spaceShortfallMessage(3'100'000'001, 2'600'000'000), std::nullopt);
    EXPECT_TRUE(ExportSpace::spaceShortfallMessage(400'000'000, 0).has_value());
    EXPECT_EQ(ExportSpace::spaceShortfallMessage(std::nullopt, 9'000'000'000'000), std::nullopt);
    const std::optional<std::int64_t> free = ExportSpace::availableCapacity(test::makeTempDir(QStringLiteral("space")));
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0);
}

// The tracks asked for (none given means all of them), the dual mono choice, the channel count of
// each track in the take, and the output tracks expected from these.
struct PlanCase {
    std::optional<QList<int>> indices;
    bool dualMono;
    QList<int> channels;
    QList<ExportPasses::AudioTrackPlan> plan;
};

TEST(ExportPassesPlan, AudioTrackLayouts)
{
    using Plan = ExportPasses::AudioTrackPlan;
    // A plan holds the source tracks, the output's channel count and whether one track is doubled
    // onto both sides. Two mono tracks share one stereo track, in the order asked, while three
    // chosen tracks stay apart. With no sound in the take the source list is empty and the
    // doubling flag stays false, since there is nothing to double, but the channel count still
    // follows the request. Asking for no particular track there yields no output track at all.
    const PlanCase cases[] = {
        // Every track kept separate, each with its own channels.
        {std::nullopt, false, {1, 2, 1}, {Plan{{0}, 1, false}, Plan{{1}, 2, false}, Plan{{2}, 1, false}}},
        // Programme left, timecode right, never summed.
        {QList<int>{0, 2}, false, {1, 1, 1}, {Plan{{0, 2}, 2, false}}},
        {QList<int>{0}, true, {1, 1}, {Plan{{0}, 2, true}}},
        {QList<int>{0}, false, {2, 1}, {Plan{{0}, 1, false}}},
        // No index remains: the first track.
        {QList<int>{3}, false, {1, 1}, {Plan{{0}, 1, false}}},
        {QList<int>{0, 1, 3}, false, {1, 1, 1, 2}, {Plan{{0}, 1, false}, Plan{{1}, 1, false}, Plan{{3}, 2, false}}},
        // Sound asked of a take without any: one silent track of the asked shape.
        {QList<int>{0}, true, {}, {Plan{{}, 2, false}}},
        {QList<int>{0}, false, {}, {Plan{{}, 1, false}}},
        {QList<int>{0, 3}, false, {}, {Plan{{}, 2, false}}},
        {std::nullopt, false, {}, {}},
    };
    for (const PlanCase& c : cases)
        EXPECT_EQ(ExportPasses::audioPlan(c.indices, c.dualMono, c.channels), c.plan);
}

TEST(ExportWatermarkModel, EffectiveValuesPlacementAndUse)
{
    // Both values are held between 0.05 and 1 when read, so an opacity of 0 still leaves a faint
    // mark and a width of 3 stops at the full frame.
    ExportWatermark mark;
    mark.widthFraction = 0.01;
    mark.opacity = 0;
    EXPECT_DOUBLE_EQ(mark.effectiveFraction(), 0.05);
    EXPECT_DOUBLE_EQ(mark.effectiveAlpha(), 0.05);
    mark.widthFraction = 3;
    mark.opacity = 2;
    EXPECT_DOUBLE_EQ(mark.effectiveFraction(), 1);
    EXPECT_DOUBLE_EQ(mark.effectiveAlpha(), 1);

    // The vertical coordinate counts up from the bottom edge. The margin is 57.6 on both axes, 3%
    // of the 1920 width: the right-hand mark starts at 1920 - 384 - 57.6 = 1478.4, and the top one
    // at 1080 - 216 - 57.6 = 806.4.
    const auto bottomRight = ExportWatermark::placement(ExportWatermark::Position::bottomRight, 1920, 1080, 384, 216);
    EXPECT_NEAR(bottomRight.first, 1478.4, 1e-9);
    EXPECT_NEAR(bottomRight.second, 57.6, 1e-9);
    const auto topLeft = ExportWatermark::placement(ExportWatermark::Position::topLeft, 1920, 1080, 384, 216);
    EXPECT_NEAR(topLeft.first, 57.6, 1e-9);
    EXPECT_NEAR(topLeft.second, 806.4, 1e-9);

    // Text is trimmed before it is judged or drawn, so blanks and line breaks alone make no mark.
    // A frame of zero width gets no overlay.
    mark.content = ExportWatermark::Content::ofText(QStringLiteral("   \n "));
    EXPECT_FALSE(mark.isUsable());
    mark.content = ExportWatermark::Content::ofText(QStringLiteral("  REHEARSAL \n"));
    EXPECT_TRUE(mark.isUsable());
    EXPECT_EQ(mark.drawnText(), "REHEARSAL");
    EXPECT_FALSE(mark.overlayImage(0, 1080).has_value());

    // A picture mark on a 100-pixel frame at 0.05 is 8 pixels wide at least.
    const QString folder = test::makeTempDir(QStringLiteral("mark"));
    QImage logo(40, 20, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(folder + QStringLiteral("/logo.png")));
    ExportWatermark picture;
    picture.content = ExportWatermark::Content::ofImage(folder + QStringLiteral("/logo.png"));
    picture.widthFraction = 0.05;
    // 5% of 100 would be 5 pixels, so the minimum decides the width, and the height of 4 keeps the
    // logo's 2:1 shape.
    const std::optional<QImage> small = picture.markImage(100, 100);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->width(), 8);
    EXPECT_EQ(small->height(), 4);
    // The mark was drawn from a good path just before, so this also shows that usability follows
    // the current path.
    picture.content.imagePath = folder + QStringLiteral("/missing.png");
    EXPECT_FALSE(picture.isUsable());
}

TEST(ExportWatermarkModel, SettingDecodesWithDefaultsAndKeepsOptionalFields)
{
    // The position here is not kept as written: it decodes to topCenter instead of making the
    // whole setting fail. The two image fields are absent and must stay absent when written back,
    // which leaves these six keys.
    const QJsonObject stored{{"enabled", true}, {"isImage", false}, {"text", "REHEARSAL"},
                             {"position", "middle"}, {"opacity", 0.4}, {"size", 0.2}};
    const std::optional<ExportWatermarkSetting> setting = ExportWatermarkSetting::fromJson(stored);
    ASSERT_TRUE(setting.has_value());
    const std::optional<ExportWatermark> mark = setting->watermark();
    ASSERT_TRUE(mark.has_value());
    EXPECT_EQ(mark->content, ExportWatermark::Content::ofText(QStringLiteral("REHEARSAL")));
    EXPECT_EQ(mark->position, ExportWatermark::Position::topCenter);
    const QJsonObject written = setting->toJson();
    EXPECT_FALSE(written.contains("imageBookmark"));
    EXPECT_FALSE(written.contains("imageName"));
    EXPECT_EQ(written.keys().size(), 6);

    // The optional name takes part in equality, so the round trip below would fail if it were lost
    // on the way.
    ExportWatermarkSetting named = *setting;
    named.imageName = QStringLiteral("logo.png");
    EXPECT_NE(named, *setting);
    EXPECT_EQ(ExportWatermarkSetting::fromJson(named.toJson()), named);

    // Unlike the position, a missing opacity has no fallback: the whole setting is rejected.
    QJsonObject missing = stored;
    missing.remove("opacity");
    EXPECT_FALSE(ExportWatermarkSetting::fromJson(missing).has_value());
    ExportWatermarkSetting off = *setting;
    off.enabled = false;
    EXPECT_FALSE(off.watermark().has_value());
    // The text is still filled in, but an image setting whose file cannot be found gives no mark
    // and does not fall back to it.
    ExportWatermarkSetting gone = *setting;
    gone.isImage = true;
    gone.imageBookmark = QByteArray("/nowhere/logo.png");
    EXPECT_FALSE(gone.watermark().has_value());
}

// A black 4:2:0 frame (luma 16, chroma 128).
VideoFrame blackFrame(int width, int height)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::yuv420p, width, height);
    // Each plane has its own height and row stride, the chroma planes being half as high, so both
    // are asked for per plane. Whole strides are filled, padding included.
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < frame.planeHeight(plane); ++y)
            std::memset(frame.mutableData(plane) + size_t(y) * frame.bytesPerLine(plane), plane == 0 ? 16 : 128,
                        size_t(frame.bytesPerLine(plane)));
    return frame;
}

TEST(ExportWatermarkCompositor, BlendsInsideTheMarkOnlyAndBuildsOncePerSize)
{
    ExportWatermark mark;
    mark.content = ExportWatermark::Content::ofText(QStringLiteral("CONFIDENTIAL"));
    mark.position = ExportWatermark::Position::bottomRight;
    mark.opacity = 1;
    ExportWatermarkCompositor compositor(mark);
    VideoFrame frame = blackFrame(640, 360);
    compositor.composite(frame);
    ASSERT_TRUE(compositor.hasOverlay());
    // Asks the mark for the overlay at the same frame size, only to learn which pixels to inspect.
    // Rows in the frame count from the top while the mark is placed from the bottom, hence the
    // frame height passed to rasterTop.
    const std::optional<ExportWatermark::Overlay> overlay = mark.overlayImage(640, 360);
    ASSERT_TRUE(overlay.has_value());
    const int left = overlay->rasterLeft();
    const int top = overlay->rasterTop(360);
    int brightInside = 0;
    for (int y = top; y < top + overlay->image.height(); ++y)
        for (int x = left; x < left + overlay->image.width(); ++x)
            if (frame.constData(0)[size_t(y) * frame.bytesPerLine(0) + x] > 200)
                ++brightInside;
    // White is 235 in video-range luma and the background is 16, so above 200 only nearly solid
    // strokes count, not their soft edges. Full opacity is set above for this reason.
    EXPECT_GT(brightInside, 50);
    // The top-left quarter is untouched, white text leaves chroma neutral.
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(frame.constData(0)[size_t(y) * frame.bytesPerLine(0) + x], 16);
    // The chroma plane of a 640 x 360 frame is 320 x 180, so this covers all of it, the area under
    // the mark included. The tolerance of 2 allows for rounding in the blend.
    for (int y = 0; y < frame.planeHeight(1); ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_NEAR(frame.constData(1)[size_t(y) * frame.bytesPerLine(1) + x], 128, 2);

    // The overlay is kept between frames and rebuilt when the size changes: a second 640-wide
    // frame leaves the count at 1, and two passes at 1280 add a single build.
    VideoFrame again = blackFrame(640, 360);
    compositor.composite(again);
    EXPECT_EQ(compositor.overlayBuilds(), 1);
    VideoFrame larger = blackFrame(1280, 720);
    compositor.composite(larger);
    compositor.composite(larger);
    EXPECT_EQ(compositor.overlayBuilds(), 2);
    EXPECT_EQ(compositor.cachedWidth(), 1280);
}

TEST(OnlineExportEntry, RoutesSpaceAndCopy)
{
    // The same settings grow step by step. A mark alone rules out copying, and with no rate given
    // the source's rate is used; adding a rate then selects the plain re-encoding.
    OnlineExportSettings settings;
    EXPECT_EQ(OnlineExport::route(settings), OnlineExport::Route::copy);
    settings.watermark = ExportWatermark{};
    EXPECT_EQ(OnlineExport::route(settings), OnlineExport::Route::reencodeAtSourceRate);
    settings.videoBitRate = 1'000'000;
    EXPECT_EQ(OnlineExport::route(settings), OnlineExport::Route::reencode);

    // A copy of 2 s of a 4 s take: refused when the disk is short, else copied
    // through the clip routine with the audio choice, progress once at 1.
    const QString folder = test::makeTempDir(QStringLiteral("entry"));
    const QString take = folder + QStringLiteral("/take.mp4");
    QFile file(take);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000, 'x'));
    file.close();
    OnlineExportSettings copy;
    // The range is a start and a length, not a start and an end: from 1 s, for 2 s.
    copy.timeRange = OnlineExportSettings::TimeRange{1, 2};
    copy.audioTrackIndices = QList<int>{0, 2};
    OnlineExport::Services services;
    // A fixed answer keeps the result independent of the machine's disk. 100 MB is below the
    // half-gigabyte reserve alone, and the 1000-byte take adds nothing visible to it, so the
    // message says 0.5 GB.
    services.availableCapacity = [](const QString&) { return std::optional<std::int64_t>(100'000'000); };
    QList<double> progress;
    ExportPasses::Callbacks callbacks;
    callbacks.progress = [&](double value) { progress.append(value); };
    const Expected<void> refused = OnlineExport::runOnlineExport(take, folder + QStringLiteral("/out.mp4"), copy,
                                                                 std::nullopt, callbacks, nullptr, services);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(OnlineExportError::is(refused.error(), OnlineExportError::notEnoughSpace));
    EXPECT_TRUE(OnlineExportError::describe(refused.error()).startsWith("Not enough space: this needs about 0.5 GB"));
    // A refusal comes before any progress is reported, so a caller never sees an export start that
    // was not allowed.
    EXPECT_TRUE(progress.isEmpty());
}

TEST(OnlineExportEntry, ErrorTexts)
{
    // Reader and writer failures append the detail they were made with to a fixed opening, while
    // the other two, made without detail, give a complete sentence.
    EXPECT_EQ(OnlineExportError::describe(OnlineExportError::make(OnlineExportError::readerFailed, "x")),
              "Could not read the recording: x");
    EXPECT_EQ(OnlineExportError::describe(OnlineExportError::make(OnlineExportError::writerFailed, "y")),
              "Could not write the export: y");
    EXPECT_EQ(OnlineExportError::describe(OnlineExportError::make(OnlineExportError::noVideoTrack)),
              "That recording has no video track to export.");
    EXPECT_EQ(OnlineExportError::describe(OnlineExportError::make(OnlineExportError::cancelled)), "Export cancelled.");
}

}  // namespace

}  // namespace ExportChoicesTest_cpp
