// The new-show wizard's rules without its window: the steps the choices call
// for, their texts, navigation, the first page's reset, the schedule's
// entries and what creation writes of them into a project.
#include "ProjectManagerTestHarness.h"

#include "project/NewShowSchedule.h"
#include "project/NewShowState.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace NewShowStateTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

using Step = NewShowState::Step;
using Console = NewShowState::Console;
using MediaServer = NewShowState::MediaServer;
using TC = NewShowState::TC;

// The list of steps is worked out from the choices, so the same index can mean another step after
// a choice changes. Nine steps are always there; a console, a media server and a timecode source
// each add one directly after their selection step.
TEST(NewShowState, ChoicesAddTheirSetupStepsBehindThem)
{
    NewShowState state;
    EXPECT_EQ(state.visibleSteps(), (QList<Step>{Step::details, Step::schedule, Step::camera, Step::audio,
                                                 Step::consoleSel, Step::mediaSel, Step::tcSel, Step::cloud,
                                                 Step::review}));
    EXPECT_EQ(state.stepCounterText(), QString::fromUtf8("Step 1 of 9 \u00b7 Show details"));
    state.stepIdx = 8;
    EXPECT_EQ(state.stepCounterText(), QString::fromUtf8("Step 9 of 9 \u00b7 Review & create"));
    EXPECT_TRUE(state.isLastStep());

    // Index 4 is the console selection. Choosing a console inserts its setup at index 5, which is
    // where the next step leads.
    state.stepIdx = 4;
    state.console = Console::ma3;
    state.goNext();
    EXPECT_EQ(state.currentStep(), Step::consoleSet);
    EXPECT_EQ(state.visibleSteps().size(), 10);
    EXPECT_EQ(state.stepTitle(Step::consoleSet), QStringLiteral("grandMA3 setup"));
    EXPECT_EQ(state.stepHeading(), QStringLiteral("grandMA3"));
    EXPECT_EQ(state.stepSubtitle(), QStringLiteral("Configure and test."));

    state.tc = TC::sacn;
    state.mediaServer = MediaServer::qlab;
    // 9 fixed steps and 3 setup steps.
    EXPECT_EQ(state.visibleSteps().size(), 12);
    EXPECT_EQ(state.stepTitle(Step::tcSet), QStringLiteral("sACN (ETC) setup"));
    // The index is looked up, since it depends on how many setup steps come before it.
    state.stepIdx = int(state.visibleSteps().indexOf(Step::tcSet));
    EXPECT_EQ(state.stepHeading(), QStringLiteral("sACN (ETC) timecode"));

    // Back on the console page, "No console" drops the step behind it only.
    state.stepIdx = 4;
    state.console = Console::none;
    EXPECT_EQ(state.currentStep(), Step::consoleSel);
    // The setup steps for media server and timecode stay: 12 - 1 = 11.
    EXPECT_EQ(state.visibleSteps().size(), 11);

    // Past the end reads the last step; navigation stays inside the list.
    state.stepIdx = 40;
    EXPECT_EQ(state.currentStep(), Step::review);
    state.stepIdx = 10;
    state.goNext();
    state.goNext();
    // With 11 steps the last index is 10, and going on from there does not raise it. A stored
    // index that ran past the end would make the back button seem dead for a few presses.
    EXPECT_EQ(state.stepIdx, 10);
    state.stepIdx = 0;
    state.goBack();
    EXPECT_EQ(state.stepIdx, 0);
}

// The texts are used as keys, so each must lead back to its own value. Two choices sharing a text
// would fail here, as the later one would read back as the other.
TEST(NewShowState, ChoiceTextsReadBackAndOthersGiveNone)
{
    for (Console c : NewShowState::allConsoles())
        EXPECT_EQ(NewShowState::consoleFromRawValue(NewShowState::rawValue(c)), c);
    for (MediaServer m : NewShowState::allMediaServers())
        EXPECT_EQ(NewShowState::mediaServerFromRawValue(NewShowState::rawValue(m)), m);
    for (TC t : NewShowState::allTimecodes())
        EXPECT_EQ(NewShowState::tcFromRawValue(NewShowState::rawValue(t)), t);
    EXPECT_EQ(NewShowState::rawValue(MediaServer::disguise), QStringLiteral("disguise (d3)"));
    // A text has to match exactly; a different case gives no value rather than a near match.
    EXPECT_FALSE(NewShowState::consoleFromRawValue(QStringLiteral("grandma3")));
    EXPECT_FALSE(NewShowState::tcFromRawValue(QString()));
}

TEST(NewShowState, FirstPageNeedsANameThatIsNotBlank)
{
    struct Case {
        const char* name;
        bool advances;
    };
    // Non-breaking spaces count as blank too, so a name made of them alone does not pass, while
    // one with a letter among them does.
    const Case cases[] = {
        {"", false},         {"   ", false},       {"\t \t", false}, {"\u00a0\u00a0", false},
        {" \u00a0x ", true}, {"The Gala", true},
    };
    NewShowState state;
    for (const Case& c : cases) {
        state.name = QString::fromUtf8(c.name);
        EXPECT_EQ(state.canAdvance(), c.advances) << c.name;
    }
    state.name.clear();
    // The name is asked for on the first page only, so an empty one does not hold up the later
    // steps.
    state.stepIdx = 1;
    EXPECT_TRUE(state.canAdvance());
}

// Each field is first set away from its default, as a reset that forgot one would otherwise go
// unnoticed. The half-typed curtain time and the test cue are left alone by the reset.
TEST(NewShowState, ResetPutsEveryChoiceBackButTheCurtainEntry)
{
    NewShowState state;
    state.stepIdx = 5;
    state.console = Console::eos;
    state.mediaServer = MediaServer::pixera;
    state.tc = TC::ltc;
    state.wantsCloud = true;
    state.team = QStringLiteral("a@b");
    state.wizardLogo = QByteArray("png");
    // Four acts make the reset shrink the lists back to two acts and one interval, not just empty
    // their entries.
    state.schedule.setActCount(4);
    state.schedule.actCues[0].first = QStringLiteral("1");
    state.schedule.curtainTimes = {QStringLiteral("19:30")};
    state.schedule.newCurtain = QStringLiteral("20:");
    state.testCue = QStringLiteral("7");
    state.reset(QStringLiteral("The Velvet Gala"));
    EXPECT_EQ(state.stepIdx, 0);
    EXPECT_EQ(state.name, QStringLiteral("The Velvet Gala"));
    EXPECT_EQ(state.console, Console::none);
    EXPECT_EQ(state.mediaServer, MediaServer::none);
    EXPECT_EQ(state.tc, TC::none);
    EXPECT_FALSE(state.wantsCloud);
    EXPECT_TRUE(state.team.isEmpty());
    EXPECT_FALSE(state.wizardLogo);
    EXPECT_EQ(state.schedule.actCount, 2);
    EXPECT_EQ(state.schedule.actCues.size(), 2);
    EXPECT_TRUE(state.schedule.actCues[0].first.isEmpty());
    EXPECT_EQ(state.schedule.intervalMins, QStringList{QString()});
    EXPECT_TRUE(state.schedule.curtainTimes.isEmpty());
    EXPECT_EQ(state.schedule.newCurtain, QStringLiteral("20:"));
    EXPECT_EQ(state.testCue, QStringLiteral("7"));
}

TEST(NewShowState, UsageEventPropertiesNameTheStep)
{
    NewShowState state;
    state.stepIdx = 3;
    // Steps seen is the index plus one: index 3 is the fourth step, audio.
    EXPECT_EQ(state.abandonedProperties(),
              (QVariantMap{{QStringLiteral("last_step"), QStringLiteral("audio")}, {QStringLiteral("steps_seen"), 4}}));
    // Finishing anywhere before the review counts as skipped.
    EXPECT_EQ(state.finishedProperties().value(QStringLiteral("skipped")), QVariant(true));
    state.stepIdx = 8;
    EXPECT_EQ(state.finishedProperties(),
              (QVariantMap{{QStringLiteral("last_step"), QStringLiteral("review")},
                           {QStringLiteral("steps_seen"), 9},
                           {QStringLiteral("skipped"), false}}));
}

// Commas and line breaks both separate, surrounding white space including a carriage return is
// removed, and pieces that are empty or have no at sign fall away. The order typed is kept.
TEST(NewShowState, TeamAddressesAreThePiecesWithAnAtSign)
{
    EXPECT_EQ(NewShowState::teamEmails(QStringLiteral(" sm@x.org ,\nlx@x.org\t, , crew ,snd@x.org\r\n")),
              (QStringList{"sm@x.org", "lx@x.org", "snd@x.org"}));
    EXPECT_TRUE(NewShowState::teamEmails(QString()).isEmpty());
}

TEST(NewShowState, RandomNamesComeFromTheTables)
{
    const QRegularExpression shape(QStringLiteral("^The [A-Z][a-z]+ [A-Z][a-z]+$"));
    // The names are random, so one draw proves little; fifty draws give a malformed table entry a
    // fair chance to show.
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(shape.match(randomShowName()).hasMatch());
}

// Sending a test cue opens a wait, which ends with an echo of nearly the same number inside ten
// seconds. Echoes that do not fit leave the wait open, so a stray cue from the console cannot end
// the test.
TEST(NewShowState, TestGoWaitsTenSecondsForItsEcho)
{
    // A fixed moment passed in by hand keeps the time limit independent of the real clock.
    const QDateTime sent = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    NewShowState state;
    // Stricter than the schedule's cue fields, which accept white space round a number. Infinity
    // and not-a-number are refused although they can be read as doubles.
    for (const char* typed : {"", " 5", "5 ", "inf", "nan", "5a"}) {
        state.testCue = QString::fromUtf8(typed);
        EXPECT_FALSE(state.beginTestGo(sent)) << typed;
        EXPECT_FALSE(state.testGoSent) << typed;
    }
    state.testCue = QStringLiteral("5");
    ASSERT_EQ(state.beginTestGo(sent), 5.0);
    struct Echo {
        std::optional<double> cue;
        qint64 afterMs;
        bool confirms;
    };
    // The bounds from outside: 0.00011 off is too far, and exactly 10,000 ms is already too late.
    const Echo refused[] = {{std::nullopt, 100, false}, {5.00011, 100, false}, {5.0, 10'000, false},
                            {6.0, 3000, false}};
    for (const Echo& echo : refused)
        EXPECT_FALSE(state.checkTestCueEcho(echo.cue, sent.addMSecs(echo.afterMs)));
    EXPECT_FALSE(state.outConfirmed);
    EXPECT_TRUE(state.testGoSent);  // still waiting
    // The other side of the tolerance: 0.00009 off still confirms, three seconds after sending and
    // after four refused echoes.
    EXPECT_TRUE(state.checkTestCueEcho(5.00009, sent.addMSecs(3000)));
    EXPECT_TRUE(state.outConfirmed);
    // The confirming echo uses up the wait, so a second matching one has nothing left to confirm.
    EXPECT_FALSE(state.testGoSent);
    // No test cue waiting: nothing to confirm.
    EXPECT_FALSE(state.checkTestCueEcho(5.0, sent.addMSecs(3100)));
    // The checks outlive the first page's reset.
    state.cueInSeen = true;
    state.reset(QStringLiteral("The Glass Aria"));
    EXPECT_TRUE(state.outConfirmed);
    EXPECT_TRUE(state.cueInSeen);
}

// Three ticks are derived from successive counts of what is running, and each needs the one before
// it. A count of zero therefore means "stopped" only once something has run.
TEST(NewShowState, MediaTestTicksRanStoppedAndRanAgainInOrder)
{
    struct Case {
        const char* name;
        QList<int> counts;
        bool ran, stopped, again;
    };
    // Counts 1, 2, 1 do not tick "stopped", as one is still running; 1, 2, 0 do. In 1, 0, 1 the
    // last count follows a stop and so ticks "ran again".
    const Case cases[] = {
        {"nothing", {}, false, false, false},
        {"stop before anything ran", {0}, false, false, false},
        {"ran", {1}, true, false, false},
        {"one of two stopped", {1, 2, 1}, true, false, false},
        {"stopped after running", {1, 2, 0}, true, true, false},
        {"ran again", {1, 0, 1}, true, true, true},
    };
    for (const Case& c : cases) {
        NewShowState state;
        // The counts go in one at a time because the state remembers earlier ones; only their
        // order tells a first run from a second.
        for (int count : c.counts)
            state.trackMediaRunState(count);
        EXPECT_EQ(state.qlabRan, c.ran) << c.name;
        EXPECT_EQ(state.qlabStopped, c.stopped) << c.name;
        EXPECT_EQ(state.qlabRanAgain, c.again) << c.name;
    }
}

// There is one pair of cues for each act and one interval fewer than acts. Other code indexes
// these lists by act, so changing the count must resize both together.
TEST(NewShowSchedule, ActCountKeepsTheListsInStep)
{
    NewShowSchedule schedule;
    schedule.actCues[0] = {QStringLiteral("1"), QStringLiteral("45")};
    schedule.actCues[1].first = QStringLiteral("46");
    schedule.intervalMins[0] = QStringLiteral("20");
    // Growing keeps what was typed and adds blanks: four acts, three intervals, the first still
    // "20".
    schedule.setActCount(4);
    ASSERT_EQ(schedule.actCues.size(), 4);
    EXPECT_EQ(schedule.actCues[0].second, QStringLiteral("45"));
    EXPECT_EQ(schedule.actCues[1].first, QStringLiteral("46"));
    EXPECT_EQ(schedule.intervalMins, (QStringList{"20", "", ""}));
    schedule.setActCount(1);
    EXPECT_EQ(schedule.actCues.size(), 1);
    EXPECT_TRUE(schedule.intervalMins.isEmpty());
    // Entries cut off by a smaller count are gone: going back to two acts gives a blank second
    // act, not cue 46 again.
    schedule.setActCount(2);
    EXPECT_TRUE(schedule.actCues[1].first.isEmpty());
    EXPECT_EQ(schedule.intervalMins, QStringList{QString()});
    // The count is held between 1 and 6, so 0 becomes 1 and 9 becomes 6.
    schedule.setActCount(0);
    EXPECT_EQ(schedule.actCount, 1);
    schedule.setActCount(9);
    EXPECT_EQ(schedule.actCount, 6);
}

TEST(NewShowSchedule, CurtainTimesAreCheckedNormalisedAndSorted)
{
    struct Case {
        const char* typed;
        const char* added;  // nullptr: refused, stays in the field
    };
    // Empty pieces between colons are dropped, then exactly two numbers must remain: "19::30"
    // passes, "19:30:00" has three and "1930" one. Both are then checked for range and padded, so
    // "7:5" becomes "07:05".
    const Case cases[] = {
        {"19:30", "19:30"}, {" 19:30\t", "19:30"}, {"19::30", "19:30"}, {":19:30", "19:30"},
        {"7:5", "07:05"},   {"07:05", "07:05"},    {"24:00", nullptr},  {"12:60", nullptr},
        {"1930", nullptr},  {"19:30:00", nullptr}, {"-1:30", nullptr},  {"ab:cd", nullptr},
    };
    for (const Case& c : cases) {
        NewShowSchedule schedule;
        schedule.newCurtain = QString::fromUtf8(c.typed);
        schedule.addCurtainTime();
        if (c.added) {
            EXPECT_EQ(schedule.curtainTimes, QStringList{QString::fromUtf8(c.added)}) << c.typed;
            EXPECT_TRUE(schedule.newCurtain.isEmpty()) << c.typed;
        } else {
            EXPECT_TRUE(schedule.curtainTimes.isEmpty()) << c.typed;
            // A refused entry stays as typed, so it can be corrected instead of typed again.
            EXPECT_EQ(schedule.newCurtain, QString::fromUtf8(c.typed)) << c.typed;
        }
    }
    NewShowSchedule schedule;
    // The second 14:00 is accepted and clears the field, but the list holds it once. The times
    // come out in order of the clock, not of entry.
    for (const char* typed : {"20:00", "14:00", "14:00", "21:15"}) {
        schedule.newCurtain = QString::fromUtf8(typed);
        schedule.addCurtainTime();
        EXPECT_TRUE(schedule.newCurtain.isEmpty());
    }
    EXPECT_EQ(schedule.curtainTimes, (QStringList{"14:00", "20:00", "21:15"}));
    schedule.removeCurtainTime(QStringLiteral("20:00"));
    EXPECT_EQ(schedule.curtainTimes, (QStringList{"14:00", "21:15"}));
}

// A cue number is used in comparisons and saved, so text that yields no finite number gives no
// value. "1e400" is too large for a double, and a decimal comma is not read as a point.
TEST(NewShowSchedule, CueNumbersAreFiniteNumbersOnly)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"12", 12.0},      {"12.5", 12.5},         {" 7\t", 7.0},        {"", std::nullopt},
        {"   ", std::nullopt}, {"12a", std::nullopt}, {"Q12", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt}, {"1e400", std::nullopt}, {"-infinity", std::nullopt}, {"12,5", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NewShowSchedule::parseCueNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

// The summary leaves out what is not there: one act has no interval part, and curtain times appear
// only when there are some. One interval takes the singular, two the plural.
TEST(NewShowSchedule, ActsSummaryCountsIntervalsAndListsCurtains)
{
    NewShowSchedule schedule;
    schedule.setActCount(1);
    EXPECT_EQ(schedule.actsSummary(), QStringLiteral("1"));
    schedule.setActCount(2);
    EXPECT_EQ(schedule.actsSummary(), QString::fromUtf8("2 \u00b7 1 interval"));
    schedule.setActCount(3);
    schedule.curtainTimes = {QStringLiteral("14:00"), QStringLiteral("19:30")};
    EXPECT_EQ(schedule.actsSummary(), QString::fromUtf8("3 \u00b7 2 intervals \u00b7 14:00, 19:30"));
}

TEST(NewShowSchedule, CreationWritesTheScheduleIntoTheProject)
{
    ProjectHarness h;
    ProjectManager& project = *h.manager;
    // Earlier values in the project, so the checks below show that they are replaced and not
    // merely filled in.
    project.setShowTimes({QStringLiteral("18:00")});
    project.setShowStartCue(3.0);

    NewShowSchedule schedule;
    schedule.actCues = {{QStringLiteral("1"), QStringLiteral("45")}, {QStringLiteral("46"), QStringLiteral("99.5")}};
    schedule.intervalMins = {QStringLiteral("20")};
    schedule.curtainTimes = {QStringLiteral("19:30"), QStringLiteral("14:00")};
    // The setters above may already have marked the project as changed; clearing the mark makes
    // the last check speak for the schedule alone.
    project.setIsDirty(false);
    schedule.applyScheduleToProject(project);
    EXPECT_EQ(project.showStartCue(), 1.0);
    EXPECT_EQ(project.showEndCue(), 99.5);
    ASSERT_EQ(project.timingIntervals().size(), 1);
    const ShowIntervalTiming& interval = project.timingIntervals().first();
    // An interval runs from the last cue of the act before it to the first cue of the act after
    // it, here 45 to 46.
    EXPECT_EQ(interval.startCue, 45.0);
    EXPECT_EQ(interval.endCue, 46.0);
    // 20 minutes * 60.
    EXPECT_EQ(interval.durationSeconds, 1200.0);
    // Planned values only: nothing has been observed or detected for a show that has just been
    // created.
    EXPECT_FALSE(interval.observedStart);
    EXPECT_FALSE(interval.detected);
    EXPECT_FALSE(interval.id.isNull());
    // The times were put into the list directly, out of order, and are still stored sorted.
    EXPECT_EQ(project.showTimes(), (QStringList{"14:00", "19:30"}));
    EXPECT_TRUE(project.isDirty());

    // Text that is no number leaves the value absent, also over an earlier
    // one; no curtain times leave the project's as they are; one act writes
    // no interval.
    NewShowSchedule blank;
    // Three acts give two intervals, and the second is written even though all its fields are
    // blank, so the count of intervals still matches the acts.
    blank.setActCount(3);
    blank.intervalMins = {QStringLiteral("12.5"), QString()};
    blank.actCues[0].first = QStringLiteral("x");
    blank.applyScheduleToProject(project);
    EXPECT_FALSE(project.showStartCue());
    EXPECT_FALSE(project.showEndCue());
    ASSERT_EQ(project.timingIntervals().size(), 2);
    // Fractions of a minute are allowed: 12.5 * 60 = 750.
    EXPECT_EQ(project.timingIntervals()[0].durationSeconds, 750.0);
    EXPECT_FALSE(project.timingIntervals()[1].durationSeconds);
    EXPECT_FALSE(project.timingIntervals()[1].startCue);
    EXPECT_EQ(project.showTimes(), (QStringList{"14:00", "19:30"}));

    NewShowSchedule oneAct;
    oneAct.setActCount(1);
    oneAct.applyScheduleToProject(project);
    // The two intervals left by the schedule before are removed; the list is replaced as a whole.
    EXPECT_TRUE(project.timingIntervals().isEmpty());
}

}  // namespace NewShowStateTest_cpp
