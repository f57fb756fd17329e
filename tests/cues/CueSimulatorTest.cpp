// The cue simulator against the real intakes: the OSC input's cue handler
// slot, the cue manager and the network timecode manager's LTC intake, with
// the generator driven by a manual scheduler (its clock is the media clock).

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "cues/CueManager.h"
#include "cuesimulator/CueSimulator.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/CueEvent.h"
#include "model/LXCue.h"
#include "osc/OSCManager.h"
#include "support/TestSupport.h"
#include "timecode/NetworkTimecodeManager.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace CueSimulatorTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

using Sim = CueSimulator;

TEST(CueSimulatorNumbers, ReadFormatAndStepByTheSimulatorsRules)
{
    struct Read {
        const char* text;
        double number;
    };
    // Surrounding white space is ignored and anything unreadable or not finite becomes 0. Unlike
    // the bridge's rule, 1e12 is not limited here.
    for (const Read& r : {Read{"abc", 0}, Read{"1e12", 1e12}, Read{" \t12.5 ", 12.5}, Read{"inf", 0}, Read{"nan", 0},
                          Read{"1,5", 0}, Read{"", 0}, Read{"-3", -3}}) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(Sim::readCueNumber(QString::fromLatin1(r.text)), r.number);
    }
    struct Format {
        double value;
        const char* text;
    };
    // Whole numbers print without a decimal point and large ones with an exponent, but no digits
    // are lost: 1234567 and 1234568 stay distinct.
    for (const Format& f : {Format{12, "12"}, Format{12.5, "12.5"}, Format{1e12, "1e+12"},
                            Format{1234567, "1.234567e+06"}, Format{1234568, "1.234568e+06"}, Format{0, "0"},
                            Format{-2.25, "-2.25"}}) {
        EXPECT_EQ(Sim::numberText(f.value), QString::fromLatin1(f.text));
    }
    struct Step {
        const char* text;
        const char* next;
    };
    // Stepping adds 1, or starts again at "1" when the text isn't a finite number. It is stricter
    // than readCueNumber: " 5" is not trimmed and gives "1", not "6".
    for (const Step& s : {Step{"12.5", "13.5"}, Step{"9", "10"}, Step{" 5", "1"}, Step{"5 ", "1"}, Step{"abc", "1"},
                          Step{"", "1"}, Step{"inf", "1"}, Step{"1e12", "1.000000000001e+12"}}) {
        EXPECT_EQ(Sim::steppedNumber(QString::fromLatin1(s.text)), QString::fromLatin1(s.next)) << s.text;
    }
    // The whole text must be an integer, so "12a" gives nothing instead of 12. Spaces around it
    // and a sign are accepted.
    EXPECT_EQ(Sim::readSequenceNumber(u"12a"), std::nullopt);
    EXPECT_EQ(Sim::readSequenceNumber(u""), std::nullopt);
    EXPECT_EQ(Sim::readSequenceNumber(u" +3 "), std::optional<qint64>(3));
    EXPECT_EQ(Sim::readSequenceNumber(u"-4"), std::optional<qint64>(-4));
    EXPECT_EQ(Sim::rateLabel(25), QStringLiteral("25"));
    // Whole rates show no decimals, others exactly three.
    EXPECT_EQ(Sim::rateLabel(29.97), QStringLiteral("29.970"));
    EXPECT_EQ(Sim::rateLabel(23.976), QStringLiteral("23.976"));
    // The generator ticks 1.5 times per frame, so the period is 1e9 / (rate * 1.5) ns, cut to
    // whole nanoseconds: 1e9 / 37.5 = 26,666,666 at 25 fps.
    EXPECT_EQ(Sim::tickPeriod(25), 26'666'666ns);
    EXPECT_EQ(Sim::tickPeriod(29.97), 22'244'466ns);
    EXPECT_EQ(Sim::tickPeriod(60), 11'111'111ns);
}

// Collects the cues that the OSC input hands on. The connection made in SetUp plays the part of
// the app's cue handler; without a receiver the simulator reports an error and sends nothing.
struct LightingFixture : ::testing::Test {
    OSCManager osc;
    QList<LXCue> handed;
    ManualScheduler scheduler;
    CueSimulator sim{scheduler};
    void SetUp() override
    {
        // No context object is given, so the lambda runs directly during the emit and handed is
        // filled by the time fireLightingCue returns.
        QObject::connect(&osc, &OSCManager::cueReceived, [this](const LXCue& cue) { handed.append(cue); });
    }
};

TEST_F(LightingFixture, EosAndGrandMACuesReachTheCueHandlerWithTheirListsFadesAndMessages)
{
    // The message repeats the label as typed, with its line break, while the cue gets "Warm wash".
    // "+3" is read as cue list 3, and the sequence name "ignored" has no effect for an Eos cue.
    EXPECT_EQ(sim.fireLightingCue(Sim::LXConsole::eos, QStringLiteral(" 12.5 "), QStringLiteral("Warm\nwash"),
                                  QStringLiteral("+3"), QStringLiteral("ignored"), QStringLiteral("2.5"), osc),
              QStringLiteral("ETC Eos cue 12.5 \"Warm\nwash\""));
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].page, 1);
    EXPECT_EQ(handed[0].cueNumber, 12.5);
    EXPECT_EQ(handed[0].label, QStringLiteral("Warm wash"));
    EXPECT_EQ(handed[0].eosCueList, std::optional<qint64>(3));
    EXPECT_EQ(handed[0].cueDuration, std::optional<double>(2.5));
    EXPECT_EQ(handed[0].ma3SequenceNumber, std::nullopt);
    EXPECT_EQ(handed[0].ma3SequenceName, std::nullopt);

    // A fade with a leading space, or one that is not finite, is no duration.
    for (const QString& fade : {QStringLiteral(" 2.5"), QStringLiteral("inf"), QStringLiteral("nan"),
                                QStringLiteral("1e999")}) {
        // 1e999 is too large for a double, so it counts as not finite, just like "inf".
        sim.fireLightingCue(Sim::LXConsole::eos, QStringLiteral("1"), {}, {}, {}, fade, osc);
        EXPECT_EQ(handed.last().cueDuration, std::nullopt) << fade.toStdString();
    }

    // Unreadable text costs only its own field: "abc" gives cue 0 and "12a" no sequence number,
    // while the name is still trimmed and used. The fade of 4 is dropped for grandMA cues.
    EXPECT_EQ(sim.fireLightingCue(Sim::LXConsole::ma3, QStringLiteral("abc"), {}, QStringLiteral("12a"),
                                  QStringLiteral("  Main  "), QStringLiteral("4"), osc),
              QStringLiteral("GrandMA3 cue 0"));
    const LXCue ma3 = handed.last();
    EXPECT_EQ(ma3.cueNumber, 0);
    EXPECT_EQ(ma3.ma3SequenceNumber, std::nullopt);
    EXPECT_EQ(ma3.ma3SequenceName, std::optional<QString>(QStringLiteral("Main")));
    EXPECT_EQ(ma3.cueDuration, std::nullopt);
    EXPECT_EQ(ma3.eosCueList, std::nullopt);
    EXPECT_EQ(sim.fireLightingCue(Sim::LXConsole::ma2, QStringLiteral("abc"), {}, QStringLiteral("12a"),
                                  QStringLiteral("  Main  "), QStringLiteral("4"), osc),
              QStringLiteral("GrandMA2 cue 0"));
    // For the same input the two grandMA consoles must hand over equal cues; only the returned
    // message names the version.
    EXPECT_EQ(handed.last(), ma3);

    // The number is limited in the cue, the message keeps it as read.
    EXPECT_EQ(sim.fireLightingCue(Sim::LXConsole::ma3, QStringLiteral("1e12"), {}, {}, {}, {}, osc),
              QStringLiteral("GrandMA3 cue 1e+12"));
    EXPECT_EQ(handed.last().cueNumber, 1e9);

    // The null arguments match any receiver, so this removes the fixture's connection and leaves
    // the signal without a listener.
    QObject::disconnect(&osc, &OSCManager::cueReceived, nullptr, nullptr);
    const qsizetype before = handed.size();
    EXPECT_EQ(sim.fireLightingCue(Sim::LXConsole::ma3, QStringLiteral("1"), {}, {}, {}, {}, osc),
              QStringLiteral("no cue handler wired, is the app finished launching?"));
    EXPECT_EQ(handed.size(), before);
}

// Holds the app state and cue manager that media cues are fired into. The temporary folder is
// declared first and so removed last, after the defaults that keep their file in it.
struct IntakeFixture : ::testing::Test {
    QTemporaryDir dir;
    ManualScheduler scheduler;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppState> state;
    std::unique_ptr<CueManager> cues;
    std::unique_ptr<CueSimulator> sim;
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        state = std::make_unique<AppState>(*defaults, scheduler);
        cues = std::make_unique<CueManager>(scheduler);
        sim = std::make_unique<CueSimulator>(scheduler);
    }
};

TEST_F(IntakeFixture, MediaCuesEnterTheIntakeWithTheirServerAndIdentifierAndEndTheirSpan)
{
    // LTC and video time are set before firing, because the cue is stamped with the values current
    // at that moment.
    state->timecodeClock().setCurrentLTC(QStringLiteral("01:00:10:00"));
    state->recordingTimestamp = 12;
    EXPECT_EQ(sim->fireMediaCue(Sim::MediaServer::disguise, QStringLiteral("2.5"), QStringLiteral("Opening video"),
                                *state, *cues),
              QStringLiteral("disguise cue 2.5 \"Opening video\""));
    ASSERT_EQ(cues->cues().size(), 1);
    // A copy, so the checks below don't depend on a reference into the manager's list.
    const CueEvent first = cues->cues().first();
    EXPECT_EQ(first.source, CueSource::disguise);
    // The id is built from the server and the number as read: "2.5" on disguise gives
    // sim-disguise-2.5, and the unreadable "x" on QLab further down gives sim-qlab-0.
    EXPECT_EQ(first.uniqueID, std::optional<QString>(QStringLiteral("sim-disguise-2.5")));
    EXPECT_EQ(first.cueNumber, 2.5);
    EXPECT_EQ(first.cueLabel, QStringLiteral("Opening video"));
    EXPECT_EQ(first.ltcTimecode, QStringLiteral("01:00:10:00"));
    EXPECT_EQ(first.videoTimestamp, 12);
    ASSERT_TRUE(state->mediaCue().has_value());
    EXPECT_EQ(state->mediaCue()->cueNumber, 2.5);
    ASSERT_TRUE(sim->activeMediaCue().has_value());
    EXPECT_EQ(sim->activeMediaCue()->label, QStringLiteral("2.5 Opening video"));

    // A second cue replaces the active one and leaves the first span open.
    EXPECT_EQ(sim->fireMediaCue(Sim::MediaServer::qlab, QStringLiteral("x"), {}, *state, *cues),
              QStringLiteral("QLab cue 0"));
    EXPECT_EQ(sim->activeMediaCue()->id, QStringLiteral("sim-qlab-0"));
    // The active label is number, space, name. With an empty name the space remains, which is also
    // why the stop message has two spaces before "ended".
    EXPECT_EQ(sim->activeMediaCue()->label, QStringLiteral("0 "));
    state->recordingTimestamp = 20;
    EXPECT_EQ(sim->stopMediaCue(*state, *cues), std::optional<QString>(QStringLiteral("media cue 0  ended")));
    ASSERT_EQ(cues->cues().size(), 2);
    // Stopping ends only the active cue, at 20. The disguise cue was replaced, not stopped, so its
    // end stays unset.
    EXPECT_EQ(cues->cues()[0].endVideoTimestamp, std::nullopt);
    EXPECT_EQ(cues->cues()[1].endVideoTimestamp, std::optional<double>(20));
    EXPECT_FALSE(state->mediaCue().has_value());
    EXPECT_FALSE(sim->activeMediaCue().has_value());
    // With nothing active, a second stop returns no message.
    EXPECT_EQ(sim->stopMediaCue(*state, *cues), std::nullopt);
}

// The timecode manager is declared before the simulator and so outlives it when the fixture is
// torn down.
struct GeneratorFixture : ::testing::Test {
    ManualScheduler scheduler;
    NetworkTimecodeManager timecode;
    CueSimulator sim{scheduler};
};

TEST_F(GeneratorFixture, TheRunningTimecodeFollowsTheMediaClockIntoTheLTCIntake)
{
    // Spaces around the start time are ignored, and the drop-frame flag has no effect at 25, so
    // the message carries no DF.
    EXPECT_EQ(sim.startTimecode(QStringLiteral(" 01:00:00:00 "), 25, true, LTCStatus::locked, &timecode),
              QStringLiteral("timecode running from 01:00:00:00 @ 25"));
    EXPECT_TRUE(sim.tcRunning());
    EXPECT_EQ(sim.tcNow(), QStringLiteral("01:00:00:00"));
    // The start value reaches the LTC intake at once, before the scheduler has run a tick.
    EXPECT_EQ(timecode.ltcTimecode(), QStringLiteral("01:00:00:00"));
    EXPECT_EQ(timecode.ltcStatus(), LTCStatus::locked);
    EXPECT_EQ(timecode.ltcFPS(), std::optional<double>(25));

    // 1.5 ticks a frame: the 37th tick of the first second shows its 24th frame.
    EXPECT_EQ(scheduler.advance(1s), 37);
    // One second holds 37 whole periods of 26.67 ms. The last tick falls at about 986.7 ms, which
    // is 24.67 frames, shown as frame 24.
    EXPECT_EQ(sim.tcNow(), QStringLiteral("01:00:00:24"));
    // A late tick skips the frames it missed instead of drifting.
    scheduler.manualClock().advance(2500ms);
    // The clock now stands at 3.5 s, or 87.5 frames at 25 fps. Frame 87 is 3 s and 12 frames, so
    // the value comes from the elapsed time and not from a count of ticks.
    scheduler.runDue();
    EXPECT_EQ(sim.tcNow(), QStringLiteral("01:00:03:12"));
    EXPECT_EQ(timecode.ltcTimecode(), QStringLiteral("01:00:03:12"));

    // A restart goes through a stop without reset: one generator at a time.
    EXPECT_EQ(sim.startTimecode(QStringLiteral("10:00:00:00"), 30, false, LTCStatus::weakSignal, &timecode),
              QStringLiteral("timecode running from 10:00:00:00 @ 30"));
    // A second pending task would mean that the first generator was still running beside the new
    // one.
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    EXPECT_EQ(timecode.ltcStatus(), LTCStatus::weakSignal);

    // The true argument asks for a reset: display and intake go back to the placeholder, the
    // status to noSignal and the rate to none.
    sim.stopTimecode(&timecode, true);
    EXPECT_FALSE(sim.tcRunning());
    EXPECT_EQ(sim.tcNow(), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(timecode.ltcTimecode(), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(timecode.ltcStatus(), LTCStatus::noSignal);
    EXPECT_EQ(timecode.ltcFPS(), std::nullopt);
    EXPECT_EQ(scheduler.advance(1s), 0);
}

TEST_F(GeneratorFixture, DropFrameRunsOnlyAtItsRatesAndSkipsTheDroppedNumbers)
{
    // The start may be typed with a colon; at 29.97 with drop-frame on, it is shown with a
    // semicolon.
    EXPECT_EQ(sim.startTimecode(QStringLiteral("00:00:59:29"), 29.97, true, LTCStatus::locked, &timecode),
              QStringLiteral("timecode running from 00:00:59;29 @ 29.970 DF"));
    // One frame lasts about 33,366,700 ns. The extra 1000 ns make up for the cut to whole
    // nanoseconds and put the clock just past the frame boundary instead of on or before it.
    scheduler.manualClock().advance(std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / 29.97) + 1000));
    scheduler.runDue();
    // Frames 00 and 01 of minute 1 do not exist in drop-frame.
    EXPECT_EQ(sim.tcNow(), QStringLiteral("00:01:00;02"));

    EXPECT_EQ(sim.startTimecode(QStringLiteral("00:00:59:24"), 25, true, LTCStatus::locked, &timecode),
              QStringLiteral("timecode running from 00:00:59:24 @ 25"));
    // 40 ms is exactly one frame at 25 fps. The same drop-frame flag is passed, yet no numbers are
    // skipped and frame 24 is followed by 00 of the next minute.
    scheduler.manualClock().advance(40ms);
    scheduler.runDue();
    EXPECT_EQ(sim.tcNow(), QStringLiteral("00:01:00:00"));
}

// "01:00:00" has three fields, not four. It must be rejected before the running generator is
// stopped, so the first start keeps counting and reaches frame 24 after one second.
TEST_F(GeneratorFixture, AnUnreadableStartIsReportedAndChangesNothing)
{
    sim.startTimecode(QStringLiteral("01:00:00:00"), 25, false, LTCStatus::locked, &timecode);
    EXPECT_EQ(sim.startTimecode(QStringLiteral("01:00:00"), 25, false, LTCStatus::locked, &timecode),
              QStringLiteral("timecode: couldn't read \"01:00:00\""));
    EXPECT_TRUE(sim.tcRunning());
    scheduler.advance(1s);
    EXPECT_EQ(sim.tcNow(), QStringLiteral("01:00:00:24"));
}

TEST_F(GeneratorFixture, TheGeneratorOutlivesNeitherItsSimulatorNorAMissingManager)
{
    // Held by pointer so that the test can destroy the simulator while its generator is still
    // running.
    auto owned = std::make_unique<CueSimulator>(scheduler);
    {
        auto manager = std::make_unique<NetworkTimecodeManager>();
        // The manager is destroyed at the end of this block with the generator still running, so
        // later ticks must do without it.
        owned->startTimecode(QStringLiteral("01:00:00:00"), 25, false, LTCStatus::locked, manager.get());
    }
    // The manager went away: the generator keeps the display running.
    scheduler.advance(1s);
    EXPECT_EQ(owned->tcNow(), QStringLiteral("01:00:00:24"));
    owned.reset();
    // No task may run after the simulator is gone; a tick left in the scheduler would act on a
    // destroyed object.
    EXPECT_EQ(scheduler.advance(1s), 0);
}

}  // namespace

}  // namespace CueSimulatorTest_cpp
