/*
 * Starts a recording once timecode keeps advancing, and asks for a stop after the timecode has
 * been silent for the set delay, but only for a take it counts as its own. handleTimecode, fed by
 * the bound clock, moves the state forward; the repeating tick measures silence and moves it back
 * through evaluate and requestStop. recordingChanged reports what the application records and
 * settles ownership, which the restart carry can hand from one take to the next. Times passed in
 * must come from the scheduler's clock, since they are subtracted from times read there.
 */
#include "timecode/TimecodeRecordTrigger.h"

#include "log/AppLogManager.h"
#include "appstate/TimecodeClock.h"
#include "foundation/MainThread.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "shared-client/TelemetrySink.h"
#include "timecode/TimecodeSettingsKeys.h"

#include <charconv>
#include <cmath>

namespace corvallet {

namespace {

const QString kTriggerCategory = QStringLiteral("tctrigger");

QString fixedText(double value, int decimals)
{
    // std::to_chars ignores the locale, so the decimal separator is a dot everywhere: 12.34 with
    // one decimal gives 12.3.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

// The setter's rule, also applied to a stored value that is not finite so the
// whole-second log text can always be formed.
double normalisedStopDelay(double seconds)
{
    // NaN has to be caught first, because its comparisons are all false and std::clamp could not
    // bound it. Infinity becomes 600 and 1 becomes 2.
    if (std::isnan(seconds))
        return 30;
    return std::clamp(seconds, 2.0, 600.0);
}

}  // namespace

TimecodeRecordTrigger::TimecodeRecordTrigger(QObject* parent) : TimecodeRecordTrigger(Options{}, parent) {}

TimecodeRecordTrigger::TimecodeRecordTrigger(Options options, QObject* parent)
    : QObject(parent),
      m_defaults(options.defaults ? *options.defaults : UserDefaults::standard()),
      m_scheduler(options.scheduler ? *options.scheduler : mainThreadScheduler()),
      m_log(std::move(options.log)),
      m_telemetry(std::move(options.telemetry))
{
    if (!m_log) {
        m_log = [](const QString& level, const QString& category, const QString& message) {
            AppLogManager::shared().log(level, category, message);
        };
    }
    if (!m_telemetry) {
        m_telemetry = [](const QString& kind, const QString& category, const QString& message) {
            CorvalletKit::TelemetrySink::shared().record(kind, category, message);
        };
    }
    m_enabled = m_defaults.boolValue(TimecodeSettingsKeys::tcTriggerEnabled).value_or(false);
    const auto stored = m_defaults.doubleValue(TimecodeSettingsKeys::tcTriggerStopDelay);
    // A missing or zero value means the default of 30. A finite stored value is taken as it is, so
    // a stored 1 stays 1 here, while setStopDelay would turn it into 2.
    if (!stored || *stored == 0)
        m_stopDelay = 30;
    else if (!std::isfinite(*stored))
        m_stopDelay = normalisedStopDelay(*stored);
    else
        m_stopDelay = *stored;
    // Gives the first tick a real starting point, so that it does not report the clock's whole
    // reading as a busy gap.
    m_lastTimerFire = now();
}

TimecodeRecordTrigger::~TimecodeRecordTrigger() = default;

double TimecodeRecordTrigger::now() const
{
    return m_scheduler.clock().nowSeconds();
}

void TimecodeRecordTrigger::log(const QString& level, const QString& message)
{
    m_log(level, kTriggerCategory, message);
}

QString TimecodeRecordTrigger::stateRawValue(State state)
{
    switch (state) {
    case State::idle:
        return QStringLiteral("Waiting for timecode");
    case State::starting:
        return QStringLiteral("Timecode running, confirming…");
    case State::running:
        return QStringLiteral("Timecode running");
    case State::stopping:
        return QStringLiteral("Timecode stopped, grace running");
    case State::stopRefused:
        return QStringLiteral("Stop refused, retrying");
    }
    return {};
}

QString TimecodeRecordTrigger::statusText() const
{
    if (m_state == State::running && !m_ownsTake)
        return QStringLiteral("Timecode running, not started by this trigger");
    return stateRawValue(m_state);
}

// ---- published fields ---------------------------------------------------------

void TimecodeRecordTrigger::setEnabled(bool enabled)
{
    const bool changed = enabled != m_enabled;
    m_enabled = enabled;
    m_defaults.set(TimecodeSettingsKeys::tcTriggerEnabled, enabled);
    if (changed)
        emit enabledChanged(enabled);
    // Switching off gives up ownership without calling m_onStop, so a take in progress is not
    // ended from here.
    if (!enabled)
        reset();
}

void TimecodeRecordTrigger::setStopDelay(double seconds)
{
    const double value = normalisedStopDelay(seconds);
    const bool changed = value != m_stopDelay;
    m_stopDelay = value;
    m_defaults.set(TimecodeSettingsKeys::tcTriggerStopDelay, value);
    if (changed)
        emit stopDelayChanged(value);
}

void TimecodeRecordTrigger::setState(State state)
{
    // The published-field setters store first and emit only on a change, so a slot reads the new
    // value and repeated calls from evaluate stay silent.
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void TimecodeRecordTrigger::setLastLTC(const QString& text)
{
    if (text == m_lastLTC)
        return;
    m_lastLTC = text;
    emit lastLTCChanged(text);
}

void TimecodeRecordTrigger::setStopRefusedReason(const QString& reason)
{
    if (reason == m_stopRefusedReason)
        return;
    m_stopRefusedReason = reason;
    emit stopRefusedReasonChanged(reason);
}

void TimecodeRecordTrigger::setOwnsTake(bool owns)
{
    if (owns == m_ownsTake)
        return;
    m_ownsTake = owns;
    emit ownsTakeChanged(owns);
}

// ---- binding ---------------------------------------------------------------

void TimecodeRecordTrigger::bind(TimecodeClock& clock)
{
    // Only the first call has an effect; a later one is ignored even for another clock.
    if (m_bound)
        return;
    m_bound = true;
    // Shared, because connect() copies the lambda: the copy in the connection and the direct call
    // below must compare against the same last text. Otherwise the value delivered at binding
    // could be handled a second time.
    auto last = std::make_shared<std::optional<QString>>();
    auto deliver = [this, last](const QString& text) {
        if (*last == text)
            return;
        *last = text;
        handleTimecode(text, now());
    };
    m_subscriptions += connect(&clock, &TimecodeClock::currentLTCChanged, this, deliver);
    // The signal tells only of later changes, so the current value is delivered by hand.
    deliver(clock.currentLTC());

    // Stopped timecode sends no signal, so silence can only be noticed by a timer.
    m_tickTimer = std::make_unique<Timer>(m_scheduler);
    const auto period = std::chrono::milliseconds(500);
    m_tickTimer->scheduleRepeating(period, period, bindWeak(this, [](TimecodeRecordTrigger& self) { self.tick(); }));
}

// ---- algorithm -----------------------------------------------------------------

void TimecodeRecordTrigger::handleTimecode(const QString& value)
{
    handleTimecode(value, now());
}

void TimecodeRecordTrigger::handleTimecode(const QString& value, double t)
{
    if (!m_enabled)
        return;
    setLastLTC(value);
    // A repeated value or a "--" placeholder is published as the last LTC but is no advance, so it
    // lets the silence grow. reset() leaves m_lastValue alone, so a value still frozen when the
    // trigger is switched on again does not count either.
    if (value == m_lastValue || value.startsWith(QStringLiteral("--")))
        return;
    m_lastValue = value;
    m_lastAdvanceAt = t;

    switch (m_state) {
    case State::stopping:
    case State::stopRefused:
        // Timecode that returns during the grace time or after a refused stop cancels the stop,
        // and a later stop gets its full number of attempts again.
        setState(State::running);
        m_stopAttempts = 0;
        m_stopRetryAt.reset();
        setStopRefusedReason(QString());
        break;
    case State::idle:
        m_advancingSince = t;
        setState(State::starting);
        break;
    case State::starting:
        // The first value only sets m_advancingSince. A further new value must arrive at least
        // kConfirmSeconds later, so a single jump of the display never starts a take.
        if (m_advancingSince && t - *m_advancingSince >= kConfirmSeconds) {
            // The state becomes running whether or not the start is accepted, so m_onStart is
            // asked once per run of timecode and not again with each frame.
            setState(State::running);
            // Set before the call, because m_onStart may lead to recordingChanged(true) before it
            // returns, and that reads this time to decide ownership.
            m_startRequestedAt = t;
            const bool asked = m_onStart ? m_onStart() : false;
            if (asked) {
                log(QStringLiteral("INFO"), QStringLiteral("Timecode running (") + value + QStringLiteral("), starting recording"));
            } else {
                // A refused request must not linger, or a take begun by hand shortly afterwards
                // would be claimed as the trigger's own.
                m_startRequestedAt.reset();
                log(QStringLiteral("INFO"), QStringLiteral("Timecode running (") + value +
                                                QStringLiteral("), not starting a take (one is already recording, or "
                                                               "this is not Live mode)"));
            }
        }
        break;
    case State::running:
        break;
    }
}

void TimecodeRecordTrigger::tick()
{
    tick(now());
}

void TimecodeRecordTrigger::tick(double t)
{
    const double gap = t - m_lastTimerFire;
    // A late tick means the thread was blocked and timecode could not be delivered, so the gap is
    // added to the last advance. With an advance at 100, a tick at 100.4 and the next at 110.4,
    // the advance moves to 110 and the silence reads 0.4 s instead of 10.4. The minimum with t
    // keeps an advance that arrived within the gap from landing in the future.
    if (gap > kSilenceSeconds && m_lastAdvanceAt) {
        m_lastAdvanceAt = std::min(*m_lastAdvanceAt + gap, t);
        log(QStringLiteral("INFO"), QStringLiteral("The app was busy for ") + fixedText(gap, 1) +
                                        QStringLiteral(" s, so that gap is not counted as timecode silence"));
    }
    m_lastTimerFire = t;
    evaluate(t);
}

void TimecodeRecordTrigger::evaluate(double t)
{
    // After reset() there is no advance to measure from, so nothing is judged until a new value
    // arrives.
    if (!m_enabled || !m_lastAdvanceAt)
        return;
    const double silence = t - *m_lastAdvanceAt;
    switch (m_state) {
    case State::idle:
        break;
    case State::starting:
        if (silence > kSilenceSeconds) {
            setState(State::idle);
            m_advancingSince.reset();
        }
        break;
    case State::running:
        if (silence > kSilenceSeconds) {
            // Only an owned take enters the grace time. Otherwise the trigger returns to idle,
            // ready for the next run of timecode, and leaves the recording alone.
            if (m_ownsTake) {
                setState(State::stopping);
            } else {
                setState(State::idle);
                m_advancingSince.reset();
                log(QStringLiteral("INFO"),
                    m_recordingFlag
                        ? QStringLiteral("Timecode stopped, but this take was not started by this trigger, so it keeps recording")
                        : QStringLiteral("Timecode stopped. No take is recording, so there is nothing to stop"));
            }
        }
        break;
    case State::stopping:
        // Silence counts from the last advance, not from entering this state. With a delay of 30
        // the stop is requested at the first tick more than 30 s after the last new value, so the
        // time spent in running before the change is included.
        if (silence > m_stopDelay) {
            // Ownership can be lost during the grace time, for example when the take is ended by
            // hand; then there is nothing to stop.
            if (!m_ownsTake) {
                setState(State::idle);
                m_advancingSince.reset();
            } else {
                log(QStringLiteral("INFO"), QStringLiteral("Timecode has been stopped for ") +
                                                QString::number(static_cast<qint64>(std::trunc(m_stopDelay))) +
                                                QStringLiteral(" seconds, stopping record"));
                requestStop(t);
            }
        }
        break;
    case State::stopRefused:
        if (m_ownsTake) {
            // After the last attempt m_stopRetryAt is empty, so no further request is made. The
            // state then stays until timecode returns, ownership is lost or the trigger is reset.
            if (m_stopRetryAt && t >= *m_stopRetryAt)
                requestStop(t);
        } else {
            setState(State::idle);
            m_advancingSince.reset();
            m_stopAttempts = 0;
            m_stopRetryAt.reset();
            setStopRefusedReason(QString());
        }
        break;
    }
}

void TimecodeRecordTrigger::requestStop(double t)
{
    // An empty result means the stop was accepted, and a missing hook counts as that too. A text
    // is the reason for the refusal.
    const std::optional<QString> refusal = m_onStop ? m_onStop() : std::nullopt;
    if (!refusal) {
        setState(State::idle);
        m_advancingSince.reset();
        // Ownership ends here without waiting for the recording flag. If recordingChanged(false)
        // arrives afterwards, it finds no owned take and leaves m_ownedTakeEndedAt unset.
        setOwnsTake(false);
        m_stopAttempts = 0;
        m_stopRetryAt.reset();
        setStopRefusedReason(QString());
        return;
    }
    const QString& reason = *refusal;
    ++m_stopAttempts;
    setState(State::stopRefused);
    QString message;
    if (m_stopAttempts >= kMaxStopAttempts) {
        m_stopRetryAt.reset();
        setStopRefusedReason(reason + QStringLiteral(". Retries stopped: hold Stop to end the take."));
        message = QStringLiteral("Stop refused (") + reason + QStringLiteral(") after ") + QString::number(m_stopAttempts) +
                  QStringLiteral(" attempts, giving up. The take keeps recording.");
    } else {
        // m_stopAttempts already counts the refusal just received, so the first one leaves it at 1
        // and the message announces attempt 2. The 5 s and the 6 in that message are literals and
        // do not follow the constants.
        setStopRefusedReason(reason);
        m_stopRetryAt = t + kStopRetrySeconds;
        message = QStringLiteral("Stop refused (") + reason + QStringLiteral("), retrying in 5 s, attempt ") +
                  QString::number(m_stopAttempts + 1) + QStringLiteral(" of 6");
    }
    log(QStringLiteral("WARN"), message);
    m_telemetry(QStringLiteral("warning"), kTriggerCategory, message);
}

void TimecodeRecordTrigger::recordingChanged(bool recording)
{
    recordingChanged(recording, now());
}

void TimecodeRecordTrigger::recordingChanged(bool recording, double t)
{
    // Ownership is decided only when the flag changes, so a repeated report cannot take a running
    // take away from the trigger.
    if (recording == m_recordingFlag)
        return;
    m_recordingFlag = recording;
    if (!recording) {
        // Must come before setOwnsTake(false), which wipes the answer. The time lets
        // beginRestartCarry recognise a restart announced just after the take ended.
        if (m_ownsTake)
            m_ownedTakeEndedAt = t;
        setOwnsTake(false);
        m_startRequestedAt.reset();
        return;
    }
    // A take is owned either through a start request that is recent enough or through a restart
    // carry that has not expired. A carry applies even when an old request is still stored.
    bool owned = false;
    if (m_startRequestedAt && t - *m_startRequestedAt <= kOwnStartWindowSeconds)
        owned = true;
    else
        owned = m_restartCarryUntil && *m_restartCarryUntil > t;
    setOwnsTake(owned);
    m_ownedTakeEndedAt.reset();
    if (owned) {
        log(QStringLiteral("INFO"), QStringLiteral("A take began and it is this trigger's own, so timecode silence will stop it"));
    } else if (!m_startRequestedAt) {
        log(QStringLiteral("INFO"), QStringLiteral("A take began that this trigger did not start (no start request)"));
    } else {
        log(QStringLiteral("INFO"), QStringLiteral("A take began that this trigger did not start (its start request was ") +
                                        fixedText(t - *m_startRequestedAt, 0) + QStringLiteral(" s ago)"));
    }
    // Cleared only after the log text has used its age. One request can claim one take at most.
    m_startRequestedAt.reset();
}

void TimecodeRecordTrigger::beginRestartCarry()
{
    beginRestartCarry(now());
}

void TimecodeRecordTrigger::beginRestartCarry(double t)
{
    // Works whether the restart is announced before or shortly after recordingChanged(false). When
    // neither case holds, an older carry is dropped so that it cannot claim a foreign take.
    if (m_ownsTake || (m_ownedTakeEndedAt && t - *m_ownedTakeEndedAt <= kRestartLinkSeconds))
        m_restartCarryUntil = t + kRestartCarrySeconds;
    else
        m_restartCarryUntil.reset();
}

void TimecodeRecordTrigger::claimRestartCarry()
{
    claimRestartCarry(now());
}

void TimecodeRecordTrigger::claimRestartCarry(double t)
{
    if (m_restartCarryUntil && *m_restartCarryUntil > t) {
        setOwnsTake(true);
        m_ownedTakeEndedAt.reset();
        // The carry is renewed for a short time instead of cleared, so a recordingChanged(true)
        // arriving just after the claim still finds it and does not set ownership back to false.
        m_restartCarryUntil = t + kRestartLinkSeconds;
    }
}

void TimecodeRecordTrigger::clearRestartCarry()
{
    // All three go together: a remaining end time would let the next beginRestartCarry link to the
    // old take again.
    m_restartCarryUntil.reset();
    m_ownedTakeEndedAt.reset();
    setOwnsTake(false);
}

void TimecodeRecordTrigger::reset()
{
    setState(State::idle);
    m_advancingSince.reset();
    // Without a last advance evaluate() does nothing, so the silence from before the reset cannot
    // act on the new state.
    m_lastAdvanceAt.reset();
    m_startRequestedAt.reset();
    m_ownedTakeEndedAt.reset();
    m_restartCarryUntil.reset();
    m_stopRetryAt.reset();
    // The recording flag mirrors the application, not the trigger: a take
    // recording while the trigger is switched off and on again is still one.
    setOwnsTake(false);
    m_stopAttempts = 0;
    setStopRefusedReason(QString());
}

}  // namespace corvallet
