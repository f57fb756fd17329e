#include "director/CloudLiveTiming.h"

#include <gtest/gtest.h>

namespace CloudLiveTimingTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using Beat = CloudLiveTiming::Beat;

TEST(CloudLiveTiming, LiveSecondsReadsFramesAtTheDetectedRate)
{
    struct Case {
        const char* text;
        std::optional<double> fps;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"01:00:10:12", std::nullopt, 3610.48}, {"10:00:00", std::nullopt, 36000.0}, {"01:00:10;15", 30.0, 3610.5},
        {"01:00:00:12", 24.0, 3600.5},          {"01:00:00:12", 0.5, 3612.0},       {"--:--:--:--", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},       {"01:00", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = CloudLiveTiming::liveSeconds(QString::fromLatin1(c.text), c.fps);
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.seconds, 1e-9) << c.text;
        }
    }
}

TEST(CloudLiveTiming, NowNextAndThePositionThatRunsOnThenGoesStale)
{
    const QList<CloudLiveTiming::TimedBeat> timed = CloudLiveTiming::timedBeats(
        {Beat{QStringLiteral("20"), QString(), 3620.0, false}, Beat{QStringLiteral("untimed"), QString(), std::nullopt, false},
         Beat{QStringLiteral("5"), QString(), 3605.0, false}, Beat{QStringLiteral("Fly"), QStringLiteral("cuepoint"), 3605.0, true},
         Beat{QStringLiteral("1"), QString(), 3600.0, false}});
    ASSERT_EQ(timed.size(), 4);
    const auto start = std::chrono::steady_clock::time_point(100s);
    const CloudLiveTiming::LastLive last{3609.0, start};
    CloudLiveTiming::Frame frame = CloudLiveTiming::frame(timed, last, true, start);
    ASSERT_TRUE(frame.position.has_value());
    EXPECT_EQ(frame.now->label, QStringLiteral("Fly"));  // equal seconds: the last received is NOW
    EXPECT_EQ(frame.next->label, QStringLiteral("20"));
    EXPECT_EQ(CloudLiveTiming::countdownText(frame.next->seconds - *frame.position), QStringLiteral("0:11"));

    // Readable but unchanging: runs on 5 s, then holds.
    frame = CloudLiveTiming::frame(timed, last, true, start + 9s);
    EXPECT_DOUBLE_EQ(*frame.position, 3614.0);
    EXPECT_FALSE(frame.stale);
    // Unreadable for more than 5 s: stale, no position.
    frame = CloudLiveTiming::frame(timed, last, false, start + 6s);
    EXPECT_TRUE(frame.stale);
    EXPECT_FALSE(frame.position.has_value());
    EXPECT_FALSE(frame.next.has_value());
    // The band previews the beat after the held position (3609 + 5 s).
    ASSERT_TRUE(frame.preview.has_value());
    EXPECT_EQ(frame.preview->label, QStringLiteral("20"));
    EXPECT_FALSE(CloudLiveTiming::frame(timed, CloudLiveTiming::LastLive{3616.0, start}, false, start + 6s).preview);
    // No reading yet: no position, not stale while the text reads.
    frame = CloudLiveTiming::frame(timed, std::nullopt, true, start);
    EXPECT_FALSE(frame.position.has_value());
    EXPECT_FALSE(frame.stale);

    const CloudLiveTiming::LastLive early{3590.0, start};
    frame = CloudLiveTiming::frame(timed, early, true, start);
    EXPECT_FALSE(frame.now.has_value());
    EXPECT_EQ(frame.next->label, QStringLiteral("1"));
    // Before a pair of equal seconds the cue is NEXT.
    const CloudLiveTiming::LastLive between{3601.0, start};
    EXPECT_EQ(CloudLiveTiming::frame(timed, between, true, start).next->label, QStringLiteral("5"));
}

TEST(CloudLiveTiming, TheBandWarmsAsTheBeatNears)
{
    using Band = CloudLiveTiming::Band;
    const std::pair<double, Band> cases[] = {{0.5, Band::go}, {0.0, Band::go}, {0.51, Band::red}, {3.0, Band::orange},
                                             {9.99, Band::orange}, {10.0, Band::blue}};
    for (const auto& [remaining, band] : cases)
        EXPECT_EQ(CloudLiveTiming::bandFor(remaining), band) << remaining;
    EXPECT_EQ(CloudLiveTiming::countdownText(65.9), QStringLiteral("1:05"));
}

// A cuepoint the cloud hands back may carry any label; one whose hours run
// past what a count of seconds holds still counts down in minutes and
// seconds, never as a negative or undefined number.
TEST(CloudLiveTiming, ABeatBeyondAnyShowStillCountsDownInMinutesAndSeconds)
{
    const std::optional<double> far = CloudLiveTiming::liveSeconds(u"9223372036854775807:00:00", 25);
    ASSERT_TRUE(far.has_value());
    const std::pair<double, const char*> cases[] = {
        {*far, "150000000000000:00"},   {1e300, "150000000000000:00"}, {9.0e15, "150000000000000:00"},
        {599.99, "9:59"},                {-5.0, "0:00"},               {std::numeric_limits<double>::infinity(), "0:00"},
        {std::nan(""), "0:00"}};
    for (const auto& [remaining, text] : cases)
        EXPECT_EQ(CloudLiveTiming::countdownText(remaining), QString::fromLatin1(text)) << remaining;
}

}  // namespace CloudLiveTimingTest_cpp
