#pragma once

#include "foundation/Subscriptions.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class Scheduler;
class TimecodeClock;
class Timer;
class UserDefaults;

// "Record When Timecode Runs": starts a take when the show's timecode starts
// running and stops that take once the timecode has been silent for a grace
// period. It only ever stops a take it started itself (or one an encoder
// restart carried over from it); a refused stop is retried a few times, then
// given up with a message. Every duration it measures is on the monotonic
// clock of its scheduler, so a wall-clock change never starts or stops a take,
// and a stall of the application is not counted as silence.
//
// Main thread only. Times passed in are monotonic seconds of the scheduler's
// clock; the overloads without a time take "now".
class TimecodeRecordTrigger : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(double stopDelay READ stopDelay WRITE setStopDelay NOTIFY stopDelayChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString lastLTC READ lastLTC NOTIFY lastLTCChanged)
    Q_PROPERTY(QString stopRefusedReason READ stopRefusedReason NOTIFY stopRefusedReasonChanged)
    Q_PROPERTY(bool ownsTake READ ownsTake NOTIFY ownsTakeChanged)

public:
    enum class State { idle, starting, running, stopping, stopRefused };
    Q_ENUM(State)

    // True when it asked the application to start a take.
    using StartHandler = std::function<bool()>;
    // None when the stop was accepted (or nothing records); else the reason.
    using StopHandler = std::function<std::optional<QString>()>;
    using LogHandler = std::function<void(const QString& level, const QString& category, const QString& message)>;
    using TelemetryHandler = std::function<void(const QString& kind, const QString& category, const QString& message)>;

    struct Options {
        // none: UserDefaults::standard().
        UserDefaults* defaults = nullptr;
        // Clock and tick timer; none: the Qt main loop. Tests pass a ManualScheduler.
        Scheduler* scheduler = nullptr;
        // none: AppLogManager::shared() and TelemetrySink::shared().
        LogHandler log;
        TelemetryHandler telemetry;
    };

    static constexpr double kConfirmSeconds = 1.0;
    static constexpr double kSilenceSeconds = 1.5;
    static constexpr double kTickSeconds = 0.5;
    static constexpr double kStopRetrySeconds = 5.0;
    static constexpr int kMaxStopAttempts = 6;
    static constexpr double kOwnStartWindowSeconds = 30.0;
    static constexpr double kRestartCarrySeconds = 120.0;
    static constexpr double kRestartLinkSeconds = 5.0;

    explicit TimecodeRecordTrigger(QObject* parent = nullptr);
    explicit TimecodeRecordTrigger(Options options, QObject* parent = nullptr);
    ~TimecodeRecordTrigger() override;

    bool enabled() const { return m_enabled; }
    // Stores it; switching off resets the trigger (the take keeps recording).
    void setEnabled(bool enabled);
    double stopDelay() const { return m_stopDelay; }
    // Not a number gives 30; otherwise clamped to 2 … 600 seconds.
    void setStopDelay(double seconds);
    State state() const { return m_state; }
    QString lastLTC() const { return m_lastLTC; }
    QString stopRefusedReason() const { return m_stopRefusedReason; }
    bool ownsTake() const { return m_ownsTake; }

    static QString stateRawValue(State state);
    QString statusText() const;

    void setOnStart(StartHandler handler) { m_onStart = std::move(handler); }
    void setOnStop(StopHandler handler) { m_onStop = std::move(handler); }

    // Follows the clock's text and starts the half-second tick; once.
    void bind(TimecodeClock& clock);

    void handleTimecode(const QString& value);
    void handleTimecode(const QString& value, double now);
    void tick();
    void tick(double now);
    void evaluate(double now);
    void requestStop(double now);
    void recordingChanged(bool recording);
    void recordingChanged(bool recording, double now);
    void beginRestartCarry();
    void beginRestartCarry(double now);
    void claimRestartCarry();
    void claimRestartCarry(double now);
    void clearRestartCarry();
    void reset();

    double now() const;

signals:
    void enabledChanged(bool enabled);
    void stopDelayChanged(double seconds);
    void stateChanged(corvallet::TimecodeRecordTrigger::State state);
    void lastLTCChanged(const QString& text);
    void stopRefusedReasonChanged(const QString& reason);
    void ownsTakeChanged(bool owns);

private:
    void setState(State state);
    void setLastLTC(const QString& text);
    void setStopRefusedReason(const QString& reason);
    void setOwnsTake(bool owns);
    void log(const QString& level, const QString& message);

    UserDefaults& m_defaults;
    Scheduler& m_scheduler;
    LogHandler m_log;
    TelemetryHandler m_telemetry;
    StartHandler m_onStart;
    StopHandler m_onStop;

    bool m_enabled = false;
    double m_stopDelay = 30;
    State m_state = State::idle;
    QString m_lastLTC;
    QString m_stopRefusedReason;
    bool m_ownsTake = false;

    QString m_lastValue;
    std::optional<double> m_lastAdvanceAt;
    std::optional<double> m_advancingSince;
    std::optional<double> m_startRequestedAt;
    std::optional<double> m_ownedTakeEndedAt;
    std::optional<double> m_restartCarryUntil;
    std::optional<double> m_stopRetryAt;
    bool m_recordingFlag = false;
    int m_stopAttempts = 0;
    double m_lastTimerFire = 0;

    std::unique_ptr<Timer> m_tickTimer;
    Subscriptions m_subscriptions;
    bool m_bound = false;
};

}  // namespace corvallet
