#include "LTCTestSignals.h"

#include "timecode/LTCFrameLayout.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>

namespace LTCSynthTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

LTCSection section(double start, double end, const char* startLTC)
{
    LTCSection s;
    s.id = QUuid::createUuid();
    s.startTime = start;
    s.endTime = end;
    s.startLTC = QString::fromLatin1(startLTC);
    return s;
}

// Reads the 80 bits back from one rendered frame by comparing the level in
// the middle of each half cell: a 1 changes level in the middle of its cell.
std::array<bool, 80> bitsOf(const std::vector<float>& frame)
{
    std::array<bool, 80> bits{};
    const double cell = static_cast<double>(frame.size()) / 80;
    for (int i = 0; i < 80; ++i) {
        const auto first = static_cast<std::size_t>(cell * i + cell / 4);
        const auto second = static_cast<std::size_t>(cell * i + 3 * cell / 4);
        bits[static_cast<std::size_t>(i)] = frame[first] != frame[second];
    }
    return bits;
}

int field(const std::array<bool, 80>& bits, int start, int count)
{
    int value = 0;
    for (int k = 0; k < count; ++k)
        value |= (bits[static_cast<std::size_t>(start + k)] ? 1 : 0) << k;
    return value;
}

TEST(LTCSynth, CreationRules)
{
    EXPECT_FALSE(LTCSynth::create({section(0, 10, "01:00:00:00")}, 0));
    EXPECT_FALSE(LTCSynth::create({section(0, 10, "01:00:00:00")}, std::nan("")));
    EXPECT_FALSE(LTCSynth::create({section(0, 10, "garbage"), section(10, 20, "1:2:3")}, 25));
    EXPECT_FALSE(LTCSynth::create({}, 25));

    const auto synth = LTCSynth::create(
        {section(0, 10, "garbage"), section(10, 20, "01:00:00:00"), section(20, 30, "02:00:00;00")}, 29.97);
    ASSERT_TRUE(synth);
    EXPECT_TRUE(synth->dropFrame());
    ASSERT_EQ(synth->sections().size(), 2u);
    EXPECT_EQ(synth->sections()[0], (LTCSynth::Section{10, 20, 107892}));
    EXPECT_EQ(synth->sampleRate(), 48000);
    EXPECT_TRUE(synth->render(0, 0).empty());
    EXPECT_TRUE(synth->render(-5, 0).empty());
}

// The bits of a frame follow the shared layout: BCD fields, drop-frame flag,
// hours wrapped at 24, sync word, all other bits 0; every cell starts with a
// level change and the amplitude is ±0.5.
TEST(LTCSynth, FrameLayout)
{
    const auto frame = LTCSynth::renderFrame(25, 47, 39, 28, true, 29.97, 0);
    ASSERT_EQ(frame.size(), 1602u);
    for (float s : frame)
        EXPECT_EQ(std::fabs(s), 0.5f);
    EXPECT_EQ(frame.front(), -0.5f);  // starting from level 0, the first half-bit is low
    const auto bits = bitsOf(frame);
    using namespace LTCFrameLayout;
    EXPECT_EQ(field(bits, kFrameUnits, 4), 8);
    EXPECT_EQ(field(bits, kFrameTens, 2), 2);
    EXPECT_TRUE(bits[kDropFrame]);
    EXPECT_EQ(field(bits, kSecondUnits, 4), 9);
    EXPECT_EQ(field(bits, kSecondTens, 3), 3);
    EXPECT_EQ(field(bits, kMinuteUnits, 4), 7);
    EXPECT_EQ(field(bits, kMinuteTens, 3), 4);
    EXPECT_EQ(field(bits, kHourUnits, 4), 1);  // 25 h is written as 01
    EXPECT_EQ(field(bits, kHourTens, 2), 0);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(bits[static_cast<std::size_t>(kSyncStart + k)], kSyncWord[static_cast<std::size_t>(k)]) << k;
    const int used[] = {0, 1, 2, 3, 8, 9, 10, 16, 17, 18, 19, 24, 25, 26, 32, 33, 34, 35, 40, 41, 42, 48, 49, 50, 51, 56, 57};
    std::array<bool, 80> isUsed{};
    for (int u : used)
        isUsed[static_cast<std::size_t>(u)] = true;
    for (int i = 0; i < 64; ++i) {
        if (!isUsed[static_cast<std::size_t>(i)]) {
            EXPECT_FALSE(bits[static_cast<std::size_t>(i)]) << "bit " << i;
        }
    }
    // Continuing from a low level starts high.
    EXPECT_EQ(LTCSynth::renderFrame(1, 0, 0, 0, false, 25, -0.5f).front(), 0.5f);
    // Rates outside 1 … 240 are held there; a rate that is not a number renders at 25.
    EXPECT_EQ(LTCSynth::renderFrame(1, 0, 0, 0, false, 1000, 0).size(), 200u);
    EXPECT_EQ(LTCSynth::renderFrame(1, 0, 0, 0, false, std::nan(""), 0).size(), 1920u);
}

TEST(LTCSynth, ChunksJoinAndJumpsReposition)
{
    const QList<LTCSection> sections{section(0, 100, "10:00:00:00")};
    const auto whole = LTCSynth::create(sections, 25)->render(48000, 0);
    const auto chunked = LTCSynth::create(sections, 25);
    std::vector<float> joined;
    for (int i = 0; i < 48; ++i) {
        const auto chunk = chunked->render(1000, i * 1000 / 48000.0);
        joined.insert(joined.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(joined, whole);

    // Media times that are not a time start at 0 rather than failing.
    for (const double odd : {std::nan(""), -5.0, 1e300}) {
        const auto synth = LTCSynth::create(sections, 25);
        EXPECT_EQ(synth->render(100, odd).size(), 100u);
    }

    // A chunk 20 ms later than expected restarts at frame 1 from a low half-bit.
    const auto jumping = LTCSynth::create(sections, 25);
    (void)jumping->render(960, 0);
    const auto after = jumping->render(960, 0.04);
    EXPECT_EQ(after.front(), -0.5f);
    const auto frameOne = LTCSynth::renderFrame(10, 0, 0, 1, false, 25, 0);
    EXPECT_EQ(after, std::vector<float>(frameOne.begin(), frameOne.begin() + 960));
}

// At 29.97 frames are 1601 or 1602 samples and each starts at the rounded
// position of F / 29.97 × 48000 (every frame starts with a level change).
TEST(LTCSynth, FractionalRateFramesStartAtRoundedPositions)
{
    const auto samples = LTCSynth::create({section(0, 100, "00:00:58;00")}, 29.97)->render(48000 * 4, 0);
    for (int f = 1; f < 100; ++f) {
        const auto position = static_cast<std::size_t>(std::llround(f / 29.97 * 48000));
        const auto length = std::llround((f + 1) / 29.97 * 48000) - std::llround(f / 29.97 * 48000);
        EXPECT_TRUE(length == 1601 || length == 1602);
        EXPECT_NE(samples[position - 1], samples[position]) << "frame " << f;
    }
    CollectingDecoder decoding;
    decoding.feed(samples);
    const int frames = static_cast<int>(4 * 29.97);
    EXPECT_EQ(decoding.texts(), labelsFrom(QStringLiteral("00:00:58;00"), 29.97, frames).mid(1));
}

// Silence between sections, one frame of grace after a section's end, and the
// earlier of two overlapping sections wins.
TEST(LTCSynth, SectionsGraceAndSilence)
{
    const auto synth = LTCSynth::create(
        {section(0, 1.01, "05:00:00:00"), section(0.52, 3, "07:00:00:00"), section(2, 3, "09:00:00:00")}, 25);
    ASSERT_TRUE(synth);
    const auto samples = synth->render(48000 * 3, 0);
    auto frame = [&](int f) {
        return std::vector<float>(samples.begin() + f * 1920, samples.begin() + (f + 1) * 1920);
    };
    auto silent = [](const std::vector<float>& v) {
        return std::all_of(v.begin(), v.end(), [](float s) { return s == 0.0f; });
    };
    EXPECT_FALSE(silent(frame(26)));  // starts at 1.04 s, within one frame after 1.01
    auto label = [&](int f) {
        const auto bits = bitsOf(frame(f));
        return QString::asprintf("%d%d:%d%d:%d%d:%d%d", field(bits, 56, 2), field(bits, 48, 4), field(bits, 40, 3),
                                 field(bits, 32, 4), field(bits, 24, 3), field(bits, 16, 4), field(bits, 8, 2),
                                 field(bits, 0, 4));
    };
    EXPECT_EQ(label(26), QStringLiteral("05:00:01:01"));
    EXPECT_EQ(label(20), QStringLiteral("05:00:00:20"));  // inside both: the earlier section
    EXPECT_EQ(label(27), QStringLiteral("07:00:00:14"));  // 1.08 s: the second section, 0.56 s in
    EXPECT_EQ(label(60), QStringLiteral("07:00:01:22"));  // the second again, before the third

    const auto gap = LTCSynth::create({section(0, 0.5, "01:00:00:00"), section(2, 3, "02:00:00:00")}, 25);
    const auto gapSamples = gap->render(48000 * 3, 0);
    EXPECT_TRUE(silent(std::vector<float>(gapSamples.begin() + 1920 * 20, gapSamples.begin() + 1920 * 49)));
    EXPECT_FALSE(silent(std::vector<float>(gapSamples.begin() + 1920 * 50, gapSamples.begin() + 1920 * 51)));
}

TEST(LTCSynth, MonoPCM16Buffer)
{
    const std::vector<float> samples{1.0f, -1.0f, -2.0f, 0.5f, std::nanf(""), 1e30f, -0.00001f};
    const auto buffer = makeMonoPCM16SampleBuffer(samples, 12.5, 48000);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->data.size(), 14);
    const auto* bytes = reinterpret_cast<const uchar*>(buffer->data.constData());
    const qint16 expected[] = {32767, -32767, -32768, 16383, 0, 32767, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(qFromLittleEndian<qint16>(bytes + 2 * i), expected[i]) << i;
    EXPECT_EQ(buffer->sampleCount, 7);
    EXPECT_EQ(buffer->durationValue, 7);
    EXPECT_EQ(buffer->durationTimescale, 48000);
    EXPECT_EQ(buffer->presentationTime, 12.5);
    EXPECT_FALSE(makeMonoPCM16SampleBuffer({}, 0, 48000));
    EXPECT_FALSE(makeMonoPCM16SampleBuffer(samples, 0, 0));
    EXPECT_FALSE(makeMonoPCM16SampleBuffer(samples, 0, std::nan("")));
}

}  // namespace

}  // namespace LTCSynthTest_cpp
