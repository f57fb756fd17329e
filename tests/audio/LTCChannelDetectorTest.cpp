/*
 * Checks how a block of samples is recognised as LTC, and how that is used to find timecode on a
 * channel other than the selected one. Rendered LTC, squares and sines are the input. On top of
 * this come the detector's time limit, with the time passed in as plain seconds, and the wording
 * of the warning.
 */
#include "audio/LTCChannelDetector.h"
#include "timecode/LTCSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace corvallet {
namespace LTCChannelDetectorTest_cpp {

namespace {

constexpr double kRate = 48000;

// The sign flips every halfPeriod samples, so at 48000 samples a second a halfPeriod of 10 gives
// 4800 changes and 30 gives 1600.
std::vector<float> square(std::size_t count, int halfPeriod, float level = 0.8f)
{
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = (i / std::size_t(halfPeriod)) % 2 ? -level : level;
    return out;
}

std::vector<float> sine(std::size_t count, double hz, float level = 1.0f)
{
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = level * float(std::sin(2 * std::numbers::pi * hz * double(i) / kRate));
    return out;
}

// Real LTC as the synthesiser renders it: a few 25 fps frames.
std::vector<float> ltc(int frames = 3)
{
    std::vector<float> out;
    float last = -1;
    for (int f = 0; f < frames; ++f) {
        // Each frame is told the last level of the one before, so the waveform carries on across
        // the join.
        auto frame = LTCSynth::renderFrame(10, 0, 0, f, false, 25, last);
        last = frame.back();
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

struct SignalCase {
    const char* name;
    std::vector<float> samples;
    bool expected;
};

TEST(LTCChannelDetector, TellsTimecodeFromOtherSignals)
{
    const SignalCase cases[] = {
        {"real LTC", ltc(), true},
        {"square every 10 samples (4800 changes/s)", square(4800, 10), true},
        {"square every 30 samples (1600 changes/s)", square(4800, 30), false},
        {"full-scale 1 kHz sine", sine(4800, 1000), false},
        {"quiet square below the floor", square(4800, 10, 0.01f), false},
        {"silence", std::vector<float>(4800, 0.0f), false},
        {"512 samples are never tested", square(512, 10), false},
        {"513 samples are", square(513, 10), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LTCChannelDetector::looksLikeLTC(c.samples, kRate), c.expected) << c.name;
    EXPECT_FALSE(LTCChannelDetector::looksLikeLTC(ltc(), 0));
    auto poisoned = ltc();
    // A single NaN is enough to reject the whole block.
    poisoned[100] = std::nanf("");
    EXPECT_FALSE(LTCChannelDetector::looksLikeLTC(poisoned, kRate));
}

TEST(LTCChannelDetector, FindsOnlyAUniqueOtherChannel)
{
    const auto code = ltc();
    const auto hum = sine(code.size(), 50, 0.5f);
    using C = LTCChannelDetector::Channels;
    EXPECT_EQ(LTCChannelDetector::detectMisroutedChannel(C{hum, code}, 0, kRate), 1);
    EXPECT_EQ(LTCChannelDetector::detectMisroutedChannel(C{code, hum}, 0, kRate), std::nullopt);
    // Two other channels carry timecode, so neither can be named.
    EXPECT_EQ(LTCChannelDetector::detectMisroutedChannel(C{hum, code, code}, 0, kRate), std::nullopt);
    EXPECT_EQ(LTCChannelDetector::detectMisroutedChannel(C{hum, hum}, 0, kRate), std::nullopt);
    EXPECT_EQ(LTCChannelDetector::detectMisroutedChannel(C{}, 0, kRate), std::nullopt);
    // A selected channel the device does not have: any single carrier is named.
    EXPECT_EQ(LTCChannelDetector::detectMisroutedChannel(C{hum, code}, 5, kRate), 1);
}

TEST(LTCChannelDetector, ScansAtMostEveryThreeSecondsAndNeedsTwoChannels)
{
    const auto code = ltc();
    const auto hum = sine(code.size(), 50, 0.5f);
    LTCChannelDetector detector;
    // Being refused for having one channel does not use up the interval: the next call, also at
    // 100, does scan.
    EXPECT_EQ(detector.check({code}, 0, kRate, 100), std::nullopt);

    auto first = detector.check({hum, code}, 0, kRate, 100);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, 1);
    // Exactly three seconds after the scan at 100 is still too early; 103.5 is late enough.
    EXPECT_EQ(detector.check({hum, code}, 0, kRate, 103), std::nullopt);
    auto later = detector.check({hum, code}, 1, kRate, 103.5);
    ASSERT_TRUE(later.has_value());
    // The outer optional says whether a scan took place, the inner one what it found. Here it ran
    // and found nothing misrouted, as the selected channel 1 carries the code.
    EXPECT_EQ(*later, std::nullopt);
}

TEST(LTCChannelDetector, WarnsOnlyWhenANewChannelIsFound)
{
    // The arguments are the channel found before, the one found now and the selected one, counted
    // from 0; the text counts from 1.
    EXPECT_EQ(LTCChannelDetector::warningFor(std::nullopt, 1, 0),
              QStringLiteral("Timecode looks like it is on channel 2, not the selected channel 1"));
    EXPECT_EQ(LTCChannelDetector::warningFor(1, 1, 0), std::nullopt);
    EXPECT_EQ(LTCChannelDetector::warningFor(1, std::nullopt, 1), std::nullopt);
    EXPECT_TRUE(LTCChannelDetector::warningFor(2, 1, 0).has_value());
}

}  // namespace

}  // namespace LTCChannelDetectorTest_cpp
}  // namespace corvallet
