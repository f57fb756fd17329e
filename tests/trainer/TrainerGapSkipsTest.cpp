#include "trainer/TrainerGapSkips.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace TrainerGapSkipsTest_cpp {

using namespace corvallet;

namespace {

CueEvent gapCue(double time, double number)
{
    CueEvent event;
    event.id = QUuid::createUuid();
    event.videoTimestamp = time;
    event.cueNumber = number;
    event.source = CueSource::eos;
    return event;
}

ShowIntervalTiming interval(std::optional<double> startCue, std::optional<double> endCue,
                            std::optional<double> observedStart = std::nullopt,
                            std::optional<double> observedEnd = std::nullopt)
{
    ShowIntervalTiming timing;
    timing.id = QUuid::createUuid();
    timing.startCue = startCue;
    timing.endCue = endCue;
    timing.observedStart = observedStart;
    timing.observedEnd = observedEnd;
    return timing;
}

std::optional<SidecarData> withIntervals(QList<ShowIntervalTiming> intervals)
{
    SidecarData sidecar;
    sidecar.timingIntervals = std::move(intervals);
    return sidecar;
}

// A player the skips move: a playhead the test sets and seeks record.
struct GapPlayer {
    double time = 0;
    bool playing = true;
    QList<double> seeks;

    void attach(TrainerGapSkips& skips)
    {
        skips.setPlayer([this] { return time; }, [this] { return playing; },
                        [this](double to) {
                            seeks.append(to);
                            time = to;
                        });
        skips.countdownStepMs = 20;
    }
};

}  // namespace

TEST(TrainerGapSkips, SpansFromIntervalsOrElseFromLongGaps)
{
    const QList<CueEvent> cues{gapCue(100, 10), gapCue(1800, 20), gapCue(2700, 21), gapCue(4000, 30),
                               gapCue(5300, 40)};
    struct Case {
        const char* what;
        std::optional<SidecarData> sidecar;
        QList<CueEvent> cues;
        QList<SkipSpan> expected;
    };
    const Case cases[] = {
        {"observed times", withIntervals({interval(std::nullopt, std::nullopt, 1800, 2700)}), cues,
         {{1802, 2688, 2, true}}},
        {"cue numbers looked up to within 0.001", withIntervals({interval(20.0004, 21)}), cues,
         {{1802, 2688, 2, true}}},
        {"two intervals lead into acts 2 and 3, sorted by start",
         withIntervals({interval(30, 40), interval(std::nullopt, std::nullopt, 1800, 2700)}), cues,
         {{1802, 2688, 2, true}, {4002, 5288, 3, true}}},
        {"a 40 s interval jumps 28 s: no span, so the gaps are offered",
         withIntervals({interval(std::nullopt, std::nullopt, 1800, 1840)}), {gapCue(10, 1), gapCue(311, 2)},
         {{15, 299, std::nullopt, false}}},
        {"an unmatched cue number yields nothing", withIntervals({interval(20, 99)}),
         {gapCue(10, 1), gapCue(311, 2)}, {{15, 299, std::nullopt, false}}},
        {"cues exactly 300 s apart give no gap", std::nullopt, {gapCue(10, 1), gapCue(310, 2)}, {}},
        {"an interval span rules out gap offers everywhere",
         withIntervals({interval(std::nullopt, std::nullopt, 1800, 2700)}), {gapCue(0, 1), gapCue(1200, 2)},
         {{1802, 2688, 2, true}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrainerGapSkips::computeSkipSpans(c.sidecar, c.cues), c.expected) << c.what;
}

TEST(TrainerGapSkips, IntervalCountsDownThenJumpsAndStayHereHoldsForTheSpan)
{
    TrainerGapSkips skips;
    GapPlayer player;
    player.attach(skips);
    skips.setSkipSpans({{1802, 2688, 2, true}});

    // Off, or 20 s or less left: nothing starts.
    player.time = 1900;
    skips.checkSkip(1900, false);
    EXPECT_FALSE(skips.pendingSkip());
    player.time = 2670;
    skips.checkSkip(2670, true);
    EXPECT_FALSE(skips.pendingSkip());

    player.time = 1900;
    skips.checkSkip(1900, true);
    ASSERT_TRUE(skips.pendingSkip());
    EXPECT_EQ(skips.pendingSkip()->act, 2);
    EXPECT_DOUBLE_EQ(skips.pendingSkip()->secs, 788);
    EXPECT_EQ(skips.skipCountdown(), 3);
    QList<int> shown;
    QObject::connect(&skips, &TrainerGapSkips::changed, [&] {
        if (shown.isEmpty() || shown.last() != skips.skipCountdown())
            shown.append(skips.skipCountdown());
    });
    ASSERT_TRUE(test::waitUntil([&] { return !skips.pendingSkip(); }));
    EXPECT_EQ(player.seeks, QList<double>{2688});
    EXPECT_EQ(shown.first(), 2);
    EXPECT_EQ(skips.skipNote(), QStringLiteral("Skipped 13:08 with no cues"));
    EXPECT_TRUE(skips.visibleNote());
    EXPECT_FALSE(skips.visibleNote(QDateTime::currentDateTimeUtc().addSecs(5)));

    // Pausing clears the countdown at its next check; resuming starts anew.
    player.time = 1900;
    skips.checkSkip(1900, true);
    player.playing = false;
    ASSERT_TRUE(test::waitUntil([&] { return !skips.pendingSkip(); }));
    EXPECT_EQ(player.seeks.size(), 1);
    player.playing = true;
    skips.checkSkip(1901, true);
    ASSERT_TRUE(skips.pendingSkip());
    EXPECT_EQ(skips.skipCountdown(), 3);

    // "Stay here": no jump, and none again while the playhead stays inside.
    skips.stayHere();
    EXPECT_FALSE(skips.pendingSkip());
    test::processEvents();
    skips.checkSkip(1950, true);
    EXPECT_FALSE(skips.pendingSkip());
    test::waitUntil([] { return false; }, std::chrono::milliseconds(120));
    EXPECT_EQ(player.seeks.size(), 1);
    // Out of the span and back in: the interval counts down again.
    skips.checkSkip(100, true);
    skips.checkSkip(1950, true);
    EXPECT_TRUE(skips.pendingSkip());
}

TEST(TrainerGapSkips, GapIsOfferedNeverTakenAndSkipAheadJumps)
{
    TrainerGapSkips skips;
    GapPlayer player;
    player.attach(skips);
    skips.setSkipSpans({{15, 299, std::nullopt, false}});
    player.time = 40;
    skips.checkSkip(40, true);
    ASSERT_TRUE(skips.offeredSkip());
    EXPECT_FALSE(skips.pendingSkip());
    EXPECT_DOUBLE_EQ(skips.offeredSkip()->secs, 259);
    skips.checkSkip(41, true);  // the same offer stays as it was
    EXPECT_DOUBLE_EQ(skips.offeredSkip()->secs, 259);
    // Within 20 s of the end: the offer goes.
    skips.checkSkip(285, true);
    EXPECT_FALSE(skips.offeredSkip());
    skips.checkSkip(40, true);
    ASSERT_TRUE(skips.offeredSkip());
    skips.skipAhead(skips.offeredSkip()->to);
    EXPECT_EQ(player.seeks, QList<double>{299});
    EXPECT_FALSE(skips.offeredSkip());
    EXPECT_EQ(skips.skipNote(), QStringLiteral("Skipped 4:19"));
}

TEST(TrainerGapSkips, FirstCueChipThenCountdownUntilTheFirstPress)
{
    struct Case {
        bool playing;
        bool anyPress;
        double now;
        std::optional<QString> chip;
        std::optional<int> countdown;
    };
    const Case cases[] = {
        {true, false, 0, QStringLiteral("First cue in 1:05"), std::nullopt},
        {true, false, 59.9, QStringLiteral("First cue in 0:05"), std::nullopt},
        {true, false, 60.8, std::nullopt, 5},
        {true, false, 64.7, std::nullopt, 1},
        {true, false, 65, std::nullopt, std::nullopt},
        {false, false, 30, std::nullopt, std::nullopt},
        {true, true, 30, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto d = TrainerGapSkips::secondsToFirstCue(c.playing, c.anyPress, 65.0, c.now);
        const auto chip = TrainerGapSkips::firstCueChipText(d);
        const auto countdown = TrainerGapSkips::firstCueCountdownValue(d);
        EXPECT_EQ(chip, c.chip) << c.now;
        EXPECT_EQ(countdown, c.countdown) << c.now;
    }
    EXPECT_EQ(TrainerGapSkips::minutesSeconds(14 * 60 + 59.6), QStringLiteral("14:59"));
}

}  // namespace TrainerGapSkipsTest_cpp
