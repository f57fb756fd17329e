#include "audio/AudioDSPProcessor.h"

#include "AudioSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace AudioDSPProcessorTest_cpp {

using namespace corvallet;

namespace {

constexpr double kRate = 48000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Runs `seconds` of the signal through the processor in 1024-frame buffers
// and returns the last second of output (the filters have settled by then).
std::vector<float> settledOutput(AudioDSPProcessor& dsp, const AudioDSPFilters& filters,
                                 const std::vector<float>& input)
{
    std::vector<float> out;
    for (std::size_t at = 0; at < input.size(); at += 1024) {
        const auto n = std::min<std::size_t>(1024, input.size() - at);
        const auto chunk = dsp.process(std::span<const float>(input.data() + at, n), filters, kRate);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return std::vector<float>(out.end() - 48000, out.end());
}

AudioDSPFilters notches(bool fifty, bool sixty)
{
    AudioDSPFilters f;
    f.notch50HzEnabled = fifty;
    f.notch60HzEnabled = sixty;
    return f;
}

TEST(AudioDSPNotch, CoefficientsAt48kHz)
{
    const auto c = AudioDSPProcessor::notchCoefficients(50, 48000);
    EXPECT_NEAR(c.b0, 0.999836, 1e-6);
    EXPECT_NEAR(c.b2, 0.999836, 1e-6);
    EXPECT_NEAR(c.b1, -1.999630, 1e-6);
    EXPECT_NEAR(c.a1, -1.999630, 1e-6);
    EXPECT_NEAR(c.a2, 0.999673, 1e-6);
}

struct NotchCase {
    const char* name;
    double frequency;
    bool fifty;
    bool sixty;
    double minLossDB;  // attenuation of a steady sine at `frequency`
    double maxLossDB;
};

void PrintTo(const NotchCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioDSPNotchResponse : public ::testing::TestWithParam<NotchCase> {};

TEST_P(AudioDSPNotchResponse, SteadySine)
{
    const NotchCase& c = GetParam();
    AudioDSPProcessor dsp;
    const auto input = test::sine(c.frequency, 0.5, 48000 * 6);
    const auto out = settledOutput(dsp, notches(c.fifty, c.sixty), input);
    const double loss = -test::dB(test::rms(out) / (0.5 / std::sqrt(2.0)));
    EXPECT_GE(loss, c.minLossDB);
    EXPECT_LE(loss, c.maxLossDB);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioDSPNotchResponse,
    ::testing::Values(NotchCase{"Hum50IsRemoved", 50, true, false, 40, 1000},
                      NotchCase{"Hum60IsRemoved", 60, false, true, 40, 1000},
                      NotchCase{"BothNotchesRemoveBoth50", 50, true, true, 40, 1000},
                      NotchCase{"OneKilohertzPasses", 1000, true, true, -0.01, 0.01},
                      NotchCase{"FortyFiveHertzLosesAQuarterDecibel", 45, true, false, 0.19, 0.29},
                      NotchCase{"SixtyPassesTheFiftyNotch", 60, true, false, 0.0, 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

// Programme with mains hum under it: the hum goes, the programme stays.
TEST(AudioDSPNotch, HumUnderAToneIsRemoved)
{
    AudioDSPProcessor dsp;
    auto input = test::sine(1000, 0.3, 48000 * 6);
    const auto hum = test::sine(50, 0.2, input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] += hum[i];
    const auto out = settledOutput(dsp, notches(true, false), input);
    EXPECT_LT(test::amplitudeAt(out, 50), 0.2 * 0.01);  // more than 40 dB down
    EXPECT_NEAR(test::amplitudeAt(out, 1000), 0.3, 0.3 * 0.002);
}

TEST(AudioDSPNotch, StateCarriesAcrossBuffersAndRateChanges)
{
    // One buffer or many buffers give the same output.
    const auto input = test::sine(50, 0.5, 4800);
    AudioDSPProcessor whole;
    const auto once = whole.process(input, notches(true, false), kRate);
    AudioDSPProcessor parts;
    std::vector<float> pieces;
    for (std::size_t at = 0; at < input.size(); at += 480) {
        const auto chunk = parts.process(std::span<const float>(input.data() + at, 480), notches(true, false), kRate);
        pieces.insert(pieces.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(once, pieces);

    parts.process(input, notches(true, false), 44100);
    EXPECT_EQ(parts.cachedSampleRate(), 44100);
    EXPECT_NEAR(parts.coeff50().b1, -2 * std::cos(2 * std::numbers::pi * 50 / 44100) / (1 + std::sin(2 * std::numbers::pi * 50 / 44100) / 40), 1e-6);
}

// The gate decides once per buffer: at the threshold it opens; the first
// open buffer fades in from silence, the next passes, the first closed one
// fades out from full level, the next is silent.
TEST(AudioDSPGate, OpensAtTheThresholdAndRampsAcrossOneBuffer)
{
    AudioDSPFilters f;
    f.gateEnabled = true;
    f.gateThresholdDB = -20;
    AudioDSPProcessor dsp;
    const std::vector<float> atThreshold(4, 0.1f);  // rms 0.1 = -20 dBFS
    const std::vector<float> below(4, 0.05f);

    struct Step {
        const std::vector<float>* input;
        std::vector<float> expected;
        bool closed;
    };
    const Step steps[] = {
        {&below, {0.05f * 1.0f, 0.05f * 0.75f, 0.05f * 0.5f, 0.05f * 0.25f}, true},  // open at start: fades out
        {&below, {0, 0, 0, 0}, true},
        {&atThreshold, {0, 0.025f, 0.05f, 0.075f}, false},  // fades in, first sample silent
        {&atThreshold, {0.1f, 0.1f, 0.1f, 0.1f}, false},
        {&below, {0.05f, 0.0375f, 0.025f, 0.0125f}, true},
        {&below, {0, 0, 0, 0}, true},
    };
    int index = 0;
    for (const Step& step : steps) {
        const auto out = dsp.process(*step.input, f, kRate);
        ASSERT_EQ(out.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(out[k], step.expected[k], 1e-6) << "step " << index << " sample " << k;
        EXPECT_EQ(dsp.lastGateClosed(), step.closed) << "step " << index;
        ++index;
    }
    f.gateEnabled = false;
    dsp.process(below, f, kRate);
    EXPECT_FALSE(dsp.lastGateClosed());
}

struct CompressorCase {
    const char* name;
    float thresholdDB;
    float ratio;
    float levelDB;   // a steady level whose envelope sits there
    float outputDB;  // the level that comes out
};

void PrintTo(const CompressorCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioDSPCompressor : public ::testing::TestWithParam<CompressorCase> {};

TEST_P(AudioDSPCompressor, SteadyLevel)
{
    const CompressorCase& c = GetParam();
    AudioDSPFilters f;
    f.compressorEnabled = true;
    f.compressorThresholdDB = c.thresholdDB;
    f.compressorRatio = c.ratio;
    AudioDSPProcessor dsp;
    const float level = std::pow(10.0f, c.levelDB / 20.0f);
    const std::vector<float> input(48000 * 2, level);
    const auto out = settledOutput(dsp, f, input);
    EXPECT_NEAR(test::dB(out.back()), c.outputDB, 0.01);
    EXPECT_NEAR(dsp.lastReductionDB(), c.levelDB - c.outputDB, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioDSPCompressor,
    ::testing::Values(CompressorCase{"FullScaleFourToOne", -20, 4, 0, -15},
                      CompressorCase{"FullScaleTwoToOne", -20, 2, 0, -10},
                      CompressorCase{"AboveThresholdFourToOne", -10, 4, -5, -8.75f},
                      CompressorCase{"BelowThresholdUntouched", -10, 4, -20, -20},
                      CompressorCase{"RatioOneUntouched", -20, 1, -3, -3},
                      CompressorCase{"InfiniteRatioHeldAtOneHundred", -20, kInf, 0, -19.8f},
                      CompressorCase{"NaNRatioIsFourToOne", -20, kNaN, 0, -15}),
    [](const auto& info) { return std::string(info.param.name); });

// Attack 5 ms and release 100 ms at 48 kHz: one sample of full scale lifts
// the envelope by 1 - exp(-1/240); one sample of silence after full scale
// leaves exp(-1/4800) of it.
TEST(AudioDSPCompressorTiming, AttackAndReleaseCoefficients)
{
    AudioDSPFilters f;
    f.compressorEnabled = true;
    AudioDSPProcessor dsp;
    dsp.process(std::vector<float>{1.0f}, f, kRate);
    EXPECT_NEAR(dsp.envelope(), 1 - 0.99584, 2e-5);
    dsp.process(std::vector<float>(48000, 1.0f), f, kRate);
    EXPECT_NEAR(dsp.envelope(), 1.0, 1e-5);
    dsp.process(std::vector<float>{0.0f}, f, kRate);
    EXPECT_NEAR(dsp.envelope(), 0.99979, 1e-5);
    // The reduction is the largest within the buffer.
    f.compressorThresholdDB = -20;
    dsp.process(std::vector<float>(10, 0.0f), f, kRate);
    EXPECT_NEAR(dsp.lastReductionDB(), 15, 0.01);
    f.compressorEnabled = false;
    dsp.process(std::vector<float>(10, 0.0f), f, kRate);
    EXPECT_EQ(dsp.lastReductionDB(), 0);
}

struct ClampCase {
    const char* name;
    AudioDSPFilters given;
    AudioDSPFilters expected;
};

void PrintTo(const ClampCase& c, std::ostream* os)
{
    *os << c.name;
}

AudioDSPFilters filtersWith(float gate, float threshold, float ratio, float attack, float release)
{
    AudioDSPFilters f;
    f.gateEnabled = f.compressorEnabled = f.notch50HzEnabled = f.notch60HzEnabled = true;
    f.gateThresholdDB = gate;
    f.compressorThresholdDB = threshold;
    f.compressorRatio = ratio;
    f.compressorAttackMs = attack;
    f.compressorReleaseMs = release;
    return f;
}

class AudioDSPClamp : public ::testing::TestWithParam<ClampCase> {};

// Whatever a stored setting holds, the chain runs on sane values and what
// comes out is finite.
TEST_P(AudioDSPClamp, SettingsAreHeldInRangeAndOutputStaysFinite)
{
    const ClampCase& c = GetParam();
    EXPECT_EQ(AudioDSPProcessor::clamped(c.given), c.expected);
    AudioDSPProcessor dsp;
    auto input = test::sine(50, 0.9, 4096);
    for (int round = 0; round < 20; ++round) {
        const auto out = dsp.process(input, c.given, kRate);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v)) << "round " << round;
    }
    EXPECT_TRUE(std::isfinite(dsp.envelope()));
    EXPECT_TRUE(std::isfinite(dsp.lastReductionDB()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioDSPClamp,
    ::testing::Values(
        ClampCase{"Sane", filtersWith(-40, -18, 3, 10, 200), filtersWith(-40, -18, 3, 10, 200)},
        ClampCase{"NaNTakesDefaults", filtersWith(kNaN, kNaN, kNaN, kNaN, kNaN), filtersWith(-50, -20, 4, 5, 100)},
        ClampCase{"InfinitiesHeldAtTheLimits", filtersWith(kInf, -kInf, kInf, kInf, -kInf),
                  filtersWith(0, -120, 100, 1000, 1)},
        ClampCase{"ZeroAndNegativeTimes", filtersWith(-200, 30, -3, 0, -5), filtersWith(-120, 0, 1, 0.1f, 1)},
        ClampCase{"RatioBelowOne", filtersWith(-50, -20, 0.25f, 5, 100), filtersWith(-50, -20, 1, 5, 100)}),
    [](const auto& info) { return std::string(info.param.name); });

// Broken samples, broken rates: silence in, silence out, and the processor
// keeps working on the next good buffer.
TEST(AudioDSPInput, NonFiniteSamplesAndRates)
{
    const AudioDSPFilters all = filtersWith(-60, -20, 4, 5, 100);
    AudioDSPProcessor dsp;
    std::vector<float> bad = test::sine(50, 0.5, 1024);
    bad[3] = kNaN;
    bad[100] = kInf;
    bad[200] = -kInf;
    bad[300] = 1e30f;
    for (float v : dsp.process(bad, all, kRate))
        ASSERT_TRUE(std::isfinite(v));

    for (double rate : {0.0, -48000.0, double(kNaN), double(kInf), 10.0}) {
        const auto out = dsp.process(test::sine(1000, 0.5, 512), all, rate);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v)) << rate;
    }
    EXPECT_EQ(dsp.cachedSampleRate(), kRate);  // an unusable rate keeps the last coefficients

    const auto good = settledOutput(dsp, notches(false, false), test::sine(1000, 0.5, 48000 * 2));
    EXPECT_NEAR(test::amplitudeAt(good, 1000), 0.5, 1e-4);
}

TEST(AudioDSPInput, EveryStageOffLeavesSamplesAsTheyAre)
{
    AudioDSPProcessor dsp;
    const auto input = test::sine(440, 0.7, 1000);
    EXPECT_EQ(dsp.process(input, AudioDSPFilters{}, kRate), input);
    EXPECT_FALSE(AudioDSPProcessor::anyStageEnabled(AudioDSPFilters{}));
    EXPECT_TRUE(dsp.process({}, filtersWith(-50, -20, 4, 5, 100), kRate).empty());
}

// After a loud burst and ten seconds of silence the filters hold exact zeros
// (no denormal tail); the next signal is processed normally.
TEST(AudioDSPInput, SilenceAfterSignalSettlesToExactZero)
{
    AudioDSPFilters f = filtersWith(-120, -20, 4, 5, 100);
    f.gateEnabled = false;
    AudioDSPProcessor dsp;
    dsp.process(test::sine(50, 1.0, 48000), f, kRate);
    std::vector<float> last;
    for (int i = 0; i < 10 * 48; ++i)
        last = dsp.process(std::vector<float>(1000, 0.0f), f, kRate);
    EXPECT_EQ(dsp.envelope(), 0.0f);
    for (float v : last)
        ASSERT_EQ(v, 0.0f);
}

}  // namespace

}  // namespace AudioDSPProcessorTest_cpp
