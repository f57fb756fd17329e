// The encoder self-test's codec fallback at Record, before restarts and at
// launch, and the automatic restarts after an encoder fault: their pauses,
// limit, give-up, cancel and the restart state shown to the operator. The
// self-test runs on the thread pool as in the application; pauses run on a
// manual scheduler.
#include "recorder/EncoderRecovery.h"

#include "log/AppLog.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace corvallet {
namespace EncoderRecoveryTest_cpp {

namespace {

using Outcome = EncoderHealthCheck::Outcome;
using Kind = EncoderRestartState::Kind;

// Outcomes handed out in order (the last one repeats); a held test waits
// until released.
class ScriptedSelfTest {
public:
    // Replaces the whole queue, so a test can script again between runs. The outcome is picked
    // only after a hold ends, so a run already waiting takes its answer from the new script.
    void script(std::deque<Outcome> outcomes)
    {
        std::lock_guard guard(m_lock);
        m_outcomes = std::move(outcomes);
    }
    void hold()
    {
        std::lock_guard guard(m_lock);
        m_held = true;
    }
    void release()
    {
        std::lock_guard guard(m_lock);
        m_held = false;
        m_changed.notify_all();
    }
    // Both counters are atomic, so a test can poll them from the main thread without taking the
    // lock while a run is on a pool thread.
    int runs() const { return m_runs.load(); }
    int finished() const { return m_finished.load(); }
    // The picture each test was asked to encode, in order.
    std::vector<QSize> pictures()
    {
        std::lock_guard guard(m_lock);
        return m_pictures;
    }

    Outcome operator()(QSize picture)
    {
        // Counted before the wait, so a held run already shows in runs(): a test waits for runs()
        // == 1 to know that the self-test is under way and still unanswered.
        ++m_runs;
        std::unique_lock guard(m_lock);
        m_pictures.push_back(picture);
        // The wait gives up the lock, so script(), release() and pictures() can go on while a run
        // is held. A run that isn't held passes straight through.
        m_changed.wait(guard, [&] { return !m_held; });
        // Without a script each run passes in 1 ms, so tests that don't care about the outcome
        // need not set one.
        const Outcome outcome = m_outcomes.empty() ? Outcome::ok(1) : m_outcomes.front();
        // The last outcome stays in the queue: a script of one failure fails every run, which the
        // give-up test relies on for its five attempts.
        if (m_outcomes.size() > 1)
            m_outcomes.pop_front();
        // Counted before the outcome is returned, so finished() doesn't mean that the recovery has
        // received the answer yet. A test that checks for the effect of an answer has to process
        // events as well.
        ++m_finished;
        return outcome;
    }

private:
    // Guards the outcomes, the pictures and the held flag, which the main thread and the pool
    // threads share.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Outcome> m_outcomes;
    std::vector<QSize> m_pictures;
    bool m_held = false;
    std::atomic<int> m_runs = 0;
    std::atomic<int> m_finished = 0;
};

class EncoderRecoveryTest : public ::testing::Test {
protected:
    EncoderRecoveryTest()
    {
        // The host callbacks read and write the fixture's own fields, so a test sets the
        // recorder's state by plain assignment, such as m_recording = true, and reads the chosen
        // codec back from m_stage.
        EncoderRecovery::Host host;
        host.isRecording = [this] { return m_recording; };
        host.isFinalizing = [this] { return m_finalizing; };
        host.activeCodecLabel = [this] { return m_codec; };
        host.fallbackStage = [this] { return m_stage; };
        host.setFallbackStage = [this](int stage) { m_stage = stage; };
        host.publishRecordingError = [this](const QString& error) { m_error = error; };
        m_recovery = std::make_unique<EncoderRecovery>(std::move(host), m_scheduler);
        // Wrapped in a lambda so that runs reach the fixture's own object, which the tests script
        // and hold; with its mutex it couldn't be copied in.
        m_recovery->setSelfTest([this](QSize picture) { return m_test(picture); });
        m_recovery->setOnEncoderRestartState([this](const EncoderRestartState& s) { m_states.push_back(s); });
        m_recovery->setCrashGuardDisarm([this] { ++m_disarms; });
        // The recorder is set for the whole process and captures this fixture, so the destructor
        // has to clear it before the fields it writes to are gone.
        applog::setTelemetryRecorder([this](const QString& kind, const QString& category, const QString& message) {
            std::lock_guard guard(m_telemetryLock);
            // Kept as one string of kind, category and message, for example "error recording
            // Encoder recovery did not start a new take.", which telemetryHas matches in full.
            m_telemetry.append(kind + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        });
    }
    ~EncoderRecoveryTest() override
    {
        // Self-tests still running use this fixture.
        m_test.release();
        // Has to come after the release, as a held run would never end and this would block for
        // good.
        QThreadPool::globalInstance()->waitForDone();
        applog::setTelemetryRecorder({});
    }

    void advance(double seconds)
    {
        // Only the manual clock moves, so pauses of many seconds cost no real time. The events are
        // processed afterwards so that work queued on the main thread by callbacks that came due
        // runs before the test checks its results.
        m_scheduler.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
        test::processEvents();
    }
    // Record pressed: the test runs (or not) and the codec is decided.
    bool record()
    {
        // The manual clock stands still while this waits, so the one-second limit at Record can't
        // run out and the self-test's own answer decides. A held test would therefore never get
        // past here; the slow-test case calls selfTestBeforeRecord itself.
        bool done = false;
        m_recovery->selfTestBeforeRecord([&] { done = true; });
        return test::waitUntil([&] { return done; });
    }
    bool telemetryHas(const QString& line)
    {
        std::lock_guard guard(m_telemetryLock);
        return m_telemetry.contains(line);
    }
    qsizetype telemetryCount()
    {
        std::lock_guard guard(m_telemetryLock);
        return m_telemetry.size();
    }
    // An encoder fault of a take armed `elapsed` seconds ago, as the writer queue reports it.
    void encoderFault(double elapsed = 2)
    {
        // The pause comes from the plan and isn't chosen here: the first one is 1 s, which is why
        // the tests advance by 1 to reach the first restart.
        const auto plan = m_recovery->planEncoderFault(elapsed);
        // A failed ASSERT returns from this helper only, not from the test that called it, so the
        // test goes on with no restart scheduled.
        ASSERT_TRUE(plan.restart);
        m_recovery->scheduleEncoderRestart(plan.delay);
    }

    // Declared before m_recovery, as is m_test, so that both outlive it: members are destroyed in
    // reverse order, and the recovery refers to the scheduler and calls the self-test.
    ManualScheduler m_scheduler;
    ScriptedSelfTest m_test;
    std::unique_ptr<EncoderRecovery> m_recovery;
    bool m_recording = false;
    bool m_finalizing = false;
    QString m_codec = QStringLiteral("h264");
    // 0 is the project's codec, 1 H.264 and 2 ProRes LT, as the log lines checked beside each
    // stage show.
    int m_stage = 0;
    QString m_error;
    std::vector<EncoderRestartState> m_states;
    int m_disarms = 0;
    std::mutex m_telemetryLock;
    QStringList m_telemetry;
    test::LogCapture m_encoderLog{QStringLiteral("encoder")};
    test::LogCapture m_recordingLog{QStringLiteral("recording")};
};

// One self-test outcome and what Record has to make of it: the stage left behind, whether the time
// of the last pass moves, and the complete log line with its level.
struct RecordCase {
    const char* name;
    Outcome outcome;
    int stage;
    bool passes;
    const char* line;
    const char* telemetry;  // empty: none
};

class EncoderRecoveryAtRecord : public EncoderRecoveryTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(EncoderRecoveryAtRecord, TheOutcomeDecidesTheNextTakesCodec)
{
    const RecordCase& c = GetParam();
    m_stage = 1;  // left by an earlier restart: every answer at Record replaces it
    m_test.script({c.outcome});
    // A failure must leave this time as it was; if it moved, the next Record would take the
    // failure for a recent pass and skip its test.
    const double before = m_recovery->lastEncoderSelfTestPassAt();
    ASSERT_TRUE(record());
    EXPECT_EQ(m_stage, c.stage);
    EXPECT_EQ(m_test.runs(), 1);
    // Exact equality holds because the manual clock doesn't move during record().
    if (c.passes)
        EXPECT_EQ(m_recovery->lastEncoderSelfTestPassAt(), m_scheduler.clock().nowSeconds());
    else
        EXPECT_EQ(m_recovery->lastEncoderSelfTestPassAt(), before);
    EXPECT_TRUE(m_encoderLog.waitForLine(QString::fromLatin1(c.line))) << m_encoderLog.lines().join("\n").toStdString();
    if (*c.telemetry)
        EXPECT_TRUE(telemetryHas(QString::fromLatin1(c.telemetry)));
    else
        EXPECT_EQ(telemetryCount(), 0);
}

// A test that could not run (pixelbuf, timeout) keeps the project's codec at stage 0, while one
// that failed in the encoder (create, callback) goes straight to stage 2. No outcome at Record
// leads to stage 1; that step belongs to the restarts.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, EncoderRecoveryAtRecord,
    ::testing::Values(
        RecordCase{"ok", Outcome::ok(87), 0, true,
                   "INFO Self-test ok in 87 ms at Record, recording on the project codec.", ""},
        RecordCase{"pixelbuf", Outcome::failed(-1, "pixelbuf"), 0, false,
                   "ERROR Self-test could not run at pixelbuf (code -1) at Record, recording on the project codec.",
                   "error encoder Self-test could not run at pixelbuf (code -1) at Record, recording on the project "
                   "codec."},
        RecordCase{"timeout", Outcome::failed(-2, "timeout"), 0, false,
                   "ERROR Self-test could not run at timeout (code -2) at Record, recording on the project codec.",
                   "error encoder Self-test could not run at timeout (code -2) at Record, recording on the project "
                   "codec."},
        RecordCase{"create", Outcome::failed(-1129203192, "create"), 2, false,
                   "ERROR Self-test FAILED at create (code -1129203192) at Record, recording on ProRes LT.",
                   "error encoder Self-test FAILED at create (code -1129203192) at Record, recording on ProRes LT."},
        RecordCase{"callback", Outcome::failed(-541478725, "callback"), 2, false,
                   "ERROR Self-test FAILED at callback (code -541478725) at Record, recording on ProRes LT.",
                   "error encoder Self-test FAILED at callback (code -541478725) at Record, recording on ProRes LT."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EncoderRecoveryTest, ATestSlowerThanOneSecondAtRecordKeepsTheProjectCodecAndItsLateAnswerChangesNothing)
{
    // Starts on ProRes LT so that the return to the project's codec at the time limit shows as a
    // change.
    m_stage = 2;
    m_test.script({Outcome::failed(-12915, "create")});
    m_test.hold();
    bool done = false;
    m_recovery->selfTestBeforeRecord([&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return m_test.runs() == 1; }));
    // Pins the limit to the millisecond: nothing is decided at 0.999 s, and the take goes ahead at
    // 1.000 s though the test is still held.
    advance(0.999);
    EXPECT_FALSE(done);
    advance(0.001);
    EXPECT_TRUE(done);
    EXPECT_EQ(m_stage, 0);
    EXPECT_TRUE(m_encoderLog.waitForLine(
        "WARN Self-test did not finish within 1.0 s at Record, recording on the project codec."));
    EXPECT_TRUE(telemetryHas(
        "warning encoder Self-test did not finish within 1.0 s at Record, recording on the project codec."));
    // The late answer is a failure that would have set stage 2 had it come in time. The events
    // processed after it give it the chance to arrive, so the checks below would notice if it were
    // used.
    m_test.release();
    ASSERT_TRUE(test::waitUntil([&] { return m_test.finished() == 1; }));
    test::processEvents(10);
    EXPECT_EQ(m_stage, 0);
    EXPECT_EQ(m_encoderLog.count("ERROR Self-test FAILED at create (code -12915) at Record, recording on ProRes LT."), 0);
}

TEST_F(EncoderRecoveryTest, APassStandsForTenSecondsAndAFailureIsTestedAgainAtTheNextRecord)
{
    m_test.script({Outcome::ok(5)});
    ASSERT_TRUE(record());
    // 5 s after the pass it still stands, so Record runs no test. The second advance makes it
    // exactly 10 s, and there a new test runs: the end of the window no longer counts.
    advance(5);
    ASSERT_TRUE(record());
    EXPECT_EQ(m_test.runs(), 1);
    advance(5);
    m_test.script({Outcome::failed(-12902, "prepare")});
    ASSERT_TRUE(record());
    EXPECT_EQ(m_test.runs(), 2);
    EXPECT_EQ(m_stage, 2);
    // A failure leaves the last pass where it was: the next Record tests again,
    // and a pass returns to the project's codec.
    m_test.script({Outcome::ok(6)});
    ASSERT_TRUE(record());
    EXPECT_EQ(m_test.runs(), 3);
    EXPECT_EQ(m_stage, 0);
}

TEST_F(EncoderRecoveryTest, WhileARestartIsPendingRecordRunsNoTest)
{
    // The hook does nothing, and the clock isn't moved, so the restart stays in its first pause
    // throughout the test.
    m_recovery->setOnEncoderRetry([] {});
    encoderFault();
    ASSERT_TRUE(m_recovery->encoderRetryPending());
    ASSERT_TRUE(record());
    EXPECT_EQ(m_test.runs(), 0);
}

TEST_F(EncoderRecoveryTest, AHookThatNeverStartsATakeIsTriedFiveTimesThenTheRestartsGiveUp)
{
    int retries = 0;
    m_recovery->setOnEncoderRetry([&] { ++retries; });
    // One outcome that repeats, so all five attempts fail their test. The hook is called all the
    // same: a failed test changes the codec but doesn't stop the restart.
    m_test.script({Outcome::failed(-12903, "encode")});
    encoderFault();
    ASSERT_EQ(m_states, std::vector<EncoderRestartState>{EncoderRestartState::restarting()});
    // Each pause doubles the one before; together they make 31 s, the "about 30 seconds" of the
    // error text.
    const double pauses[] = {1, 2, 4, 8, 16};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(m_recordingLog.waitForLine(QStringLiteral("INFO Encoder restart %1 in %2 s.").arg(i + 1).arg(pauses[i])));
        // Up to a millisecond before the pause ends, no further test has run, so the count is
        // still that of the earlier attempts; the last millisecond starts the next one.
        advance(pauses[i] - 0.001);
        EXPECT_EQ(m_test.runs(), i);
        advance(0.001);
        ASSERT_TRUE(test::waitUntil([&] { return retries == i + 1; })) << i;
        EXPECT_EQ(m_recovery->encoderRestart().kind(), Kind::restarting);
        // The check 4 s after the hook finds no take running, as this hook only counts. It then
        // schedules the next pause or, after the fifth attempt, gives up.
        advance(4);
    }
    EXPECT_EQ(m_error, "Recording stopped: the video encoder failed and repeated restarts over about 30 seconds did "
                       "not start a new take. Quit and relaunch Corvallet, then record again. If it keeps happening, "
                       "try ProRes LT as the Video Codec in Settings, or a lower quality.");
    EXPECT_EQ(m_recovery->encoderRestart(), EncoderRestartState::abandoned());
    // The attempt count goes back to 0 on giving up, so it can't be used to tell how many restarts
    // were tried.
    EXPECT_EQ(m_recovery->encoderRetryAttempt(), 0);
    EXPECT_FALSE(m_recovery->encoderRetryPending());
    EXPECT_EQ(m_disarms, 1);
    EXPECT_TRUE(m_recordingLog.waitForLine("ERROR Encoder recovery did not start a new take."));
    EXPECT_TRUE(telemetryHas("error recording Encoder recovery did not start a new take."));
    // Failed tests step the codec to H.264 once, then to ProRes LT.
    m_encoderLog.settle();
    EXPECT_EQ(m_encoderLog.count("ERROR Self-test FAILED at encode (code -12903), restarting on H.264."), 1);
    // The stage goes 0, 1, 2 and then stays at 2: of the five failed tests the first moves to
    // H.264, and the other four report ProRes LT.
    EXPECT_EQ(m_encoderLog.count("ERROR Self-test FAILED at encode (code -12903), restarting on ProRes LT."), 4);
    EXPECT_EQ(m_stage, 2);
    // Nothing more is scheduled.
    advance(60);
    EXPECT_EQ(retries, 5);
}

TEST_F(EncoderRecoveryTest, ARestartedTakeAfterAKeptTakeIsReadyAndReportedAsRecovered)
{
    int recovered = 0;
    m_recovery->setOnEncoderRecovered([&] { ++recovered; });
    // Stands in for a take that really starts: the recovery learns of it through isRecording.
    m_recovery->setOnEncoderRetry([&] { m_recording = true; });
    m_stage = 1;
    m_test.script({Outcome::ok(40)});
    // This flag decides both whether the recovered handler is called and whether the banner
    // mentions the previous take; the next test covers the other value.
    m_recovery->setRestartKeptPrevious(true);
    encoderFault();
    advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return m_recording; }));
    EXPECT_EQ(m_stage, 0);
    EXPECT_TRUE(m_encoderLog.waitForLine("INFO Self-test ok in 40 ms, restarting on the project codec."));
    // A running take doesn't end the attempt at once: it stays pending until the 4-second check,
    // here 0.5 s and 3.5 s after the hook.
    EXPECT_TRUE(m_recovery->encoderRetryPending());
    advance(0.5);
    m_recovery->writerConfigured("Show_2A");
    const double at = m_scheduler.clock().nowSeconds();
    EXPECT_EQ(m_states, (std::vector<EncoderRestartState>{EncoderRestartState::restarting(),
                                                          EncoderRestartState::ready("Show_2A", true, at)}));
    EXPECT_EQ(recovered, 1);
    EXPECT_EQ(m_recovery->encoderRestart().banner()->text, "Recording again as Show_2A. The previous take was saved.");
    advance(3.5);  // the 4-second check finds the take running
    EXPECT_FALSE(m_recovery->encoderRetryPending());
    EXPECT_EQ(m_states.size(), 2u);
    // Another writer configured later changes nothing.
    m_recovery->writerConfigured("Show_2B");
    EXPECT_EQ(m_states.size(), 2u);
}

TEST_F(EncoderRecoveryTest, AfterAFaultAtStartTheRestartedTakeSaysNothingOfAPreviousTake)
{
    int recovered = 0;
    m_recovery->setOnEncoderRecovered([&] { ++recovered; });
    m_recovery->setOnEncoderRetry([&] { m_recording = true; });
    m_recovery->setRestartKeptPrevious(false);
    encoderFault();
    advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return m_recording; }));
    m_recovery->writerConfigured("Show_3");
    EXPECT_EQ(m_recovery->encoderRestart().banner()->text, "Recording again as Show_3.");
    EXPECT_EQ(recovered, 0);
}

TEST_F(EncoderRecoveryTest, ACancelDuringThePauseStopsEveryRestartUntilTheNextTake)
{
    int retries = 0;
    m_recovery->setOnEncoderRetry([&] { ++retries; });
    encoderFault();
    // Halfway through the first pause of 1 s, so the cancel comes before any self-test or hook.
    advance(0.5);
    EXPECT_TRUE(m_recovery->cancelEncoderRestart());
    EXPECT_EQ(m_recovery->encoderRestart(), EncoderRestartState::idle());
    EXPECT_EQ(m_disarms, 1);
    EXPECT_TRUE(m_recordingLog.waitForLine("INFO Encoder restart cancelled."));
    // Far beyond the cancelled pause; with the run count at 0 as well, not even the self-test was
    // started.
    advance(30);
    EXPECT_EQ(retries, 0);
    EXPECT_EQ(m_test.runs(), 0);
    // A schedule before the next take is skipped and changes no state.
    const auto statesBefore = m_states.size();
    m_recovery->scheduleEncoderRestart(1);
    EXPECT_TRUE(m_recordingLog.waitForLine("INFO Encoder restart skipped: recording was stopped."));
    EXPECT_EQ(m_states.size(), statesBefore);
    EXPECT_FALSE(m_recovery->encoderRetryPending());
    // A cancel with nothing pending logs nothing and disarms nothing.
    m_recordingLog.settle();
    const auto lines = m_recordingLog.lines().size();
    EXPECT_FALSE(m_recovery->cancelEncoderRestart());
    m_recordingLog.settle();
    EXPECT_EQ(m_recordingLog.lines().size(), lines);
    EXPECT_EQ(m_disarms, 1);
    // A fault of a later take restarts normally.
    m_recovery->takeStarting();
    encoderFault();
    EXPECT_EQ(m_recovery->encoderRestart(), EncoderRestartState::restarting());
    advance(1);
    EXPECT_TRUE(test::waitUntil([&] { return retries == 1; }));
}

TEST_F(EncoderRecoveryTest, ATakeThatBeginsWhileTheTestRunsEndsTheAttemptWithoutTheHook)
{
    int retries = 0;
    m_recovery->setOnEncoderRetry([&] { ++retries; });
    m_test.hold();
    encoderFault();
    advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return m_test.runs() == 1; }));
    // The take begins after the pause has ended but before the self-test answers, so the recovery
    // has to look at isRecording again once the answer is in; otherwise the hook would start a
    // second take over this one.
    m_recording = true;
    m_test.release();
    ASSERT_TRUE(test::waitUntil([&] { return !m_recovery->encoderRetryPending(); }));
    EXPECT_EQ(retries, 0);
}

TEST_F(EncoderRecoveryTest, ATakeThatEndsForGoodAbandonsTheRestart)
{
    int retries = 0;
    m_recovery->setOnEncoderRetry([&] { ++retries; });
    encoderFault();
    m_recovery->takeEndedForGood();
    EXPECT_EQ(m_recovery->encoderRestart(), EncoderRestartState::abandoned());
    EXPECT_EQ(m_recovery->encoderRestart().banner()->text, "Recording did NOT restart: press Record");
    EXPECT_FALSE(m_recovery->encoderRetryPending());
    // Well past the 1 s pause, to show that the scheduled restart no longer fires.
    advance(10);
    EXPECT_EQ(retries, 0);
}

TEST_F(EncoderRecoveryTest, ALaunchFailureIsPublishedOnlyWhenNotRecording)
{
    m_test.script({Outcome::failed(-12911, "create")});
    bool done = false;
    m_recovery->runLaunchSelfTest([&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(m_error, "This computer's video encoder is not responding (code -12911). Quit and relaunch Corvallet "
                       "before recording; a take started now would fail within seconds.");
    EXPECT_TRUE(telemetryHas("error encoder Self-test FAILED at create (code -12911). The video encoder will not "
                             "record until Corvallet is relaunched."));
    // The single scripted failure repeats, so the second launch test fails too; only the running
    // take keeps its error from being published.
    m_error.clear();
    m_recording = true;
    done = false;
    m_recovery->runLaunchSelfTest([&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_TRUE(m_error.isEmpty());
    // A pass says nothing and changes nothing.
    m_recording = false;
    m_test.script({Outcome::ok(3)});
    done = false;
    m_recovery->runLaunchSelfTest([&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_TRUE(m_error.isEmpty());
    EXPECT_EQ(m_stage, 0);
}

// The tests that pick a take's codec encode a take's picture; the launch
// test, which only asks whether the encoder works, the smallest picture the
// encoders accept, so a launch opens no Full HD encoder.
TEST_F(EncoderRecoveryTest, EachTestEncodesThePictureItsAnswerNeeds)
{
    const QSize take(1920, 1080);
    const QSize smallest(2, 2);
    ASSERT_EQ(EncoderHealthCheck::takePicture(), take);
    ASSERT_EQ(EncoderHealthCheck::smallestPicture(), smallest);
    bool done = false;
    m_recovery->runLaunchSelfTest([&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // The clock hasn't moved since the launch test passed, yet Record still runs its own: a pass
    // on the smallest picture doesn't count towards the ten seconds.
    ASSERT_TRUE(record());
    m_recovery->setOnEncoderRetry([] {});
    encoderFault();
    advance(1);
    // The restart tests again although Record's pass is only 1 s old, so the ten-second rule
    // doesn't hold for restarts. Waiting for three finished runs makes sure that all the pictures
    // are listed.
    ASSERT_TRUE(test::waitUntil([&] { return m_test.finished() == 3; }));
    EXPECT_EQ(m_test.pictures(), (std::vector<QSize>{smallest, take, take}));
}

}  // namespace

}  // namespace EncoderRecoveryTest_cpp
}  // namespace corvallet
