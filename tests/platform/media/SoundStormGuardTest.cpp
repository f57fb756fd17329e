// Which blocks a sound input's storm guard hands on, for inputs read as a
// reader reads them (each read returns a kept block at once, or waits for
// the device's next one): a device's sound is never left out, whether it
// kept sound before its first read, runs 100 ppm fast for an hour, stood
// still and gave its backlog at once, lost sound to an overrun, or gives it
// at its rate again just after a storm; a device that answers every read at
// once is left out, its reads paced, even after a long silence.

#include "platform/media/SoundStormGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace SoundStormGuardTest_cpp {

using namespace corvallet;

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kBlockNs = 10'000'000;  // a 10 ms block

struct Stop {
    std::int64_t fromNs;
    std::int64_t untilNs;
};

struct InputCase {
    const char* name;
    std::int64_t durationNs;
    // Real sound: kept before the first read, the device's clock against
    // the host's (1 + ppm), whether its blocks carry their capture time,
    // stretches in which nothing can be read (the device keeping at most
    // keptMostNs of what it captures meanwhile).
    std::int64_t keptBeforeNs = 0;
    double ppm = 0;
    bool stamped = true;
    std::vector<Stop> stops = {};
    std::int64_t keptMostNs = 2 * kSecond;
    // A storm: every read answered at once from stormFromNs on.
    bool storm = false;
    std::int64_t stormFromNs = 0;
    // When the storm ends (0: it never does): the device gives its sound at
    // its rate again, having kept none of the storm's time.
    std::int64_t stormUntilNs = 0;
    // What may be left out, in all and after `settledNs`.
    std::int64_t leftOutMostNs = 0;
    std::int64_t settledNs = 0;
};

struct Outcome {
    std::int64_t handedOnNs = 0;
    std::int64_t leftOutNs = 0;
    std::int64_t leftOutAfterSettledNs = 0;
    std::int64_t handedOnInStormNs = 0;
    std::int64_t readsInStorm = 0;  // those left out
};

Outcome run(const InputCase& c)
{
    SoundStormGuard guard;
    Outcome out;
    const std::int64_t origin = 100 * kSecond;  // the host clock at the first read
    std::int64_t t = origin;
    const double period = double(kBlockNs) / (1.0 + c.ppm * 1e-6);
    // Block k was captured over [start(k), start(k) + period).
    const auto start = [&](std::int64_t k) {
        return origin - c.keptBeforeNs + std::int64_t(double(k) * period);
    };
    std::int64_t k = 0;
    bool stormEnded = false;
    while (t < origin + c.durationNs) {
        std::int64_t stampNs = 0;
        const bool storming =
            c.storm && t >= origin + c.stormFromNs && (c.stormUntilNs == 0 || t < origin + c.stormUntilNs);
        if (!storming && c.storm && c.stormUntilNs != 0 && t >= origin + c.stormUntilNs && !stormEnded) {
            stormEnded = true;
            while (start(k) < origin + c.stormUntilNs)
                ++k;
        }
        if (!storming) {
            for (const Stop& stop : c.stops) {
                if (t >= origin + stop.fromNs && t < origin + stop.untilNs) {
                    t = origin + stop.untilNs;
                    // What the device kept of its stop.
                    while (start(k) + std::int64_t(period) < t - c.keptMostNs)
                        ++k;
                }
            }
            const std::int64_t ready = start(k) + std::int64_t(period);
            if (ready > t) {
                // Nothing kept: the read waits, or, once a storm comes, stops.
                if (c.storm && !stormEnded && ready >= origin + c.stormFromNs) {
                    t = std::max(t, origin + c.stormFromNs);
                    continue;
                }
                t = ready;
            }
            stampNs = c.stamped ? start(k) : 0;
            ++k;
        } else {
            stampNs = t;
        }
        if (guard.admit(t, stampNs, kBlockNs)) {
            out.handedOnNs += kBlockNs;
            if (storming)
                out.handedOnInStormNs += kBlockNs;
            continue;
        }
        if (storming)
            ++out.readsInStorm;
        if (!storming) {
            out.leftOutNs += kBlockNs;
            if (t >= origin + c.settledNs)
                out.leftOutAfterSettledNs += kBlockNs;
        }
        t += SoundStormGuard::pauseAfter(kBlockNs);
        guard.handled(t);
    }
    return out;
}

class RealSound : public ::testing::TestWithParam<InputCase> {};

TEST_P(RealSound, IsHandedOnAndNeverLeftOutForGood)
{
    const InputCase& c = GetParam();
    const Outcome out = run(c);
    EXPECT_LE(out.leftOutNs, c.leftOutMostNs) << c.name;
    EXPECT_EQ(out.leftOutAfterSettledNs, 0) << c.name;
    EXPECT_GT(out.handedOnNs, c.durationNs / 2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    SoundStormGuard, RealSound,
    ::testing::Values(
        InputCase{.name = "kept 1.5 s before its first read, stamped", .durationNs = 30 * kSecond,
                  .keptBeforeNs = 1500'000'000},
        // Without its stamps the kept sound looks like a storm: it is left
        // out only while it drains, and the device's sound comes through.
        InputCase{.name = "kept 1.5 s before its first read, unstamped", .durationNs = 30 * kSecond,
                  .keptBeforeNs = 1500'000'000, .stamped = false, .leftOutMostNs = 4 * kSecond,
                  .settledNs = 5 * kSecond},
        InputCase{.name = "100 ppm fast for an hour", .durationNs = 3600 * kSecond, .ppm = 100},
        InputCase{.name = "100 ppm slow for an hour", .durationNs = 3600 * kSecond, .ppm = -100},
        InputCase{.name = "a server stopped 3 s, its backlog given at once", .durationNs = 30 * kSecond,
                  .stops = {{10 * kSecond, 13 * kSecond}}, .keptMostNs = 3 * kSecond},
        InputCase{.name = "a server stopped 3 s, unstamped", .durationNs = 30 * kSecond, .stamped = false,
                  .stops = {{10 * kSecond, 13 * kSecond}}, .keptMostNs = 3 * kSecond},
        InputCase{.name = "a bridge catching up 4 s after 10 s stood still", .durationNs = 40 * kSecond,
                  .stops = {{10 * kSecond, 20 * kSecond}}, .keptMostNs = 4 * kSecond},
        InputCase{.name = "an overrun losing 0.3 s, then on at its rate", .durationNs = 30 * kSecond,
                  .stops = {{10 * kSecond, 10 * kSecond + 300'000'000}}, .keptMostNs = 0},
        InputCase{.name = "100 ppm fast for an hour, stopped 3 s every 10 minutes", .durationNs = 3600 * kSecond,
                  .ppm = 100, .stamped = false,
                  .stops = {{600 * kSecond, 603 * kSecond}, {1200 * kSecond, 1203 * kSecond},
                            {1800 * kSecond, 1803 * kSecond}, {2400 * kSecond, 2403 * kSecond},
                            {3000 * kSecond, 3003 * kSecond}},
                  .keptMostNs = 3 * kSecond},
        // A take started just after a storm hears the device from its first
        // block after it: what the storm gave is left out, never the sound
        // after it.
        InputCase{.name = "a 10 s storm, then sound at its rate", .durationNs = 40 * kSecond, .storm = true,
                  .stormFromNs = 10 * kSecond, .stormUntilNs = 20 * kSecond},
        InputCase{.name = "a 10 s storm, then sound at its rate, unstamped", .durationNs = 40 * kSecond,
                  .stamped = false, .storm = true, .stormFromNs = 10 * kSecond, .stormUntilNs = 20 * kSecond},
        InputCase{.name = "a 10 s storm, then sound 100 ppm fast for an hour", .durationNs = 3600 * kSecond,
                  .ppm = 100, .storm = true, .stormFromNs = 10 * kSecond, .stormUntilNs = 20 * kSecond}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return "case" + std::to_string(info.index); });

struct StormCase {
    const char* name;
    InputCase input;
    // The most of the storm handed on.
    std::int64_t handedOnMostNs;
};

class Storm : public ::testing::TestWithParam<StormCase> {};

TEST_P(Storm, IsLeftOutAndItsReadsPaced)
{
    const StormCase& c = GetParam();
    const Outcome out = run(c.input);
    EXPECT_LE(out.handedOnInStormNs, c.handedOnMostNs) << c.name;
    // Paced: a read at most every half block, not a spin.
    const std::int64_t stormNs = c.input.durationNs - c.input.stormFromNs;
    EXPECT_LE(out.readsInStorm, 2 * stormNs / kBlockNs + 2) << c.name;
    EXPECT_EQ(out.leftOutNs, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    SoundStormGuard, Storm,
    ::testing::Values(
        StormCase{"a storm from the first read", InputCase{.name = "", .durationNs = 60 * kSecond, .storm = true},
                  std::int64_t(SoundStormGuard::kAhead * kSecond) + kBlockNs},
        StormCase{"a storm after 10 s of sound",
                  InputCase{.name = "", .durationNs = 60 * kSecond, .storm = true, .stormFromNs = 10 * kSecond},
                  std::int64_t(SoundStormGuard::kAhead * kSecond) + kBlockNs + 20'000'000},
        // The silence before it covers only so much.
        StormCase{"a storm after 10 s of sound and 60 s stood still",
                  InputCase{.name = "", .durationNs = 120 * kSecond, .stops = {{10 * kSecond, 70 * kSecond}},
                            .keptMostNs = 0, .storm = true, .stormFromNs = 70 * kSecond},
                  SoundStormGuard::kCreditMost + std::int64_t(SoundStormGuard::kAhead * kSecond) + 2 * kBlockNs}),
    [](const ::testing::TestParamInfo<StormCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace

}  // namespace SoundStormGuardTest_cpp
