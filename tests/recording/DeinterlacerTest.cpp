/*
 * Tests the deinterlacer from the single decision to the filtered pixels. processFrame settles per
 * frame whether to filter, from the mode, a field count on the picture or the format, or else a
 * comb check on every fifteenth frame whose results build up streaks. The decision tests replace
 * that check with scripted answers, while detectCombing and filter are tested directly on
 * synthetic pictures. Decisions can be read at once, but the published flags change only after the
 * event loop has run. The last tests cover the stored mode.
 */
#include "recording/Deinterlacer.h"

#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace DeinterlacerTest_cpp {

using namespace corvallet;

namespace {

using Comb = Deinterlacer::CombResult;

// A BGRA picture whose pixel (x, y) has grey level `level(x, y)`.
VideoFrame bgraFrame(int width, int height, const std::function<int(int, int)>& level)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y) {
        // Rows are found through bytesPerLine, as a line may be padded beyond 4 * width.
        std::uint8_t* row = frame.mutableData(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < width; ++x) {
            // Levels must stay within 0 to 255; the cast would wrap larger ones and create false
            // edges.
            const auto v = static_cast<std::uint8_t>(level(x, y));
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
            row[4 * x + 3] = 255;
        }
    }
    return frame;
}

// Builds a sample with the two sources of a field count set apart: attachment sits on the picture,
// formatHint on the sample. Either may be absent.
VideoSample sampleOf(VideoFrame frame, std::optional<int> attachment, std::optional<int> formatHint)
{
    frame.setFieldCount(attachment);
    VideoSample sample;
    sample.image = std::move(frame);
    // 1001/30000 s is one frame at 29.97 frames per second.
    sample.presentationTime = MediaTime{1001, 30000};
    sample.duration = MediaTime{1001, 30000};
    sample.formatFieldCount = formatHint;
    return sample;
}

// One scripted run: the same picture is sent in `frames` times, then the state after the last
// frame is compared.
struct DecisionCase {
    std::string name;
    DeinterlaceMode mode;
    std::optional<int> attachment;
    std::optional<int> formatHint;
    std::vector<Comb> checks;  // what the comb check answers, in turn
    int frames;
    bool detected;
    bool lastFrameFiltered;
    // One check falls on every fifteenth frame when no field count is given: 29 frames give 1, 44
    // give 2 and 45 give 3. With a field count, or in the modes on and off, it stays 0.
    int checksRun;
    bool publishedInterlaced;
    bool publishedFiltering;
};

class DeinterlacerDecisionTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DeinterlacerDecisionTest, DecidesPerFrame)
{
    const DecisionCase& c = GetParam();
    Deinterlacer deinterlacer;
    deinterlacer.setLockedMode(c.mode);
    int checksRun = 0;
    deinterlacer.setCombDetector([&](const VideoFrame&) {
        const std::size_t index = static_cast<std::size_t>(checksRun++);
        // Past the end of the script the answer is undecidable, which moves no streak, so a
        // surplus check shows up in checksRun alone.
        return index < c.checks.size() ? c.checks[index] : Comb::undecidable;
    });
    const VideoFrame picture = bgraFrame(32, 32, [](int x, int y) { return (x * 5 + y * 3) % 256; });
    VideoSample last;
    // Kept outside the loop so that the last input can be compared with the last output.
    VideoSample input;
    for (int i = 0; i < c.frames; ++i) {
        input = sampleOf(picture, c.attachment, c.formatHint);
        last = deinterlacer.processFrame(input);
    }
    EXPECT_EQ(deinterlacer.detected(), c.detected);
    EXPECT_EQ(checksRun, c.checksRun);
    ASSERT_TRUE(last.image);
    // A frame passed through keeps its underlying AVFrame, while filtering makes a new one, so
    // comparing pointers tells them apart without looking at pixels.
    const bool filtered = last.image->avFrame() != input.image->avFrame();
    EXPECT_EQ(filtered, c.lastFrameFiltered);
    EXPECT_EQ(last.presentationTime, input.presentationTime);
    // The two published flags arrive through the event loop; read before this, they could still
    // show the old state.
    test::processEvents();
    EXPECT_EQ(deinterlacer.sourceInterlaced(), c.publishedInterlaced);
    EXPECT_EQ(deinterlacer.filtering(), c.publishedFiltering);
}

// Short names keep the scripts in the table readable; K is clean because C is taken by combed.
const Comb C = Comb::combed;
const Comb K = Comb::clean;
const Comb U = Comb::undecidable;

// Three combed checks in a row detect interlacing and eight clean ones in a row clear it. A clean
// check restarts the combed streak, so C, C, K, C ends at 1, while an undecidable one leaves it,
// so C, U, C, U, C reaches 3. In the clearing case 165 frames give 11 checks: 3 combed, then 8
// clean. In mode on frames are filtered although detected stays false.
INSTANTIATE_TEST_SUITE_P(
    Table, DeinterlacerDecisionTest,
    ::testing::Values(
        DecisionCase{"OnWithProgressiveSourceFiltersEveryFrame", DeinterlaceMode::on, 1, std::nullopt, {}, 20, false, true, 0, false, true},
        DecisionCase{"AutoWithFieldCountTwoDetectsAtOnce", DeinterlaceMode::autoDetect, 2, std::nullopt, {}, 1, true, true, 0, true, true},
        DecisionCase{"AutoWithFormatFieldCountTwo", DeinterlaceMode::autoDetect, std::nullopt, 2, {}, 30, true, true, 0, true, true},
        DecisionCase{"AttachmentWinsOverFormat", DeinterlaceMode::autoDetect, 1, 2, {}, 30, false, false, 0, false, false},
        DecisionCase{"OffPassesFramesUnchanged", DeinterlaceMode::off, 2, 2, {C, C, C}, 60, false, false, 0, false, false},
        DecisionCase{"TwoCombedChecksAreNotEnough", DeinterlaceMode::autoDetect, std::nullopt, std::nullopt, {C, C}, 44, false, false, 2, false, false},
        DecisionCase{"ThirdCombedCheckDetects", DeinterlaceMode::autoDetect, std::nullopt, std::nullopt, {C, C, C}, 45, true, true, 3, true, true},
        DecisionCase{"CombedCombedCleanCombedStaysOff", DeinterlaceMode::autoDetect, std::nullopt, std::nullopt, {C, C, K, C}, 60, false, false, 4, false, false},
        DecisionCase{"UndecidableChangesNothing", DeinterlaceMode::autoDetect, std::nullopt, std::nullopt, {C, U, C, U, C}, 75, true, true, 5, true, true},
        DecisionCase{"SevenCleanChecksKeepTheDecision", DeinterlaceMode::autoDetect, std::nullopt, std::nullopt, {C, C, C, K, K, K, K, K, K, K}, 150, true, true, 10, true, true},
        DecisionCase{"EighthCleanCheckClearsIt", DeinterlaceMode::autoDetect, std::nullopt, std::nullopt, {C, C, C, K, K, K, K, K, K, K, K}, 165, false, false, 11, false, false},
        DecisionCase{"ChecksRunOnlyEveryFifteenthFrame", DeinterlaceMode::autoDetect, std::nullopt, std::nullopt, {K}, 29, false, false, 1, false, false}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

TEST(DeinterlacerTest, FieldCountHintResetsTheStreaks)
{
    Deinterlacer deinterlacer;
    deinterlacer.setCombDetector([](const VideoFrame&) { return Comb::combed; });
    const VideoFrame picture = bgraFrame(16, 16, [](int, int y) { return y * 10; });
    // Checks fall on frames 15 and 30, which leaves the streak at 2, one short of detection.
    for (int i = 0; i < 30; ++i)
        deinterlacer.processFrame(sampleOf(picture, std::nullopt, std::nullopt));
    EXPECT_EQ(deinterlacer.combStreak(), 2);
    // A field count of 1 says progressive and overrides the measurements, so the gathered streak
    // is dropped instead of waiting for a third check.
    deinterlacer.processFrame(sampleOf(picture, 1, std::nullopt));
    EXPECT_EQ(deinterlacer.combStreak(), 0);
    EXPECT_FALSE(deinterlacer.detected());
}

TEST(DeinterlacerTest, SampleWithoutPictureIsHandedBackAsNotInterlaced)
{
    Deinterlacer deinterlacer;
    // Mode on would filter any picture, so only the missing picture can keep filtering false here.
    deinterlacer.setLockedMode(DeinterlaceMode::on);
    VideoSample marker;
    marker.presentationTime = MediaTime{5, 1};
    const VideoSample out = deinterlacer.processFrame(marker);
    EXPECT_FALSE(out.image);
    EXPECT_EQ(out.presentationTime, marker.presentationTime);
    test::processEvents();
    EXPECT_FALSE(deinterlacer.filtering());
}

// A picture and the verdict it must get from the real detector.
struct CombCase {
    std::string name;
    // A function and not a finished frame, so the picture is built when its test runs instead of
    // when the table is set up.
    std::function<VideoFrame()> make;
    Comb expected;
};

class CombDetectorTest : public ::testing::TestWithParam<CombCase> {};

TEST_P(CombDetectorTest, Judges)
{
    EXPECT_EQ(Deinterlacer::detectCombing(GetParam().make()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, CombDetectorTest,
    ::testing::Values(
        // Two instants of a moving edge woven line by line.
        CombCase{"WovenFieldsAreCombed",
                 [] { return bgraFrame(64, 48, [](int x, int y) { return (y % 2 ? x + 20 : x) % 64 < 32 ? 30 : 220; }); },
                 Comb::combed},
        CombCase{"ProgressiveGradientIsClean",
                 [] { return bgraFrame(64, 48, [](int x, int y) { return (x + y * 4) % 256; }); }, Comb::clean},
        CombCase{"ProgressiveVerticalRampIsClean",
                 [] { return bgraFrame(64, 48, [](int, int y) { return 5 * y; }); }, Comb::clean},
        // Neighbours 3 apart on average: too little to judge, though the
        // lines two apart are equal.
        CombCase{"FaintWeaveIsUndecidable",
                 [] { return bgraFrame(64, 48, [](int, int y) { return y % 2 ? 23 : 20; }); }, Comb::undecidable},
        CombCase{"FaintestDecidedWeaveIsCombed",
                 [] { return bgraFrame(64, 48, [](int, int y) { return y % 2 ? 24 : 20; }); }, Comb::combed},
        // Neighbours 10 apart, lines two apart 5: 1.8 x 5 < 10.
        CombCase{"NeighboursFarBeyondTheFieldLinesAreCombed",
                 [] { return bgraFrame(64, 48, [](int, int y) { return y % 2 ? 100 + 10 + 5 * (y / 2) : 100 + 5 * (y / 2); }); },
                 Comb::combed},
        // Neighbours 10 apart, lines two apart 6: 1.8 x 6 > 10.
        CombCase{"NeighboursNotFarEnoughBeyondAreClean",
                 [] { return bgraFrame(64, 48, [](int, int y) { return y % 2 ? 100 + 10 + 6 * (y / 2) : 100 + 6 * (y / 2); }); },
                 Comb::clean},
        // Only the green byte counts.
        CombCase{"BlueAndRedAreIgnored",
                 [] {
                     // Green stays at 128 everywhere, so the detector sees a flat picture although
                     // the colours change strongly from line to line.
                     VideoFrame frame = bgraFrame(64, 48, [](int, int) { return 128; });
                     for (int y = 1; y < 48; y += 2)
                         for (int x = 0; x < 64; ++x) {
                             // In BGRA the byte at offset 0 is blue and the one at offset 2 is
                             // red.
                             frame.mutableData(0)[y * frame.bytesPerLine(0) + 4 * x] = 0;
                             frame.mutableData(0)[y * frame.bytesPerLine(0) + 4 * x + 2] = 255;
                         }
                     return frame;
                 },
                 Comb::undecidable},
        CombCase{"FlatPictureIsUndecidable", [] { return bgraFrame(64, 48, [](int, int) { return 128; }); },
                 Comb::undecidable},
        CombCase{"TinyPictureIsUndecidable", [] { return bgraFrame(15, 48, [](int, int y) { return y % 2 ? 0 : 255; }); },
                 Comb::undecidable},
        CombCase{"OtherPixelFormatIsUndecidable",
                 [] {
                     VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::yuv420p, 64, 48);
                     std::memset(frame.mutableData(0), 0, std::size_t(frame.bytesPerLine(0)) * 48);
                     return frame;
                 },
                 Comb::undecidable}),
    [](const ::testing::TestParamInfo<CombCase>& info) { return info.param.name; });

TEST(DeinterlacerTest, FilterBlendsEachLineWithTheNextInACopy)
{
    // The lines hold 0, 250, 20, 250, 40, 250, so each blended value below identifies the two
    // lines it came from.
    const VideoFrame woven = bgraFrame(16, 6, [](int, int y) { return y % 2 ? 250 : 10 * y; });
    VideoSample sample = sampleOf(woven, 2, std::nullopt);
    const auto filtered = Deinterlacer::filter(sample, woven);
    ASSERT_TRUE(filtered && filtered->image);
    const VideoFrame& out = *filtered->image;
    EXPECT_EQ(filtered->presentationTime, sample.presentationTime);
    EXPECT_EQ(filtered->duration, sample.duration);
    // Reads the green byte of the first pixel in a line; one pixel is enough as each line has a
    // single level.
    const auto at = [&out](int y) { return int(out.constData(0)[y * out.bytesPerLine(0) + 1]); };
    EXPECT_EQ(at(0), 125);  // (0 + 250) / 2
    EXPECT_EQ(at(1), 135);  // (250 + 20) / 2
    EXPECT_EQ(at(2), 135);  // (20 + 250) / 2
    EXPECT_EQ(at(4), 145);  // (40 + 250) / 2
    EXPECT_EQ(at(5), 250);  // the last line has nothing below it
    EXPECT_EQ(out.constData(0)[3], 255) << "alpha stays opaque";
    // The source was marked with 2 fields; the result is marked as progressive, so it no longer
    // counts as interlaced.
    EXPECT_EQ(out.fieldCount(), 1);
    EXPECT_EQ(woven.constData(0)[1 * woven.bytesPerLine(0)], 250) << "the source frame is left alone";

    // Planar frames: every plane, chroma planes at their own height.
    VideoFrame planar = VideoFrame::allocate(VideoFrame::PixelFormat::yuv420p, 16, 8);
    // For a height of 8 the luma plane has 8 lines and each chroma plane 4, so the loop has to ask
    // for each plane's height.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < planar.planeHeight(p); ++y)
            std::memset(planar.mutableData(p) + y * planar.bytesPerLine(p), y % 2 ? 200 : 100, std::size_t(planar.bytesPerLine(p)));
    const auto planarOut = Deinterlacer::filter(sampleOf(planar, std::nullopt, std::nullopt), planar);
    ASSERT_TRUE(planarOut && planarOut->image);
    EXPECT_EQ(planarOut->image->constData(2)[1 * planarOut->image->bytesPerLine(2)], 150);
    // The last chroma line has no line below it and keeps its value: index 3 is odd, so 200.
    const int lastChroma = planarOut->image->planeHeight(2) - 1;
    EXPECT_EQ(planarOut->image->constData(2)[lastChroma * planarOut->image->bytesPerLine(2)], lastChroma % 2 ? 200 : 100);
}

TEST(DeinterlaceModeTest, StartsFromTheStoredTextAndStoresTheOperatorsChoice)
{
    const QString folder = test::makeTempDir(QStringLiteral("deinterlace"));
    struct Case {
        std::optional<QString> stored;
        DeinterlaceMode expected;
    };
    // The stored text must match exactly. "On" with a capital and the unknown "weave" are both
    // treated like a missing value and give autoDetect.
    for (const Case& c : {Case{std::nullopt, DeinterlaceMode::autoDetect}, Case{QStringLiteral("on"), DeinterlaceMode::on},
                          Case{QStringLiteral("off"), DeinterlaceMode::off},
                          Case{QStringLiteral("On"), DeinterlaceMode::autoDetect},
                          Case{QStringLiteral("weave"), DeinterlaceMode::autoDetect}}) {
        UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
        // The rounds share one settings file, so the value of the round before must go first, or
        // the case without a stored text would read it.
        defaults.removeObject(QStringLiteral("corvallet.deinterlaceMode"));
        if (c.stored)
            defaults.set(QStringLiteral("corvallet.deinterlaceMode"), *c.stored);
        // Given to the constructor, the store is read at once; both the mode shown and the one
        // used on the frame path start from it.
        Deinterlacer deinterlacer(&defaults);
        EXPECT_EQ(deinterlacer.mode(), c.expected);
        EXPECT_EQ(deinterlacer.lockedMode(), c.expected);
    }

    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    // The last round stored "weave", which reads as autoDetect, so switching to off is a real
    // change and signals once.
    Deinterlacer deinterlacer(&defaults);
    int changes = 0;
    QObject::connect(&deinterlacer, &Deinterlacer::modeChanged, [&] { ++changes; });
    deinterlacer.setMode(DeinterlaceMode::off);
    EXPECT_EQ(deinterlacer.mode(), DeinterlaceMode::off);
    EXPECT_EQ(deinterlacer.lockedMode(), DeinterlaceMode::off);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("corvallet.deinterlaceMode")), QStringLiteral("off"));
    EXPECT_EQ(changes, 1);
    // In off nothing is measured and nothing is filtered.
    int checks = 0;
    deinterlacer.setCombDetector([&](const VideoFrame&) {
        ++checks;
        return Comb::combed;
    });
    // In autoDetect either input would lead to detection: the field count of 2 at the first frame,
    // or three combed checks within 45 frames. Off has to ignore both.
    for (int i = 0; i < 45; ++i)
        deinterlacer.processFrame(sampleOf(bgraFrame(16, 16, [](int, int y) { return y % 2 ? 250 : 0; }), 2, std::nullopt));
    EXPECT_EQ(checks, 0);
    EXPECT_FALSE(deinterlacer.detected());
    // Lets pending updates arrive first, so that a flag wrongly raised would be seen by the two
    // checks below.
    test::processEvents();
    EXPECT_FALSE(deinterlacer.sourceInterlaced());
    EXPECT_FALSE(deinterlacer.filtering());
}

// The text form has to survive a round trip for each of the three modes, as it is what the
// settings keep. Reading is case-sensitive: "Auto" gives no mode.
TEST(DeinterlaceModeTest, RawValues)
{
    for (auto mode : {DeinterlaceMode::autoDetect, DeinterlaceMode::off, DeinterlaceMode::on})
        EXPECT_EQ(deinterlaceModeFromRawValue(rawValue(mode)), mode);
    EXPECT_EQ(rawValue(DeinterlaceMode::autoDetect), "auto");
    EXPECT_FALSE(deinterlaceModeFromRawValue("Auto"));
}

}  // namespace

}  // namespace DeinterlacerTest_cpp
