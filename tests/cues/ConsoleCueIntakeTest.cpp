// The console cue intake's rules off the wiring: the track a console cue is
// matched to, and the batch that hands the cues of one turn to the next.

#include "cues/ConsoleCueIntake.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace ConsoleCueIntakeTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

struct ConsoleTrackCase {
    const char* name;
    std::optional<qint64> ownSequence;
    std::optional<QString> ownSequenceName;
    std::optional<qint64> ownList;
    std::optional<int> effectiveSequence;
    std::optional<int> effectiveList;
    std::optional<qint64> sequence;
    std::optional<qint64> list;
};

void PrintTo(const ConsoleTrackCase& c, std::ostream* os)
{
    *os << c.name;
}

struct ConsoleTrackMatch : ::testing::TestWithParam<ConsoleTrackCase> {};

}  // namespace

TEST_P(ConsoleTrackMatch, TakesTheCuesOwnElseTheInputs)
{
    const ConsoleTrackCase& c = GetParam();
    LXCue cue;
    cue.ma3SequenceNumber = c.ownSequence;
    cue.ma3SequenceName = c.ownSequenceName;
    cue.eosCueList = c.ownList;
    const consolecues::Track track = consolecues::matchTrack(cue, c.effectiveSequence, c.effectiveList);
    EXPECT_EQ(track.ma3Sequence, c.sequence);
    EXPECT_EQ(track.eosCueList, c.list);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleTrackMatch,
    ::testing::Values(ConsoleTrackCase{"own", 4, std::nullopt, 7, 1, 2, 4, 7},
                      ConsoleTrackCase{"input's", std::nullopt, std::nullopt, std::nullopt, 1, 2, 1, 2},
                      ConsoleTrackCase{"named sequence keeps none", std::nullopt, QStringLiteral("Main"), std::nullopt,
                                       1, 2, std::nullopt, 2},
                      ConsoleTrackCase{"no input", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) {
        QString name = QString::fromUtf8(info.param.name);
        name.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('\''), QLatin1Char('_'));
        return name.toStdString();
    });

// Cues that arrive during one turn are taken in on the next, by one queued
// call, in arrival order with their arrival stamps; a cue that arrives while
// they are taken in waits for the turn after.
TEST(ConsoleCueBatch, TheCuesOfOneTurnAreTakenInTogetherInArrivalOrder)
{
    ManualScheduler scheduler;
    std::vector<consolecues::ConsoleCue> taken;
    consolecues::Batch* batchPointer = nullptr;
    consolecues::Batch batch(scheduler, [&](const consolecues::ConsoleCue& arrival) {
        taken.push_back(arrival);
        if (taken.size() == 1) {
            consolecues::ConsoleCue late;
            late.cue.cueNumber = 99;
            batchPointer->add(late);
        }
    });
    batchPointer = &batch;
    for (int n = 1; n <= 5; ++n) {
        consolecues::ConsoleCue arrival;
        arrival.isEos = true;
        arrival.cue.cueNumber = n;
        arrival.arrivedAt = std::chrono::nanoseconds(1000 + n);
        batch.add(arrival);
    }
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(batch.pending(), 5);

    EXPECT_EQ(scheduler.runDue(), 2);  // the batch, then the late cue's own turn
    ASSERT_EQ(taken.size(), 6u);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(taken[size_t(n - 1)].cue.cueNumber, n);
        EXPECT_EQ(taken[size_t(n - 1)].arrivedAt, std::chrono::nanoseconds(1000 + n));
    }
    EXPECT_EQ(taken[5].cue.cueNumber, 99);
    EXPECT_EQ(batch.pending(), 0);
}

// The source says its turn's cues are all there: they are taken in at once,
// in arrival order, and the call queued for the next turn finds nothing.
TEST(ConsoleCueBatch, TakenInAtOnceWhenTheSourceEndsItsTurn)
{
    ManualScheduler scheduler;
    std::vector<double> taken;
    consolecues::Batch batch(scheduler, [&](const consolecues::ConsoleCue& arrival) { taken.push_back(arrival.cue.cueNumber); });
    for (int n = 1; n <= 3; ++n) {
        consolecues::ConsoleCue arrival;
        arrival.cue.cueNumber = n;
        batch.add(arrival);
    }
    batch.takeNow();
    EXPECT_EQ(taken, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(batch.pending(), 0);
    batch.takeNow();
    EXPECT_EQ(scheduler.runDue(), 1);
    EXPECT_EQ(taken.size(), 3u);

    // A cue added after is taken on the next turn, or at the next end.
    consolecues::ConsoleCue later;
    later.cue.cueNumber = 4;
    batch.add(later);
    EXPECT_EQ(scheduler.runDue(), 1);
    EXPECT_EQ(taken, (std::vector<double>{1, 2, 3, 4}));
}

}  // namespace ConsoleCueIntakeTest_cpp
