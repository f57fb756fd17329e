// Acts and intervals of a recording from its timing cues.
#include "model/ShowSpan.h"

#include <gtest/gtest.h>

namespace ShowSpanTest_cpp {

using namespace corvallet;

namespace {

CueEvent showSpanCue(double number, double time, CueSource source = CueSource::eos, std::optional<qint64> list = 1)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.cueNumber = number;
    cue.videoTimestamp = time;
    cue.source = source;
    cue.eosCueList = list;
    return cue;
}

ShowIntervalTiming showSpanInterval(double start, double end)
{
    ShowIntervalTiming timing;
    timing.id = QUuid::createUuid();
    timing.startCue = start;
    timing.endCue = end;
    return timing;
}

}  // namespace

TEST(ShowSpan, OneIntervalSplitsTheShowIntoTwoActs)
{
    const QList<CueEvent> cues{showSpanCue(1, 10), showSpanCue(50, 600), showSpanCue(51, 1800), showSpanCue(99, 3000)};
    const QList<ShowSpan> spans =
        ShowSpan::compute(cues, 1.0, {showSpanInterval(50, 51)}, 99.0, std::nullopt, 3600);
    ASSERT_EQ(spans.size(), 3);
    EXPECT_EQ(spans[0], (ShowSpan{ShowSpan::Kind::act, QStringLiteral("Act 1"), 10, 600}));
    EXPECT_EQ(spans[1], (ShowSpan{ShowSpan::Kind::interval, QStringLiteral("Interval"), 600, 1800}));
    EXPECT_EQ(spans[2], (ShowSpan{ShowSpan::Kind::act, QStringLiteral("Act 2"), 1800, 3000}));
}

TEST(ShowSpan, IntervalsAreNumberedWhenThereAreSeveralAndUnfoundCuesFallBack)
{
    // The start cue 7 is never fired: the show starts at 0; no end cue: the
    // duration ends the last act. Cue 30 fires twice: its first time counts.
    const QList<CueEvent> cues{showSpanCue(20, 100), showSpanCue(21, 200), showSpanCue(30, 400),
                               showSpanCue(30, 450), showSpanCue(31, 500)};
    const QList<ShowSpan> spans = ShowSpan::compute(
        cues, 7.0, {showSpanInterval(30, 31), showSpanInterval(20, 21), showSpanInterval(40, 41)}, std::nullopt,
        std::nullopt, 900);
    ASSERT_EQ(spans.size(), 5);
    EXPECT_EQ(spans[0], (ShowSpan{ShowSpan::Kind::act, QStringLiteral("Act 1"), 0, 100}));
    EXPECT_EQ(spans[1], (ShowSpan{ShowSpan::Kind::interval, QStringLiteral("Interval 1"), 100, 200}));
    EXPECT_EQ(spans[2], (ShowSpan{ShowSpan::Kind::act, QStringLiteral("Act 2"), 200, 400}));
    EXPECT_EQ(spans[3], (ShowSpan{ShowSpan::Kind::interval, QStringLiteral("Interval 2"), 400, 500}));
    EXPECT_EQ(spans[4], (ShowSpan{ShowSpan::Kind::act, QStringLiteral("Act 3"), 500, 900}));
}

TEST(ShowSpan, TheMainTrackAndTheCueKindDecideWhichFiringCounts)
{
    // The same number on another Eos list and on QLab does not count.
    const QList<CueEvent> cues{showSpanCue(5, 20, CueSource::eos, 2), showSpanCue(5, 30, CueSource::qlab),
                               showSpanCue(5, 40, CueSource::eos, 1)};
    EXPECT_EQ(ShowSpan::firstCueTime(cues, QStringLiteral("eos:1"), 5), 40);
    EXPECT_EQ(ShowSpan::firstCueTime(cues, std::nullopt, 5), 20);
    EXPECT_EQ(ShowSpan::firstCueTime(cues, std::nullopt, 5.00005), 20);
    EXPECT_FALSE(ShowSpan::firstCueTime(cues, std::nullopt, 5.001));
}

TEST(ShowSpan, NothingWithoutADurationOrTimingCues)
{
    const QList<CueEvent> cues{showSpanCue(1, 10)};
    EXPECT_TRUE(ShowSpan::compute(cues, 1.0, {}, std::nullopt, std::nullopt, 0).isEmpty());
    EXPECT_TRUE(ShowSpan::compute(cues, std::nullopt, {}, std::nullopt, std::nullopt, 100).isEmpty());
    // Only a start cue: one act to the end.
    EXPECT_EQ(ShowSpan::compute(cues, 1.0, {}, std::nullopt, std::nullopt, 100),
              (QList<ShowSpan>{{ShowSpan::Kind::act, QStringLiteral("Act 1"), 10, 100}}));
    // An interval whose end fires before its start is no interval.
    const QList<CueEvent> backwards{showSpanCue(50, 600), showSpanCue(51, 500)};
    EXPECT_TRUE(ShowSpan::compute(backwards, std::nullopt, {showSpanInterval(50, 51)}, std::nullopt, std::nullopt, 900)
                    .isEmpty());
}

}  // namespace ShowSpanTest_cpp
