/*
 * Tests the video encoder at launch, before a take and before each automatic restart, and chooses
 * the codec stage from the outcome: 0 for the project codec, 1 for H.264, 2 for ProRes LT. A
 * restart runs as a chain of delayed steps: pause, self-test, retry hook, then a check that
 * recording began, which ends the chain, schedules another round or gives up. Each step carries
 * the token of its round, and raising m_token turns all older steps into no-ops. m_pending is true
 * while a round is under way.
 */
#include "recorder/EncoderRecovery.h"

#include "foundation/MainThread.h"
#include "log/AppLog.h"
#include "recorder/WriterFaultReport.h"

#include <QThreadPool>

#include <chrono>

namespace corvallet {

namespace {

const QString& encoderCategory()
{
    static const QString category = QStringLiteral("encoder");
    return category;
}

const QString& restartCategory()
{
    static const QString category = QStringLiteral("recording");
    return category;
}

std::chrono::nanoseconds encoderRecoverySpan(double seconds)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

}  // namespace

EncoderRecovery::EncoderRecovery(Host host, Scheduler& scheduler)
    : m_host(std::move(host)),
      m_scheduler(&scheduler),
      m_selfTest()
{
}

EncoderRecovery::~EncoderRecovery() = default;

void EncoderRecovery::setOnEncoderRetry(std::function<void()> hook)
{
    // The separate flag lets planEncoderFault learn whether a hook is set without touching the
    // std::function.
    m_hasRetryHook = static_cast<bool>(hook);
    m_onEncoderRetry = std::move(hook);
}

void EncoderRecovery::setState(const EncoderRestartState& state)
{
    // An unchanged state is not reported again, so a series of restarts announces "restarting"
    // once.
    if (state == m_state)
        return;
    m_state = state;
    if (m_onEncoderRestartState)
        m_onEncoderRestartState(state);
}

// ---- Self-test ----

void EncoderRecovery::runSelfTest(QSize picture, std::function<void(EncoderHealthCheck::Outcome)> done)
{
    // The weak pointer expires with this object. Callers' callbacks capture this, so an outcome
    // that arrives later must be dropped, and done is then not called.
    std::weak_ptr<char> alive = m_alive;
    // The take's codec is read here, on the main thread; the encodes run on the pool.
    SelfTest test = m_selfTest;
    // A test set in m_selfTest replaces the real encode; without a codec source the real one uses
    // H.264.
    if (!test)
        test = [codec = m_takeCodec ? m_takeCodec() : VideoCodec::h264](QSize size) {
            return EncoderHealthCheck::runForTake(size.width(), size.height(), codec);
        };
    QThreadPool::globalInstance()->start([test = std::move(test), picture, alive, done = std::move(done)] {
        const EncoderHealthCheck::Outcome outcome = test(picture);
        runOnMain([alive, done, outcome] {
            if (alive.lock())
                done(outcome);
        });
    });
}

void EncoderRecovery::encoderSelfTest(double timeoutSeconds,
                                      std::function<void(std::optional<EncoderHealthCheck::Outcome>)> done)
{
    // Both ends resume the caller on the main thread; the first one wins.
    auto resumed = std::make_shared<bool>(false);
    // The callback is shared because the timeout and the test outcome each need to be able to call
    // it.
    auto finish = std::make_shared<std::function<void(std::optional<EncoderHealthCheck::Outcome>)>>(std::move(done));
    std::weak_ptr<char> alive = m_alive;
    // The timeout is scheduled before the test starts, so its handle exists for the outcome to
    // cancel. The clock therefore also covers the time the test waits for a pool thread.
    const DelayedWork timeout = m_scheduler->schedule(encoderRecoverySpan(timeoutSeconds), [resumed, finish, alive] {
        if (*resumed || !alive.lock())
            return;
        *resumed = true;
        (*finish)(std::nullopt);
    });
    // A timeout does not stop the encode on the pool; its late outcome finds the flag set and is
    // ignored.
    runSelfTest(EncoderHealthCheck::takePicture(), [resumed, finish, timeout](EncoderHealthCheck::Outcome outcome) {
        if (*resumed)
            return;
        *resumed = true;
        timeout.cancel();
        (*finish)(outcome);
    });
}

// When no test is needed, done runs at once and the current fallback stage stands; otherwise it
// runs after the outcome has been applied. With a pass at 100 s, a request at 109 s skips the test
// and one at 110 s runs it.
void EncoderRecovery::selfTestBeforeRecord(std::function<void()> done)
{
    // A restart under way runs its own test; a recent pass stands.
    if (m_pending || now() - m_lastPassAt < 10.0) {
        if (done)
            done();
        return;
    }
    constexpr double timeout = 1.0;
    encoderSelfTest(timeout, [this, done = std::move(done)](std::optional<EncoderHealthCheck::Outcome> outcome) {
        applyRecordOutcome(outcome, timeout);
        if (done)
            done();
    });
}

void EncoderRecovery::applyRecordOutcome(const std::optional<EncoderHealthCheck::Outcome>& outcome, double timeout)
{
    // No outcome means the timeout won. The time of the last pass stays as it was, so this does
    // not spare the next request its test.
    if (!outcome) {
        m_host.setFallbackStage(0);
        applog::warn(encoderCategory(),
                     QStringLiteral("Self-test did not finish within %1 s at Record, recording on the project codec.")
                         .arg(QString::number(timeout, 'f', 1)),
                     true);
        return;
    }
    if (outcome->isOk()) {
        m_host.setFallbackStage(0);
        m_lastPassAt = now();
        applog::info(encoderCategory(),
                     QStringLiteral("Self-test ok in %1 ms at Record, recording on the project codec.").arg(outcome->ms()));
        return;
    }
    // A test that could not run, or ran too slowly, says nothing about the
    // encoder: the project's codec stays.
    if (outcome->stage() == QLatin1String("pixelbuf") || outcome->stage() == QLatin1String("timeout")) {
        m_host.setFallbackStage(0);
        applog::error(encoderCategory(),
                      QStringLiteral("Self-test could not run at %1 (code %2) at Record, recording on the project codec.")
                          .arg(outcome->stage())
                          .arg(outcome->code()),
                      true);
        return;
    }
    // A real failure goes straight to the last stage, where applyRestartOutcome climbs one stage
    // at a time.
    m_host.setFallbackStage(2);
    applog::error(encoderCategory(),
                  QStringLiteral("Self-test FAILED at %1 (code %2) at Record, recording on ProRes LT.")
                      .arg(outcome->stage())
                      .arg(outcome->code()),
                  true);
}

void EncoderRecovery::applyRestartOutcome(const EncoderHealthCheck::Outcome& outcome)
{
    if (outcome.isOk()) {
        m_host.setFallbackStage(0);
        m_lastPassAt = now();
        applog::info(encoderCategory(),
                     QStringLiteral("Self-test ok in %1 ms, restarting on the project codec.").arg(outcome.ms()));
        return;
    }
    // From stage 0 the first failure gives 1 (H.264), the next gives 2 (ProRes LT), and further
    // ones stay at 2. Unlike at Record, a "pixelbuf" or "timeout" outcome counts as a failure
    // here.
    const int stage = std::min(m_host.fallbackStage() + 1, 2);
    m_host.setFallbackStage(stage);
    applog::error(encoderCategory(),
                  QStringLiteral("Self-test FAILED at %1 (code %2), restarting on %3.")
                      .arg(outcome.stage())
                      .arg(outcome.code())
                      .arg(stage == 1 ? QStringLiteral("H.264") : QStringLiteral("ProRes LT")),
                  true);
}

void EncoderRecovery::runLaunchSelfTest(std::function<void()> done)
{
    // Only whether the encoder works is asked here, which a picture of any
    // size answers: the smallest costs each launch no Full HD encoder.
    const QSize picture = EncoderHealthCheck::smallestPicture();
    // The outcome changes neither the fallback stage nor the time of the last pass, so a launch
    // test does not replace the one at Record.
    runSelfTest(picture, [this, done = std::move(done)](EncoderHealthCheck::Outcome outcome) {
        if (outcome.isOk())
            applog::info(encoderCategory(), QStringLiteral("Self-test ok in %1 ms").arg(outcome.ms()));
        if (!outcome.isOk()) {
            applog::error(encoderCategory(),
                          QStringLiteral("Self-test FAILED at %1 (code %2). The video encoder will not record until "
                                         "Corvallet is relaunched.")
                              .arg(outcome.stage())
                              .arg(outcome.code()),
                          true);
            // The failure is logged in any case, but a take already running is not disturbed with
            // the message.
            if (!m_host.isRecording())
                m_host.publishRecordingError(
                    QStringLiteral("This computer's video encoder is not responding (code %1). Quit and relaunch "
                                   "Corvallet before recording; a take started now would fail within seconds.")
                        .arg(outcome.code()));
        }
        if (done)
            done();
    });
}

// ---- Restarts ----

WriterFaultReport::EncoderFaultPlan EncoderRecovery::planEncoderFault(double elapsed)
{
    // The plan also returns the new attempt count, which is stored so that the next fault
    // continues the series. Nothing is scheduled here; that is left to scheduleEncoderRestart.
    const auto plan = WriterFaultReport::planEncoderFault(m_attempt.load(), elapsed, m_hasRetryHook.load());
    m_attempt = plan.attemptsAfter;
    return plan;
}

void EncoderRecovery::scheduleEncoderRestart(double delay)
{
    // cancelEncoderRestart sets this flag, so a fault reported after a stop cannot bring recording
    // back.
    if (m_stopped) {
        applog::info(restartCategory(), QStringLiteral("Encoder restart skipped: recording was stopped."));
        return;
    }
    // Raising the token makes any earlier round stale, so two overlapping requests lead to one
    // restart.
    const int token = ++m_token;
    m_pending = true;
    setState(EncoderRestartState::restarting());
    applog::info(restartCategory(), QStringLiteral("Encoder restart %1 in %2 s.")
                                        .arg(m_attempt.load())
                                        .arg(static_cast<long long>(delay)));
    std::weak_ptr<char> alive = m_alive;
    m_scheduler->schedule(encoderRecoverySpan(delay), [this, alive, token] {
        if (alive.lock())
            restartAfterPause(token);
    });
}

void EncoderRecovery::restartAfterPause(int token)
{
    if (token != m_token)
        return;
    // A take that began during the pause makes the restart needless, and the round ends without a
    // test.
    if (m_host.isRecording()) {
        m_pending = false;
        return;
    }
    runSelfTest(EncoderHealthCheck::takePicture(),
                [this, token](EncoderHealthCheck::Outcome outcome) { restartAfterTest(token, outcome); });
}

void EncoderRecovery::restartAfterTest(int token, const EncoderHealthCheck::Outcome& outcome)
{
    // Token and recording are checked again because a cancel or a new take may have come while the
    // test ran.
    if (token != m_token)
        return;
    if (m_host.isRecording()) {
        m_pending = false;
        return;
    }
    // The stage is set before the hook runs, so the retry finds the codec already chosen.
    applyRestartOutcome(outcome);
    if (m_onEncoderRetry)
        m_onEncoderRetry();
    std::weak_ptr<char> alive = m_alive;
    // The hook returns nothing, so whether a take began is read from the host four seconds later.
    m_scheduler->schedule(std::chrono::seconds(4), [this, alive, token] {
        if (alive.lock())
            checkRestartStarted(token);
    });
}

void EncoderRecovery::checkRestartStarted(int token)
{
    if (token != m_token)
        return;
    m_pending = false;
    // A take being finalized counts as started too, and sets off no further round.
    if (m_host.isRecording() || m_host.isFinalizing())
        return;
    const int attempt = m_attempt.load();
    if (attempt >= WriterFaultReport::kRestartsPerRun) {
        giveUp();
        return;
    }
    const double delay = WriterFaultReport::restartDelay(attempt);
    // The delay comes from the old count, but the count is raised before scheduling because the
    // log line there prints it: after attempt 1 it announces restart 2.
    m_attempt = attempt + 1;
    scheduleEncoderRestart(delay);
}

void EncoderRecovery::giveUp()
{
    // The count returns to zero so that a later fault begins a new series with its full number of
    // attempts.
    m_attempt = 0;
    m_host.publishRecordingError(WriterFaultReport::restartsGaveUpMessage(m_host.activeCodecLabel()));
    applog::error(restartCategory(), QStringLiteral("Encoder recovery did not start a new take."), true);
    setState(EncoderRestartState::abandoned());
    if (m_disarmCrashGuard)
        m_disarmCrashGuard();
}

bool EncoderRecovery::cancelEncoderRestart()
{
    // Read before the reset below, since the log line, the crash guard and the return value depend
    // on whether a round was under way.
    const bool wasPending = m_pending;
    m_stopped = true;
    // This voids the pause, the self-test's continuation and the four-second check together,
    // without keeping a handle to any of them.
    ++m_token;
    m_pending = false;
    m_attempt = 0;
    setState(EncoderRestartState::idle());
    if (wasPending) {
        applog::info(restartCategory(), QStringLiteral("Encoder restart cancelled."));
        if (m_disarmCrashGuard)
            m_disarmCrashGuard();
    }
    return wasPending;
}

void EncoderRecovery::writerConfigured(const QString& takeName)
{
    // A writer set up outside a restart is an ordinary take and changes no state.
    if (m_state.kind() != EncoderRestartState::Kind::restarting)
        return;
    setState(EncoderRestartState::ready(takeName, m_restartKeptPrevious, now()));
    // The recovered hook runs only when m_restartKeptPrevious is set; the ready state is reported
    // either way.
    if (m_restartKeptPrevious && m_onEncoderRecovered)
        m_onEncoderRecovered();
}

void EncoderRecovery::takeEndedForGood()
{
    // Queued steps are voided as in cancelEncoderRestart, but the stop flag and the attempt count
    // stay as they are, and a restart under way ends as abandoned instead of idle.
    ++m_token;
    m_pending = false;
    if (m_state.kind() == EncoderRestartState::Kind::restarting)
        setState(EncoderRestartState::abandoned());
}

}  // namespace corvallet
