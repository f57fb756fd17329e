/*
 * Checks how a caller's presses are matched to recorded cues and graded, first through scoreCalls
 * and then through the session controller that keeps cues, presses, playhead and parameters.
 * scoreCalls gets all it needs as arguments, so its tests compare a card with figures worked out
 * by hand. The controller tests depend on order: load first, then presses or playhead steps, then
 * the card. One test repeats the matching as a plain scan of all pairs and expects the same
 * presses and standbys. Times are in seconds, offsets on the card in milliseconds.
 */
#include "trainer/CallScoring.h"
#include "trainer/CallSessionController.h"

#include <gtest/gtest.h>

#include <QSet>

#include <random>

namespace CallScoringTest_cpp {

using namespace corvallet;

namespace {

RecordedCue scoringCue(double time, double number = 1, CallType type = CallType::lx)
{
    return RecordedCue{QUuid::createUuid(), type, number, time, std::nullopt, QString()};
}

// A go without a number is judged by its time alone; with a number it must also name the cue it
// answers.
CallerPress goAt(double time, CallType type = CallType::lx, std::optional<double> number = std::nullopt)
{
    return CallerPress{type, time, false, number};
}

CallerPress standbyAt(double time, CallType type = CallType::lx)
{
    return CallerPress{type, time, true, std::nullopt};
}

// Events are what the controller loads; it turns their source into a call type, eos into lx and
// qlab into qlab.
CueEvent scoringEvent(double time, CueSource source = CueSource::eos, double number = 1)
{
    CueEvent event;
    event.id = QUuid::createUuid();
    event.videoTimestamp = time;
    event.source = source;
    event.cueNumber = number;
    return event;
}

}  // namespace

TEST(CallScoring, OnTimeWithStandbyThenTightOnLastCue)
{
    const QList<RecordedCue> cues{scoringCue(10), scoringCue(20, 2)};
    // The go at 10.4 comes 5.4 s after the standby, which earns 10 points on top of 100. The go at
    // 21.5 is 16.5 s after it, too long for the standby to count.
    const CallScorecard card = scoreCalls(cues, {standbyAt(5.0), goAt(10.4), goAt(21.5)}, {});
    ASSERT_EQ(card.calls.size(), 2);
    EXPECT_EQ(card.calls[0].grade, CallGrade::onTime);
    EXPECT_EQ(card.calls[0].deltaMs, 400);
    EXPECT_TRUE(card.calls[0].standbyGood);
    EXPECT_EQ(card.calls[0].stbyTime, 5.0);
    EXPECT_EQ(card.calls[0].points, 110);
    EXPECT_EQ(card.calls[1].grade, CallGrade::tight);
    EXPECT_EQ(card.calls[1].deltaMs, 1500);
    EXPECT_FALSE(card.calls[1].standbyGood);
    EXPECT_FALSE(card.calls[1].stbyTime);
    EXPECT_EQ(card.calls[1].points, 82);
    EXPECT_EQ(card.totalScore, 192);
    // A tight call still counts as correct and carries the streak on, hence 100 percent and a
    // streak of 2. The average is (400 + 1500) / 2 = 950.
    EXPECT_DOUBLE_EQ(card.accuracyPct, 100);
    EXPECT_EQ(card.bestStreak, 2);
    EXPECT_EQ(card.avgAbsDeltaMs, 950);
    EXPECT_EQ(card.grade, QStringLiteral("A"));
    ASSERT_EQ(card.byType.size(), 1);
    EXPECT_EQ(card.byType[0], (CallTypeBreakdown{CallType::lx, 2, 2, 0, 950}));
}

TEST(CallScoring, DeltaRoundsHalfAwayFromZero)
{
    const QList<RecordedCue> cues{scoringCue(100.0)};
    EXPECT_EQ(scoreCalls(cues, {goAt(100.2504)}, {}).calls[0].deltaMs, 250);
    // The offset is -1234.6 ms, which rounds to -1235; cutting off the fraction would give -1234.
    EXPECT_EQ(scoreCalls(cues, {goAt(98.7654)}, {}).calls[0].deltaMs, -1235);
}

// Expected grades stand in the order of the cues, one for each; a go that answers no cue has no
// entry.
struct GradeCase {
    const char* name;
    QList<double> cueTimes;
    QList<double> goTimes;
    QList<CallGrade> grades;
};

class CallGradeTest : public ::testing::TestWithParam<GradeCase> {};

TEST_P(CallGradeTest, Grades)
{
    QList<RecordedCue> cues;
    for (double t : GetParam().cueTimes)
        cues.append(scoringCue(t));
    QList<CallerPress> presses;
    for (double t : GetParam().goTimes)
        presses.append(goAt(t));
    const CallScorecard card = scoreCalls(cues, presses, {});
    QList<CallGrade> grades;
    for (const ScoredCall& call : card.calls)
        grades.append(call.grade);
    EXPECT_EQ(grades, GetParam().grades);
}

// The window is 3 s either way and includes its edge, so a go at 7 answers cue 10. The last cue
// waits longer: a go 5 s after it is late, while the same delay on an earlier cue is a miss. On
// time includes a full second. A go at 10.8 is 0.8 s from cue 10 and 0.2 s from cue 11, so the
// nearer one takes it and the other is missed.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallGradeTest,
    ::testing::Values(
        GradeCase{"lateOnLastCue", {10}, {15}, {CallGrade::late}},
        GradeCase{"tooLateForEarlierCue", {10, 30}, {15}, {CallGrade::miss, CallGrade::miss}},
        GradeCase{"exactlyWindowAnswers", {10, 30}, {7}, {CallGrade::early, CallGrade::miss}},
        GradeCase{"exactlyOnTime", {10, 30}, {11}, {CallGrade::onTime, CallGrade::miss}},
        GradeCase{"closerCueWins", {10, 11}, {10.8}, {CallGrade::miss, CallGrade::onTime}},
        GradeCase{"noGo", {10}, {}, {CallGrade::miss}}),
    [](const ::testing::TestParamInfo<GradeCase>& info) { return std::string(info.param.name); });

TEST(CallScoring, EqualDistancesGoToTheEarlierPress)
{
    // Both presses are 0.5 s from cue 10. The one at 9.5 wins, and the other is 29.5 s from cue
    // 40, too far to answer it.
    const CallScorecard card = scoreCalls({scoringCue(10), scoringCue(40)}, {goAt(9.5), goAt(10.5)}, {});
    EXPECT_EQ(card.calls[0].goTime, 9.5);
    EXPECT_EQ(card.wrongCalls, 0);  // two presses, two cues: no surplus
}

TEST(CallScoring, WrongNumberCostsThePenaltyTwice)
{
    const QList<RecordedCue> cues{scoringCue(10, 4), scoringCue(30, 5)};
    // The second go is just 0.1 s off but names 6 where 5 is due, so the number outweighs the
    // timing.
    const CallScorecard card = scoreCalls(cues, {goAt(10.1, CallType::lx, 4), goAt(30.1, CallType::lx, 6)}, {});
    EXPECT_EQ(card.calls[1].grade, CallGrade::wrong);
    EXPECT_EQ(card.calls[1].points, -25);
    EXPECT_EQ(card.wrongCalls, 1);
    // 100 for the first call, -25 for the wrong one, and another 25 off for the count of wrong
    // calls: 100 - 25 - 25 = 50.
    EXPECT_EQ(card.totalScore, 50);
}

TEST(CallScoring, SurplusGoesAndOtherDepartments)
{
    const QList<RecordedCue> cues{scoringCue(10), scoringCue(20)};
    // The go at 15 is 5 s from both cues and answers neither. Three presses for two cues leave a
    // surplus of one, which counts as a wrong call.
    const CallScorecard surplus = scoreCalls(cues, {goAt(10), goAt(15), goAt(20)}, {});
    EXPECT_EQ(surplus.wrongCalls, 1);

    const CallScorecard plain = scoreCalls(cues, {goAt(10), goAt(20)}, {});
    // Presses of a type without cues leave the whole card as it was; they are not counted as
    // surplus either.
    const CallScorecard withFly =
        scoreCalls(cues, {goAt(10), goAt(20), goAt(10, CallType::fly), standbyAt(5, CallType::fly)}, {});
    EXPECT_EQ(plain, withFly);

    // A standby never answers a cue. Standbys are looked up backwards from the go, so without a go
    // there is none to show.
    const CallScorecard standbyOnly = scoreCalls({scoringCue(10)}, {standbyAt(5)}, {});
    EXPECT_EQ(standbyOnly.calls[0].grade, CallGrade::miss);
    EXPECT_FALSE(standbyOnly.calls[0].stbyTime);
}

TEST(CallScoring, LetterGradesAndMultiplier)
{
    QList<RecordedCue> cues;
    QList<CallerPress> presses;
    // Ten cues 20 s apart, the first seven answered half a second late and the last three not at
    // all.
    for (int i = 0; i < 10; ++i) {
        cues.append(scoringCue(10.0 + 20 * i, i + 1));
        if (i < 7)
            presses.append(goAt(10.5 + 20 * i));
    }
    const CallScorecard sevenOfTen = scoreCalls(cues, presses, {});
    // Averaged over the seven answered calls; spreading 3500 ms over all ten would give 350.
    EXPECT_EQ(sevenOfTen.avgAbsDeltaMs, 500);
    EXPECT_EQ(sevenOfTen.misses, 3);
    EXPECT_EQ(sevenOfTen.grade, QStringLiteral("C"));

    const CallScorecard none = scoreCalls(cues, {}, {});
    EXPECT_EQ(none.grade, QStringLiteral("F"));
    EXPECT_EQ(none.totalScore, 0);
    // With no answered call there is nothing to divide by, and the average is 0.
    EXPECT_EQ(none.avgAbsDeltaMs, 0);

    // 100 (on time) + 1 (a sum of 101 through a one-point standby bonus).
    CallScoringConfig config;
    config.standbyBonus = 1;
    config.difficultyMultiplier = 1.5;
    const CallScorecard multiplied = scoreCalls({scoringCue(10)}, {standbyAt(5), goAt(10)}, config);
    EXPECT_EQ(multiplied.calls[0].points, 101);
    // 101 × 1.5 = 151.5 is cut to 151. The multiplier acts on the total and leaves the call's own
    // points at 101.
    EXPECT_EQ(multiplied.totalScore, 151);

    // Without cues a press is no surplus: the card equals a fresh one.
    const CallScorecard empty = scoreCalls({}, {goAt(3)}, {});
    EXPECT_EQ(empty, CallScorecard{});
}

TEST(CallScoring, StreakFactorReachesTheCap)
{
    QList<RecordedCue> cues;
    QList<CallerPress> presses;
    for (int i = 0; i < 12; ++i) {
        cues.append(scoringCue(10.0 + 10 * i, i + 1));
        presses.append(goAt(10.0 + 10 * i));
    }
    const CallScorecard card = scoreCalls(cues, presses, {});
    // Each call in a streak adds a tenth to the factor: the second gives 100 × 1.1 = 110 and the
    // eleventh 100 × 2 = 200. The twelfth would reach 210 but is held at 200.
    EXPECT_EQ(card.calls[1].points, 110);
    EXPECT_EQ(card.calls[10].points, 200);
    EXPECT_EQ(card.calls[11].points, 200);
    EXPECT_EQ(card.bestStreak, 12);
}

TEST(CallSessionController, PressIsRefusedWhenNoCueIsDue)
{
    CallSessionController controller;
    controller.load({scoringEvent(0.5), scoringEvent(10), scoringEvent(20, CueSource::eos, 2)});
    // The event half a second in is left out, so the cue at 10 is the first.
    ASSERT_EQ(controller.cues().size(), 2);
    EXPECT_EQ(controller.presentTypes(), QList<CallType>{CallType::lx});
    EXPECT_FALSE(controller.press(CallType::fly, std::nullopt, 10));
    // 6.9 is 3.1 s before the cue, just outside the window. A refused press is not stored, so it
    // cannot count as a wrong call later.
    EXPECT_FALSE(controller.press(CallType::lx, std::nullopt, 6.9));  // more than a window ahead
    EXPECT_TRUE(controller.presses().isEmpty());
    EXPECT_TRUE(controller.press(CallType::lx, std::nullopt, 10.2));
    EXPECT_EQ(controller.nextCue(CallType::lx)->time, 20);
    EXPECT_EQ(controller.scorecard().calls[0].grade, CallGrade::onTime);

    // 3.5 s after the last cue nothing is due any more and a press is refused, yet the run goes
    // on. At 30.01, a little over 10 s after that cue, it should finish.
    controller.updatePlayhead(23.5);
    EXPECT_FALSE(controller.nextCue(CallType::lx));
    EXPECT_FALSE(controller.press(CallType::lx, std::nullopt, 23.5));
    EXPECT_FALSE(controller.shouldFinish());
    controller.updatePlayhead(30.01);
    EXPECT_TRUE(controller.shouldFinish());
    controller.setFinished(true);
    // Once the run is marked finished the question is answered no, so a caller that keeps asking
    // does not finish it twice.
    EXPECT_FALSE(controller.shouldFinish());
    controller.restart();
    EXPECT_FALSE(controller.finished());
    EXPECT_EQ(controller.playhead(), 0);
}

TEST(CallSessionController, AllCuesCalledFinishesAndRangeFilters)
{
    CallSessionController controller;
    controller.load({scoringEvent(5), scoringEvent(10, CueSource::qlab), scoringEvent(40)},
                    CallSessionController::Range{4, 12});
    ASSERT_EQ(controller.cues().size(), 2);
    EXPECT_EQ(controller.rangeStart(), 4);
    // With a range the playhead starts at the range's beginning, not at 0; the event at 40 lies
    // outside and is dropped.
    EXPECT_EQ(controller.playhead(), 4);
    EXPECT_EQ(controller.firstCueTime(), 5);
    EXPECT_EQ(controller.lastCueTime(), 10);
    EXPECT_TRUE(controller.press(CallType::lx, std::nullopt, 5));
    EXPECT_FALSE(controller.allCuesCalled());
    EXPECT_TRUE(controller.press(CallType::qlab, std::nullopt, 9));
    EXPECT_TRUE(controller.allCuesCalled());
    // Calling the last open cue is enough to finish; the playhead still stands at 4.
    EXPECT_TRUE(controller.shouldFinish());

    CallSessionController empty;
    // No cues does not mean all called, or an empty session would finish at once.
    EXPECT_FALSE(empty.allCuesCalled());
    EXPECT_FALSE(empty.shouldFinish());
    EXPECT_FALSE(empty.firstCueTime());
    EXPECT_EQ(empty.scorecard().grade, QStringLiteral("\u2014"));
}

TEST(CallSessionController, VideoShownShareCountsSmallStepsOnly)
{
    CallSessionController controller;
    controller.load({scoringEvent(100)});
    double t = 0;
    // The first pass moves nothing, so 121 passes make 120 steps, 60 s in all. Halves are exact in
    // binary, so the sums carry no rounding error.
    for (int i = 0; i <= 120; ++i) {  // 60 s in half-second steps
        controller.updatePlayhead(t);
        // Set after the playhead moved, so it applies to the step from 45 to 45.5 onwards: 45 of
        // 60 s are shown, 75 percent.
        controller.setVideoHidden(t >= 45);  // for the step that follows
        t += 0.5;
    }
    controller.updatePlayhead(t + 30);  // a seek counts for nothing
    EXPECT_DOUBLE_EQ(controller.playedSec(), 60);
    EXPECT_DOUBLE_EQ(controller.shownSec(), 45);
    controller.recomputeScorecard();
    EXPECT_EQ(controller.scorecard().videoShownPct, 75);
}

// The windowed match against a full scan of every cue and press: the same
// press for every cue and the same standby, on dense and jittered presses of
// five departments (the last cue's wider late window included).
TEST(CallScoring, WindowedMatchEqualsAFullScan)
{
    // The fixed seed makes a failure repeatable. The engine's numbers are set by the standard, but
    // the distribution's are not, so another standard library may give other presses.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> jitter(-7.0, 7.0);
    const CallScoringConfig config;
    QList<RecordedCue> cues;
    // Five types take turns every 2.5 s, so cues of one type are 12.5 s apart.
    for (int i = 0; i < 120; ++i)
        cues.append(scoringCue(3.0 + i * 2.5, i + 1, allCallTypes()[i % 5]));
    QList<CallerPress> presses;
    for (int i = 0; i < 400; ++i) {
        const RecordedCue& near = cues[i % cues.size()];
        presses.append(CallerPress{near.type, near.time + jitter(random), i % 3 == 0, std::nullopt});
    }
    const double last = cues.last().time;
    // Beyond the ordinary 3 s, so just the last cue's late window can reach this press.
    presses.append(goAt(last + 5.5, cues.last().type));

    const CallScorecard card = scoreCalls(cues, presses, config);
    for (const ScoredCall& call : card.calls) {
        // Full scan: candidates (cue, press) in order, nearest first.
        struct C {
            QUuid cue;
            qsizetype press;
            double distance;
        };
        QList<RecordedCue> typeCues;
        QList<CallerPress> goes, standbys;
        for (const RecordedCue& c : cues)
            if (c.type == call.type)
                typeCues.append(c);
        for (const CallerPress& p : presses)
            if (p.type == call.type)
                (p.isStandby ? standbys : goes).append(p);
        // The sorts by time are stable, so entries at the same time keep their stored order.
        auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
        std::stable_sort(typeCues.begin(), typeCues.end(), byTime);
        std::stable_sort(goes.begin(), goes.end(), byTime);
        std::stable_sort(standbys.begin(), standbys.end(), byTime);
        QList<C> all;
        for (const RecordedCue& c : typeCues)
            for (qsizetype j = 0; j < goes.size(); ++j) {
                const double d = goes[j].time - c.time;
                // The wider limit holds for late presses alone and for the last cue of the whole
                // run, not the last of each type. Comparing times exactly works because both are
                // copies of one value.
                const double limit = (c.time == last && d > 0) ? config.lastCueLateWindow : config.window;
                if (std::abs(d) <= limit)
                    all.append({c.id, j, std::abs(d)});
            }
        // Pairs were added by cue and then by press, so with equal distances a stable sort prefers
        // the earlier cue, then the earlier press.
        std::stable_sort(all.begin(), all.end(), [](const C& a, const C& b) { return a.distance < b.distance; });
        QSet<QUuid> cueTaken;
        QSet<qsizetype> pressTaken;
        std::optional<double> goTime;
        // Nearest pairs settle first, and each cue and press is used once. All pairs of the type
        // have to be walked, not just this call's, since another cue may claim a press first.
        for (const C& c : all) {
            if (cueTaken.contains(c.cue) || pressTaken.contains(c.press))
                continue;
            cueTaken.insert(c.cue);
            pressTaken.insert(c.press);
            if (c.cue == call.id)
                goTime = goes[c.press].time;
        }
        ASSERT_EQ(call.goTime, goTime);
        std::optional<double> standby;
        if (goTime)
            for (const CallerPress& s : standbys)
                if (*goTime - s.time >= config.standbyMin && *goTime - s.time <= config.standbyMax)
                    standby = s.time;
        EXPECT_EQ(call.stbyTime, standby);
    }
}

// Asking again without a change scores nothing anew; a press, a reload or a
// changed parameter does, and the lanes' next cues follow each change.
TEST(CallSessionController, ScoresOncePerRevisionOfPressesCuesAndParameters)
{
    CallSessionController session;
    session.load({scoringEvent(5, CueSource::eos, 1), scoringEvent(20, CueSource::eos, 2)});
    // Counts are compared with this one, so the test does not depend on how often load() itself
    // scores.
    const int afterLoad = session.scoringCount();
    session.recomputeScorecard();
    // Setting an equal configuration is no change and must not cause a new scoring.
    session.setConfig(session.config());
    session.recomputeScorecard();
    EXPECT_EQ(session.scoringCount(), afterLoad);
    ASSERT_TRUE(session.nextCue(CallType::lx));
    EXPECT_EQ(session.nextCue(CallType::lx)->cueNumber, 1);

    ASSERT_TRUE(session.press(CallType::lx, std::nullopt, 5.2));
    // press() scores by itself; no recompute is asked for here.
    EXPECT_EQ(session.scoringCount(), afterLoad + 1);
    EXPECT_EQ(session.nextCue(CallType::lx)->cueNumber, 2);
    EXPECT_EQ(session.scorecard().calls[0].grade, CallGrade::onTime);

    CallScoringConfig harder = session.config();
    harder.difficultyMultiplier = 1.8;
    session.setConfig(harder);
    session.recomputeScorecard();
    EXPECT_EQ(session.scoringCount(), afterLoad + 2);
    // The first call's 100 × 1.8 = 180; the second cue, not called yet, adds nothing.
    EXPECT_EQ(session.scorecard().totalScore, 180);

    // This standby alters no grade, but the list of presses has changed, so the next recompute
    // scores again.
    session.appendPress(standbyAt(14));
    session.recomputeScorecard();
    EXPECT_EQ(session.scoringCount(), afterLoad + 3);
    // A restart drops the presses but keeps the cues: cue 1 is next again and counts as missed
    // until called.
    session.restart();
    EXPECT_EQ(session.nextCue(CallType::lx)->cueNumber, 1);
    EXPECT_TRUE(session.scorecard().calls[0].grade == CallGrade::miss);
    // Loading replaces the old cues, so the lx lane has no next cue left.
    session.load({scoringEvent(8, CueSource::qlab, 7)});
    EXPECT_EQ(session.presentTypes(), QList<CallType>{CallType::qlab});
    EXPECT_FALSE(session.nextCue(CallType::lx));
    EXPECT_EQ(session.nextCue(CallType::qlab)->cueNumber, 7);
}

}  // namespace CallScoringTest_cpp
