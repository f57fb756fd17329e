#include "playback/PlaybackDriftWatch.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace PlaybackDriftWatchTest_cpp {

namespace {

// One check: where the audio handed out ends, the frames since the start,
// the picture's position and rate, the feeder's tick.
struct DriftStep {
    double audio;
    std::int64_t frames;
    std::optional<double> video;
    std::optional<float> rate;
    std::int64_t tick;
    // Expected afterwards.
    std::optional<double> baseline;
    std::int64_t breaches;
    const char* driftText;   // nullptr: none
    const char* resyncText;  // nullptr: no resync
};

struct DriftScript {
    const char* name;
    std::vector<DriftStep> steps;
};

class PlaybackDriftWatchTest : public ::testing::TestWithParam<DriftScript> {};

TEST_P(PlaybackDriftWatchTest, FollowsTheScript)
{
    PlaybackDriftWatch watch;
    int index = 0;
    for (const DriftStep& step : GetParam().steps) {
        SCOPED_TRACE(index++);
        const auto outcome = watch.check(step.audio, step.frames, step.video, step.rate, step.tick);
        EXPECT_EQ(watch.baseline().has_value(), step.baseline.has_value());
        if (step.baseline && watch.baseline()) {
            EXPECT_NEAR(*watch.baseline(), *step.baseline, 1e-9);
        }
        EXPECT_EQ(watch.breaches(), step.breaches);
        EXPECT_EQ(outcome.driftText.value_or(QString()), QString::fromLatin1(step.driftText ? step.driftText : ""));
        EXPECT_EQ(outcome.resyncTarget.has_value(), step.resyncText != nullptr);
        EXPECT_EQ(outcome.resyncText, QString::fromLatin1(step.resyncText ? step.resyncText : ""));
    }
}

constexpr std::nullopt_t none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Scripts, PlaybackDriftWatchTest,
    ::testing::Values(
        // Nothing is measured in the first 9600 frames, without a clock, or
        // before the picture has moved past 0.
        DriftScript{"Settling",
                    {{1.2, 9600, 1.0, 1.0f, 1, none, 0, nullptr, nullptr},
                     {1.3, 12000, none, 1.0f, 2, none, 0, nullptr, nullptr},
                     {1.3, 12000, 0.0, 1.0f, 3, none, 0, nullptr, nullptr},
                     {1.25, 12000, 1.0, 1.0f, 4, 0.25, 0, nullptr, nullptr}}},
        // Three ticks beyond 0.15 s in a row: the text on the third and a
        // resync to the picture plus the lead; a tick back inside clears the count.
        DriftScript{"Breaches",
                    {{1.25, 12000, 1.0, 1.0f, 1, 0.25, 0, nullptr, nullptr},
                     {1.5, 24000, 1.0, 1.0f, 2, 0.25, 1, nullptr, nullptr},
                     {1.5, 24000, 1.25, 1.0f, 3, 0.25, 0, nullptr, nullptr},
                     {1.5, 24000, 1.0, 1.0f, 4, 0.25, 1, nullptr, nullptr},
                     {1.5, 24000, 1.0, 1.0f, 5, 0.25, 2, nullptr, nullptr},
                     {1.5, 24000, 1.0, 1.0f, 6, 0.25, 0, "audio drift +250 ms vs video (audio 1.500s, video 1.000s)",
                      "resyncing audio reader to 1.250s (video 1.000s + lead +250 ms)"}}},
        // Audio falling behind counts the same; a paused or reversed picture
        // clears the count.
        DriftScript{"BehindAndPaused",
                    {{1.25, 12000, 1.0, 1.0f, 1, 0.25, 0, nullptr, nullptr},
                     {1.0, 24000, 1.0, 1.0f, 2, 0.25, 1, nullptr, nullptr},
                     {1.0, 24000, 1.0, 1.0f, 3, 0.25, 2, nullptr, nullptr},
                     {1.0, 24000, 1.0, 0.0f, 4, 0.25, 0, nullptr, nullptr},
                     {1.0, 24000, 1.0, -1.0f, 5, 0.25, 0, nullptr, nullptr},
                     {1.0, 24000, 1.0, 1.0f, 6, 0.25, 1, nullptr, nullptr},
                     {1.0, 24000, 1.0, 1.0f, 7, 0.25, 2, nullptr, nullptr},
                     {1.0, 24000, 1.0, 1.0f, 8, 0.25, 0, "audio drift -250 ms vs video (audio 1.000s, video 1.000s)",
                      "resyncing audio reader to 1.250s (video 1.000s + lead +250 ms)"}}},
        // Within 150 ticks of a correction the text repeats and nothing is
        // restarted; tick 151 after it may correct again.
        DriftScript{"RateLimit",
                    {{1.25, 12000, 1.0, 1.0f, 10, 0.25, 0, nullptr, nullptr},
                     {1.5, 24000, 1.0, 1.0f, 11, 0.25, 1, nullptr, nullptr},
                     {1.5, 24000, 1.0, 1.0f, 12, 0.25, 2, nullptr, nullptr},
                     {1.5, 24000, 1.0, 1.0f, 13, 0.25, 0, "audio drift +250 ms vs video (audio 1.500s, video 1.000s)",
                      "resyncing audio reader to 1.250s (video 1.000s + lead +250 ms)"},
                     {1.5, 24000, 1.0, 1.0f, 14, 0.25, 1, nullptr, nullptr},
                     {1.5, 24000, 1.0, 1.0f, 15, 0.25, 2, nullptr, nullptr},
                     {1.5, 24000, 1.0, 1.0f, 162, 0.25, 3, "audio drift +250 ms vs video (audio 1.500s, video 1.000s)",
                      nullptr},
                     {1.5, 24000, 1.0, 1.0f, 163, 0.25, 4, "audio drift +250 ms vs video (audio 1.500s, video 1.000s)",
                      nullptr},
                     {1.5, 24000, 1.0, 1.0f, 164, 0.25, 0, "audio drift +250 ms vs video (audio 1.500s, video 1.000s)",
                      "resyncing audio reader to 1.250s (video 1.000s + lead +250 ms)"}}},
        // The lead can be negative and the target is never before 0.
        DriftScript{"NegativeLead",
                    {{0.875, 12000, 1.0, 1.0f, 1, -0.125, 0, nullptr, nullptr},
                     {0.875, 24000, 0.09375, 1.0f, 2, -0.125, 1, nullptr, nullptr},
                     {0.875, 24000, 0.09375, 1.0f, 3, -0.125, 2, nullptr, nullptr},
                     {0.875, 24000, 0.09375, 1.0f, 4, -0.125, 0,
                      "audio drift +906 ms vs video (audio 0.875s, video 0.094s)",
                      "resyncing audio reader to 0.000s (video 0.094s + lead -125 ms)"}}}),
    [](const ::testing::TestParamInfo<DriftScript>& info) { return std::string(info.param.name); });

// A new reader measures a new lead, but the rate limit spans restarts.
TEST(PlaybackDriftWatchRestartTest, ClearsTheLeadButKeepsTheRateLimit)
{
    PlaybackDriftWatch watch;
    (void)watch.check(1.25, 12000, 1.0, 1.0f, 1);
    for (std::int64_t tick = 2; tick <= 4; ++tick)
        (void)watch.check(1.5, 24000, 1.0, 1.0f, tick);
    watch.restart();
    EXPECT_FALSE(watch.baseline());
    EXPECT_EQ(watch.breaches(), 0);
    (void)watch.check(2.0, 12000, 2.0, 1.0f, 5);
    ASSERT_TRUE(watch.baseline());
    EXPECT_NEAR(*watch.baseline(), 0.0, 1e-12);
    PlaybackDriftWatch::Outcome last;
    for (std::int64_t tick = 6; tick <= 8; ++tick)
        last = watch.check(3.0, 24000, 2.0, 1.0f, tick);
    EXPECT_TRUE(last.driftText);
    EXPECT_FALSE(last.resyncTarget);
}

}  // namespace

}  // namespace PlaybackDriftWatchTest_cpp
}  // namespace corvallet
