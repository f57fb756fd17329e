/*
 * Drives a record trigger with timecode labels and checks when it asks for a take to start, when
 * it asks for it to stop, and which takes it counts as its own. Labels go through a TimecodeClock
 * the trigger is bound to, and time comes from a manual scheduler, so half a minute of silence
 * passes at once. The start and stop callbacks record each request and return an answer the test
 * chooses. No recorder exists here: a test must report the beginning and end of a take itself
 * through recordingChanged(), and ownership depends on when it does so.
 */
#include "timecode/TimecodeRecordTrigger.h"

#include "appstate/TimecodeClock.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "model/Timecode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace TimecodeRecordTriggerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using State = TimecodeRecordTrigger::State;

namespace {

class TimecodeRecordTriggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_defaults = std::make_unique<UserDefaults>(test::makeTempDir() + QStringLiteral("/defaults.json"));
        // Written before the trigger is made, so that it comes up armed.
        m_defaults->set(QStringLiteral("corvallet.tcTrigger.enabled"), true);
        m_trigger = makeTrigger();
        // True means the start was accepted. Refused requests are counted too, so m_starts is the
        // number of requests, not of takes.
        m_trigger->setOnStart([this] {
            ++m_starts;
            return m_startAnswer;
        });
        // An empty optional accepts the stop, and a text refuses it with that reason. The time is
        // kept for refused stops as well, which lets the retry test measure their spacing.
        m_trigger->setOnStop([this]() -> std::optional<QString> {
            m_stopTimes.push_back(now());
            return m_stopAnswer;
        });
        m_trigger->bind(m_clock);
    }

    // The new trigger shares the scheduler, defaults and logs but has no callbacks and is not
    // bound to the clock. A test can therefore feed a second one by hand, or make one just to see
    // what it reads from the defaults.
    std::unique_ptr<TimecodeRecordTrigger> makeTrigger()
    {
        TimecodeRecordTrigger::Options options;
        options.defaults = m_defaults.get();
        options.scheduler = &m_scheduler;
        options.log = [this](const QString& level, const QString& category, const QString& message) {
            m_logs.append(level + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        };
        options.telemetry = [this](const QString& kind, const QString& category, const QString& message) {
            m_telemetry.append(kind + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        };
        return std::make_unique<TimecodeRecordTrigger>(std::move(options));
    }

    double now() const { return m_scheduler.clock().nowSeconds(); }

    // Two frames per label at 25 fps, non-drop: 09:59:59:00, then 09:59:59:02, and so on. Each
    // call gives a label not used before, which the trigger sees as a change.
    void nextLabel()
    {
        m_clock.setCurrentLTC(Timecode::fromFrameCount(m_frame, false, 25).description());
        m_frame += 2;
    }

    // Running timecode: a new label every 100 ms for `seconds`.
    void runTimecode(double seconds)
    {
        // The label comes before the wait, so a run ends 100 ms after its last label. For 1.5 s
        // there are 15 labels, at 0 to 1.4 s; the eleventh, at 1.0 s, is the one that can start a
        // take.
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 10)); ++i) {
            nextLabel();
            m_scheduler.advance(100ms);
        }
    }

    // Advances in 10 ms steps until `done`; the time that took (capped).
    double advanceUntil(const std::function<bool()>& done, double limit)
    {
        const double start = now();
        while (!done() && now() - start < limit)
            m_scheduler.advance(10ms);
        return now() - start;
    }

    bool logged(const QString& line) const { return m_logs.contains(line); }

    ManualScheduler m_scheduler;
    std::unique_ptr<UserDefaults> m_defaults;
    TimecodeClock m_clock;
    std::unique_ptr<TimecodeRecordTrigger> m_trigger;
    // Frame 899975, which is 09:59:59:00 at 25 fps.
    std::int64_t m_frame = 9 * 3600 * 25 + 59 * 60 * 25 + 59 * 25;
    int m_starts = 0;
    bool m_startAnswer = true;
    std::optional<QString> m_stopAnswer;
    std::vector<double> m_stopTimes;
    QStringList m_logs;
    QStringList m_telemetry;
};

}  // namespace

TEST_F(TimecodeRecordTriggerTest, StartNeedsOneSecondOfRunningTimecode)
{
    m_clock.setCurrentLTC(QStringLiteral("09:59:59:00"));
    EXPECT_EQ(m_trigger->state(), State::starting);
    m_scheduler.advance(500ms);
    m_clock.setCurrentLTC(QStringLiteral("09:59:59:12"));
    EXPECT_EQ(m_trigger->state(), State::starting);
    EXPECT_EQ(m_starts, 0);
    m_scheduler.advance(500ms);
    // A full second has passed since the first label, so the next real change is enough to start.
    // Neither this repeat nor the dashes may count as one, though the dashes do become lastLTC().
    m_clock.setCurrentLTC(QStringLiteral("09:59:59:12"));  // a repeat is not a change
    m_clock.setCurrentLTC(QStringLiteral("--:--:--:--"));  // no timecode is not a change
    EXPECT_EQ(m_trigger->lastLTC(), QStringLiteral("--:--:--:--"));
    m_clock.setCurrentLTC(QStringLiteral("10:00:00:00"));
    EXPECT_EQ(m_trigger->state(), State::running);
    EXPECT_EQ(m_starts, 1);
    EXPECT_TRUE(logged(QStringLiteral("INFO tctrigger Timecode running (10:00:00:00), starting recording")));

    // A lone change followed by two seconds of silence falls back to idle.
    auto lone = makeTrigger();
    int loneStarts = 0;
    lone->setOnStart([&] { return ++loneStarts, true; });
    // This trigger is not bound, so the test passes the times itself: still starting 1 s after the
    // change, idle at 2 s, with no start requested.
    lone->handleTimecode(QStringLiteral("01:00:00:00"), now());
    EXPECT_EQ(lone->state(), State::starting);
    lone->tick(now() + 1.0);
    EXPECT_EQ(lone->state(), State::starting);
    lone->tick(now() + 2.0);
    EXPECT_EQ(lone->state(), State::idle);
    EXPECT_EQ(loneStarts, 0);
}

TEST_F(TimecodeRecordTriggerTest, OwnedTakeStopsAfterTheGracePeriod)
{
    m_trigger->setStopDelay(30);
    runTimecode(1.5);
    ASSERT_EQ(m_trigger->state(), State::running);
    // The start was requested 0.5 s earlier, at the eleventh label, so the take that begins now
    // belongs to the trigger.
    m_trigger->recordingChanged(true);
    EXPECT_TRUE(m_trigger->ownsTake());
    EXPECT_TRUE(logged(QStringLiteral("INFO tctrigger A take began and it is this trigger's own, so timecode silence will stop it")));
    runTimecode(3);

    // Silence: "stopping" after 1.5 to 2 s; a value at 20 s resumes the take.
    const double toStopping = advanceUntil([&] { return m_trigger->state() == State::stopping; }, 5);
    // The last label came 0.1 s before the measuring began, so the measured time is that much
    // shorter than the silence.
    EXPECT_GT(toStopping, 1.5 - 0.1);
    EXPECT_LE(toStopping, 2.0);
    EXPECT_EQ(m_trigger->statusText(), QStringLiteral("Timecode stopped, grace running"));
    // Brings the silence to about 20 s, still within the 30 s delay, so a new label must resume
    // the take without a stop request.
    m_scheduler.advance(std::chrono::milliseconds(static_cast<int>((20 - toStopping) * 1000)));
    EXPECT_EQ(m_trigger->state(), State::stopping);
    nextLabel();
    EXPECT_EQ(m_trigger->state(), State::running);
    EXPECT_TRUE(m_stopTimes.empty());

    // Silence again: the stop is asked after 30 to 30.5 s.
    const double lastChange = now();
    advanceUntil([&] { return !m_stopTimes.empty(); }, 40);
    ASSERT_EQ(m_stopTimes.size(), 1u);
    EXPECT_GT(m_stopTimes[0] - lastChange, 30);
    EXPECT_LE(m_stopTimes[0] - lastChange, 30.5);
    EXPECT_TRUE(logged(QStringLiteral("INFO tctrigger Timecode has been stopped for 30 seconds, stopping record")));
    EXPECT_EQ(m_trigger->state(), State::idle);
    EXPECT_FALSE(m_trigger->ownsTake());
}

TEST_F(TimecodeRecordTriggerTest, ForeignTakesAreNeverStopped)
{
    // Stands for a recorder that is already busy: the take begins before any timecode, and the
    // later start request is turned down.
    m_startAnswer = false;
    m_trigger->recordingChanged(true);
    EXPECT_TRUE(logged(QStringLiteral("INFO tctrigger A take began that this trigger did not start (no start request)")));
    runTimecode(2);
    EXPECT_EQ(m_trigger->state(), State::running);
    EXPECT_EQ(m_trigger->statusText(), QStringLiteral("Timecode running, not started by this trigger"));
    EXPECT_TRUE(logged(QStringLiteral("INFO tctrigger Timecode running (09:59:59:20), not starting a take (one is already "
                                      "recording, or this is not Live mode)")));
    m_scheduler.advance(60s);
    EXPECT_EQ(m_trigger->state(), State::idle);
    EXPECT_TRUE(m_stopTimes.empty());
    EXPECT_TRUE(logged(QStringLiteral(
        "INFO tctrigger Timecode stopped, but this take was not started by this trigger, so it keeps recording")));

    // A take that begins 31 s after the start request is not this trigger's.
    m_trigger->recordingChanged(false);
    m_startAnswer = true;
    runTimecode(1.5);
    // The first request was refused but still counted, so the accepted one is the second.
    ASSERT_EQ(m_starts, 2);
    m_scheduler.advance(30500ms);  // the request was made 0.5 s before the end of the run
    m_trigger->recordingChanged(true);
    EXPECT_FALSE(m_trigger->ownsTake());
    EXPECT_EQ(m_logs.filter(QStringLiteral("its start request was 31 s ago")).size(), 1) << m_logs.join('\n').toStdString();
}

TEST_F(TimecodeRecordTriggerTest, RefusedStopsAreRetriedFiveTimesThenGivenUp)
{
    m_trigger->setStopDelay(2);
    runTimecode(1.5);
    m_trigger->recordingChanged(true);
    m_stopAnswer = QStringLiteral("waiting for the operator to confirm");
    // Six requests are the first stop plus five retries.
    advanceUntil([&] { return m_stopTimes.size() == 6; }, 60);
    // Enough time for several more retries at 5 s spacing, so a count still at six shows that they
    // have ended.
    m_scheduler.advance(30s);
    ASSERT_EQ(m_stopTimes.size(), 6u);
    for (std::size_t i = 1; i < m_stopTimes.size(); ++i) {
        EXPECT_GE(m_stopTimes[i] - m_stopTimes[i - 1], 5.0);
        EXPECT_LE(m_stopTimes[i] - m_stopTimes[i - 1], 5.5);
    }
    // Numbering begins at 2 because each warning announces the attempt to come; the first refusal
    // announces the second.
    for (int attempt = 2; attempt <= 6; ++attempt) {
        EXPECT_TRUE(logged(QStringLiteral("WARN tctrigger Stop refused (waiting for the operator to confirm), retrying in 5 s, attempt ") +
                           QString::number(attempt) + QStringLiteral(" of 6")));
    }
    const QString givingUp = QStringLiteral(
        "Stop refused (waiting for the operator to confirm) after 6 attempts, giving up. The take keeps recording.");
    EXPECT_TRUE(logged(QStringLiteral("WARN tctrigger ") + givingUp));
    // Matches the five retry warnings plus the one for giving up.
    EXPECT_EQ(m_telemetry.size(), 6);
    EXPECT_EQ(m_telemetry.last(), QStringLiteral("warning tctrigger ") + givingUp);
    EXPECT_EQ(m_trigger->state(), State::stopRefused);
    EXPECT_EQ(m_trigger->stopRefusedReason(),
              QStringLiteral("waiting for the operator to confirm. Retries stopped: hold Stop to end the take."));

    // The take ends some other way: back to idle.
    m_trigger->recordingChanged(false);
    m_scheduler.advance(1s);
    EXPECT_EQ(m_trigger->state(), State::idle);
    EXPECT_TRUE(m_trigger->stopRefusedReason().isEmpty());
}

// A main thread held up for four seconds is not timecode silence.
TEST_F(TimecodeRecordTriggerTest, AStallIsNotSilence)
{
    runTimecode(1.5);
    m_trigger->recordingChanged(true);
    runTimecode(1);
    nextLabel();
    m_scheduler.manualClock().advance(4s);  // nothing ran meanwhile
    // Time jumped 4 s without any scheduled work running, and the late work runs only now. Counted
    // as silence, 4 s would be past the 2 s within which a running take turns to stopping.
    m_scheduler.runDue();
    EXPECT_EQ(m_trigger->state(), State::running);
    EXPECT_EQ(m_logs.filter(QStringLiteral("The app was busy for 4.")).size(), 1) << m_logs.join('\n').toStdString();
    nextLabel();
    // Stays under the 1.5 s of silence that leads to stopping, so the state shows that normal
    // counting resumed from the new label.
    m_scheduler.advance(1s);
    EXPECT_EQ(m_trigger->state(), State::running);
}

TEST_F(TimecodeRecordTriggerTest, OwnershipCarriesAcrossAnEncoderRestart)
{
    struct Case {
        double restartAfterEnd;
        bool carried;
    };
    for (const Case c : {Case{3, true}, Case{6, false}}) {
        SCOPED_TRACE(c.restartAfterEnd);
        // Disarming drops the ownership left by the previous case, and arming again lets the next
        // run of timecode request a start of its own.
        m_trigger->setEnabled(false);
        m_trigger->setEnabled(true);
        m_trigger->recordingChanged(false);
        runTimecode(1.5);
        m_trigger->recordingChanged(true);
        ASSERT_TRUE(m_trigger->ownsTake());
        m_trigger->recordingChanged(false);  // the encoder fault ends it
        m_scheduler.manualClock().advance(std::chrono::milliseconds(static_cast<int>(c.restartAfterEnd * 1000)));
        m_trigger->beginRestartCarry();
        // What counts is the gap from the end of the take to beginRestartCarry(): 3 s is carried,
        // 6 s is not. The 100 s the encoder then takes to come back must not matter.
        m_scheduler.manualClock().advance(100s);
        m_trigger->recordingChanged(true);
        // Called after the new take is reported, because the claim applies to the take now
        // recording.
        m_trigger->claimRestartCarry();
        EXPECT_EQ(m_trigger->ownsTake(), c.carried);
    }
    m_trigger->clearRestartCarry();
    EXPECT_FALSE(m_trigger->ownsTake());
}

TEST_F(TimecodeRecordTriggerTest, SettingsAndDisarming)
{
    struct Case {
        double set;
        double stored;
    };
    // The setter keeps the delay within 2 to 600 s: 1 becomes 2, while 1000 and infinity become
    // 600. NaN cannot be put in a range and becomes 30. The adjusted value is what gets stored.
    for (const Case c : {Case{1, 2}, Case{1000, 600}, Case{std::numeric_limits<double>::quiet_NaN(), 30},
                         Case{std::numeric_limits<double>::infinity(), 600}, Case{45, 45}}) {
        m_trigger->setStopDelay(c.set);
        EXPECT_EQ(m_trigger->stopDelay(), c.stored);
        EXPECT_EQ(m_defaults->doubleValue(QStringLiteral("corvallet.tcTrigger.stopDelay")), c.stored);
    }
    // A stored 0 reads as 30. A stored 1.0 is kept although the setter would raise it to 2, so
    // that lower limit is not applied on reading.
    m_defaults->set(QStringLiteral("corvallet.tcTrigger.stopDelay"), 0);
    EXPECT_EQ(makeTrigger()->stopDelay(), 30);
    m_defaults->set(QStringLiteral("corvallet.tcTrigger.stopDelay"), 1.0);  // read back as stored
    EXPECT_EQ(makeTrigger()->stopDelay(), 1.0);

    // Disarming while stopping: idle, the take is no longer this trigger's.
    m_trigger->setStopDelay(30);
    runTimecode(1.5);
    m_trigger->recordingChanged(true);
    // Past the 2 s by which silence turns to stopping, but far from the 30 s at which a stop would
    // be requested.
    m_scheduler.advance(3s);
    ASSERT_EQ(m_trigger->state(), State::stopping);
    m_trigger->setEnabled(false);
    EXPECT_EQ(m_trigger->state(), State::idle);
    EXPECT_FALSE(m_trigger->ownsTake());
    EXPECT_EQ(m_defaults->boolValue(QStringLiteral("corvallet.tcTrigger.enabled")), false);
    // Timecode followed by a long silence would start and stop a take if the trigger were armed;
    // disarmed, it stays idle and asks for no stop.
    runTimecode(3);
    m_scheduler.advance(60s);
    EXPECT_EQ(m_trigger->state(), State::idle);
    EXPECT_TRUE(m_stopTimes.empty());
}

}  // namespace TimecodeRecordTriggerTest_cpp
