#pragma once

#include "appstate/EncoderRestartState.h"
#include "foundation/Clock.h"
#include "recorder/WriterFaultReport.h"
#include "recording/EncoderHealthCheck.h"

#include <QString>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace corvallet {

// The recorder's answer to a failing video encoder: the self-test before a
// take (at Record, before each restart, once at launch) with the codec
// fallback it decides, and the automatic restarts after an encoder fault,
// up to five in a run of faults with pauses of 1, 2, 4, 8 and 16 seconds.
// It never starts a take itself: it calls onEncoderRetry, and the
// application raises its record request. Main thread, except where noted;
// the self-test runs on the global thread pool and its outcome comes back to
// the main thread. The tests before a take encode a take's picture
// (EncoderHealthCheck::takePicture); the launch test, which only warns, the
// smallest picture the encoders accept. Steps still scheduled after this object is gone do nothing.
class EncoderRecovery {
public:
    // What it reads and changes of the recorder; all called on the main thread.
    struct Host {
        std::function<bool()> isRecording;
        std::function<bool()> isFinalizing;
        std::function<QString()> activeCodecLabel;  // of the take that failed
        std::function<int()> fallbackStage;
        std::function<void(int)> setFallbackStage;  // 0 the project's codec, 1 H.264, 2 ProRes LT
        std::function<void(const QString&)> publishRecordingError;
    };
    // The blocking one-frame test of a picture of the given size; runs on a
    // pool thread.
    using SelfTest = std::function<EncoderHealthCheck::Outcome(QSize picture)>;

    // `scheduler` carries the pauses and the self-test's time-out; its clock
    // is the media clock of the restart state and the last pass.
    EncoderRecovery(Host host, Scheduler& scheduler);
    ~EncoderRecovery();
    EncoderRecovery(const EncoderRecovery&) = delete;
    EncoderRecovery& operator=(const EncoderRecovery&) = delete;

    // Replaces the encode the self-test runs (tests); none: H.264 and the
    // take's own codec (EncoderHealthCheck::runForTake).
    void setSelfTest(SelfTest test) { m_selfTest = std::move(test); }
    // The codec the next take records with (main thread); none: H.264 only.
    void setTakeCodec(std::function<VideoCodec()> codec) { m_takeCodec = std::move(codec); }
    void setScheduler(Scheduler& scheduler) { m_scheduler = &scheduler; }

    // Asks the application for a new take; without it no restart is tried.
    // Set before a take starts.
    void setOnEncoderRetry(std::function<void()> hook);
    // Every change of the restart state (main thread).
    void setOnEncoderRestartState(std::function<void(const EncoderRestartState&)> handler)
    {
        m_onEncoderRestartState = std::move(handler);
    }
    // A restarted take began after the take before it was kept.
    void setOnEncoderRecovered(std::function<void()> handler) { m_onEncoderRecovered = std::move(handler); }
    const std::function<void()>& encoderRecoveredHandler() const { return m_onEncoderRecovered; }
    // Disarms the crash guard when restarts are cancelled or given up.
    void setCrashGuardDisarm(std::function<void()> disarm) { m_disarmCrashGuard = std::move(disarm); }

    // ---- Self-test ----
    // Runs the test with a time-out; `done` gets its outcome, or none when the
    // time-out came first (a late outcome is dropped).
    void encoderSelfTest(double timeoutSeconds, std::function<void(std::optional<EncoderHealthCheck::Outcome>)> done);
    // Before a take: tests unless a restart is under way or a test passed
    // within 10 s, and sets the codec fallback; then calls `done`.
    void selfTestBeforeRecord(std::function<void()> done);
    // At launch and on each return to live mode, at the smallest picture: a
    // pass is logged; a failure is logged and, when not recording, published
    // as the recorder's error. It sets no codec and no pass time.
    void runLaunchSelfTest(std::function<void()> done = {});
    double lastEncoderSelfTestPassAt() const { return m_lastPassAt; }

    // ---- Restarts ----
    void scheduleEncoderRestart(double delay);
    // Stops every pending restart until the next take starts; whether one was pending.
    bool cancelEncoderRestart();
    EncoderRestartState encoderRestart() const { return m_state; }
    bool encoderRetryPending() const { return m_pending; }
    int encoderRetryAttempt() const { return m_attempt.load(); }
    bool restartKeptPrevious() const { return m_restartKeptPrevious; }
    void setRestartKeptPrevious(bool kept) { m_restartKeptPrevious = kept; }

    // Writer queue: the plan for an encoder fault of a take armed `elapsed`
    // seconds ago; counts the restart it plans, or ends the run.
    WriterFaultReport::EncoderFaultPlan planEncoderFault(double elapsed);

    // A take starts: restarts may be scheduled again.
    void takeStarting() { m_stopped = false; }
    // The new take's writer is configured; `takeName` is its file name
    // without the extension.
    void writerConfigured(const QString& takeName);
    // The take ended for good on a fault: every scheduled restart stops.
    void takeEndedForGood();

private:
    void setState(const EncoderRestartState& state);
    void runSelfTest(QSize picture, std::function<void(EncoderHealthCheck::Outcome)> done);
    void applyRecordOutcome(const std::optional<EncoderHealthCheck::Outcome>& outcome, double timeout);
    void applyRestartOutcome(const EncoderHealthCheck::Outcome& outcome);
    void restartAfterPause(int token);
    void restartAfterTest(int token, const EncoderHealthCheck::Outcome& outcome);
    void checkRestartStarted(int token);
    void giveUp();
    double now() const { return m_scheduler->clock().nowSeconds(); }

    Host m_host;
    Scheduler* m_scheduler;
    SelfTest m_selfTest;
    std::shared_ptr<char> m_alive = std::make_shared<char>();

    std::function<void()> m_onEncoderRetry;
    std::function<VideoCodec()> m_takeCodec;
    std::function<void(const EncoderRestartState&)> m_onEncoderRestartState;
    std::function<void()> m_onEncoderRecovered;
    std::function<void()> m_disarmCrashGuard;
    std::atomic<bool> m_hasRetryHook = false;
    std::atomic<int> m_attempt = 0;  // also the writer queue's
    int m_token = 0;
    bool m_pending = false;
    bool m_stopped = false;
    bool m_restartKeptPrevious = false;
    EncoderRestartState m_state;
    double m_lastPassAt = std::numeric_limits<double>::lowest();
};

}  // namespace corvallet
